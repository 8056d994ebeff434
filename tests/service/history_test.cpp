// The version history: every save keeps the file it replaces as a version (the very file, not a
// copy), the limits drop the oldest versions, a version restores byte for byte and the restore
// can be undone, and nothing but a name from the list reaches a file.
#include "service/history.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "dsl/json.hpp"
#include "dsl/writer.hpp"
#include "service/api_handlers.hpp"
#include "service/file_tag.hpp"
#include "service/history_handlers.hpp"
#include "service/router.hpp"
#include "support/log_capture.hpp"
#include "support/storage_faults.hpp"
#include "support/temp_folder.hpp"

namespace zolm::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

const std::string originalFile = "# исходный файл\nМЕНЮ Главное\nКОНЕЦ\n\n";

// A list whose file is `size` bytes or more, different for each number.
std::string listBody(int number, std::size_t padding = 0) {
    return R"([{"id":1,"type":"ДОКУМЕНТ","name":"Версия)" + std::to_string(number) +
           R"(","comments":")" + std::string(padding, 'x') +
           R"(","content":"ПОЛЕ Номер СТРОКА\n"}])";
}

std::string fileOf(const std::string& body) {
    return dsl::renderDSL(*dsl::decodeBlocksJSON(body));
}

// Whether the text has the shape: '9' stands for a digit, 'S' for "+" or "-", the rest for itself.
bool hasShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool fits = shape[i] == '9'   ? text[i] >= '0' && text[i] <= '9'
                          : shape[i] == 'S' ? text[i] == '+' || text[i] == '-'
                                            : text[i] == shape[i];
        if (!fits) {
            return false;
        }
    }
    return true;
}

// Windows lets a user make symbolic links only with a privilege (or in developer mode);
// elsewhere making one must work.
constexpr bool linksNeedAPrivilege =
#if defined(_WIN32)
    true;
#else
    false;
#endif

struct History : ::testing::Test {
    support::TempFolder folder;
    fs::path configPath = folder / "dsl_scripts" / "main.zolm";
    fs::path historyDir = folder / "dsl_scripts" / ".history";
    support::LogCapture log;
    HistoryLimits limits;
    platform::Storage files = platform::systemStorage();

    ConfigStore store() {
        return {.Path = [this] { return configPath; }, .History = limits, .Files = files};
    }

    // One request through the service's own router and route table.
    Response call(const std::string& method, const std::string& target, std::string body = {}) {
        ServiceSettings settings;
        settings.Config = store();
        Request request;
        request.Method = method;
        request.Target = target;
        request.Body = std::move(body);
        request.Headers = {{"Host", "127.0.0.1:8089"}, {"Origin", "http://127.0.0.1:8089"}};
        request.RemoteAddress = "127.0.0.1:1";
        return routeRequest(routeTable(settings), 8089, std::move(request));
    }

    void save(const std::string& body) {
        const Response answer = call("POST", "/api/save", body);
        ASSERT_EQ(answer.Status, 200) << answer.Body;
    }

    std::vector<Version> versions() {
        auto listed = listVersions(configPath);
        EXPECT_TRUE(listed.has_value());
        return listed.value_or(std::vector<Version>{});
    }

    std::vector<std::string> versionFiles() {
        std::vector<std::string> files;
        for (const Version& version : versions()) {
            files.push_back(support::readFile(historyDir / version.Name));
        }
        return files;
    }

    // Every entry under the scripts folder with its bytes, to tell that nothing changed.
    std::vector<std::string> snapshot() {
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(configPath.parent_path())) {
            entries.push_back(entry.path().string() + "=" +
                              (entry.is_regular_file() ? support::readFile(entry.path()) : "/"));
        }
        std::ranges::sort(entries);
        return entries;
    }
};

TEST(VersionNames, CarryTheMomentToTheMillisecondWithNoCharacterWindowsForbids) {
    const fs::path config = "/x/dsl_scripts/main.zolm";
    const auto moment = sys_days(2026y / 12 / 17) + 6h + 55min + 12s + 345ms;
    const std::string name = versionName(config, moment);
    EXPECT_TRUE(hasShape(name, "main-9999-99-99T99-99-99-345S9999.zolm")) << name;
    EXPECT_EQ(name.find_first_of("<>:\"/\\|?*"), std::string::npos);

    const auto parsed = parseVersionName(config, name);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Replaced, moment);
    EXPECT_EQ(parsed->Suffix, 1);
    EXPECT_TRUE(hasShape(parsed->ReplacedText, "9999-99-99T99:99:99.345S99:99"))
        << parsed->ReplacedText;

    const std::string second = versionName(config, moment, 2);
    EXPECT_EQ(second, name.substr(0, name.size() - 5) + "-2.zolm");
    EXPECT_EQ(parseVersionName(config, second)->Suffix, 2);
    EXPECT_EQ(parseVersionName(config, second)->Replaced, moment);
}

TEST(VersionNames, ReadTheOffsetFromUtc) {
    const fs::path config = "main.zolm";
    const auto moment = sys_days(2026y / 12 / 17) + 3h + 55min + 12s + 345ms;
    for (const std::string_view name :
         {"main-2026-12-17T06-55-12-345+0300.zolm", "main-2026-12-16T22-25-12-345-0530.zolm",
          "main-2026-12-17T03-55-12-345+0000.zolm"}) {
        const auto parsed = parseVersionName(config, name);
        ASSERT_TRUE(parsed) << name;
        EXPECT_EQ(parsed->Replaced, moment) << name;
    }
    EXPECT_EQ(parseVersionName(config, "main-2026-12-16T22-25-12-345-0530.zolm")->ReplacedText,
              "2026-12-16T22:25:12.345-05:30");
}

TEST(VersionNames, RefuseEveryOtherName) {
    const fs::path config = "/x/dsl_scripts/main.zolm";
    for (const std::string_view name : {
             "main.zolm",
             "main-2026-12-17T06-55-12-345+0300.zolm.tmp-AbC123",
             "main.zolm.tmp-AbC123",
             "other-2026-12-17T06-55-12-345+0300.zolm",
             "main-2026-12-17T06-55-12-345+0300.txt",
             "main-2026-12-17T06-55-12-345.zolm",
             "main-2026-12-17T06-55-12+0300.zolm",
             "main-2026-13-17T06-55-12-345+0300.zolm",
             "main-2026-02-30T06-55-12-345+0300.zolm",
             "main-2026-12-17T24-55-12-345+0300.zolm",
             "main-2026-12-17T06-55-12-345+1500.zolm",
             "main-2026-12-17 06-55-12-345+0300.zolm",
             "main-2026-12-17T06-55-12-345+0300-1.zolm",
             "main-2026-12-17T06-55-12-345+0300-02.zolm",
             "main-2026-12-17T06-55-12-345+0300-x.zolm",
             "main-2026-12-17T06-55-12-345+0300-.zolm",
             "main-2026-12-17T06-55-12-345+0300/main.zolm",
             "../main-2026-12-17T06-55-12-345+0300.zolm",
             "main-2026-12-17T06-55-12-345+0300.zolm/..",
             "main-+2026-12-17T06-55-12-345+0300.zolm",
             "",
         }) {
        EXPECT_FALSE(parseVersionName(config, name)) << name;
    }
}

TEST_F(History, EverySaveKeepsTheFileItReplacesAsItsNewestVersion) {
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    // A second name of the file as it is, to see that the version is this very file.
    ASSERT_TRUE(fs::create_directories(folder / "witness"));
    fs::create_hard_link(configPath, folder / "witness" / "original");

    save(listBody(1));
    save(listBody(2));
    save(listBody(3));

    EXPECT_EQ(versionFiles(),
              (std::vector<std::string>{fileOf(listBody(2)), fileOf(listBody(1)), originalFile}));
    EXPECT_EQ(support::readFile(configPath), fileOf(listBody(3)));
    const auto listed = versions();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(fs::equivalent(historyDir / listed[2].Name, folder / "witness" / "original"));
    EXPECT_EQ(listed[2].Size, originalFile.size());
    for (std::size_t i = 1; i < listed.size(); ++i) {
        EXPECT_GE(listed[i - 1].Replaced, listed[i].Replaced);
    }
    // Only versions in the folder: no temporary file, no other name.
    EXPECT_EQ(std::distance(fs::directory_iterator(historyDir), fs::directory_iterator()), 3);
}

TEST_F(History, NamesTakenWithinOneMillisecondGetANumber) {
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    const auto now = system_clock::now();
    const auto first = keepVersion(configPath, now);
    const auto second = keepVersion(configPath, now);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*second, versionName(configPath, now, 2));
    const auto listed = versions();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].Name, *second);  // the later of the two comes first
    EXPECT_EQ(listed[1].Name, *first);
}

TEST_F(History, ASaveThatChangesNoByteOfAFileItNamedKeepsNoVersion) {
    save(listBody(1));
    const std::string tag = entityTag(dsl::hashContent(fileOf(listBody(1))));
    Request request;
    request.Method = "POST";
    request.Body = listBody(1);
    request.Headers = {{"If-Match", tag}};
    const Response answer = handleSave(request, store());
    ASSERT_EQ(answer.Status, 200);
    EXPECT_EQ(versions().size(), 0u);
    // Without a condition the service does not read the file first, and keeps it.
    save(listBody(1));
    EXPECT_EQ(versionFiles(), std::vector<std::string>{fileOf(listBody(1))});
}

TEST_F(History, KeepsTheNewestVersionsUpToTheirNumber) {
    limits.MaxVersions = 3;
    for (int i = 1; i <= 6; ++i) {
        save(listBody(i));
    }
    EXPECT_EQ(versionFiles(), (std::vector<std::string>{fileOf(listBody(5)), fileOf(listBody(4)),
                                                        fileOf(listBody(3))}));
}

TEST_F(History, DropsTheOldestWhileTheVersionsHoldMoreThanTheirSize) {
    // Each file is a little over 1000 bytes; room for two of them, not three.
    const std::size_t size = fileOf(listBody(1, 1000)).size();
    limits.MaxBytes = size * 5 / 2;
    for (int i = 1; i <= 5; ++i) {
        save(listBody(i, 1000));
    }
    EXPECT_EQ(versionFiles(),
              (std::vector<std::string>{fileOf(listBody(4, 1000)), fileOf(listBody(3, 1000))}));
    // The newest version stays even when it alone is larger than the limit.
    limits.MaxBytes = 10;
    save(listBody(6, 1000));
    EXPECT_EQ(versionFiles(), std::vector<std::string>{fileOf(listBody(5, 1000))});
}

TEST_F(History, LeavesOtherFilesInTheFolderAlone) {
    limits.MaxVersions = 1;
    ASSERT_TRUE(support::writeFile(historyDir / "заметки.txt", "мои заметки"));
    ASSERT_TRUE(support::writeFile(historyDir / "main-копия.zolm", originalFile));
    // A symbolic link of the version form, older than any version: pruning passes it over.
    ASSERT_TRUE(support::writeFile(folder / "мой.zolm", "мой файл"));
    const fs::path link = historyDir / versionName(configPath, sys_days(2020y / 1 / 1));
    std::error_code noLinks;
    fs::create_symlink(folder / "мой.zolm", link, noLinks);
    ASSERT_TRUE(!noLinks || linksNeedAPrivilege) << noLinks.message();
    save(listBody(1));
    save(listBody(2));
    save(listBody(3));
    EXPECT_EQ(versions().size(), 1u);
    EXPECT_EQ(support::readFile(historyDir / "заметки.txt"), "мои заметки");
    EXPECT_EQ(support::readFile(historyDir / "main-копия.zolm"), originalFile);
    EXPECT_EQ(fs::is_symlink(link), !noLinks);
    EXPECT_EQ(support::readFile(folder / "мой.zolm"), "мой файл");
}

TEST_F(History, ListsTheVersionsNewestFirstAsJson) {
    EXPECT_EQ(call("GET", "/api/history").Body, "[]\n");
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    save(listBody(1));
    save(listBody(2));
    const Response answer = call("GET", "/api/history");
    ASSERT_EQ(answer.Status, 200);
    EXPECT_EQ(findHeader(answer.Headers, "Content-Type"), "application/json");
    EXPECT_EQ(findHeader(answer.Headers, "Cache-Control"), "no-store");
    const auto listed = versions();
    ASSERT_EQ(listed.size(), 2u);
    std::string expected = "[";
    for (const Version& version : listed) {
        expected += (expected.size() > 1 ? "," : "") + std::string(R"({"name":")") + version.Name +
                    R"(","time":")" + version.ReplacedText + R"(","modified":"MODIFIED","size":)" +
                    std::to_string(version.Size) + "}";
    }
    expected += "]\n";
    // The modification times are the file system's: their form is checked, then they are put
    // aside.
    std::string body = answer.Body;
    const std::string key = R"("modified":")";
    for (std::size_t at = body.find(key); at != std::string::npos; at = body.find(key, at)) {
        at += key.size();
        EXPECT_TRUE(hasShape(body.substr(at, 24), "9999-99-99T99:99:99.999Z")) << body;
        body.replace(at, 24, "MODIFIED");
    }
    EXPECT_EQ(body, expected);
    EXPECT_EQ(listed[0].Size, fileOf(listBody(1)).size());
    EXPECT_EQ(listed[1].Size, originalFile.size());
}

TEST_F(History, GivesAVersionsBlocksAsTheLoadGivesThem) {
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    save(listBody(1));
    const std::string name = versions().at(0).Name;
    const Response answer = call("GET", "/api/history/" + name);
    ASSERT_EQ(answer.Status, 200) << answer.Body;
    EXPECT_EQ(findHeader(answer.Headers, "Content-Type"), "application/json");
    EXPECT_EQ(findHeader(answer.Headers, "ETag"), entityTag(dsl::hashContent(originalFile)));
    ASSERT_TRUE(support::writeFile(folder / "copy" / "main.zolm", originalFile));
    EXPECT_EQ(
        answer.Body,
        handleLoad(Request{}, ConfigStore{.Path = [this] { return folder / "copy" / "main.zolm"; },
                                          .History = {},
                                          .Files = platform::systemStorage()})
            .Body);
    // The name's "+" may come percent-encoded, as the page's encodeURIComponent sends it.
    std::string encoded = name;
    encoded.replace(encoded.find('+'), 1, "%2B");
    EXPECT_EQ(call("GET", "/api/history/" + encoded).Body, answer.Body);
}

// A version's count of changed objects against the file as it is now, as the page compares them.
TEST_F(History, CountsTheObjectsAVersionChangesAgainstTheFile) {
    // Written by hand: other indentation, no empty line between the blocks.
    ASSERT_TRUE(support::writeFile(configPath,
                                   "# меню\nМЕНЮ Главное\n  КНОПКА Заказы\nКОНЕЦ\n"
                                   "РОЛЬ Менеджер\n\tДОСТУП Заказы ЧТЕНИЕ\nКОНЕЦ_РОЛИ\n"
                                   "КОЛЛЕКЦИЯ Склады\nКОНЕЦ\n"));
    const std::string firstSave =
        R"([{"id":1,"type":"МЕНЮ","name":"Главное","comments":"# меню","content":"КНОПКА Заказы\n"},)"
        R"({"id":2,"type":"РОЛЬ","name":"Менеджер","comments":"","content":"ДОСТУП Заказы ЧТЕНИЕ\n"},)"
        R"({"id":3,"type":"КОЛЛЕКЦИЯ","name":"Склады","comments":"","content":""}])";
    save(firstSave);
    // The hand-written file differs from the saved one only in what the writer sets anew.
    const std::string original = versions().at(0).Name;
    const Response same = call("GET", "/api/history/" + original + "/changes");
    ASSERT_EQ(same.Status, 200) << same.Body;
    EXPECT_EQ(findHeader(same.Headers, "Content-Type"), "application/json");
    EXPECT_EQ(findHeader(same.Headers, "Cache-Control"), "no-store");
    EXPECT_EQ(same.Body, R"({"onlyInVersion":0,"notInVersion":0,"changed":0})"
                         "\n");

    // The role gone, the menu changed, a document added.
    save(
        R"([{"id":1,"type":"МЕНЮ","name":"Главное","comments":"# меню","content":"КНОПКА Склад\n"},)"
        R"({"id":3,"type":"КОЛЛЕКЦИЯ","name":"Склады","comments":"","content":""},)"
        R"({"id":4,"type":"ДОКУМЕНТ","name":"Заказ","comments":"","content":""}])");
    const std::string beforeTheChange = versions().at(0).Name;
    EXPECT_EQ(call("GET", "/api/history/" + beforeTheChange + "/changes").Body,
              R"({"onlyInVersion":1,"notInVersion":1,"changed":1})"
              "\n");
    EXPECT_EQ(call("GET", "/api/history/" + original + "/changes").Body,
              R"({"onlyInVersion":1,"notInVersion":1,"changed":1})"
              "\n");
    // Asked again, the same; HEAD gives the headers alone.
    EXPECT_EQ(call("GET", "/api/history/" + beforeTheChange + "/changes").Body,
              R"({"onlyInVersion":1,"notInVersion":1,"changed":1})"
              "\n");
    EXPECT_EQ(call("HEAD", "/api/history/" + beforeTheChange + "/changes").Status, 200);

    // A later save is counted against: the kept counts are not given for another file.
    save(firstSave);
    EXPECT_EQ(call("GET", "/api/history/" + original + "/changes").Body,
              R"({"onlyInVersion":0,"notInVersion":0,"changed":0})"
              "\n");
    EXPECT_EQ(call("GET", "/api/history/" + versions().at(0).Name + "/changes").Body,
              R"({"onlyInVersion":1,"notInVersion":1,"changed":1})"
              "\n");

    // Without a configuration file there is nothing to count against.
    fs::remove(configPath);
    const Response missing = call("GET", "/api/history/" + original + "/changes");
    EXPECT_EQ(missing.Status, 404);
    EXPECT_EQ(missing.Body, "Файл конфигурации не найден\n");
}

TEST_F(History, RestoresAVersionByteForByteAndTheRestoreCanBeUndone) {
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    save(listBody(1));
    save(listBody(2));
    const std::string original = versions().back().Name;

    const Response restored = call("POST", "/api/history/" + original + "/restore");
    ASSERT_EQ(restored.Status, 200) << restored.Body;
    EXPECT_EQ(restored.Body, R"({"status":"success"})");
    EXPECT_EQ(findHeader(restored.Headers, "ETag"), entityTag(dsl::hashContent(originalFile)));
    EXPECT_EQ(support::readFile(configPath), originalFile);
    // A file of its own: an editor that writes into it in place leaves the version alone.
    EXPECT_FALSE(fs::equivalent(configPath, historyDir / original));
    EXPECT_EQ(fs::hard_link_count(configPath), 1u);
    // What the restore replaced is the newest version now.
    EXPECT_EQ(versionFiles(),
              (std::vector<std::string>{fileOf(listBody(2)), fileOf(listBody(1)), originalFile}));

    // Undo: restore the version that the restore kept.
    const Response undone = call("POST", "/api/history/" + versions().front().Name + "/restore");
    ASSERT_EQ(undone.Status, 200) << undone.Body;
    EXPECT_EQ(support::readFile(configPath), fileOf(listBody(2)));
    EXPECT_EQ(versionFiles(), (std::vector<std::string>{originalFile, fileOf(listBody(2)),
                                                        fileOf(listBody(1)), originalFile}));
    const auto messages = log.messages();
    EXPECT_NE(std::ranges::find(messages, "[SUCCESS] Версия " + versions()[1].Name +
                                              " восстановлена в файл: " + configPath.string()),
              messages.end());
}

TEST_F(History, RestoresOnlyThroughPost) {
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    save(listBody(1));
    const auto before = snapshot();
    const Response answer = call("GET", "/api/history/" + versions().at(0).Name + "/restore");
    EXPECT_EQ(answer.Status, 405);
    EXPECT_EQ(findHeader(answer.Headers, "Allow"), "POST");
    EXPECT_EQ(answer.Body, "Версия восстанавливается только запросом POST\n");
    EXPECT_EQ(snapshot(), before);
}

// Only POST saves or restores, only GET (or HEAD) reads; any other method is answered 405 with
// the methods the route takes, and nothing on disk changes.
TEST_F(History, EachRouteTakesOnlyItsMethodsAndAnswersOthersWith405) {
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    save(listBody(1));
    const std::string version = "/api/history/" + versions().at(0).Name;
    const auto before = snapshot();
    const struct {
        std::string Target;
        std::vector<std::string> Refused;
        std::string Allow;
        std::string Text;
    } routes[] = {
        {"/api/save",
         {"GET", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"},
         "POST",
         "Конфигурация сохраняется только запросом POST"},
        {"/api/history",
         {"POST", "PUT", "DELETE", "PATCH"},
         "GET, HEAD",
         "Список версий читается только запросом GET"},
        {version,
         {"POST", "PUT", "DELETE", "PATCH"},
         "GET, HEAD",
         "Версия читается только запросом GET"},
        {version + "/changes",
         {"POST", "PUT", "DELETE", "PATCH"},
         "GET, HEAD",
         "Версия читается только запросом GET"},
        {version + "/restore",
         {"GET", "PUT", "DELETE", "PATCH", "HEAD"},
         "POST",
         "Версия восстанавливается только запросом POST"},
    };
    for (const auto& route : routes) {
        for (const std::string& method : route.Refused) {
            SCOPED_TRACE(method + " " + route.Target);
            const Response answer = call(method, route.Target, listBody(2));
            EXPECT_EQ(answer.Status, 405);
            EXPECT_EQ(findHeader(answer.Headers, "Allow"), route.Allow);
            EXPECT_EQ(answer.Body, route.Text + "\n");
        }
    }
    EXPECT_EQ(snapshot(), before);
    const auto messages = log.messages();
    EXPECT_NE(std::ranges::find(messages,
                                "[WARNING] Запрос отклонён: метод PUT не принимается для "
                                "/api/save (принимается POST) | IP: 127.0.0.1:1"),
              messages.end());
    for (const std::string method : {"GET", "HEAD"}) {
        EXPECT_EQ(call(method, "/api/history").Status, 200) << method;
        EXPECT_EQ(call(method, version).Status, 200) << method;
    }
}

TEST_F(History, AnswersEveryNameTheListDidNotGiveWith404AndTouchesNothing) {
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    save(listBody(1));
    const std::string name = versions().at(0).Name;
    // Names of the version form that are no version: a folder, a symbolic link, a missing file.
    const std::string folderName = "main-2020-01-01T00-00-00-000+0000.zolm";
    const std::string linkName = "main-2020-01-01T00-00-00-001+0000.zolm";
    const std::string missingName = "main-2020-01-01T00-00-00-002+0000.zolm";
    fs::create_directories(historyDir / folderName);
    // (Where symbolic links need a privilege the test lacks, that case is left out.)
    std::error_code noLinks;
    fs::create_symlink(configPath, historyDir / linkName, noLinks);
    const auto before = snapshot();

    std::string encodedPath;
    for (const char c : (historyDir / name).string()) {
        encodedPath += c == '/' ? std::string("%2F") : std::string(1, c);
    }
    std::vector<std::string> targets = {
        "/api/history/",
        "/api/history/" + name + "/",
        "/api/history/" + name + "/restore/",
        "/api/history/" + name + "/restore/x",
        "/api/history/" + name + "/x",
        "/api/history/" + name + "/restorex",
        "/api/history/" + name + "/changes/",
        "/api/history/" + name + "/changesx",
        "/api/history/" + name + "%2Fchanges",
        "/api/history/" + name + "%2Frestore",
        "/api/history%2F" + name,
        "/api/history%2F" + name + "/restore",
    };
    for (const std::string suffix : {"", "/restore", "/changes"}) {
        for (const std::string& target : std::vector<std::string>{
                 "/api/history/" + folderName,
                 "/api/history/" + linkName,
                 "/api/history/" + missingName,
                 "/api/history/main.zolm",
                 "/api/history/..%2Fmain.zolm",
                 "/api/history/%2E%2E%2Fmain.zolm",
                 "/api/history/%2E%2E",
                 "/api/history/.history%2F" + name,
                 "/api/history/%2F" + name,
                 "/api/history/" + name + "%2F",
                 "/api/history/" + name + "%00",
                 "/api/history/%5C" + name,
                 "/api/history/C:%5C" + name,
                 "/api/history/" + encodedPath,
                 "/api/history/x",
             }) {
            targets.push_back(target + suffix);
        }
    }
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        // Each with the method its route takes, so that only the name can fail.
        const Response answer = call(target.ends_with("/restore") ? "POST" : "GET", target);
        EXPECT_EQ(answer.Status, 404);
        EXPECT_EQ(answer.Body, "Версия не найдена\n");
        EXPECT_EQ(findHeader(answer.Headers, "X-Content-Type-Options"), "nosniff");
    }
    // ".." between plain slashes is taken off by the router's cleaning before any handler.
    const Response cleaned = call("POST", "/api/history/../save");
    EXPECT_EQ(cleaned.Status, 307);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(History, AFailedVersionIsAWarningAndTheSaveGoesOn) {
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    // A file where the history folder would be: no version can be made.
    ASSERT_TRUE(support::writeFile(historyDir, "не папка"));
    const Response answer = call("POST", "/api/save", listBody(1));
    ASSERT_EQ(answer.Status, 200) << answer.Body;
    EXPECT_EQ(support::readFile(configPath), fileOf(listBody(1)));
    EXPECT_EQ(support::readFile(historyDir), "не папка");
    const auto messages = log.messages();
    const auto warning = std::ranges::find_if(messages, [](const std::string& message) {
        return message.starts_with("[WARNING] История версий: прежний файл не сохранён: mkdir ");
    });
    EXPECT_NE(warning, messages.end());
    EXPECT_NE(
        std::ranges::find(messages, "[SUCCESS] Файл успешно сохранен: " + configPath.string()),
        messages.end());
}

TEST_F(History, AVolumeWithoutLinksToTheFileIsAWarningAndTheSaveGoesOn) {
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    // A link across volumes fails as a volume without hard links (FAT) refuses them.
    const auto calls = std::make_shared<support::StorageCalls>();
    calls->FailName = "MakeHardLink";
#if defined(_WIN32)
    calls->Error = {17, platform::ErrorKind::Other};  // ERROR_NOT_SAME_DEVICE
#else
    calls->Error = {EXDEV, platform::ErrorKind::Other};
#endif
    files = support::countedStorage(calls);
    const Response answer = call("POST", "/api/save", listBody(1));
    EXPECT_EQ(answer.Status, 200) << answer.Body;
    EXPECT_EQ(support::readFile(configPath), fileOf(listBody(1)));
    EXPECT_TRUE(log.hasMessage("[WARNING] История версий: прежний файл не сохранён: link "));
    EXPECT_EQ(versions().size(), 0u);
}

// The folder that a failed sync leaves unsynced holds the new file already: the save has
// happened, and says so; the version of the file it replaced stays.
TEST_F(History, AFolderThatCannotBeSyncedAfterTheRenameStillAnswersTheNewFile) {
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    const auto calls = std::make_shared<support::StorageCalls>();
    calls->FailName = "SyncFolder";
    calls->Error = support::ioError();
    files = support::countedStorage(calls);
    const Response answer = call("POST", "/api/save", listBody(1));
    ASSERT_EQ(answer.Status, 200) << answer.Body;
    EXPECT_EQ(calls->Failed, "SyncFolder");
    EXPECT_EQ(support::readFile(configPath), fileOf(listBody(1)));
    EXPECT_EQ(findHeader(answer.Headers, "ETag"), entityTag(dsl::hashContent(fileOf(listBody(1)))));
    EXPECT_EQ(versionFiles(), std::vector<std::string>{originalFile});
    EXPECT_TRUE(log.hasMessage("[WARNING] Файл заменён, но папка не сброшена на диск: sync "));
}

// Versions dated ahead of the clock (a clock that ran ahead once) do not push out the version
// that a save makes now.
TEST_F(History, TheVersionASaveMakesIsKeptWhateverTheDatesOfTheOthers) {
    limits.MaxVersions = 50;
    for (int i = 0; i < 50; ++i) {
        const auto future = sys_days(2030y / 1 / 1) + hours(i);
        ASSERT_TRUE(support::writeFile(historyDir / versionName(configPath, future),
                                       "# будущее " + std::to_string(i) + "\n"));
    }
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    save(listBody(1));
    const auto kept = versionFiles();
    EXPECT_EQ(kept.size(), 50u);
    EXPECT_NE(std::ranges::find(kept, originalFile), kept.end());
    EXPECT_EQ(std::ranges::find(kept, "# будущее 0\n"), kept.end());  // the oldest of them went
}

// A history folder that is a symbolic link is never followed: no version is written into the
// folder it names, nothing there is pruned or listed, and saves go on.
TEST_F(History, AHistoryFolderThatIsALinkIsNeverFollowed) {
    ASSERT_TRUE(fs::create_directories(folder / "чужая"));
    ASSERT_TRUE(fs::create_directories(configPath.parent_path()));
    std::error_code noLinks;
    fs::create_directory_symlink(folder / "чужая", historyDir, noLinks);
    if (noLinks) {
        ASSERT_TRUE(linksNeedAPrivilege) << noLinks.message();
        GTEST_SKIP() << "symbolic links need a privilege here: " << noLinks.message();
    }
    // Files of the version form in the folder it names, and more of them than the history keeps.
    limits.MaxVersions = 2;
    std::vector<std::string> theirs;
    for (int i = 0; i < 5; ++i) {
        const std::string name = versionName(configPath, sys_days(2020y / 1 / 1) + hours(i));
        ASSERT_TRUE(support::writeFile(folder / "чужая" / name, "их файл " + std::to_string(i)));
        theirs.push_back(name);
    }
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    save(listBody(1));
    save(listBody(2));
    EXPECT_EQ(support::readFile(configPath), fileOf(listBody(2)));
    for (const std::string& name : theirs) {
        EXPECT_TRUE(fs::exists(folder / "чужая" / name)) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "чужая"), fs::directory_iterator()), 5);
    EXPECT_TRUE(log.hasMessage("[WARNING] История версий: прежний файл не сохранён: папка ",
                               " — символическая ссылка; версии в ней не хранятся"));
    const Response listed = call("GET", "/api/history");
    EXPECT_EQ(listed.Status, 500);
    EXPECT_EQ(call("GET", "/api/history/" + theirs[0]).Status, 404);
    EXPECT_EQ(call("POST", "/api/history/" + theirs[0] + "/restore").Status, 404);
    EXPECT_EQ(support::readFile(configPath), fileOf(listBody(2)));
}

// A configuration that is a symbolic link into the history (a version restored by a link instead
// of a copy): a save writes through the link, as through any link, so the file the link names
// holds the new bytes; the bytes it replaced are kept as a version of their own, and pruning never
// removes the file the configuration is.
TEST_F(History, AConfigurationLinkedIntoTheHistoryLosesNoEdit) {
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    save(listBody(1));
    const std::string restoredByLink = versions().at(0).Name;  // the original file
    fs::remove(configPath);
    std::error_code noLinks;
    fs::create_symlink(fs::path(".history") / restoredByLink, configPath, noLinks);
    if (noLinks) {
        ASSERT_TRUE(linksNeedAPrivilege) << noLinks.message();
        GTEST_SKIP() << "symbolic links need a privilege here: " << noLinks.message();
    }
    limits.MaxVersions = 1;
    save(listBody(2));
    save(listBody(3));
    EXPECT_TRUE(fs::is_symlink(configPath));
    const Response loaded = call("GET", "/api/load");
    ASSERT_EQ(loaded.Status, 200);
    EXPECT_EQ(support::readFile(configPath), fileOf(listBody(3)));
    // The last save's version (the bytes of the second save) and the file the link names.
    const auto kept = versionFiles();
    EXPECT_NE(std::ranges::find(kept, fileOf(listBody(2))), kept.end());
    EXPECT_NE(std::ranges::find(kept, fileOf(listBody(3))), kept.end());
}

TEST_F(History, AReplaceThatFailsOrChangesNothingLeavesNoVersionBehind) {
    ASSERT_TRUE(support::writeFile(configPath, originalFile));
    const auto writing = [](std::expected<dsl::ContentHash, std::string> result) {
        return [result](const fs::path&, const platform::Storage&) { return result; };
    };
    const auto failed = saveConfig(
        store(), configPath, {}, "запись",
        writing(std::expected<dsl::ContentHash, std::string>(std::unexpect, "write: диск полон")));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Kind, StoreFailure::Failed);
    EXPECT_EQ(failed.error().Text, "write: диск полон");
    EXPECT_EQ(versions().size(), 0u);

    const dsl::ContentHash same = dsl::hashContent(originalFile);
    const FileConditions named{.IfMatch = std::vector{entityTag(same)}, .IfNoneMatch = {}};
    ASSERT_TRUE(saveConfig(store(), configPath, named, "запись", writing(same)));
    EXPECT_EQ(versions().size(), 0u);

    ASSERT_TRUE(
        saveConfig(store(), configPath, named, "запись", writing(dsl::hashContent("другое"))));
    EXPECT_EQ(versionFiles(), std::vector<std::string>{originalFile});
}

}  // namespace
}  // namespace zolm::service
