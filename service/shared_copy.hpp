#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dsl/content_hash.hpp"

// Answers that are sent while they are made keep the file's bytes until their client has taken
// the last piece, and a client that stops reading keeps them until its connection is closed.
// Loads of the same bytes share one copy, so that ten such clients of a large file do not hold
// ten copies of it, and a load that finds its bytes held already does not read them again.
namespace zolm::service {

struct SharedCopy {
    std::shared_ptr<const std::string> Bytes;
    dsl::ContentHash Hash;
};

// The copy of `bytes` (whose content hash is `hash`) that answers being sent hold already, or a
// new one that later loads of the same bytes share while it lives.
SharedCopy shareCopy(const dsl::ContentHash& hash, std::string bytes);

// The held copy of the file's bytes as they are now, found by their hash (which is read through
// a small buffer): nothing when no copy of the file's size is held, when none has its hash, or
// when the file cannot be read (its reading then reports that).
std::optional<SharedCopy> heldCopyOf(const std::filesystem::path& file);

}  // namespace zolm::service
