#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dsl/content_hash.hpp"
#include "service/content_coding.hpp"

// The load's answer of the configuration file's latest bytes, kept after it was made once: a
// load of unchanged bytes sends it as it is (like a static file), with the log lines that the
// reader wrote when it read them, and a compressed form is made at most once per coding.
// One answer is kept, that of the file version loaded last; it is found by the hash of the
// file's bytes (read through a small buffer), never by a date or a size alone.
namespace zolm::service {

struct KeptLoad {
    dsl::ContentHash Hash;  // of the file's bytes
    std::size_t FileBytes = 0;
    std::int64_t Blocks = 0;
    std::vector<std::string> ReaderLines;  // the messages the reader logged reading the bytes
    std::shared_ptr<const std::string> Json;

    // The compressed forms, made when a client first asks for them.
    mutable std::mutex Lock;
    mutable std::shared_ptr<const std::string> Zstd;
    mutable std::shared_ptr<const std::string> Gzip;
};

// The kept answer whose file bytes are those of `file` now; nothing when none is kept for its
// size or hash, or when the file cannot be read (its reading then reports that).
std::shared_ptr<const KeptLoad> keptLoadOf(const std::filesystem::path& file);

// Keeps the answer in place of the one kept before, and gives it back shared.
std::shared_ptr<const KeptLoad> keepLoad(std::unique_ptr<KeptLoad> answer);

// Forgets the kept answer (tests start from a service that has loaded nothing).
void forgetKeptLoad();

// The answer's body in the coding: the JSON itself for Identity, else its compressed form, made
// on the first call (later calls wait for it). Nothing when the compression fails (logged).
std::shared_ptr<const std::string> bodyInCoding(const KeptLoad& answer, ContentCoding coding);

}  // namespace zolm::service
