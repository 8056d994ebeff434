/*
 * Splits a request target into authority, path and query, and computes the clean form of a path.
 * The query is cut off before the path is decoded, so an escaped "%3F" stays part of the path
 * instead of starting a query. Cleaning works on whatever text it is given and decodes nothing, so
 * the caller chooses between the raw and the decoded path.
 */
#include "service/request_target.hpp"

#include <vector>

#include "dsl/text.hpp"
#include "service/http_types.hpp"

namespace zolm::service {
namespace {

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// Resolves a path that starts with "/": empty and "." segments go, ".." takes the segment before
// it away (and stays at the root), and no closing slash remains except on the root itself.
std::string resolveRooted(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // The bound includes path.size(), so the empty piece after a closing slash is still visited;
    // the next start is then past the end and stops the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string resolved;
    for (std::string_view segment : segments) {
        resolved += '/';
        resolved += segment;
    }
    return resolved.empty() ? "/" : resolved;
}

}  // namespace

std::expected<std::string, std::string> percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2 and fails at i = 0 (2 >= 2), while
        // "%41" has size 3 and goes on.
        if (i + 2 >= text.size()) {
            return std::unexpected("invalid URL escape \"" + std::string(text.substr(i)) + "\"");
        }
        const int high = dsl::hexDigitValue(text[i + 1]);
        const int low = dsl::hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::unexpected("invalid URL escape \"" + std::string(text.substr(i, 3)) + "\"");
        }
        // "%2F" gives 2 * 16 + 15 = 47, which is "/".
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

std::expected<TargetParts, std::string> parseTarget(std::string_view target) {
    TargetParts parts;
    std::string_view rest = target;
    if (startsWithIgnoreCase(rest, "http://") || startsWithIgnoreCase(rest, "https://")) {
        rest.remove_prefix(rest.find("://") + 3);
        const std::size_t pathStart = rest.find_first_of("/?");
        parts.Authority = std::string(rest.substr(0, pathStart));
        rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    } else if (!rest.starts_with('/')) {
        return std::unexpected("invalid request target \"" + std::string(target) + "\"");
    }
    const std::size_t queryStart = rest.find('?');
    parts.RawPath = std::string(rest.substr(0, queryStart));
    if (queryStart != std::string_view::npos) {
        parts.Query = std::string(rest.substr(queryStart + 1));
    }
    auto decoded = percentDecode(parts.RawPath);
    if (!decoded) {
        return std::unexpected(decoded.error());
    }
    parts.Path = std::move(*decoded);
    return parts;
}

std::string cleanPath(std::string_view path) {
    std::string rooted;
    if (!path.starts_with('/')) {
        rooted = '/';
    }
    rooted += path;
    std::string clean = resolveRooted(rooted);
    // resolveRooted drops the closing slash, so it is put back here: "/a//b/../" resolves to "/a"
    // and becomes "/a/". The root already ends in one.
    if (rooted.ends_with('/') && clean != "/") {
        clean += '/';
    }
    return clean;
}

}  // namespace zolm::service
