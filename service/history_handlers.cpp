#include "service/history_handlers.hpp"

#include <cstdio>

#include "dsl/file_read.hpp"
#include "dsl/file_replace.hpp"
#include "log/log.hpp"
#include "platform/platform.hpp"
#include "service/api_handlers.hpp"
#include "service/file_tag.hpp"
#include "service/request_target.hpp"

namespace zolm::service {
namespace {

using namespace std::chrono;

constexpr std::string_view restoreSegment = "restore";
constexpr std::string_view readingMethods = "GET, HEAD";

bool isReading(const Request& request) {
    return request.Method == "GET" || request.Method == "HEAD";
}

// A JSON string; the names come from the folder and may hold any UTF-8.
void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// "2026-12-17T03:55:12.345Z"
std::string utcText(system_clock::time_point moment) {
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    const long long sinceMidnight = duration_cast<milliseconds>(moment - day).count();
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), sinceMidnight / 3600000,
                  sinceMidnight / 60000 % 60, sinceMidnight / 1000 % 60, sinceMidnight % 1000);
    return text;
}

std::string versionsJson(const std::vector<Version>& versions) {
    std::string out = "[";
    for (const Version& version : versions) {
        if (out.size() > 1) {
            out += ',';
        }
        out += "{\"name\":";
        appendJsonString(out, version.Name);
        out += ",\"time\":";
        appendJsonString(out, version.ReplacedText);
        out += ",\"modified\":";
        appendJsonString(out, utcText(version.Modified));
        out += ",\"size\":" + std::to_string(version.Size) + "}";
    }
    out += "]\n";
    return out;
}

Response versionNotFound(std::string_view what) {
    log::write("[WARNING] История версий: версия не найдена: " + std::string(what));
    return errorAnswer(404, "Версия не найдена");
}

Response versionBlocks(const std::filesystem::path& configFile, const std::string& name) {
    std::expected<std::string, std::string> bytes;
    {
        std::lock_guard guard(configFileLock());
        const auto version = findVersion(configFile, name);
        if (!version) {
            return versionNotFound(name);
        }
        log::write("[ACTION] Чтение версии из истории: " + platform::pathText(*version));
        bytes = dsl::readFileBytes(*version);
    }
    if (!bytes) {
        log::write("[ERROR] Ошибка при чтении файла: " + bytes.error());
        return errorAnswer(500, bytes.error());
    }
    const dsl::ContentHash hash = dsl::hashContent(*bytes);
    return blocksAnswer(shareCopy(hash, std::move(*bytes)));
}

Response restoreVersion(const Request& request, const std::filesystem::path& configFile,
                        const std::string& name, const HistoryLimits& limits) {
    if (request.Method != "POST") {
        return refuseMethod(request, "POST", "Версия восстанавливается только запросом POST");
    }
    std::expected<dsl::ContentHash, std::string> written;
    {
        std::lock_guard guard(configFileLock());
        const auto version = findVersion(configFile, name);
        if (!version) {
            return versionNotFound(name);
        }
        log::write("[ACTION] Восстановление версии из истории: " + platform::pathText(*version));
        auto bytes = dsl::readFileBytes(*version);
        if (!bytes) {
            log::write("[ERROR] Ошибка при чтении файла: " + bytes.error());
            return errorAnswer(500, bytes.error());
        }
        // The version's bytes as they are, through the same replace as a save: a file of its
        // own, never a second name of the version, which an editor writing in place would
        // change too.
        written = replaceKeepingVersion(configFile, limits, std::nullopt, [&] {
            return dsl::replaceFile(configFile,
                                    [&](dsl::BufferedWriter& out) { dsl::writeText(out, *bytes); });
        });
    }
    if (!written) {
        log::write("[ERROR] Ошибка при сохранении файла: " + written.error());
        return errorAnswer(500, written.error());
    }
    log::write("[SUCCESS] Версия " + name +
               " восстановлена в файл: " + platform::pathText(configFile));
    Response response;
    setHeader(response.Headers, "Content-Type", "text/plain; charset=utf-8");
    setHeader(response.Headers, "ETag", entityTag(*written));
    response.Body = R"({"status":"success"})";
    return response;
}

}  // namespace

Response handleHistoryList(const Request& request, const PathSource& configPath) {
    if (!isReading(request)) {
        return refuseMethod(request, readingMethods, "Список версий читается только запросом GET");
    }
    const std::filesystem::path configFile = configPath();
    std::expected<std::vector<Version>, std::string> versions;
    {
        std::lock_guard guard(configFileLock());
        versions = listVersions(configFile);
    }
    if (!versions) {
        log::write("[ERROR] История версий: " + versions.error());
        return errorAnswer(500, versions.error());
    }
    Response response;
    setHeader(response.Headers, "Content-Type", "application/json");
    setHeader(response.Headers, "Cache-Control", "no-store");
    response.Body = versionsJson(*versions);
    return response;
}

Response handleHistoryItem(const Request& request, const PathSource& configPath,
                           const HistoryLimits& limits) {
    // The path as sent, so that an encoded slash stays inside its segment and fails the name.
    const std::string prefix = std::string(historyPath) + "/";
    std::string_view rest = request.RawPath;
    if (!rest.starts_with(prefix)) {
        return versionNotFound(request.RawPath);
    }
    rest.remove_prefix(prefix.size());
    const std::size_t slash = rest.find('/');
    const std::string_view rawName = rest.substr(0, slash);
    const bool restore = slash != std::string_view::npos;
    if (restore && rest.substr(slash + 1) != restoreSegment) {
        return versionNotFound(request.RawPath);
    }
    const auto name = percentDecode(rawName);
    const std::filesystem::path configFile = configPath();
    // From here on the name holds only the characters of a version name.
    if (!name || !parseVersionName(configFile, *name)) {
        return versionNotFound(request.RawPath);
    }
    if (restore) {
        return restoreVersion(request, configFile, *name, limits);
    }
    if (!isReading(request)) {
        return refuseMethod(request, readingMethods, "Версия читается только запросом GET");
    }
    return versionBlocks(configFile, *name);
}

}  // namespace zolm::service
