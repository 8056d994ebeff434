#pragma once

#include <expected>
#include <string>
#include <string_view>

// Taking a request target apart and cleaning its path, as the router needs it.
namespace zolm::service {

struct TargetParts {
    std::string
        Authority;  // host and port of an absolute target ("http://host:port/..."), else empty
    std::string RawPath;  // still percent-encoded
    std::string Path;     // decoded
    std::string Query;    // after the first "?", still encoded
};

// Accepts an origin-form target ("/path?query") or an absolute one ("http://host/path?query").
// Fails with a text on anything else and on a broken percent escape in the path.
std::expected<TargetParts, std::string> parseTarget(std::string_view target);

// Decodes %XX escapes; fails on a "%" that is not followed by two hexadecimal digits.
std::expected<std::string, std::string> percentDecode(std::string_view text);

// The path with doubled slashes and "." and ".." segments resolved, always starting with "/";
// a closing slash is kept. Equal to the input when the input is already clean.
std::string cleanPath(std::string_view path);

}  // namespace zolm::service
