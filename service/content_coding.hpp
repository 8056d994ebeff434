#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "service/http_types.hpp"

// Compressed answers: which content coding a request accepts (its Accept-Encoding headers) and
// the compression itself. zstd is offered where the program is built with libzstd (not in the
// Windows build), gzip everywhere (zlib).
namespace zolm::service {

enum class ContentCoding { Identity, Zstd, Gzip };

// The coding to answer with: among those this build offers, the one the client gives the highest
// weight, zstd on a tie; Identity without Accept-Encoding, or when nothing offered is acceptable
// ("q=0" refuses a coding; "*" stands for every coding not named).
ContentCoding chooseCoding(const HeaderList& requestHeaders);

// The coding's name in Content-Encoding ("zstd", "gzip"); empty for Identity.
std::string_view codingName(ContentCoding coding);

// Whether this build can produce the coding.
bool offersCoding(ContentCoding coding);

// The bytes in the coding (one zstd frame with its content size, or one gzip member), or the
// library's error text.
std::expected<std::string, std::string> compressBytes(std::string_view bytes, ContentCoding coding);

// Sets Content-Encoding and Vary on an answer whose body is in the coding; Identity sets Vary
// alone (the answer still depends on the request's Accept-Encoding).
void labelCoding(HeaderList& answerHeaders, ContentCoding coding);

}  // namespace zolm::service
