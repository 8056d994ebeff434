/*
 * Picks the compression for an HTTP answer and carries it out. chooseCoding has readWeights turn
 * the Accept-Encoding headers into weights, compares the ones this build can act on and returns a
 * ContentCoding; compressBytes then runs zlib or zstd over the body, and labelCoding writes the
 * matching headers. No state is kept between calls, so the same coding must be passed to
 * compressBytes and labelCoding, or the label would not describe the body.
 */
#include "service/content_coding.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

#if ZOLM_HAVE_ZSTD
#include <zstd.h>
#endif

namespace zolm::service {
namespace {

// Fast levels: an answer is compressed once per file version, but the first load waits for it.
#if ZOLM_HAVE_ZSTD
constexpr int zstdLevel = 1;
#endif
constexpr int gzipLevel = 1;

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The weight of "q=..." (0 to 1, three decimals at most); a weight that does not read counts as
// a refusal, as a client that sends it cannot have meant the coding to be taken.
double weightOf(std::string_view parameters) {
    // Parameters are taken one at a time up to the first q; others are skipped, and without a q
    // the weight is 1. For "level=1;q=0.5" the first turn passes over "level=1" and the second
    // returns 0.5.
    while (!parameters.empty()) {
        const auto semicolon = parameters.find(';');
        const std::string_view parameter = trimmed(parameters.substr(0, semicolon));
        parameters = semicolon == std::string_view::npos ? std::string_view{}
                                                         : parameters.substr(semicolon + 1);
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') ||
            parameter[1] != '=') {
            continue;
        }
        const std::string_view value = trimmed(parameter.substr(2));
        if (value.empty() || (value[0] != '0' && value[0] != '1')) {
            return 0;
        }
        double weight = value[0] - '0';
        double unit = 0.1;
        // Index 0 is the digit already read, 1 must be the point and 2 to 4 are decimals, so a
        // fourth decimal (i = 5) refuses the coding. "0.25" gives 0 + 2 * 0.1 + 5 * 0.01.
        for (std::size_t i = 1; i < value.size(); ++i) {
            if (i == 1) {
                if (value[i] != '.') {
                    return 0;
                }
                continue;
            }
            if (value[i] < '0' || value[i] > '9' || i > 4) {
                return 0;
            }
            weight += (value[i] - '0') * unit;
            unit /= 10;
        }
        // "1.5" passes the digit checks and is cut to 1 here rather than refused.
        return std::min(weight, 1.0);
    }
    return 1;
}

// An empty field means the client did not name the coding, which differs from naming it with
// weight 0: only an empty one falls back to Any.
struct Weights {
    std::optional<double> Zstd;
    std::optional<double> Gzip;
    std::optional<double> Any;  // "*"
};

// "gzip;q=0.5, *;q=0" sets Gzip to 0.5 and Any to 0 and leaves Zstd empty. A coding named twice
// keeps its last weight.
Weights readWeights(const HeaderList& headers) {
    Weights weights;
    for (std::string_view value : findHeaders(headers, "Accept-Encoding")) {
        while (!value.empty()) {
            const auto comma = value.find(',');
            const std::string_view item = value.substr(0, comma);
            value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
            const auto semicolon = item.find(';');
            const std::string_view name = trimmed(item.substr(0, semicolon));
            const double weight =
                semicolon == std::string_view::npos ? 1.0 : weightOf(item.substr(semicolon + 1));
            if (equalsIgnoreCase(name, "zstd")) {
                weights.Zstd = weight;
            } else if (equalsIgnoreCase(name, "gzip") || equalsIgnoreCase(name, "x-gzip")) {
                weights.Gzip = weight;
            } else if (name == "*") {
                weights.Any = weight;
            }
        }
    }
    return weights;
}

// One deflate call over the whole input into room of deflateBound, which always suffices.
std::expected<std::string, std::string> gzipBytes(std::string_view bytes) {
    // avail_in is a uInt, so the cast below would cut a longer input short.
    if (bytes.size() >= UINT_MAX) {
        return std::unexpected(std::string("gzip: input too large"));
    }
    z_stream stream{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of
    // its own wrapper.
    if (deflateInit2(&stream, gzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::unexpected(std::string("gzip: ") + (stream.msg ? stream.msg : "init failed"));
    }
    std::string out;
    out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
    const int status = deflate(&stream, Z_FINISH);
    const std::size_t size = static_cast<std::size_t>(stream.total_out);
    deflateEnd(&stream);
    // With Z_FINISH, only Z_STREAM_END means that the whole member has been written. The stream's
    // state is already freed by now, on success and failure alike.
    if (status != Z_STREAM_END) {
        return std::unexpected("gzip: deflate failed (" + std::to_string(status) + ")");
    }
    out.resize(size);
    return out;
}

#if ZOLM_HAVE_ZSTD
std::expected<std::string, std::string> zstdBytes(std::string_view bytes) {
    std::string out;
    out.resize(ZSTD_compressBound(bytes.size()));
    const std::size_t size =
        ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), zstdLevel);
    // The result is either the compressed size or an error code, so it must be tested before it
    // serves as a length.
    if (ZSTD_isError(size)) {
        return std::unexpected(std::string("zstd: ") + ZSTD_getErrorName(size));
    }
    out.resize(size);
    return out;
}
#endif

}  // namespace

bool offersCoding(ContentCoding coding) {
    switch (coding) {
        case ContentCoding::Identity:
        case ContentCoding::Gzip:
            return true;
        case ContentCoding::Zstd:
            return ZOLM_HAVE_ZSTD != 0;
    }
    return false;
}

ContentCoding chooseCoding(const HeaderList& requestHeaders) {
    const Weights weights = readWeights(requestHeaders);
    // A build without zstd gives it weight 0 whatever the client asks, so "zstd, gzip;q=0.1" still
    // ends in gzip there.
    const double zstd =
        offersCoding(ContentCoding::Zstd) ? weights.Zstd.value_or(weights.Any.value_or(0)) : 0;
    const double gzip = weights.Gzip.value_or(weights.Any.value_or(0));
    if (zstd > 0 && zstd >= gzip) {
        return ContentCoding::Zstd;
    }
    if (gzip > 0) {
        return ContentCoding::Gzip;
    }
    return ContentCoding::Identity;
}

std::string_view codingName(ContentCoding coding) {
    switch (coding) {
        case ContentCoding::Zstd:
            return "zstd";
        case ContentCoding::Gzip:
            return "gzip";
        case ContentCoding::Identity:
            break;
    }
    return {};
}

std::expected<std::string, std::string> compressBytes(std::string_view bytes,
                                                      ContentCoding coding) {
    switch (coding) {
        case ContentCoding::Gzip:
            return gzipBytes(bytes);
        case ContentCoding::Zstd:
#if ZOLM_HAVE_ZSTD
            return zstdBytes(bytes);
#else
            break;
#endif
        case ContentCoding::Identity:
            return std::string(bytes);
    }
    // Reached for Zstd in a build without the library.
    return std::unexpected("this build does not compress with " + std::string(codingName(coding)));
}

void labelCoding(HeaderList& answerHeaders, ContentCoding coding) {
    setHeader(answerHeaders, "Vary", "Accept-Encoding");
    if (coding == ContentCoding::Identity) {
        // A Content-Encoding left from an earlier label would make the client try to decode plain
        // bytes.
        removeHeader(answerHeaders, "Content-Encoding");
    } else {
        setHeader(answerHeaders, "Content-Encoding", codingName(coding));
    }
}

}  // namespace zolm::service
