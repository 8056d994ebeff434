/*
 * Answers the version history's requests: the list as JSON and, for a single version, its blocks,
 * its counts of changes or its restore. handleHistoryItem cuts the raw path into a name and an
 * optional action, and no version is read or restored until parseVersionName has accepted the
 * name. The method is checked after the path, so a malformed path answers 404 whatever the method.
 * Failures of the store pass through storeFailureAnswer, except a version that is not found, which
 * is logged and answered 404.
 */
#include "service/history_handlers.hpp"

#include <cstdio>

#include "dsl/json_escape.hpp"
#include "dsl/text_buffer.hpp"
#include "log/log.hpp"
#include "platform/platform.hpp"
#include "service/api_handlers.hpp"
#include "service/file_tag.hpp"
#include "service/history_changes.hpp"
#include "service/request_target.hpp"

namespace zolm::service {
namespace {

using namespace std::chrono;

// Both words are compared with the path as sent, so an action spelled with percent codes or
// capitals is not recognised.
constexpr std::string_view restoreSegment = "restore";
constexpr std::string_view changesSegment = "changes";
constexpr std::string_view readingMethods = "GET, HEAD";

// HEAD takes the same way as GET and makes the whole answer; the server then leaves the body out
// but still declares its length.
bool isReading(const Request& request) {
    return request.Method == "GET" || request.Method == "HEAD";
}

// A JSON string, escaped as the blocks' texts are; the names come from the folder.
void appendJsonString(dsl::TextBuffer& out, std::string_view text) {
    dsl::appendText(out, "\"");
    dsl::appendEscaped(out, text, false);
    dsl::appendText(out, "\"");
}

// "2026-12-17T03:55:12.345Z"
std::string utcText(system_clock::time_point moment) {
    // Rounded down rather than towards zero, so that a moment before 1970 also falls into its own
    // day and the rest below is not negative.
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    // For 03:55:12.345 this is 14112345: divided by 3600000 it gives hour 3, by 60000 it gives 235
    // and so minute 55, by 1000 it gives 14112 and so second 12, and the remainder is 345.
    const long long sinceMidnight = duration_cast<milliseconds>(moment - day).count();
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), sinceMidnight / 3600000,
                  sinceMidnight / 60000 % 60, sinceMidnight / 1000 % 60, sinceMidnight % 1000);
    return text;
}

std::string versionsJson(const std::vector<Version>& versions) {
    dsl::TextBuffer out;
    dsl::appendText(out, "[");
    for (const Version& version : versions) {
        // The opening bracket alone makes the size 1, so the first version gets no comma before
        // it.
        if (out.Size > 1) {
            dsl::appendText(out, ",");
        }
        dsl::appendText(out, "{\"name\":");
        appendJsonString(out, version.Name);
        dsl::appendText(out, ",\"time\":");
        appendJsonString(out, version.ReplacedText);
        dsl::appendText(out, ",\"modified\":");
        appendJsonString(out, utcText(version.Modified));
        dsl::appendText(out, ",\"size\":" + std::to_string(version.Size) + "}");
    }
    dsl::appendText(out, "]\n");
    return std::string(dsl::textOf(out));
}

// The log tells which name or path was asked for; the client gets the same text in each case.
Response versionNotFound(std::string_view what) {
    log::write("[WARNING] История версий: версия не найдена: " + std::string(what));
    return errorAnswer(404, "Версия не найдена");
}

Response versionBlocks(const ConfigStore& store, const std::filesystem::path& configFile,
                       const std::string& name) {
    // A well-formed name can still be not found, for instance when pruning removed the version
    // after the list was shown.
    auto copy = readVersion(store, configFile, name);
    if (!copy) {
        return copy.error().Kind == StoreFailure::NotFound
                   ? versionNotFound(name)
                   : storeFailureAnswer(copy.error(), configFile);
    }
    return blocksAnswer(std::move(*copy));
}

Response changesAnswer(const ConfigStore& store, const std::filesystem::path& configFile,
                       const std::string& name) {
    const auto changes = versionChanges(store, configFile, name);
    // A version that is not found names itself; a missing configuration file names nothing.
    if (!changes) {
        return changes.error().Kind == StoreFailure::NotFound && !changes.error().Text.empty()
                   ? versionNotFound(name)
                   : storeFailureAnswer(changes.error(), configFile);
    }
    Response response;
    setHeader(response.Headers, "Content-Type", "application/json");
    // The counts change with the configuration file while the address stays the same, so a stored
    // answer could be out of date.
    setHeader(response.Headers, "Cache-Control", "no-store");
    response.Body = "{\"onlyInVersion\":" + std::to_string(changes->OnlyInVersion) +
                    ",\"notInVersion\":" + std::to_string(changes->NotInVersion) +
                    ",\"changed\":" + std::to_string(changes->Changed) + "}\n";
    return response;
}

Response restore(const Request& request, const ConfigStore& store,
                 const std::filesystem::path& configFile, const std::string& name) {
    // Checked before the store is called, so that merely opening the address cannot replace the
    // configuration.
    if (request.Method != "POST") {
        return refuseMethod(request, "POST", "Версия восстанавливается только запросом POST");
    }
    const auto written = restoreVersion(store, configFile, name);
    if (!written) {
        return written.error().Kind == StoreFailure::NotFound
                   ? versionNotFound(name)
                   : storeFailureAnswer(written.error(), configFile);
    }
    log::write("[SUCCESS] Версия " + name +
               " восстановлена в файл: " + platform::pathText(configFile));
    return replacedAnswer(*written);
}

}  // namespace

Response handleHistoryList(const Request& request, const ConfigStore& store) {
    if (!isReading(request)) {
        return refuseMethod(request, readingMethods, "Список версий читается только запросом GET");
    }
    const auto versions = listHistory(store, store.Path());
    if (!versions) {
        log::write("[ERROR] История версий: " + versions.error());
        return errorAnswer(500, versions.error());
    }
    Response response;
    setHeader(response.Headers, "Content-Type", "application/json");
    // A save or a restore changes the list, so each request must get it anew.
    setHeader(response.Headers, "Cache-Control", "no-store");
    response.Body = versionsJson(*versions);
    return response;
}

Response handleHistoryItem(const Request& request, const ConfigStore& store) {
    // The path as sent, so that an encoded slash stays inside its segment and fails the name.
    const std::string prefix = std::string(historyPath) + "/";
    std::string_view rest = request.RawPath;
    // The prefix has to stand in the raw path literally; one written with percent codes ends here
    // with 404.
    if (!rest.starts_with(prefix)) {
        return versionNotFound(request.RawPath);
    }
    rest.remove_prefix(prefix.size());
    // Only the first slash divides: "NAME/restore" gives NAME and "restore", while
    // "NAME/restore/x" gives the segment "restore/x", which is refused below.
    const std::size_t slash = rest.find('/');
    const std::string_view rawName = rest.substr(0, slash);
    const std::string_view segment =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // The slash is tested as well as the segment, because "NAME/" has an empty segment too and
    // must not pass for plain NAME.
    if (slash != std::string_view::npos && segment != restoreSegment && segment != changesSegment) {
        return versionNotFound(request.RawPath);
    }
    // Decoded after the split and only once, so decoding cannot add a segment.
    const auto name = percentDecode(rawName);
    const std::filesystem::path configFile = store.Path();
    // From here on the name holds only the characters of a version name.
    if (!name || !parseVersionName(configFile, *name)) {
        return versionNotFound(request.RawPath);
    }
    // Comes before the check for reading methods, which would refuse the POST that a restore
    // needs.
    if (segment == restoreSegment) {
        return restore(request, store, configFile, *name);
    }
    if (!isReading(request)) {
        return refuseMethod(request, readingMethods, "Версия читается только запросом GET");
    }
    // After this only the empty segment is left, which means the version itself.
    if (segment == changesSegment) {
        return changesAnswer(store, configFile, *name);
    }
    return versionBlocks(store, configFile, *name);
}

}  // namespace zolm::service
