#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A fast 128-bit hash of a file's exact bytes, to tell whether a file changed: not for
// security. Two lanes of multiply-and-rotate steps read the bytes as 8-byte words (in the
// machine's order; the hashes are only compared by this program), each lane in four
// interleaved chains so that the multiplications overlap, and the length is mixed in last.
// Each step takes its word and its chain value one to one, so two texts of the same length
// that differ in a single 8-byte word always hash differently; any other change goes unseen
// with a chance of about 2^-128.
namespace zolm::dsl {

struct ContentHash {
    std::uint64_t High = 0;
    std::uint64_t Low = 0;

    friend bool operator==(const ContentHash&, const ContentHash&) = default;
};

inline constexpr std::size_t hashStripeBytes = 32;  // one word for each of the four chains

// The hash of bytes that arrive in pieces: any split of a text gives the hash of the whole.
struct HashState {
    std::array<std::uint64_t, 4> A{0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0,
                                   0x082efa98ec4e6c89};
    std::array<std::uint64_t, 4> B{0x452821e638d01377, 0xbe5466cf34e90c6c, 0xc0ac29b7c97c50dd,
                                   0x3f84d5b5b5470917};
    std::array<unsigned char, hashStripeBytes> Pending{};  // the start of an incomplete stripe
    std::size_t PendingSize = 0;
    std::uint64_t Length = 0;
};

void updateHash(HashState& state, std::string_view bytes);
ContentHash finishHash(const HashState& state);

// The hash of the bytes in one piece.
ContentHash hashContent(std::string_view bytes);

// 32 lowercase hexadecimal digits, High first.
std::string hashText(const ContentHash& hash);

}  // namespace zolm::dsl
