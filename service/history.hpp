#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsl/content_hash.hpp"

// The version history of the configuration file: the folder ".history" beside it keeps each
// file that a save or a restore replaced. A version is a second name (a hard link) of the
// replaced file, made before the new file is renamed over it: nothing is copied, and a version
// is always a whole file that once was the configuration.
//
// A version is named by the moment it was replaced, in local time with the offset from UTC:
//   main-2026-12-17T06-55-12-345+0300.zolm
// and, should that name be taken, main-2026-12-17T06-55-12-345+0300-2.zolm and so on. The names
// hold no character that Windows forbids; other files in the folder are left alone.
namespace zolm::service {

struct HistoryLimits {
    std::size_t MaxVersions = 50;                     // the newest ones are kept
    std::uint64_t MaxBytes = std::uint64_t{1} << 30;  // the oldest go while the versions hold more
};

struct Version {
    std::string Name;
    std::chrono::system_clock::time_point Replaced;  // when a save or restore replaced it
    std::string ReplacedText;  // that moment as named: "2026-12-17T06:55:12.345+03:00"
    int Suffix = 1;            // the number of a name that was taken already (1: none)
    std::uint64_t Size = 0;
    std::chrono::system_clock::time_point Modified;  // when it was written
};

std::filesystem::path historyFolder(const std::filesystem::path& configFile);

// The name of a version of the configuration file replaced at that moment.
std::string versionName(const std::filesystem::path& configFile,
                        std::chrono::system_clock::time_point moment, int suffix = 1);

// What a version name tells (Size and Modified stay empty); nothing for a name of another form.
std::optional<Version> parseVersionName(const std::filesystem::path& configFile,
                                        std::string_view name);

// The versions in the history folder, newest first; none when there is no folder.
std::expected<std::vector<Version>, std::string> listVersions(
    const std::filesystem::path& configFile);

// The path of the version of exactly that name: a plain file of the version form in the history
// folder. Nothing for any other name, path or file.
std::optional<std::filesystem::path> findVersion(const std::filesystem::path& configFile,
                                                 std::string_view name);

// Keeps the configuration file as it is now as a version (a symbolic link is followed to the
// file it names). Gives the version's name; nothing when there is no file, or when the version
// cannot be made (no hard links on the volume, ...), which is logged as a warning.
std::optional<std::string> keepVersion(const std::filesystem::path& configFile,
                                       std::chrono::system_clock::time_point now);

// Removes a version again (the replace it was kept for failed, or changed nothing).
void forgetVersion(const std::filesystem::path& configFile, const std::string& name);

// Removes the versions past the newest MaxVersions, then the oldest while the versions hold
// more than MaxBytes; the newest version always stays.
void pruneHistory(const std::filesystem::path& configFile, const HistoryLimits& limits);

using FileReplace = std::function<std::expected<dsl::ContentHash, std::string>()>;

// Replaces the configuration file through `replace` (which gives the hash of the new bytes),
// keeping the file it replaces as a version first; then applies the limits. A version that the
// replace does not need is removed again: when the replace fails, and when the new bytes are the
// `previous` ones (their hash, when known). Failures of the history never fail the replace.
std::expected<dsl::ContentHash, std::string> replaceKeepingVersion(
    const std::filesystem::path& configFile, const HistoryLimits& limits,
    const std::optional<dsl::ContentHash>& previous, const FileReplace& replace);

}  // namespace zolm::service
