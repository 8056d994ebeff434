/*
 * Remembers which file contents are in memory without keeping them there: the registry holds weak
 * pointers, and the answers being sent own the bytes. Loads look a copy up by hash and size, and
 * entries whose owners have gone are removed during a lookup. One mutex guards the list, but no
 * file is read while it is held.
 */
#include "service/shared_copy.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "dsl/file_read.hpp"

namespace zolm::service {
namespace {

struct Copy {
    dsl::ContentHash Hash;
    std::size_t Size = 0;
    std::weak_ptr<const std::string> Bytes;
};

struct Copies {
    std::mutex Lock;
    std::vector<Copy> Live;  // a few at most: one per file version being sent
};

Copies& copies() {
    static Copies all;
    return all;
}

// The caller must hold the lock, since this both prunes and reads the list.
std::shared_ptr<const std::string> findCopy(Copies& all, const dsl::ContentHash& hash,
                                            std::size_t size) {
    std::erase_if(all.Live, [](const Copy& copy) { return copy.Bytes.expired(); });
    for (const Copy& copy : all.Live) {
        if (copy.Hash == hash && copy.Size == size) {
            // Owners release their copies without taking the lock, so one can expire after the
            // pruning above; lock() then gives nothing.
            if (auto held = copy.Bytes.lock()) {
                return held;
            }
        }
    }
    return nullptr;
}

bool holdsCopyOfSize(std::size_t size) {
    Copies& all = copies();
    std::lock_guard guard(all.Lock);
    return std::ranges::any_of(
        all.Live, [size](const Copy& copy) { return copy.Size == size && !copy.Bytes.expired(); });
}

}  // namespace

SharedCopy shareCopy(const dsl::ContentHash& hash, std::string bytes) {
    Copies& all = copies();
    std::lock_guard guard(all.Lock);
    if (auto held = findCopy(all, hash, bytes.size())) {
        return {std::move(held), hash};
    }
    auto fresh = std::make_shared<const std::string>(std::move(bytes));
    // The size comes from fresh because bytes has been moved from.
    all.Live.push_back({.Hash = hash, .Size = fresh->size(), .Bytes = fresh});
    return {std::move(fresh), hash};
}

std::optional<SharedCopy> heldCopyOf(const std::filesystem::path& file) {
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(file, unknown);
    // Without a copy of this size no hash could match, so the file is not read.
    if (unknown || !holdsCopyOfSize(static_cast<std::size_t>(size))) {
        return std::nullopt;
    }
    const auto hash = dsl::hashFile(file);
    if (!hash) {
        return std::nullopt;
    }
    Copies& all = copies();
    std::lock_guard guard(all.Lock);
    // The lock was free during the hashing, so the copy seen before may have gone by now.
    if (auto held = findCopy(all, *hash, static_cast<std::size_t>(size))) {
        return SharedCopy{std::move(held), *hash};
    }
    return std::nullopt;
}

}  // namespace zolm::service
