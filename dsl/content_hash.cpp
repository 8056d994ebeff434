#include "dsl/content_hash.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zolm::dsl {
namespace {

constexpr std::uint64_t multiplierA = 0x9e3779b97f4a7c15;
constexpr std::uint64_t multiplierB = 0xc2b2ae3d27d4eb4f;

// Both steps are one to one in the word for a given chain value, and in the chain value for a
// given word: xor (or addition) and the multiplication by an odd number and the rotation undo.
// The rotation brings the well-mixed high bits down, where the next multiplication spreads them.
inline std::uint64_t stepA(std::uint64_t chain, std::uint64_t word) {
    return std::rotl((chain ^ word) * multiplierA, 31);
}
inline std::uint64_t stepB(std::uint64_t chain, std::uint64_t word) {
    return std::rotl((chain + word) * multiplierB, 29);
}

// The final mix of MurmurHash3: one to one, every input bit reaches every output bit.
inline std::uint64_t avalanche(std::uint64_t value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccd;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53;
    value ^= value >> 33;
    return value;
}

inline std::uint64_t wordAt(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Runs whole stripes; returns how many bytes that took.
std::size_t hashStripes(HashState& state, const unsigned char* bytes, std::size_t size) {
    auto a = state.A;
    auto b = state.B;
    std::size_t done = 0;
    for (; size - done >= hashStripeBytes; done += hashStripeBytes) {
        for (std::size_t chain = 0; chain < 4; ++chain) {
            const std::uint64_t word = wordAt(bytes + done + chain * 8);
            a[chain] = stepA(a[chain], word);
            b[chain] = stepB(b[chain], word);
        }
    }
    state.A = a;
    state.B = b;
    return done;
}

}  // namespace

void updateHash(HashState& state, std::string_view text) {
    if (text.empty()) {
        return;  // its data may be no pointer at all, which memcpy must not be given
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t size = text.size();
    state.Length += size;
    if (state.PendingSize > 0) {
        const std::size_t taken = std::min(size, hashStripeBytes - state.PendingSize);
        std::memcpy(state.Pending.data() + state.PendingSize, bytes, taken);
        state.PendingSize += taken;
        bytes += taken;
        size -= taken;
        if (state.PendingSize < hashStripeBytes) {
            return;
        }
        hashStripes(state, state.Pending.data(), hashStripeBytes);
        state.PendingSize = 0;
    }
    const std::size_t done = hashStripes(state, bytes, size);
    std::memcpy(state.Pending.data(), bytes + done, size - done);
    state.PendingSize = size - done;
}

ContentHash finishHash(const HashState& state) {
    auto a = state.A;
    auto b = state.B;
    // The last words of an incomplete stripe go to their chains, the last one padded with zeros;
    // the length tells such a padding from real zero bytes.
    std::array<unsigned char, hashStripeBytes> tail{};
    std::memcpy(tail.data(), state.Pending.data(), state.PendingSize);
    for (std::size_t chain = 0; chain * 8 < state.PendingSize; ++chain) {
        const std::uint64_t word = wordAt(tail.data() + chain * 8);
        a[chain] = stepA(a[chain], word);
        b[chain] = stepB(b[chain], word);
    }
    const std::uint64_t high = stepA(stepA(stepA(stepA(a[0], a[1]), a[2]), a[3]), state.Length);
    const std::uint64_t low = stepB(stepB(stepB(stepB(b[0], b[1]), b[2]), b[3]), state.Length);
    return {avalanche(high), avalanche(low)};
}

ContentHash hashContent(std::string_view bytes) {
    HashState state;
    updateHash(state, bytes);
    return finishHash(state);
}

std::string hashText(const ContentHash& hash) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text(32, '0');
    for (std::size_t i = 0; i < 16; ++i) {
        text[15 - i] = digits[(hash.High >> (4 * i)) & 0xf];
        text[31 - i] = digits[(hash.Low >> (4 * i)) & 0xf];
    }
    return text;
}

}  // namespace zolm::dsl
