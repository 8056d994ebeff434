#include "service/config_store.hpp"

#include <chrono>
#include <optional>

#include "dsl/file_read.hpp"
#include "dsl/file_replace.hpp"
#include "log/log.hpp"
#include "platform/platform.hpp"

namespace zolm::service {
namespace {

// Held around each read and each replace of the configuration file, so that a load never sees a
// file half written and overlapping saves never mix.
std::mutex& configFileLock() {
    static std::mutex lock;
    return lock;
}

StoreError failure(StoreFailure kind, std::string text) {
    return StoreError{.Kind = kind, .Text = std::move(text)};
}

// The bytes of the file, shared with the answers being sent of the same bytes: such bytes are
// not read again, and bytes read here are shared before the lock goes, so that loads coming at
// once find them.
std::expected<SharedCopy, StoreError> readShared(const std::filesystem::path& file,
                                                 const platform::Storage& files) {
    if (auto held = heldCopyOf(file)) {
        return std::move(*held);
    }
    auto bytes = dsl::readFileBytes(file, files);
    if (!bytes) {
        return std::unexpected(failure(StoreFailure::Unreadable, std::move(bytes.error())));
    }
    const dsl::ContentHash hash = dsl::hashContent(*bytes);
    return shareCopy(hash, std::move(*bytes));
}

// The version of that name, with the log line of what is done with it; NotFound for a name the
// history does not list. The caller holds the lock.
std::expected<std::filesystem::path, StoreError> versionNamed(
    const ConfigStore& store, const std::filesystem::path& configFile, const std::string& name,
    std::string_view action) {
    auto version = findVersion(configFile, name, store.Files);
    if (!version) {
        return std::unexpected(failure(StoreFailure::NotFound, name));
    }
    log::write("[ACTION] " + std::string(action) + ": " + platform::pathText(*version));
    return std::move(*version);
}

// Why a save's conditions fail for the file as it is (its hash; none when there is no file).
std::optional<std::string> conditionFailure(const FileConditions& conditions,
                                            const std::optional<dsl::ContentHash>& current) {
    if (fileConditionsHold(conditions, current.transform(entityTag))) {
        return std::nullopt;
    }
    if (!current) {
        return "Файл конфигурации удалён с диска после загрузки";
    }
    if (!conditions.IfMatch) {
        return "Файл конфигурации появился на диске после загрузки";
    }
    return "Файл конфигурации изменён на диске после загрузки";
}

// Under the lock: keeps the file being replaced as a version, has `write` put the new file in
// place and prunes the history. The version goes again when the write fails, or when it wrote
// the `previous` bytes. Nothing of the history fails the replace.
std::expected<dsl::ContentHash, StoreError> replaceKeepingVersion(
    const ConfigStore& store, const std::filesystem::path& configFile,
    const std::optional<dsl::ContentHash>& previous, const FileWrite& write) {
    const std::optional<std::string> kept =
        keepVersion(configFile, std::chrono::system_clock::now(), store.Files);
    auto written = write(configFile, store.Files);
    if (kept && (!written || previous == *written)) {
        forgetVersion(configFile, *kept, store.Files);
    }
    if (!written) {
        return std::unexpected(failure(StoreFailure::Failed, std::move(written.error())));
    }
    pruneHistory(configFile, store.History, previous == *written ? std::nullopt : kept,
                 store.Files);
    return *written;
}

}  // namespace

std::filesystem::path getDslFilePath() {
    const auto executable = platform::executablePath();
    if (!executable) {
        return std::filesystem::path("dsl_scripts") / "main.zolm";
    }
    return (executable->parent_path() / "dsl_scripts" / "main.zolm").lexically_normal();
}

namespace {

// Called under the file lock before a read of the configuration file: its absence, or nothing
// after the log lines of a read. Only a missing file, or a missing folder on its path, counts as
// absent; every other failure of the test is left to the reading, which reports it.
std::optional<StoreError> startConfigRead(const std::filesystem::path& configFile) {
    if (platform::isMissing(configFile)) {
        return failure(StoreFailure::NotFound, {});
    }
    log::write("[ACTION] Чтение и парсинг DSL файла: " + configFile.string());
    log::write("[DEBUG] Открытие файла: " + platform::pathText(configFile));
    return std::nullopt;
}

}  // namespace

std::expected<LoadSource, StoreError> readConfig(const ConfigStore& store,
                                                 const std::filesystem::path& configFile) {
    std::lock_guard guard(configFileLock());
    if (auto absent = startConfigRead(configFile)) {
        return std::unexpected(std::move(*absent));
    }
    if (auto kept = keptLoadOf(configFile)) {
        return LoadSource{.Kept = std::move(kept), .Copy = {}};
    }
    auto copy = readShared(configFile, store.Files);
    if (!copy) {
        return std::unexpected(std::move(copy.error()));
    }
    return LoadSource{.Kept = nullptr, .Copy = std::move(*copy)};
}

std::expected<SharedCopy, StoreError> readConfigBytes(const ConfigStore& store,
                                                      const std::filesystem::path& configFile) {
    std::lock_guard guard(configFileLock());
    if (auto absent = startConfigRead(configFile)) {
        return std::unexpected(std::move(*absent));
    }
    return readShared(configFile, store.Files);
}

std::expected<SharedCopy, StoreError> readVersion(const ConfigStore& store,
                                                  const std::filesystem::path& configFile,
                                                  const std::string& name) {
    std::lock_guard guard(configFileLock());
    const auto version = versionNamed(store, configFile, name, "Чтение версии из истории");
    if (!version) {
        return std::unexpected(version.error());
    }
    return readShared(*version, store.Files);
}

std::expected<dsl::ContentHash, StoreError> saveConfig(const ConfigStore& store,
                                                       const std::filesystem::path& configFile,
                                                       const FileConditions& conditions,
                                                       std::string_view action,
                                                       const FileWrite& write) {
    std::lock_guard guard(configFileLock());
    std::optional<dsl::ContentHash> previous;
    if (hasFileConditions(conditions)) {
        std::optional<dsl::ContentHash> current;
        if (!platform::isMissing(configFile)) {
            auto hash = dsl::hashFile(configFile, store.Files);
            if (!hash) {
                return std::unexpected(failure(StoreFailure::Unreadable, std::move(hash.error())));
            }
            current = *hash;
        }
        if (auto reason = conditionFailure(conditions, current)) {
            return std::unexpected(failure(StoreFailure::Conflict, std::move(*reason)));
        }
        previous = current;
    }
    log::write("[ACTION] " + std::string(action));
    return replaceKeepingVersion(store, configFile, previous, write);
}

std::expected<dsl::ContentHash, StoreError> restoreVersion(const ConfigStore& store,
                                                           const std::filesystem::path& configFile,
                                                           const std::string& name) {
    std::lock_guard guard(configFileLock());
    const auto version = versionNamed(store, configFile, name, "Восстановление версии из истории");
    if (!version) {
        return std::unexpected(version.error());
    }
    auto bytes = dsl::readFileBytes(*version, store.Files);
    if (!bytes) {
        return std::unexpected(failure(StoreFailure::Unreadable, std::move(bytes.error())));
    }
    return replaceKeepingVersion(
        store, configFile, std::nullopt,
        [&bytes](const std::filesystem::path& target, const platform::Storage& files) {
            return dsl::replaceFile(
                target, [&bytes](dsl::BufferedWriter& out) { dsl::writeText(out, *bytes); }, files);
        });
}

std::expected<std::vector<Version>, std::string> listHistory(
    const ConfigStore& store, const std::filesystem::path& configFile) {
    std::lock_guard guard(configFileLock());
    return listVersions(configFile, store.Files);
}

}  // namespace zolm::service
