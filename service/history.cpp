/*
 * Keeps earlier states of the configuration file as hard links in a folder beside it, with the
 * moment of replacement written into each name. keepVersion adds a version and returns its name,
 * forgetVersion takes one away again, and pruneHistory removes the oldest until the limits are
 * met. There is no index: listVersions and findVersion read the folder and recognise versions
 * through parseVersionName, so that function and versionName must agree on the format. Failures to
 * keep or remove a version are logged as warnings and not returned as errors.
 */
#include "service/history.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "log/log.hpp"
#include "platform/platform.hpp"

namespace zolm::service {
namespace {

using namespace std::chrono;

constexpr std::string_view historyFolderName = ".history";
constexpr int maxSuffix = 999;

// "main" and ".zolm" of ".../main.zolm": a version name starts and ends with them.
struct NameParts {
    std::string Stem;
    std::string Extension;
};

NameParts nameParts(const std::filesystem::path& configFile) {
    const std::filesystem::path name = configFile.filename();
    return {platform::pathText(name.stem()), platform::pathText(name.extension())};
}

// The local time's offset from UTC at that moment, in minutes.
int utcOffsetMinutes(const std::tm& local, std::time_t utc) {
    // The local wall time is counted as if it were UTC, and its distance from the real UTC value
    // is the offset: 12:00 local at 09:00 UTC gives 10800 seconds, or 180 minutes.
    const sys_days date = year{local.tm_year + 1900} /
                          month(static_cast<unsigned>(local.tm_mon + 1)) /
                          day(static_cast<unsigned>(local.tm_mday));
    const seconds localSeconds = date.time_since_epoch() + hours(local.tm_hour) +
                                 minutes(local.tm_min) + seconds(local.tm_sec);
    return static_cast<int>((localSeconds.count() - static_cast<long long>(utc)) / 60);
}

// Reads `width` decimal digits at `pos` and moves past them.
std::optional<int> readNumber(std::string_view text, std::size_t& pos, std::size_t width) {
    // On failure pos stays where it was, here and in readChar; parseVersionName relies on this
    // when it reads on after a failed field.
    if (pos + width > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    pos += width;
    return value;
}

bool readChar(std::string_view text, std::size_t& pos, char expected) {
    if (pos >= text.size() || text[pos] != expected) {
        return false;
    }
    ++pos;
    return true;
}

// The "-N" after a taken name: N from 2 on, no leading zero; 1 when there is none.
std::optional<int> readSuffix(std::string_view rest) {
    if (rest.empty()) {
        return 1;
    }
    // The length limit admits "-2" to "-999", in step with maxSuffix. "-1" passes this test but is
    // refused below, so that each version has a single spelling.
    if (rest.size() < 2 || rest.size() > 4 || rest[0] != '-' || rest[1] == '0') {
        return std::nullopt;
    }
    std::size_t pos = 1;
    const auto number = readNumber(rest, pos, rest.size() - 1);
    if (!number || *number < 2) {
        return std::nullopt;
    }
    return number;
}

void logWarning(const std::string& text) {
    log::write("[WARNING] История версий: " + text);
}

// Compares instants, not name texts: when clocks go back, 02:10+0100 is later than 02:30+0200
// although it reads as earlier. Within the same instant the higher suffix was taken later.
bool newerFirst(const Version& left, const Version& right) {
    if (left.Replaced != right.Replaced) {
        return left.Replaced > right.Replaced;
    }
    return left.Suffix > right.Suffix;
}

bool removeVersion(const std::filesystem::path& folder, const std::string& name,
                   const platform::Storage& files) {
    const std::filesystem::path path = folder / platform::pathFromText(name);
    if (auto removed = files.RemoveFile(path); !removed) {
        logWarning(platform::errorText("remove", platform::pathText(path), removed.error()));
        return false;
    }
    return true;
}

// The history folder, unless it is a symbolic link: versions are never kept in, listed from or
// removed from a folder elsewhere.
std::expected<std::filesystem::path, std::string> ownHistoryFolder(
    const std::filesystem::path& configFile) {
    const std::filesystem::path folder = historyFolder(configFile);
    if (platform::isSymbolicLink(folder)) {
        return std::unexpected("папка " + platform::pathText(folder) +
                               " — символическая ссылка; версии в ней не хранятся");
    }
    return folder;
}

}  // namespace

std::filesystem::path historyFolder(const std::filesystem::path& configFile) {
    const std::filesystem::path parent = configFile.parent_path();
    // A bare "main.zolm" has no parent path, so its history is in "./.history".
    return (parent.empty() ? std::filesystem::path(".") : parent) / historyFolderName;
}

std::string versionName(const std::filesystem::path& configFile, system_clock::time_point moment,
                        int suffix) {
    // Rounding down, not towards zero, keeps the milliseconds between 0 and 999 even for a moment
    // before 1970.
    const std::time_t utc = system_clock::to_time_t(floor<seconds>(moment));
    const std::tm local = platform::localTime(utc);
    const auto millis = duration_cast<milliseconds>(moment - floor<seconds>(moment)).count();
    const int offset = utcOffsetMinutes(local, utc);
    // The sign is printed separately, because dividing a negative offset would put a minus on both
    // parts: -90 minutes must become "-0130", not "-1" and "-30".
    const int offsetAbs = offset < 0 ? -offset : offset;
    char stamp[64];
    // The time is written with dashes because Windows does not allow colons in file names.
    std::snprintf(stamp, sizeof stamp, "-%04d-%02d-%02dT%02d-%02d-%02d-%03d%c%02d%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(millis), offset < 0 ? '-' : '+',
                  offsetAbs / 60, offsetAbs % 60);
    const NameParts parts = nameParts(configFile);
    std::string name = parts.Stem + stamp;
    // Suffix 1 is left out, so a second version of the same moment is named like
    // "main-2024-05-01T12-00-00-123+0300-2.zolm".
    if (suffix > 1) {
        name += '-';
        name += std::to_string(suffix);
    }
    return name + parts.Extension;
}

std::optional<Version> parseVersionName(const std::filesystem::path& configFile,
                                        std::string_view name) {
    const NameParts parts = nameParts(configFile);
    // The size test keeps the two ends from overlapping; without it the length computed for the
    // stamp could wrap below zero.
    if (!name.starts_with(parts.Stem + "-") || !name.ends_with(parts.Extension) ||
        name.size() < parts.Stem.size() + 1 + parts.Extension.size()) {
        return std::nullopt;
    }
    const std::string_view stamp = name.substr(
        parts.Stem.size() + 1, name.size() - parts.Stem.size() - 1 - parts.Extension.size());
    std::size_t pos = 0;
    // The fields are read without stopping and judged together below. A failed read consumes
    // nothing and yields an empty or false result, so a short or foreign name runs through
    // harmlessly and is then rejected.
    const auto y = readNumber(stamp, pos, 4);
    const bool dash1 = readChar(stamp, pos, '-');
    const auto mo = readNumber(stamp, pos, 2);
    const bool dash2 = readChar(stamp, pos, '-');
    const auto d = readNumber(stamp, pos, 2);
    const bool t = readChar(stamp, pos, 'T');
    const auto h = readNumber(stamp, pos, 2);
    const bool dash3 = readChar(stamp, pos, '-');
    const auto mi = readNumber(stamp, pos, 2);
    const bool dash4 = readChar(stamp, pos, '-');
    const auto s = readNumber(stamp, pos, 2);
    const bool dash5 = readChar(stamp, pos, '-');
    const auto ms = readNumber(stamp, pos, 3);
    const bool plus = readChar(stamp, pos, '+');
    // The minus is tried only when there was no plus; otherwise "+-" would be consumed as one
    // sign.
    const bool minus = !plus && readChar(stamp, pos, '-');
    const auto oh = readNumber(stamp, pos, 2);
    const auto om = readNumber(stamp, pos, 2);
    if (!(y && dash1 && mo && dash2 && d && t && h && dash3 && mi && dash4 && s && dash5 && ms &&
          (plus || minus) && oh && om)) {
        return std::nullopt;
    }
    const year_month_day date{year{*y}, month(static_cast<unsigned>(*mo)),
                              day(static_cast<unsigned>(*d))};
    // date.ok() rejects days such as 30 February. Second 60 is let through because std::tm allows
    // a leap second, and 14 hours is the largest offset in use.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 60 || *oh > 14 || *om > 59) {
        return std::nullopt;
    }
    // Whatever follows the offset must be a valid suffix or nothing at all, so trailing text makes
    // the name foreign.
    const auto suffix = readSuffix(stamp.substr(pos));
    if (!suffix) {
        return std::nullopt;
    }
    const minutes offset = (plus ? 1 : -1) * (hours(*oh) + minutes(*om));
    // This is still wall time although its type says system time; subtracting the offset below
    // makes it UTC. 12:00 with +0300 becomes 09:00.
    const auto local = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s) + milliseconds(*ms);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", *y, *mo, *d,
                  *h, *mi, *s, *ms, plus ? '+' : '-', *oh, *om);
    // Size and Modified are not in the name; listVersions fills them from the folder entry.
    Version version;
    version.Name = std::string(name);
    version.Replaced = time_point_cast<system_clock::duration>(local - offset);
    version.ReplacedText = text;
    version.Suffix = *suffix;
    return version;
}

std::expected<std::vector<Version>, std::string> listVersions(
    const std::filesystem::path& configFile, const platform::Storage& files) {
    const auto own = ownHistoryFolder(configFile);
    if (!own) {
        return std::unexpected(own.error());
    }
    const std::filesystem::path& folder = *own;
    const auto entries = files.ListFiles(folder);
    if (!entries) {
        // A folder that does not exist yet means that nothing has been kept, which is an empty
        // history and not an error.
        if (entries.error().Kind == platform::ErrorKind::Missing) {
            return std::vector<Version>{};
        }
        return std::unexpected(
            platform::errorText("open", platform::pathText(folder), entries.error()));
    }
    std::vector<Version> versions;
    for (const platform::FolderEntry& entry : *entries) {
        // Files whose names do not parse are passed over, so pruneHistory, which works from this
        // list, never removes them.
        if (auto version = parseVersionName(configFile, entry.Name)) {
            version->Size = entry.Size;
            version->Modified = entry.Modified;
            versions.push_back(std::move(*version));
        }
    }
    std::ranges::sort(versions, newerFirst);
    return versions;
}

std::optional<std::filesystem::path> findVersion(const std::filesystem::path& configFile,
                                                 std::string_view name,
                                                 const platform::Storage& files) {
    // The name has to parse and also match an entry of the folder, and the returned path is built
    // from that entry. A folder that cannot be read gives the same empty result as an unknown
    // name.
    if (!parseVersionName(configFile, name)) {
        return std::nullopt;
    }
    const auto folder = ownHistoryFolder(configFile);
    if (!folder) {
        return std::nullopt;
    }
    const auto entries = files.ListFiles(*folder);
    if (!entries) {
        return std::nullopt;
    }
    for (const platform::FolderEntry& entry : *entries) {
        if (entry.Name == name) {
            return *folder / platform::pathFromText(entry.Name);
        }
    }
    return std::nullopt;
}

std::optional<std::string> keepVersion(const std::filesystem::path& configFile,
                                       system_clock::time_point now,
                                       const platform::Storage& files) {
    // The link is made to the file that followLink yields, while the folder and the version name
    // come from configFile itself; listing with the same configFile therefore finds the version
    // again.
    const std::filesystem::path source = platform::followLink(configFile);
    if (platform::isMissing(source)) {
        log::write("[DEBUG] История версий: прежнего файла нет, сохранять нечего");
        return std::nullopt;
    }
    const auto own = ownHistoryFolder(configFile);
    if (!own) {
        logWarning("прежний файл не сохранён: " + own.error());
        return std::nullopt;
    }
    const std::filesystem::path& folder = *own;
    if (auto created = files.CreateDirectories(folder); !created) {
        logWarning("прежний файл не сохранён: " + created.error());
        return std::nullopt;
    }
    for (int suffix = 1; suffix <= maxSuffix; ++suffix) {
        std::string name = versionName(configFile, now, suffix);
        const std::filesystem::path target = folder / platform::pathFromText(name);
        // A hard link copies no bytes: the version and the current file are one file until a new
        // one takes the configuration's place. Writing into the old file instead would change the
        // version as well.
        const auto linked = files.MakeHardLink(source, target);
        if (linked) {
            log::write("[DEBUG] История версий: прежний файл сохранён как " +
                       platform::pathText(target));
            return name;
        }
        // Only a taken name leads to the next suffix; any other error would recur with every name.
        // Trying the link directly, without first asking whether the name is free, leaves no gap
        // in which another save could take it.
        if (linked.error().Kind != platform::ErrorKind::Exists) {
            logWarning("прежний файл не сохранён: " +
                       platform::errorText(
                           "link", platform::pathText(source) + " " + platform::pathText(target),
                           linked.error()));
            return std::nullopt;
        }
    }
    logWarning("прежний файл не сохранён: все имена версий для этого момента заняты");
    return std::nullopt;
}

void forgetVersion(const std::filesystem::path& configFile, const std::string& name,
                   const platform::Storage& files) {
    // A failure has already been logged by removeVersion, so only success is reported here.
    if (removeVersion(historyFolder(configFile), name, files)) {
        log::write("[DEBUG] История версий: версия " + name + " не нужна и удалена");
    }
}

void pruneHistory(const std::filesystem::path& configFile, const HistoryLimits& limits,
                  const std::optional<std::string>& kept, const platform::Storage& files) {
    auto versions = listVersions(configFile, files);
    if (!versions) {
        logWarning("старые версии не удалены: " + versions.error());
        return;
    }
    if (versions->empty()) {
        return;
    }
    const std::filesystem::path folder = historyFolder(configFile);
    // Without a version just kept, the newest one is protected, so pruning never empties the
    // history. The reference stays valid because versions is not changed below.
    const std::string& protectedName = kept ? *kept : versions->front().Name;
    // The configuration may be a link to a version (restored by a link instead of a copy).
    const auto current = platform::fileIdentity(configFile);
    // When the configuration has no identity to compare, for example because it is missing, only
    // the protected name holds a version back.
    const auto mayGo = [&](const Version& version) {
        return version.Name != protectedName &&
               !(current &&
                 platform::fileIdentity(folder / platform::pathFromText(version.Name)) == current);
    };
    std::size_t count = versions->size();
    std::uint64_t total = 0;
    for (const Version& version : *versions) {
        total += version.Size;
    }
    // Newest first: the oldest are at the back.
    for (auto oldest = versions->rbegin();
         oldest != versions->rend() && (count > limits.MaxVersions || total > limits.MaxBytes);
         ++oldest) {
        // A protected version is skipped but still counted, so newer ones may go in its place, and
        // the limits can remain exceeded at the end. With a limit of 10 and 12 versions, a
        // protected oldest one means that the second and third oldest go.
        if (!mayGo(*oldest)) {
            continue;
        }
        if (removeVersion(folder, oldest->Name, files)) {
            log::write("[DEBUG] История версий: удалена старая версия " + oldest->Name);
        }
        // A version that could not be removed is counted as gone too; otherwise each failure would
        // cost a newer version instead.
        total -= oldest->Size;
        --count;
    }
}

}  // namespace zolm::service
