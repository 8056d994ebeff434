/*
 * Turns a gzip or zstd body back into its plain bytes, all or nothing, choosing the decoder by the
 * coding's name.
 */
#include "support/decoding.hpp"

#include <zlib.h>

#if ZOLM_HAVE_ZSTD
#include <zstd.h>
#endif

namespace zolm::support {
namespace {

std::optional<std::string> gunzip(std::string_view bytes) {
    z_stream stream{};
    // 15 is the largest window and the added 16 makes zlib accept a gzip wrapper only.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        return std::nullopt;
    }
    std::string out;
    char room[1 << 16];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    // Each pass empties up to 64 KiB into the result. Input that stops early ends the loop with
    // Z_BUF_ERROR, as no progress is possible.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(room);
        stream.avail_out = sizeof room;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(room, sizeof room - stream.avail_out);
    }
    // Bytes left behind the end of the gzip stream count as a failure too.
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole ? std::optional(out) : std::nullopt;
}

}  // namespace

std::optional<std::string> decodeBody(std::string_view coding, std::string_view bytes) {
    if (coding == "gzip") {
        return gunzip(bytes);
    }
#if ZOLM_HAVE_ZSTD
    if (coding == "zstd") {
        const unsigned long long size = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
        // The frame must state its decoded size, which sets the buffer and is checked afterwards.
        if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN) {
            return std::nullopt;
        }
        std::string out(size, '\0');
        const std::size_t got = ZSTD_decompress(out.data(), out.size(), bytes.data(), bytes.size());
        if (ZSTD_isError(got) || got != size) {
            return std::nullopt;
        }
        return out;
    }
#endif
    return std::nullopt;
}

}  // namespace zolm::support
