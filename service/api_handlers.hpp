#pragma once

#include "service/config_file.hpp"
#include "service/http_types.hpp"

// The two API endpoints: the configuration as JSON, and the configuration written back from it.
namespace zolm::service {

// "/api/load": reads the configuration file and answers its blocks as a JSON array. The request's
// method, query, headers and body are not looked at.
Response handleLoad(const Request& request, const PathSource& configPath = getDslFilePath);

// "/api/save": decodes the body as a block list and rewrites the configuration file from it.
// Only the body is looked at.
Response handleSave(const Request& request, const PathSource& configPath = getDslFilePath);

}  // namespace zolm::service
