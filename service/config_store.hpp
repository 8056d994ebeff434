#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dsl/content_hash.hpp"
#include "platform/storage.hpp"
#include "service/file_tag.hpp"
#include "service/history.hpp"
#include "service/load_cache.hpp"
#include "service/shared_copy.hpp"

// The configuration file's storage: the one place that reads and replaces it. Where it is, the
// lock that keeps its reads and replaces apart, the reading for a load and of a version, and the
// replace of a save or a restore: under the lock, the save's conditions checked, the file being
// replaced kept as a version, the new file put in place, the history pruned. All file work goes
// through the store's record of file operations, which tests replace to make any call fail.
namespace zolm::service {

// The folder of the running executable joined with "dsl_scripts" and "main.zolm"; when the
// executable's path cannot be had, "dsl_scripts/main.zolm" relative to the working directory.
// Computed anew on every call.
std::filesystem::path getDslFilePath();

// Gives the configuration file path for one request; the service uses getDslFilePath.
using PathSource = std::function<std::filesystem::path()>;

struct ConfigStore {
    PathSource Path = getDslFilePath;
    HistoryLimits History;
    platform::Storage Files = platform::systemStorage();
};

// Why a read or a replace did not happen, with the text for the answer and the log.
enum class StoreFailure {
    NotFound,    // no configuration file (a load), no such version (a read or a restore)
    Conflict,    // the file on disk does not meet the save's conditions; it is left alone
    Unreadable,  // a file to be read could not be: the system's error
    Failed,      // the new file could not be put in place: the system's error; the file is as
                 // it was
};

struct StoreError {
    StoreFailure Kind = StoreFailure::Failed;
    std::string Text;
};

// What a load starts from: the answer kept for the file's bytes as they are now (load_cache.hpp),
// or else the bytes, shared with the answers still being sent of the same bytes.
struct LoadSource {
    std::shared_ptr<const KeptLoad> Kept;
    SharedCopy Copy;  // when nothing is kept
};

// The configuration file for a load. Logs what it does ("[ACTION] Чтение и парсинг DSL файла:
// ...").
std::expected<LoadSource, StoreError> readConfig(const ConfigStore& store,
                                                 const std::filesystem::path& configFile);

// The configuration file's bytes, read now whatever is kept (the outline reads them so); logs as
// readConfig does.
std::expected<SharedCopy, StoreError> readConfigBytes(const ConfigStore& store,
                                                      const std::filesystem::path& configFile);

// The bytes of a version of the configuration file (a name the history lists).
std::expected<SharedCopy, StoreError> readVersion(const ConfigStore& store,
                                                  const std::filesystem::path& configFile,
                                                  const std::string& name);

// Writes the new file into the writer's target (the path given) through the storage's calls and
// gives the hash of its bytes.
using FileWrite = std::function<std::expected<dsl::ContentHash, std::string>(
    const std::filesystem::path& target, const platform::Storage& files)>;

// A save: under the lock, the file as it is is held against the conditions (none: not read at
// all; Conflict with the reason when they fail); when they hold, the log line `action` is
// written, the file kept as a version and replaced by what `write` writes. A version that is not
// needed goes again: when the write fails, and when it wrote the very bytes a condition named.
// Once the new file is in place the answer is its hash, whatever the history or the folder's
// sync do.
std::expected<dsl::ContentHash, StoreError> saveConfig(const ConfigStore& store,
                                                       const std::filesystem::path& configFile,
                                                       const FileConditions& conditions,
                                                       std::string_view action,
                                                       const FileWrite& write);

// A restore: the version's bytes written as a new configuration file (a file of its own, never a
// second name of the version), through the same replace as a save, so that the file it replaces
// becomes a version too.
std::expected<dsl::ContentHash, StoreError> restoreVersion(const ConfigStore& store,
                                                           const std::filesystem::path& configFile,
                                                           const std::string& name);

// The versions, newest first.
std::expected<std::vector<Version>, std::string> listHistory(
    const ConfigStore& store, const std::filesystem::path& configFile);

}  // namespace zolm::service
