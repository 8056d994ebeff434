/*
 * Answers requests for the web page, from a file on disk when one exists and otherwise from the
 * page compiled into the program. The disk path reads the whole file, applies the conditional
 * headers against its modification time and then the Range header, so a 304 or 412 is settled
 * before any range is looked at. The compiled-in path knows no conditions or ranges, but can send
 * a compressed form, which is made once and shared between requests.
 */
#include "service/static_page.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "platform/platform.hpp"
#include "service/content_coding.hpp"
#include "service/http_date.hpp"
#include "web/index_html.hpp"

namespace zolm::service {
namespace {

constexpr std::string_view overridePage = "index.html";
constexpr std::string_view htmlType = "text/html; charset=utf-8";

// Why a file could not be served, as the answer to send.
Response fileErrorAnswer(platform::SystemError error) {
    switch (error.Kind) {
        case platform::ErrorKind::Missing:
            return errorAnswer(404, "404 page not found");
        case platform::ErrorKind::Denied:
            return errorAnswer(403, "403 Forbidden");
        // Any other kind of failure is reported as the server's own, without telling the client
        // the cause.
        default:
            return errorAnswer(500, "500 Internal Server Error");
    }
}

bool isSlash(char c) {
    return c == '/' || c == '\\';
}

// Backslashes separate segments too, because Windows accepts them in paths: "/a\..\b" is caught.
// Only a whole segment counts, so "/a..b" passes.
bool containsDotDotSegment(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSlash(path[end])) {
            ++end;
        }
        if (path.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::int64_t> parseCount(std::string_view text) {
    // Eighteen digits reach at most 999999999999999999, which fits in 64 signed bits, so the sum
    // below cannot overflow. Signs are refused as non-digits.
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

struct ByteRange {
    std::int64_t Start = 0;
    std::int64_t Length = 0;
};

// Invalid is a header that cannot be read; NoOverlap is a readable one that selects no byte of the
// file. Both lead to status 416, with different texts.
enum class RangeFailure { Invalid, NoOverlap };

// Reads a Range header against a file of the given size. Ranges that start beyond the end are
// dropped; when nothing is left the range cannot be met.
std::expected<std::vector<ByteRange>, RangeFailure> parseRanges(std::string_view header,
                                                                std::int64_t size) {
    constexpr std::string_view unit = "bytes=";
    if (!header.starts_with(unit)) {
        return std::unexpected(RangeFailure::Invalid);
    }
    header.remove_prefix(unit.size());
    std::vector<ByteRange> ranges;
    bool droppedOne = false;
    while (true) {
        const std::size_t comma = header.find(',');
        const std::string_view spec = trimBlanks(header.substr(0, comma));
        // Empty items between commas are skipped. "bytes=" alone therefore gives an empty list
        // without a failure, and the whole file is sent.
        if (!spec.empty()) {
            const std::size_t dash = spec.find('-');
            if (dash == std::string_view::npos) {
                return std::unexpected(RangeFailure::Invalid);
            }
            const std::string_view first = trimBlanks(spec.substr(0, dash));
            const std::string_view last = trimBlanks(spec.substr(dash + 1));
            if (first.empty()) {
                // The last N bytes; a suffix of zero bytes selects nothing.
                const auto count = parseCount(last);
                if (!count) {
                    return std::unexpected(RangeFailure::Invalid);
                }
                if (*count == 0 || size == 0) {
                    droppedOne = true;
                } else {
                    // A suffix longer than the file means all of it: "-500" of 200 bytes gives
                    // start 0 and length 200.
                    const std::int64_t length = std::min(*count, size);
                    ranges.push_back({size - length, length});
                }
            } else {
                const auto start = parseCount(first);
                if (!start) {
                    return std::unexpected(RangeFailure::Invalid);
                }
                std::optional<std::int64_t> end;
                if (!last.empty()) {
                    end = parseCount(last);
                    // Checked before the end is clamped, so a reversed range such as "9-5" makes
                    // the whole header invalid, whatever the file's size.
                    if (!end || *end < *start) {
                        return std::unexpected(RangeFailure::Invalid);
                    }
                }
                if (*start >= size) {
                    droppedOne = true;
                } else {
                    // The end is inclusive and may lie past the file: "5-9" of 8 bytes is clamped
                    // to 7 and gives 7 - 5 + 1 = 3 bytes. The check above keeps the start within
                    // the file, so the length is at least 1.
                    const std::int64_t clampedEnd = end ? std::min(*end, size - 1) : size - 1;
                    ranges.push_back({*start, clampedEnd - *start + 1});
                }
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        header.remove_prefix(comma + 1);
    }
    // A dropped range matters only when no other is left: "0-1,900-" of 100 bytes still yields the
    // first two bytes.
    if (droppedOne && ranges.empty()) {
        return std::unexpected(RangeFailure::NoOverlap);
    }
    return ranges;
}

bool isGetOrHead(const Request& request) {
    return request.Method == "GET" || request.Method == "HEAD";
}

// Whether an entity tag list names the file; without entity tags only "*" does.
bool tagListMatches(std::string_view list) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) {
            comma = list.size();
        }
        if (trimBlanks(list.substr(start, comma - start)) == "*") {
            return true;
        }
        start = comma + 1;
    }
    return false;
}

// None means that the header is absent or cannot be used, which lets the caller go on to the next
// header; False is a real answer.
enum class Condition { None, True, False };

// A date condition that holds when the file is not newer than the date.
Condition notNewerThan(const HeaderList& headers, std::string_view name, Seconds modified) {
    const auto value = findHeader(headers, name);
    // A modification time of zero counts as unknown, so no date condition is judged by it.
    if (!value || modified == Seconds{}) {
        return Condition::None;
    }
    const auto date = parseHttpDate(trimBlanks(*value));
    if (!date) {
        return Condition::None;
    }
    return modified <= *date ? Condition::True : Condition::False;
}

Condition tagCondition(const HeaderList& headers, std::string_view name) {
    const auto value = findHeader(headers, name);
    // A blank value is treated like a missing header, so the date header paired with it is still
    // considered.
    if (!value || trimBlanks(*value).empty()) {
        return Condition::None;
    }
    return tagListMatches(*value) ? Condition::True : Condition::False;
}

Response notModified(Seconds modified) {
    Response response;
    response.Status = 304;
    setHeader(response.Headers, "Last-Modified", formatHttpDate(modified));
    return response;
}

Response preconditionFailed() {
    Response response;
    response.Status = 412;
    return response;
}

// Whether an If-Range header lets the Range header apply: only a date equal to the file's.
bool rangeStillApplies(const Request& request, Seconds modified) {
    const auto value = findHeader(request.Headers, "If-Range");
    if (!value || !isGetOrHead(request)) {
        return true;
    }
    const std::string_view text = trimBlanks(*value);
    if (text.empty()) {
        return true;
    }
    // An opening quote or "W/" marks an entity tag. Files are served without tags, so none can
    // match, and the whole file is sent instead of a part.
    if (text.starts_with('"') || text.starts_with("W/")) {
        return false;
    }
    const auto date = parseHttpDate(text);
    // Equality rather than "not newer": the client joins the part to bytes it already has, so both
    // must come from the same version. An unreadable date also gives the whole file.
    return date && *date == modified;
}

std::string contentTypeFor(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".html" || extension == ".htm") {
        return std::string(htmlType);
    }
    return "application/octet-stream";
}

}  // namespace

Response serveStaticFile(const Request& request, const std::filesystem::path& file) {
    // Tested on the decoded path, so dots written as "%2e%2e" count as well.
    if (containsDotDotSegment(request.Path)) {
        return errorAnswer(400, "invalid URL path");
    }
    if (request.Path.ends_with("/index.html")) {
        // The relative target is resolved against the request's own path: "/x/index.html" leads to
        // "/x/", with the query kept.
        return redirectAnswer(301, request.Query.empty() ? "./" : "./?" + request.Query,
                              request.RemoteAddress);
    }
    auto data = platform::readWholeFile(file);
    if (!data) {
        return fileErrorAnswer(data.error());
    }
    // HTTP dates carry whole seconds. Without the rounding, a file changed at 10.7 s would look
    // newer than the 10 s sent in Last-Modified, and the client's copy would never be confirmed as
    // current.
    const Seconds modified = std::chrono::floor<std::chrono::seconds>(data->Modified);

    // Preconditions in the order HTTP lays down.
    Condition condition = tagCondition(request.Headers, "If-Match");
    // The date is consulted only when If-Match gave no answer; a matching If-Match overrules an
    // older If-Unmodified-Since.
    if (condition == Condition::None) {
        condition = notNewerThan(request.Headers, "If-Unmodified-Since", modified);
    }
    if (condition == Condition::False) {
        return preconditionFailed();
    }
    // Without entity tags only "*" can match If-None-Match, and it matches any existing file.
    switch (tagCondition(request.Headers, "If-None-Match")) {
        case Condition::True:
            // For other methods a match means that the file exists although the client asked for
            // it not to, hence 412 in place of 304.
            return isGetOrHead(request) ? notModified(modified) : preconditionFailed();
        case Condition::False:
            // A tag list that does not match settles the question: If-Modified-Since is then
            // ignored, and the file is sent.
            break;
        case Condition::None:
            if (isGetOrHead(request) &&
                notNewerThan(request.Headers, "If-Modified-Since", modified) == Condition::True) {
                return notModified(modified);
            }
            break;
    }

    Response response;
    setHeader(response.Headers, "Last-Modified", formatHttpDate(modified));
    setHeader(response.Headers, "Accept-Ranges", "bytes");
    setHeader(response.Headers, "Content-Type", contentTypeFor(file));

    const std::int64_t size = static_cast<std::int64_t>(data->Bytes.size());
    const auto rangeHeader = findHeader(request.Headers, "Range");
    if (rangeHeader && rangeStillApplies(request, modified)) {
        auto ranges = parseRanges(*rangeHeader, size);
        if (!ranges) {
            Response refused = errorAnswer(416, ranges.error() == RangeFailure::NoOverlap
                                                    ? "invalid range: failed to overlap"
                                                    : "invalid range");
            setHeader(refused.Headers, "Content-Range", "bytes */" + std::to_string(size));
            return refused;
        }
        // One range is answered with that part; several ranges, as HTTP allows, with the
        // whole file.
        if (ranges->size() == 1) {
            const ByteRange range = ranges->front();
            response.Status = 206;
            // Positions are inclusive, hence the minus one: start 5 and length 3 of 8 bytes give
            // "bytes 5-7/8".
            setHeader(response.Headers, "Content-Range",
                      "bytes " + std::to_string(range.Start) + "-" +
                          std::to_string(range.Start + range.Length - 1) + "/" +
                          std::to_string(size));
            response.Body = data->Bytes.substr(static_cast<std::size_t>(range.Start),
                                               static_cast<std::size_t>(range.Length));
            return response;
        }
    }
    // The bytes are moved out last, since the size and the partial body above are taken from them.
    response.Body = std::move(data->Bytes);
    return response;
}

namespace {

// The compiled-in page in each coding, each made on its first request.
struct PageForms {
    std::mutex Lock;
    std::shared_ptr<const std::string> Identity;
    std::shared_ptr<const std::string> Zstd;
    std::shared_ptr<const std::string> Gzip;
};

// The page in the coding; the page as it is (and Identity) when that compression fails.
std::shared_ptr<const std::string> compiledPage(ContentCoding& coding) {
    static PageForms forms;
    // Held while a form is made, so simultaneous first requests compress the page once and the
    // others wait for the result.
    std::lock_guard guard(forms.Lock);
    if (!forms.Identity) {
        forms.Identity = std::make_shared<const std::string>(indexHTML);
    }
    if (coding == ContentCoding::Identity) {
        return forms.Identity;
    }
    auto& made = coding == ContentCoding::Zstd ? forms.Zstd : forms.Gzip;
    if (!made) {
        auto compressed = compressBytes(indexHTML, coding);
        if (!compressed) {
            log::write("[WARNING] Ответ отправлен без сжатия: " + compressed.error());
            // Changes the caller's variable too, so the answer is labelled with the coding really
            // sent. No failed form is stored, and a later request tries again.
            coding = ContentCoding::Identity;
            return forms.Identity;
        }
        made = std::make_shared<const std::string>(std::move(*compressed));
    }
    return made;
}

}  // namespace

Response handleIndex(const Request& request) {
    // Looked up on each request, so adding or removing the file takes effect without a restart.
    // Should it vanish before it is read, the answer is the read error's, not the compiled-in
    // page.
    if (!platform::exists(overridePage)) {
        log::write("[DEBUG] Отдача встроенного интерфейса (из памяти)");
        ContentCoding coding = chooseCoding(request.Headers);
        Response response;
        // Must come before labelCoding, because it may reset the coding to Identity. The body is
        // shared with the cached form instead of being copied for each request.
        response.SharedBody = compiledPage(coding);
        setHeader(response.Headers, "Content-Type", htmlType);
        labelCoding(response.Headers, coding);
        return response;
    }
    log::write("[DEBUG] Отдача интерфейса с диска: " + std::string(overridePage));
    return serveStaticFile(request, overridePage);
}

}  // namespace zolm::service
