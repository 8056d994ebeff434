#pragma once

#include <filesystem>

#include "service/http_types.hpp"

// Delivery of the editor page: the page compiled into the program, or the override page
// "index.html" from the working directory when that file exists.
namespace zolm::service {

Response handleIndex(const Request& request);

// Serves one file from disk as a static file server does: Last-Modified and the conditional
// headers, a single byte range (several ranges get the whole file), "/index.html" sent back to
// "./", and a percent-encoded ".." segment refused.
Response serveStaticFile(const Request& request, const std::filesystem::path& file);

}  // namespace zolm::service
