// The configuration file's ETag and the conditions a save puts on the file: a save that names
// the file it loaded never overwrites a file that changed since, and a save without a condition
// works as it always did.
#include "service/file_tag.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dsl/json.hpp"
#include "dsl/reader.hpp"
#include "dsl/writer.hpp"
#include "service/api_handlers.hpp"
#include "service/load_cache.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace zolm::service {
namespace {

namespace fs = std::filesystem;

// The log test below counts on this text's shape: its five lines, the empty last one included, and
// the 2 blocks it parses into both stand in the expected messages.
const std::string loadedFile = "# Справочник\nКОЛЛЕКЦИЯ Клиенты\n    ПОЛЕ ИНН СТРОКА\nКОНЕЦ\n\n";
// The same size, one word changed: what an editor might have saved meanwhile.
const std::string editedFile = "# Справочник\nКОЛЛЕКЦИЯ Клиенты\n    ПОЛЕ КПП СТРОКА\nКОНЕЦ\n\n";
// In these raw literals \n stays two characters, a JSON escape that the decoder turns into a line
// end. The second field, Телефон, makes the saved file differ from both texts above.
const std::string pageList =
    R"([{"id":1,"type":"КОЛЛЕКЦИЯ","name":"Клиенты","comments":"# Справочник",)"
    R"("content":"ПОЛЕ ИНН СТРОКА\nПОЛЕ Телефон СТРОКА\n"}])";

// Expected tags go through the same hash and quoting as the service's, so the tests pin down which
// bytes are tagged; the form of a tag is checked apart, in the EntityTag test.
std::string tagOf(std::string_view bytes) {
    return entityTag(dsl::hashContent(bytes));
}

TEST(FileConditions, HoldForTheFileAsTheHeadersDescribeIt) {
    const std::string x = tagOf("x");
    const std::string y = tagOf("y");
    // Each row is judged against three states of the disk. If-Match needs a file, so it fails
    // without one, even as "*"; If-None-Match holds without one. With If-Match x and If-None-Match
    // y together, both must hold: no file fails the first, x passes both, y fails both.
    const struct {
        std::string_view Label;
        HeaderList Headers;
        bool NoFile;  // whether the conditions hold when there is no file
        bool FileX;   // ... when the file's tag is x
        bool FileY;   // ... when it is y
    } cases[] = {
        {"no header", {{"Content-Type", "application/json"}}, true, true, true},
        {"If-Match x", {{"If-Match", x}}, false, true, false},
        {"If-Match *", {{"If-Match", "*"}}, false, true, true},
        {"If-Match of a list", {{"If-Match", y + " , " + x}}, false, true, true},
        {"If-Match in two headers", {{"if-match", y}, {"If-Match", x}}, false, true, true},
        {"weak If-Match never matches", {{"If-Match", "W/" + x}}, false, false, false},
        {"empty If-Match", {{"If-Match", ""}}, false, false, false},
        {"If-Match without quotes",
         {{"If-Match", dsl::hashText(dsl::hashContent("x"))}},
         false,
         false,
         false},
        {"If-None-Match *", {{"If-None-Match", "*"}}, true, false, false},
        {"If-None-Match x", {{"If-None-Match", x}}, true, false, true},
        {"weak If-None-Match x", {{"If-None-Match", "W/" + x}}, true, false, true},
        {"If-Match x and If-None-Match y",
         {{"If-Match", x}, {"If-None-Match", y}},
         false,
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        const FileConditions conditions = readFileConditions(c.Headers);
        // The label is data here: only the row named "no header" is expected to carry no
        // conditions, so renaming it breaks the check. An empty If-Match still counts as a
        // condition, one that none of the three states meets.
        EXPECT_EQ(hasFileConditions(conditions), c.Label != "no header");
        EXPECT_EQ(fileConditionsHold(conditions, std::nullopt), c.NoFile);
        EXPECT_EQ(fileConditionsHold(conditions, x), c.FileX);
        EXPECT_EQ(fileConditionsHold(conditions, y), c.FileY);
    }
}

TEST(EntityTag, IsTheQuotedHashOfTheBytes) {
    EXPECT_EQ(entityTag(dsl::hashContent("abc")),
              '"' + dsl::hashText(dsl::hashContent("abc")) + '"');
    // 32 characters of hash text and the two quotes.
    EXPECT_EQ(entityTag(dsl::hashContent("abc")).size(), 34u);
}

struct Conflicts : ::testing::Test {
    // Must stay above configPath, whose initializer uses it: members are initialized in the order
    // of their declaration.
    support::TempFolder folder;
    fs::path configPath = folder / "dsl_scripts" / "main.zolm";
    support::LogCapture log;

    // Each case reads its file: no answer kept by an earlier case (load_answer_test.cpp).
    Conflicts() { forgetKeptLoad(); }

    // The Path lambda captures the fixture, so a store must not outlive the test. The folder in
    // configPath does not exist until a test or a save creates it.
    ConfigStore source() {
        return {.Path = [this] { return configPath; },
                .History = {},
                .Files = platform::systemStorage()};
    }

    Response load() { return handleLoad(Request{}, source()); }

    // Calls the handler directly, without the router, so the request carries just the headers a
    // test passes; by default there are none, which makes the save unconditional.
    Response save(const std::string& body, HeaderList headers = {}) {
        Request request;
        request.Method = "POST";
        request.Path = "/api/save";
        request.Headers = std::move(headers);
        request.Body = body;
        return handleSave(request, source());
    }

    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. A missing
    // ETag becomes an empty string, which equals no quoted tag, so the caller's comparison fails.
    std::string loadTag() {
        const Response answer = load();
        EXPECT_EQ(answer.Status, 200);
        return std::string(findHeader(answer.Headers, "ETag").value_or(""));
    }

    std::vector<std::string> historyEntries() {
        std::vector<std::string> names;
        // With an error code, a missing .history folder gives an empty range instead of an
        // exception, so "no folder" and "no versions" both come back as an empty list.
        std::error_code ignored;
        for (const auto& entry :
             fs::directory_iterator(configPath.parent_path() / ".history", ignored)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(Conflicts, LoadAnswersTheTagOfTheExactBytesItRead) {
    ASSERT_TRUE(support::writeFile(configPath, loadedFile));
    const Response answer = load();
    ASSERT_EQ(answer.Status, 200);
    EXPECT_EQ(findHeader(answer.Headers, "ETag"), tagOf(loadedFile));
    EXPECT_EQ(findHeader(answer.Headers, "Cache-Control"), "no-store");
    EXPECT_EQ(findHeader(answer.Headers, "Content-Type"), "application/json");
    // Loading again reads the same bytes: the same tag.
    EXPECT_EQ(loadTag(), tagOf(loadedFile));

    // A change of one word, at the same size and with the same modification time.
    const auto modified = fs::last_write_time(configPath);
    ASSERT_TRUE(support::writeFile(configPath, editedFile));
    // With the size and the time as before, only the content tells the two files apart: an answer
    // kept from the loads above and matched by those two alone would give the old tag.
    fs::last_write_time(configPath, modified);
    // Guards the test's own texts: ИНН and КПП are three Cyrillic letters each, 6 bytes in UTF-8.
    // A replacement of another length would make the case prove less.
    ASSERT_EQ(fs::file_size(configPath), loadedFile.size());
    EXPECT_EQ(loadTag(), tagOf(editedFile));
    EXPECT_NE(tagOf(editedFile), tagOf(loadedFile));

    // The same blocks written with CR LF line ends are other bytes: another tag.
    std::string crlf;
    // Going byte by byte is sound for UTF-8, where no byte of a multibyte letter equals '\n'. The
    // result is five bytes longer, one for each line.
    for (char c : loadedFile) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    ASSERT_TRUE(support::writeFile(configPath, crlf));
    EXPECT_EQ(loadTag(), tagOf(crlf));
}

TEST_F(Conflicts, LoadKeepsItsLogLines) {
    ASSERT_TRUE(support::writeFile(configPath, loadedFile));
    Response answer = load();
    ASSERT_EQ(answer.Status, 200);
    ASSERT_TRUE(answer.Stream);
    // The blocks are read while the answer is sent: the last lines come with the sending.
    std::string body;
    answer.Stream([&](std::string_view piece) {
        body += piece;
        return true;
    });
    // Taken after the sending and not before it, or the last lines would be absent.
    const std::vector<std::string> messages = log.messages();
    EXPECT_EQ(body, dsl::encodeBlocksJSON(*dsl::parseDSLText(loadedFile)));
    const std::vector<std::string> expected = {
        "[ACTION] Чтение и парсинг DSL файла: " + configPath.string(),
        "[DEBUG] Открытие файла: " + configPath.string(),
        "[DEBUG] Парсинг завершен. Обработано строк: 5",
        "[SUCCESS] Успешно распарсено 2 блоков. Отправка JSON клиенту...",
    };
    // Compares the whole list, so an extra, missing or reordered line fails too.
    EXPECT_EQ(messages, expected);
}

TEST_F(Conflicts, SaveWithTheLoadedTagWritesAndAnswersTheNewFilesTag) {
    ASSERT_TRUE(support::writeFile(configPath, loadedFile));
    const std::string loaded = loadTag();
    const Response answer = save(pageList, {{"If-Match", loaded}});
    ASSERT_EQ(answer.Status, 200) << answer.Body;
    EXPECT_EQ(answer.Body, R"({"status":"success"})");
    const std::string written = support::readFile(configPath);
    EXPECT_EQ(written, dsl::renderDSL(*dsl::decodeBlocksJSON(pageList)));
    // The tag is that of the rendered file, not of the JSON sent. The page can therefore name it
    // in its next save without loading again, as the last check does.
    EXPECT_EQ(findHeader(answer.Headers, "ETag"), tagOf(written));
    // The page's next export names the new file and goes through.
    EXPECT_EQ(loadTag(), tagOf(written));
    EXPECT_EQ(save(pageList, {{"If-Match", tagOf(written)}}).Status, 200);
}

struct RefusedCase {
    std::string Label;
    std::optional<std::string> FileAtSave;  // nothing: no file
    HeaderList Headers;
    // The answer's body is this text and a line end; the log line puts the file's path after it.
    std::string Reason;
};

TEST_F(Conflicts, RefusesASaveWhoseFileChangedWith409AndLeavesItAlone) {
    const std::string loaded = tagOf(loadedFile);
    // The reason follows from the header and the disk: If-Match with another file there means
    // changed, If-Match with no file means deleted, and If-None-Match "*" with a file means
    // appeared.
    const RefusedCase cases[] = {
        {"changed on disk after the load",
         editedFile,
         {{"If-Match", loaded}},
         "Файл конфигурации изменён на диске после загрузки"},
        {"a stale tag from a script",
         loadedFile,
         {{"If-Match", tagOf("# прошлая версия\n")}},
         "Файл конфигурации изменён на диске после загрузки"},
        {"deleted after the load",
         std::nullopt,
         {{"If-Match", loaded}},
         "Файл конфигурации удалён с диска после загрузки"},
        {"any file, but there is none",
         std::nullopt,
         {{"If-Match", "*"}},
         "Файл конфигурации удалён с диска после загрузки"},
        {"appeared after a load that found none",
         loadedFile,
         {{"If-None-Match", "*"}},
         "Файл конфигурации появился на диске после загрузки"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.Label);
        std::error_code ignored;
        // Removes the folder with its .history, so that no file or version of an earlier case
        // reaches the next one.
        fs::remove_all(configPath.parent_path(), ignored);
        if (c.FileAtSave) {
            ASSERT_TRUE(support::writeFile(configPath, *c.FileAtSave));
        }
        // The log gathers lines over all the cases of this one test, so each case looks only at
        // those added after this count.
        const std::size_t linesBefore = log.messages().size();

        const Response answer = save(pageList, c.Headers);

        EXPECT_EQ(answer.Status, 409);
        EXPECT_EQ(answer.Body, c.Reason + "\n");
        EXPECT_EQ(findHeader(answer.Headers, "Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(findHeader(answer.Headers, "X-Content-Type-Options"), "nosniff");
        // A refusal hands out no tag that a retry could name without loading the file first.
        EXPECT_FALSE(findHeader(answer.Headers, "ETag"));
        const auto messages = log.messages();
        // ASSERT, because the two lines below index into the list.
        ASSERT_EQ(messages.size(), linesBefore + 2);
        EXPECT_EQ(messages[linesBefore], "[ACTION] Получен запрос на сохранение конфигурации");
        EXPECT_EQ(messages[linesBefore + 1], "[WARNING] Сохранение отклонено, файл не изменён: " +
                                                 c.Reason + ": " + configPath.string());
        if (c.FileAtSave) {
            EXPECT_EQ(support::readFile(configPath), *c.FileAtSave);
        } else {
            // The conditions must be checked before any folder is made: a refused save may not
            // leave even an empty dsl_scripts behind.
            EXPECT_FALSE(fs::exists(configPath.parent_path()));
        }
        EXPECT_EQ(historyEntries(), std::vector<std::string>{});
    }
}

TEST_F(Conflicts, SaveThatExpectsNoFileCreatesIt) {
    // Nothing was written before this, so the save has to create the folder as well as the file.
    const Response answer = save(pageList, {{"If-None-Match", "*"}});
    ASSERT_EQ(answer.Status, 200) << answer.Body;
    EXPECT_EQ(findHeader(answer.Headers, "ETag"), tagOf(support::readFile(configPath)));
}

TEST_F(Conflicts, SaveWithoutAConditionOverwritesWhateverIsThere) {
    // The empty optional stands for the case without a file. The types are spelled out because the
    // loop needs a list of one element type.
    for (const std::optional<std::string>& before :
         {std::optional<std::string>(editedFile), std::optional<std::string>()}) {
        std::error_code ignored;
        fs::remove_all(configPath.parent_path(), ignored);
        if (before) {
            ASSERT_TRUE(support::writeFile(configPath, *before));
        }
        // An unrelated header does not count as a condition.
        const Response answer = save(pageList, {{"Content-Type", "application/json"}});
        ASSERT_EQ(answer.Status, 200) << answer.Body;
        EXPECT_EQ(answer.Body, R"({"status":"success"})");
        EXPECT_EQ(support::readFile(configPath), dsl::renderDSL(*dsl::decodeBlocksJSON(pageList)));
        EXPECT_EQ(findHeader(answer.Headers, "ETag"), tagOf(support::readFile(configPath)));
    }
}

TEST_F(Conflicts, TheSaveGuardStillComesFirst) {
    // A list that would not load back is refused with 422 even when the file changed as well:
    // fixing the list is the page's first task.
    ASSERT_TRUE(support::writeFile(configPath, editedFile));
    // Both refusals apply here: the list is bad, and the tag names loadedFile while the disk holds
    // editedFile. Were the conditions checked first, the answer would be 409.
    const Response answer = save(R"([{"id":1,"type":"ПРОЦЕДУРА","name":"А","content":"ЛОГИКА\n"}])",
                                 {{"If-Match", tagOf(loadedFile)}});
    EXPECT_EQ(answer.Status, 422);
    EXPECT_EQ(support::readFile(configPath), editedFile);
}

}  // namespace
}  // namespace zolm::service
