// The save endpoint's handler on plain records: a list that would not load back as sent is
// refused with 422 and leaves the file alone; every other list is saved as before.
#include "service/api_handlers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dsl/json.hpp"
#include "dsl/reader.hpp"
#include "dsl/writer.hpp"
#include "service/file_tag.hpp"
#include "service/load_cache.hpp"
#include "service/shared_copy.hpp"
#include "support/load_back.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace zolm::service {
namespace {

namespace fs = std::filesystem;

// The configuration store of a file of the test's own.
ConfigStore storeAt(const fs::path& configPath) {
    return {.Path = [configPath] { return configPath; },
            .History = {},
            .Files = platform::systemStorage()};
}

const std::string previousFile = "# Прежний файл\nМЕНЮ Главное\nКОНЕЦ\n\n";

// The issue's own list: each block is ordinary, but the procedure's ЛОГИКА is never closed, so
// the collection after it would load back as lines of the procedure.
const std::string unclosedProcedure =
    R"([{"id":1,"type":"ПРОЦЕДУРА","name":"А","content":"ЛОГИКА\n    ЕСЛИ x > 1\n        ВЫЗВАТЬ Б()\nКОНЕЦ\n"},)"
    R"({"type":"КОЛЛЕКЦИЯ","id":2,"name":"Контрагенты","content":"ПОЛЕ Имя СТРОКА\n"},)"
    R"({"id":3,"type":"ДОКУМЕНТ","name":"Заказ","content":"ПОЛЕ Номер СТРОКА\n"}])";

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

struct SaveHandler : ::testing::Test {
    support::TempFolder folder;
    fs::path configPath = folder / "dsl_scripts" / "main.zolm";
    support::LogCapture log;

    Response save(std::string body) {
        Request request;
        request.Method = "POST";
        request.Path = "/api/save";
        request.Body = std::move(body);
        return handleSave(request, storeAt(configPath));
    }
};

struct RefusalCase {
    std::string Label;
    std::string Body;
    std::string Text;
    std::string Index;
    std::string Id;
    std::optional<std::string> Line;
};

TEST_F(SaveHandler, RefusesAListThatWouldNotLoadBackWith422AndLeavesTheFileAlone) {
    const RefusalCase cases[] = {
        {"construct left open", unclosedProcedure,
         "Блок ПРОЦЕДУРА «А» (id 1), строка 1 содержимого: ЛОГИКА без закрывающего слова КОНЕЦ",
         "0", "1", "1"},
        {"closer at the block's own level",
         R"([{"id":4,"type":"МЕНЮ"},{"id":9,"type":"ДОКУМЕНТ","name":"Заказ",)"
         R"("content":"ПОЛЕ а\nКОНЕЦ\nПОЛЕ б\n"}])",
         "Блок ДОКУМЕНТ «Заказ» (id 9), строка 2 содержимого: КОНЕЦ без открывающего слова", "1",
         "9", "2"},
        {"line break in a name", R"([{"id":1,"type":"МЕНЮ","name":"Главное\nКОНЕЦ"}])",
         "Блок МЕНЮ «Главное\\nКОНЕЦ» (id 1): в имени есть перевод строки", "0", "1", std::nullopt},
        {"unknown type, no id", R"([{"type":"ЗАПИСЬ","name":"Х"}])",
         "Блок ЗАПИСЬ «Х» (id 0): неизвестный тип блока", "0", "0", std::nullopt},
        {"repeated ids", R"([{"id":5,"type":"МЕНЮ"},{"id":5,"type":"","name":"Х"}])",
         "Блок «Х» (id 5): тип блока не указан", "1", "5", std::nullopt},
        {"text in the trailing record's content",
         R"([{"id":7,"type":"EOF_COMMENTS","comments":"# хвост","content":"ПОЛЕ а\n"}])",
         "Блок EOF_COMMENTS (id 7): содержимое служебной записи EOF_COMMENTS не записывается в "
         "файл",
         "0", "7", std::nullopt},
    };
    ASSERT_TRUE(support::writeFile(configPath, previousFile));
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.Label);
        const std::size_t linesBefore = log.messages().size();
        const Response answer = save(c.Body);

        EXPECT_EQ(answer.Status, 422);
        EXPECT_EQ(answer.Body, c.Text + "\n");
        EXPECT_EQ(findHeader(answer.Headers, "Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(findHeader(answer.Headers, "X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(findHeader(answer.Headers, "X-Block-Index"), c.Index);
        EXPECT_EQ(findHeader(answer.Headers, "X-Block-Id"), c.Id);
        EXPECT_EQ(findHeader(answer.Headers, "X-Block-Line"), c.Line);

        const auto messages = log.messages();
        ASSERT_EQ(messages.size(), linesBefore + 2);
        EXPECT_EQ(messages[linesBefore], "[ACTION] Получен запрос на сохранение конфигурации");
        EXPECT_EQ(messages[linesBefore + 1],
                  "[WARNING] Сохранение отклонено, файл не изменён: " + c.Text);

        EXPECT_EQ(support::readFile(configPath), previousFile);
        EXPECT_EQ(entries(configPath.parent_path()), std::vector<std::string>{"main.zolm"});
    }
}

TEST_F(SaveHandler, RefusesWithoutCreatingAMissingFolder) {
    const Response answer = save(unclosedProcedure);
    EXPECT_EQ(answer.Status, 422);
    EXPECT_FALSE(fs::exists(configPath.parent_path()));
}

TEST_F(SaveHandler, SavesAListThatLoadsBackExactlyAsBefore) {
    // The procedure closed as meant, a collection, the trailing comments of the last load, and a
    // new object that the page appended after them.
    const std::string body =
        R"([{"id":1,"type":"ПРОЦЕДУРА","name":"А","comments":"# Процедура",)"
        R"("content":"ЛОГИКА\n    ЕСЛИ x > 1\n        ВЫЗВАТЬ Б()\n    КОНЕЦ\nКОНЕЦ\n"},)"
        R"({"id":2,"type":"КОЛЛЕКЦИЯ","name":"Контрагенты","content":"ПОЛЕ Имя СТРОКА\n"},)"
        R"({"id":3,"type":"EOF_COMMENTS","name":"","comments":"# хвост","content":""},)"
        R"({"id":4,"type":"ДОКУМЕНТ","name":"НовыйОбъект","comments":"# --- Новый объект ---",)"
        R"("content":""}])";
    const auto blocks = dsl::decodeBlocksJSON(body);
    ASSERT_TRUE(blocks.has_value());
    ASSERT_TRUE(support::writeFile(configPath, previousFile));

    const Response answer = save(body);

    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, R"({"status":"success"})");
    ASSERT_EQ(answer.Headers.size(), 2u);
    EXPECT_EQ(findHeader(answer.Headers, "Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(findHeader(answer.Headers, "ETag"),
              entityTag(dsl::hashContent(dsl::renderDSL(*blocks))));
    const auto messages = log.messages();
    const auto versions = listVersions(configPath);
    ASSERT_TRUE(versions.has_value());
    ASSERT_EQ(versions->size(), 1u);
    EXPECT_EQ(support::readFile(historyFolder(configPath) / versions->front().Name), previousFile);
    const std::vector<std::string> expected = {
        "[ACTION] Получен запрос на сохранение конфигурации",
        "[ACTION] Компиляция и экспорт 4 блоков в файл: " + configPath.string(),
        "[DEBUG] История версий: прежний файл сохранён как " +
            (historyFolder(configPath) / versions->front().Name).string(),
        "[DEBUG] Проверка существования папки: " + configPath.parent_path().string(),
        "[DEBUG] Создание файла: " + configPath.string(),
        "[DEBUG] Записано блоков: 3. Сохранение изменений на диск...",
        "[SUCCESS] Файл успешно сохранен: " + configPath.string()};
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(support::readFile(configPath), dsl::renderDSL(*blocks));

    const auto loaded = dsl::parseDSLText(support::readFile(configPath));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, support::expectedLoadBack(*blocks));
    ASSERT_EQ(loaded->size(), 4u);
    EXPECT_EQ((*loaded)[2].Type, "ДОКУМЕНТ");
    // The empty line after the collection is the writer's own and no part of what follows.
    EXPECT_EQ((*loaded)[2].Comments, "# хвост\n# --- Новый объект ---");
}

// The load on plain records: its body is made while it is sent, from the file's bytes.
struct LoadHandler : ::testing::Test {
    support::TempFolder folder;
    fs::path configPath = folder / "dsl_scripts" / "main.zolm";
    support::LogCapture log;

    // Each case reads its file: no answer kept by an earlier case (load_answer_test.cpp).
    LoadHandler() { forgetKeptLoad(); }

    Response load() { return handleLoad(Request{}, storeAt(configPath)); }
};

// A file of many blocks, enough for several pieces of the answer.
std::string manyBlocks(int count) {
    std::string text = "# Начало\n";
    for (int i = 0; i < count; ++i) {
        text +=
            "# Блок " + std::to_string(i) + "\nДОКУМЕНТ Документ" + std::to_string(i) +
            "\n    ПОЛЕ Номер СТРОКА\n    ЛОГИКА\n        ЕСЛИ а < 1 & б > 2\n        КОНЕЦ\n    "
            "КОНЕЦ\nКОНЕЦ\n\n";
    }
    return text;
}

TEST_F(LoadHandler, SendsTheBlocksAsTheEncoderWritesThemInPieces) {
    const std::string text = manyBlocks(6000);
    const auto blocks = dsl::parseDSLText(text);
    ASSERT_TRUE(blocks.has_value());
    ASSERT_TRUE(support::writeFile(configPath, text));
    Response answer = load();
    ASSERT_EQ(answer.Status, 200);
    ASSERT_TRUE(answer.Stream);
    EXPECT_EQ(findHeader(answer.Headers, "Content-Type"), "application/json");
    std::vector<std::string> pieces;
    answer.Stream([&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    });
    EXPECT_EQ(log.messages().back(),
              "[SUCCESS] Успешно распарсено 6001 блоков. Отправка JSON клиенту...");
    std::string body;
    for (const std::string& piece : pieces) {
        body += piece;
    }
    EXPECT_EQ(body, dsl::encodeBlocksJSON(*blocks));
    EXPECT_GT(pieces.size(), 2u);
}

// A fault far into the file, after more blocks than one piece holds, still gives the error
// answer and no JSON at all.
TEST_F(LoadHandler, AnswersAFaultAnywhereInTheFileWith500BeforeAnyJson) {
    for (const std::string& fault : {std::string("ПУНКТ \xD0\n"), std::string(70000, 'x') + "\n"}) {
        const std::string text = manyBlocks(6000) + fault;
        const std::string error = dsl::parseDSLText(text).error();
        ASSERT_TRUE(support::writeFile(configPath, text));
        const Response answer = load();
        EXPECT_EQ(answer.Status, 500);
        EXPECT_FALSE(answer.Stream);
        EXPECT_EQ(answer.Body, error + "\n");
        EXPECT_EQ(log.messages().back(), "[ERROR] Ошибка при чтении файла: " + error);
    }
}

TEST_F(LoadHandler, StopsReadingWhenTheClientIsGone) {
    ASSERT_TRUE(support::writeFile(configPath, manyBlocks(6000)));
    Response answer = load();
    ASSERT_TRUE(answer.Stream);
    int pieces = 0;
    answer.Stream([&](std::string_view) { return ++pieces < 2; });
    EXPECT_EQ(pieces, 2);
    EXPECT_TRUE(log.messages().back().starts_with("[WARNING] Клиент закрыл соединение"))
        << log.messages().back();
}

// A load and an unchanged save of files as text editors leave them: a byte-order mark before
// the first object, notes after closing words. Every object and every note stays.
TEST_F(LoadHandler, AByteOrderMarkAndTextAfterClosingWordsSurviveALoadAndASave) {
    const std::string file =
        "\xEF\xBB\xBFНАСТРОЙКИ\n    ВАЛЮТА RUB\nКОНЕЦ\nРОЛЬ Бухгалтер\n    ПРАВО чтение\n"
        "КОНЕЦ_РОЛИ   # конец роли (согласовано)\nДОКУМЕНТ Счёт\nКОНЕЦ // проверить\n";
    ASSERT_TRUE(support::writeFile(configPath, file));
    Response answer = load();
    ASSERT_EQ(answer.Status, 200);
    std::string json;
    answer.Stream([&](std::string_view piece) {
        json += piece;
        return true;
    });
    Request save;
    save.Method = "POST";
    save.Body = json;
    ASSERT_EQ(handleSave(save, storeAt(configPath)).Status, 200);
    EXPECT_EQ(support::readFile(configPath),
              "НАСТРОЙКИ\n    ВАЛЮТА RUB\nКОНЕЦ\n\nРОЛЬ Бухгалтер\n    ПРАВО чтение\nКОНЕЦ_РОЛИ\n\n"
              "# конец роли (согласовано)\nДОКУМЕНТ Счёт\nКОНЕЦ\n\n# // проверить\n");
}

// The outline: each block's id, type (by its place in the list of types) and name, the names
// escaped as the load escapes them; the ETag is the load's for the same bytes.
std::string streamed(Response& answer) {
    std::string body;
    answer.Stream([&](std::string_view piece) {
        body += piece;
        return true;
    });
    return body;
}

TEST_F(LoadHandler, OutlineNamesEveryBlockByIdTypeAndNameWithTheLoadsTag) {
    const std::string file =
        "# начало\nКОЛЛЕКЦИЯ Склады\n    ПОЛЕ Имя СТРОКА\nКОНЕЦ\nДОКУМЕНТ Заказ \"<срочный>\"\n"
        "КОНЕЦ\nМЕНЮ\nКОНЕЦ\nКОЛЛЕКЦИЯ Товары\nКОНЕЦ\n# хвост\n";
    ASSERT_TRUE(support::writeFile(configPath, file));
    Response outline = handleOutline(Request{}, storeAt(configPath));
    ASSERT_EQ(outline.Status, 200);
    ASSERT_TRUE(outline.Stream);
    EXPECT_EQ(findHeader(outline.Headers, "Content-Type"), "application/json");
    EXPECT_EQ(streamed(outline),
              R"({"blocks":[[1,0,"Склады"],[2,1,"Заказ \"\u003cсрочный\u003e\""],[3,2,""],)"
              R"([4,0,"Товары"],[5,3,""]],"types":["КОЛЛЕКЦИЯ","ДОКУМЕНТ","МЕНЮ","EOF_COMMENTS"]})"
              "\n");
    EXPECT_EQ(log.messages().back(),
              "[SUCCESS] Успешно распарсено 5 блоков. Отправка JSON клиенту...");
    Response loaded = load();
    EXPECT_EQ(findHeader(outline.Headers, "ETag"), findHeader(loaded.Headers, "ETag"));
    EXPECT_TRUE(findHeader(outline.Headers, "ETag").has_value());
}

TEST_F(LoadHandler, OutlineOfManyBlocksComesInPiecesAndAnEmptyFileHasNone) {
    ASSERT_TRUE(support::writeFile(configPath, manyBlocks(30000)));
    Response outline = handleOutline(Request{}, storeAt(configPath));
    ASSERT_TRUE(outline.Stream);
    int pieces = 0;
    std::string body;
    outline.Stream([&](std::string_view piece) {
        ++pieces;
        body += piece;
        return true;
    });
    EXPECT_GT(pieces, 1);
    EXPECT_TRUE(body.starts_with(R"({"blocks":[[1,0,"Документ0"],[2,0,"Документ1"],)"));
    // The blank line after the last block comes as the closing record.
    EXPECT_TRUE(body.ends_with(R"([30000,0,"Документ29999"],[30001,1,""]],)"
                               R"("types":["ДОКУМЕНТ","EOF_COMMENTS"]})"
                               "\n"));

    ASSERT_TRUE(support::writeFile(configPath, ""));
    Response empty = handleOutline(Request{}, storeAt(configPath));
    EXPECT_EQ(streamed(empty), "{\"blocks\":[],\"types\":[]}\n");
}

TEST_F(LoadHandler, OutlineFailsAsTheLoadDoes) {
    Response missing = handleOutline(Request{}, storeAt(configPath));
    EXPECT_EQ(missing.Status, 404);
    EXPECT_EQ(missing.Body, "Файл конфигурации не найден\n");
    ASSERT_TRUE(support::writeFile(configPath, "ПУНКТ \xD0\n"));
    Response unreadable = handleOutline(Request{}, storeAt(configPath));
    EXPECT_EQ(unreadable.Status, 500);
    EXPECT_FALSE(unreadable.Stream);
}

// Loads of the same bytes that are being sent at once hold one copy of them, and a load finds
// that copy instead of reading the file again; a copy goes with the last answer that holds it.
TEST(SharedCopies, LoadsOfTheSameBytesShareOneCopyWhileItIsHeld) {
    const support::TempFolder folder;
    const std::string text = "МЕНЮ\nКОНЕЦ\n";
    const dsl::ContentHash hash = dsl::hashContent(text);
    ASSERT_TRUE(support::writeFile(folder / "main.zolm", text));
    EXPECT_FALSE(heldCopyOf(folder / "main.zolm"));

    auto first = shareCopy(hash, text);
    auto second = shareCopy(hash, text);
    EXPECT_EQ(first.Bytes.get(), second.Bytes.get());
    EXPECT_EQ(*second.Bytes, text);
    auto found = heldCopyOf(folder / "main.zolm");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Bytes.get(), first.Bytes.get());
    EXPECT_EQ(found->Hash, hash);
    // The same size, other bytes: not this copy.
    ASSERT_TRUE(support::writeFile(folder / "other.zolm", "МЕНЮ\nКОНЕЧ\n"));
    EXPECT_FALSE(heldCopyOf(folder / "other.zolm"));
    auto other = shareCopy(dsl::hashContent("ДРУГОЕ\n"), "ДРУГОЕ\n");
    EXPECT_NE(other.Bytes.get(), first.Bytes.get());

    const std::weak_ptr<const std::string> watched = first.Bytes;
    first = {};
    second = {};
    EXPECT_FALSE(watched.expired());  // `found` holds it still
    EXPECT_TRUE(heldCopyOf(folder / "main.zolm"));
    found.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_FALSE(heldCopyOf(folder / "main.zolm"));
}

}  // namespace
}  // namespace zolm::service
