#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage.hpp"

// The version history of the configuration file: the folder ".history" beside it keeps each
// file that a save or a restore replaced. A version is a second name (a hard link) of the
// replaced file, made before the new file is renamed over it: nothing is copied, and a version
// is always a whole file that once was the configuration.
//
// A version is named by the moment it was replaced, in local time with the offset from UTC:
//   main-2026-12-17T06-55-12-345+0300.zolm
// and, should that name be taken, main-2026-12-17T06-55-12-345+0300-2.zolm and so on. The names
// hold no character that Windows forbids; other files in the folder are left alone, and so are
// symbolic links of the version form. A history folder that is itself a symbolic link is never
// followed: no version is kept in it, listed from it or removed from it.
//
// The file work goes through the storage's calls (platform/storage.hpp).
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

// The versions in the history folder, newest first; none when there is no folder. Fails when the
// folder cannot be listed or is a symbolic link.
std::expected<std::vector<Version>, std::string> listVersions(
    const std::filesystem::path& configFile,
    const platform::Storage& files = platform::systemStorage());

// The path of the version of exactly that name: a plain file of the version form in the history
// folder. Nothing for any other name, path or file.
std::optional<std::filesystem::path> findVersion(
    const std::filesystem::path& configFile, std::string_view name,
    const platform::Storage& files = platform::systemStorage());

// Keeps the configuration file as it is now as a version (a symbolic link to it is followed to
// the file it names). Gives the version's name; nothing when there is no file, or when the
// version cannot be made (no hard links on the volume, the history folder a symbolic link, ...),
// which is logged as a warning.
std::optional<std::string> keepVersion(const std::filesystem::path& configFile,
                                       std::chrono::system_clock::time_point now,
                                       const platform::Storage& files = platform::systemStorage());

// Removes a version again (the replace it was kept for failed, or changed nothing).
void forgetVersion(const std::filesystem::path& configFile, const std::string& name,
                   const platform::Storage& files = platform::systemStorage());

// Removes the oldest versions while there are more than MaxVersions or they hold more than
// MaxBytes. Never removed: `kept` (the version the replace just made; when there is none, the
// newest version), and the file that the configuration file is, or links to: a version, when the
// configuration is a link into the history.
void pruneHistory(const std::filesystem::path& configFile, const HistoryLimits& limits,
                  const std::optional<std::string>& kept,
                  const platform::Storage& files = platform::systemStorage());

}  // namespace zolm::service
