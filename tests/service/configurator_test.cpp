// The real executable, copied into a folder of its own with its own configuration, run with a
// chosen working directory on the fixed port. These tests run one at a time (port 8089).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

#include "platform/platform.hpp"
#include "support/configurator_process.hpp"
#include "support/http_client.hpp"
#include "support/sockets.hpp"
#include "support/temp_folder.hpp"
#include "web/index_html.hpp"

namespace zolm::service {
namespace {

namespace fs = std::filesystem;

// Each test drives a freshly copied executable from outside: it arranges files under a temporary
// root, launches the child, talks HTTP to it over this port, then checks three things against each
// other, namely the reply, the files on disk and the child's log. The fixture owns the folders and
// the child process, and the free helpers above it cut the log into the messages of one request.
// Files the service should find at startup are written before start(), and the port has to be free
// by then, since the tests share this one number.
constexpr std::uint16_t port = 8089;

#if defined(_WIN32)
// Used both as the copy's name in install() and as the path to run in launch(), so the two cannot
// drift apart.
constexpr std::string_view executableName = "zolm-configurator.exe";
// The stand-in cmd.exe beside the executable notes the command line it was given.
const std::string browserNote = "/c start \"\" http://127.0.0.1:8089/\n";
#else
constexpr std::string_view executableName = "zolm-configurator";
// The stand-in xdg-open on the search path notes its arguments.
const std::string browserNote = "http://127.0.0.1:8089/\n";
#endif

// Every line as written, and the messages with their time stamps taken off.
std::vector<std::string> splitLines(const std::string& text) {
    // A final LF adds no empty entry, while blank lines inside the text are kept: "a\n\nb\n" gives
    // "a", "", "b".
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // A last line without its LF is still returned, so text caught in the middle of a
            // write loses nothing.
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> messagesOf(const std::string& standardError) {
    std::vector<std::string> messages;
    for (const std::string& line : splitLines(standardError)) {
        // The stamp takes 27 bytes: 10 for the date, a blank, 8 for the time, a point, 6 for the
        // microseconds and a blank. It is plain ASCII, so the cut cannot split a Cyrillic letter.
        // A shorter line has no full stamp and stays as it is.
        messages.push_back(line.size() >= 27 ? line.substr(27) : line);
    }
    return messages;
}

// The messages of the one request whose closing line names this method and path.
std::vector<std::string> requestMessages(const std::string& standardError,
                                         const std::string& methodAndPath) {
    // When the same method and path were requested several times, the result holds the last such
    // request, because each opening line starts the list afresh. It is empty when there was none.
    const auto messages = messagesOf(standardError);
    std::vector<std::string> result;
    bool inside = false;
    for (const std::string& message : messages) {
        // The blank and bar after the path make the match exact: "GET /" does not pick up "GET
        // /api/load", nor "/api/load" a longer path.
        if (message.starts_with("[HTTP] ---> ВХОДЯЩИЙ ЗАПРОС: " + methodAndPath + " |")) {
            inside = true;
            result.clear();
        }
        if (inside) {
            // The opening and closing lines are part of the result. Callers rely on that: index 1
            // is the first message of the handler, and size() - 2 the last one before the closing
            // line.
            result.push_back(message);
        }
        // Tested after the push, so the closing line is collected before collecting stops. Without
        // a closing line the list runs on to the end of the log.
        if (inside && message.starts_with("[HTTP] <--- ЗАВЕРШЕНО: " + methodAndPath + " |")) {
            inside = false;
        }
    }
    return result;
}

void expectErrorAnswer(const support::Reply& answer, int status, std::string_view body) {
    // Stops this helper before an absent reply is dereferenced; the calling test itself goes on,
    // as a fatal assertion leaves just the function it stands in.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Status, status);
    EXPECT_EQ(findHeader(answer->Headers, "Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(findHeader(answer->Headers, "X-Content-Type-Options"), "nosniff");
    // Error bodies are the message plus one LF, so callers pass the text without it.
    EXPECT_EQ(answer->Body, std::string(body) + "\n");
}

// The layout of one run: app/ holds the executable and its dsl_scripts, work/ is the working
// directory, bin/ the search path with a stand-in browser command that notes its arguments (on
// Windows a stand-in cmd.exe beside the executable, which is found before the system's).
struct Configurator : ::testing::Test {
    // The order of the members matters. The paths below are computed from root and from one
    // another as they are initialised, and destruction runs in reverse, so process goes before the
    // folder it was working in.
    zolm::support::TempFolder root;
    fs::path app = root / "app";
    fs::path work = root / "work";
    fs::path bin = root / "bin";
    fs::path configPath = app / "dsl_scripts" / "main.zolm";
#if defined(_WIN32)
    fs::path browserNotes = app / "browser-opened";
#else
    fs::path browserNotes = root / "browser-opened";
#endif
    // Empty until launch(), which leaves a test free to arrange files before the child exists.
    std::unique_ptr<support::ConfiguratorProcess> process;

    // Installing in the constructor means the folders and the executable are there when a test
    // body begins, so it can write its configuration at once.
    Configurator() {
        install();
    }

    // Puts the executable (and the stand-in browser command) in place for a run from `app`.
    void install() {
        // Folders that exist already are no error here, which lets a test point app elsewhere and
        // call install() a second time with the same work and bin.
        fs::create_directories(app / "dsl_scripts");
        fs::create_directories(work);
        fs::create_directories(bin);
        // copy_file refuses an existing target by default, so a repeated install() needs a new app
        // folder.
        fs::copy_file(ZOLM_CONFIGURATOR, app / executableName);
#if defined(_WIN32)
        fs::copy_file(ZOLM_STAND_IN_CMD, app / "cmd.exe");
#else
        // The script appends, so a second opening of the browser would show as a second line
        // instead of hiding the first. The path of the notes file is written into the script here,
        // so browserNotes has to be final before install() runs.
        support::writeStandInCommand(
            bin, "xdg-open",
            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + browserNotes.string() + "'\n");
#endif
    }

    // Returns without waiting for the port. The tests in which the port is taken use this
    // directly, since start() would reject their setup.
    void launch(const fs::path& searchPath) {
        process = std::make_unique<support::ConfiguratorProcess>(
            support::Launch{.Executable = app / executableName,
                            .WorkingDirectory = work,
                            .SearchPath = searchPath.string()});
    }

    void start(const fs::path& searchPath) {
        // Checked before launching: a program already listening here would satisfy waitForPort()
        // below, and the test would then be talking to a stranger.
        ASSERT_FALSE(support::Connection(port).connected()) << "port 8089 is in use already";
        launch(searchPath);
        ASSERT_TRUE(process->started());
        // On failure the child's log is printed, which is where its reason for not listening would
        // be.
        ASSERT_TRUE(support::waitForPort(port)) << process->standardError();
    }
    void start() {
        start(bin);
    }

    // What the stand-in browser noted, once a whole line is there (the script creates the file
    // before it writes); empty after a minute without one.
    std::string browserNotesText() const {
        // 3000 rounds of 20 ms make the minute.
        for (int i = 0; i < 3000; ++i) {
            if (std::string text = zolm::support::readFile(browserNotes); text.ends_with('\n')) {
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    support::Reply send(std::string_view method, std::string_view target,
                        std::string_view body = "", std::string_view headers = "") {
        return support::exchange(port, support::requestText(method, target, port, body, headers));
    }

    // Sends, then waits until the request's closing log line is out.
    support::Reply sendLogged(std::string_view method, std::string_view target,
                              std::string_view body = "", std::string_view headers = "") {
        // The log names the path without its query, so "/api/load?ignored=1" is looked for as
        // "/api/load". Without a question mark the whole target is taken.
        const std::string path(target.substr(0, target.find('?')));
        const std::string closingLine =
            "[HTTP] <--- ЗАВЕРШЕНО: " + std::string(method) + " " + path + " |";
        // Counted before sending, so an earlier identical request cannot satisfy the wait: with
        // two closing lines present, the wait below is for the third. Counting after the send
        // could already include the new line and wait for one too many.
        const std::size_t before = process->countInError(closingLine);
        auto answer = send(method, target, body, headers);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(process->waitForError(closingLine, before + 1));
        return answer;
    }
};

// Covers a comment, a named block with indented content and characters that JSON escapes, and a
// block with neither name nor content. There is no blank line after the last block, which is why a
// save turns this text into sampleFile plus one LF.
const std::string sampleFile =
    "# Комментарий\n"
    "РОЛЬ Админ\n"
    "    ДОСТУП Все <ЧТЕНИЕ> & \"ЗАПИСЬ\"\n"
    "КОНЕЦ_РОЛИ\n"
    "\n"
    "МЕНЮ\n"
    "КОНЕЦ\n";

const std::string sampleJson =
    "[{\"id\":1,\"type\":\"РОЛЬ\",\"name\":\"Админ\",\"comments\":\"# Комментарий\","
    "\"content\":\"    ДОСТУП Все \\u003cЧТЕНИЕ\\u003e \\u0026 \\\"ЗАПИСЬ\\\"\\n\"},"
    "{\"id\":2,\"type\":\"МЕНЮ\",\"name\":\"\",\"comments\":\"\",\"content\":\"\"}]\n";

// "2026/12/17 09:05:03.000042 [TAG] message": the stamp ('0' stands for a digit), then a
// bracketed tag of capitals and blanks, a blank and the message.
bool hasLogLineForm(std::string_view line) {
    // 28 characters: the 27 of the stamp and the opening bracket of the tag.
    constexpr std::string_view stampShape = "0000/00/00 00:00:00.000000 [";
    // Keeps the indexing below inside the line; a line of exactly 28 characters has no tag and
    // fails as well.
    if (line.size() <= stampShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < stampShape.size(); ++i) {
        // The cast is needed because isdigit is undefined for negative values, and the bytes of
        // Cyrillic letters are negative where char is signed.
        const bool matches = stampShape[i] == '0'
                                 ? std::isdigit(static_cast<unsigned char>(line[i]))
                                 : line[i] == stampShape[i];
        if (!matches) {
            return false;
        }
    }
    // For "[INFO] text" the bracket is found at 32, four past the start of the tag. A missing
    // bracket, an empty tag or no blank after the bracket fails.
    const std::size_t tagEnd = line.find(']', stampShape.size());
    if (tagEnd == std::string_view::npos || tagEnd == stampShape.size() ||
        !line.substr(tagEnd).starts_with("] ")) {
        return false;
    }
    const std::string_view tag = line.substr(stampShape.size(), tagEnd - stampShape.size());
    // Blanks are allowed for the sake of "CRITICAL ERROR".
    return std::all_of(tag.begin(), tag.end(),
                       [](char c) { return c == ' ' || (c >= 'A' && c <= 'Z'); });
}

TEST_F(Configurator, StartsWithTheBannerAndOpensTheBrowserOnce) {
    start();
    // An open port does not mean that the log has been read yet, so the last banner line is
    // awaited before the messages are indexed.
    ASSERT_TRUE(process->waitForError("Откройте в браузере"));
    const auto messages = messagesOf(process->standardError());
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], "[INFO] Инициализация сервера конфигуратора...");
    EXPECT_EQ(messages[1], "[INFO] 🚀 Визуальный конфигуратор ZOLM запущен!");
    EXPECT_EQ(messages[2], "[INFO] Откройте в браузере: http://127.0.0.1:8089/");

    EXPECT_EQ(browserNotesText(), browserNote);
    // Once: a request later, still one line.
    ASSERT_TRUE(sendLogged("GET", "/"));
    EXPECT_EQ(zolm::support::readFile(browserNotes), browserNote);

    // Every line: local date and time with microseconds, a blank, the message, one LF.
    const std::string text = process->standardError();
    // A complete last line is required first, so that the form check below does not judge a
    // fragment.
    ASSERT_TRUE(text.ends_with('\n'));
    for (const std::string& line : splitLines(text)) {
        EXPECT_TRUE(hasLogLineForm(line)) << line;
    }
}

TEST_F(Configurator, KeepsServingWhenTheBrowserCannotBeStarted) {
#if defined(_WIN32)
    GTEST_SKIP() << "on Windows cmd.exe is found in the system folder whatever the search path";
#endif
    // The folder is not created, so the search for xdg-open finds nothing.
    start(root / "nowhere");
    ASSERT_TRUE(process->waitForError("[ERROR] Не удалось автоматически открыть браузер: "));
    EXPECT_NE(process->standardError().find("[ERROR] Не удалось автоматически открыть браузер: "
                                            "exec: \"xdg-open\": No such file or directory\n"),
              std::string::npos);
    // The failed browser start must not take the server down with it.
    auto page = send("GET", "/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Status, 200);
}

TEST_F(Configurator, LoadsTheConfigurationAsExactJsonFramedByItsLogLines) {
    zolm::support::writeFile(configPath, sampleFile);
    start();
    // Sent with POST, a query and a body to show that loading takes none of them into account.
    auto answer = sendLogged("POST", "/api/load?ignored=1", "body is ignored");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Status, 200);
    EXPECT_EQ(findHeader(answer->Headers, "Content-Type"), "application/json");
    EXPECT_EQ(answer->Body, sampleJson);

    const auto messages = requestMessages(process->standardError(), "POST /api/load");
    // At least the opening line, the reading, the success and the closing line; the indexes below
    // need them.
    ASSERT_GE(messages.size(), 4u);
    EXPECT_TRUE(
        messages.front().starts_with("[HTTP] ---> ВХОДЯЩИЙ ЗАПРОС: POST /api/load | IP: "
                                     "127.0.0.1:"));
    EXPECT_EQ(messages[1], "[ACTION] Чтение и парсинг DSL файла: " + configPath.string());
    EXPECT_EQ(messages[messages.size() - 2],
              "[SUCCESS] Успешно распарсено 2 блоков. Отправка JSON клиенту...");
    EXPECT_TRUE(messages.back().starts_with("[HTTP] <--- ЗАВЕРШЕНО: POST /api/load | Время: "));
    // The word occurs in both the query and the body, so this shows that neither reaches the log.
    for (const std::string& message : messages) {
        EXPECT_EQ(message.find("ignored"), std::string::npos) << message;
    }
}

TEST_F(Configurator, AnswersAMissingConfigurationWith404) {
    start();
    // The first round lacks just the file, the second its folder too; both must give the same 404.
    for (bool folderToo : {false, true}) {
        if (folderToo) {
            fs::remove_all(app / "dsl_scripts");
        }
        expectErrorAnswer(sendLogged("GET", "/api/load"), 404, "Файл конфигурации не найден");
    }
    const std::string warning = "[WARNING] Файл " + configPath.string() +
                                " отсутствует! Пожалуйста, убедитесь, что он существует.";
    // Holds the second round alone, the one without the folder. Its three messages are the opening
    // line, the warning and the closing line.
    const auto messages = requestMessages(process->standardError(), "GET /api/load");
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], warning);
}

TEST_F(Configurator, LoadsAnEmptyFileAsAnEmptyArray) {
    zolm::support::writeFile(configPath, "");
    start();
    auto answer = sendLogged("GET", "/api/load");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Status, 200);
    // An empty list is written as brackets, not as null.
    EXPECT_EQ(answer->Body, "[]\n");
    EXPECT_NE(process->standardError().find(
                  "[SUCCESS] Успешно распарсено 0 блоков. Отправка JSON клиенту...\n"),
              std::string::npos);
}

TEST_F(Configurator, AnswersAFileThatCannotBeReadWith500AndTheReadersText) {
    start();
    const struct {
        std::string_view Label;
        // Run right before the request of its case, while the service is up. The cases build on
        // each other's state and keep their order.
        std::function<void()> Prepare;
    } cases[] = {
        {"a folder in place of the file", [&] { fs::create_directories(configPath); }},
        {"a line over the bound",
         [&] {
             // The case before left a folder at this path, which has to go before a file can be
             // written there.
             fs::remove_all(configPath);
             // A complete block comes before the long line, so the reader has something parsed
             // when it fails; the check for a bracket below shows that no part of an array is
             // sent.
             zolm::support::writeFile(configPath,
                                      "МЕНЮ А\nКОНЕЦ\n" + std::string(70000, 'x') + "\n");
         }},
    };
    for (const auto& c : cases) {
        c.Prepare();
        auto answer = sendLogged("GET", "/api/load");
        ASSERT_TRUE(answer) << c.Label;
        EXPECT_EQ(answer->Status, 500) << c.Label;
        EXPECT_EQ(findHeader(answer->Headers, "X-Content-Type-Options"), "nosniff");
        // Also guarantees a non-empty body for the size() - 1 below.
        ASSERT_TRUE(answer->Body.ends_with('\n'));
        EXPECT_EQ(answer->Body.find('['), std::string::npos) << c.Label;
        // The client and the log must be given the same text, so the body without its LF is
        // searched for in the log line.
        const std::string text = answer->Body.substr(0, answer->Body.size() - 1);
        EXPECT_NE(process->standardError().find("[ERROR] Ошибка при чтении файла: " + text + "\n"),
                  std::string::npos)
            << c.Label << ": " << text;
    }
}

TEST_F(Configurator, SavesWhatWasLoadedAndAnswersTheSuccessObject) {
    zolm::support::writeFile(configPath, sampleFile);
    start();
    auto loaded = send("GET", "/api/load");
    ASSERT_TRUE(loaded);
    // The service's own JSON goes back unchanged under a text/plain type, so saving does not
    // depend on the declared content type.
    auto saved = sendLogged("POST", "/api/save", loaded->Body, "Content-Type: text/plain\r\n");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Status, 200);
    // Unlike the loaded array, this object has no LF after it.
    EXPECT_EQ(saved->Body, R"({"status":"success"})");
    EXPECT_EQ(findHeader(saved->Headers, "Content-Type"), "text/plain; charset=utf-8");
    // The nosniff header belongs to the error answers; expectErrorAnswer() demands it there.
    EXPECT_FALSE(findHeader(saved->Headers, "X-Content-Type-Options"));
    // Each block is written with a blank line after it. The role had one already, the menu did
    // not, hence the single extra LF.
    EXPECT_EQ(zolm::support::readFile(configPath), sampleFile + "\n");

    const auto messages = requestMessages(process->standardError(), "POST /api/save");
    // Opening line, request received, compilation, success and closing line.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages[1], "[ACTION] Получен запрос на сохранение конфигурации");
    EXPECT_EQ(messages[2], "[ACTION] Компиляция и экспорт 2 блоков в файл: " + configPath.string());
    EXPECT_EQ(messages[messages.size() - 2],
              "[SUCCESS] Файл успешно сохранен: " + configPath.string());

    // The rewritten file loads to the same blocks, now followed by the record of the empty
    // line after the last block; from here on load and save change nothing.
    const std::string reloadedJson =
        sampleJson.substr(0, sampleJson.size() - 2) +
        ",{\"id\":3,\"type\":\"EOF_COMMENTS\",\"name\":\"\",\"comments\":\"\",\"content\":\"\"}]\n";
    auto again = send("GET", "/api/load");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Body, reloadedJson);
    // This body carries the EOF_COMMENTS record. Saving it must not add another blank line, or the
    // file would grow with each round of load and save.
    ASSERT_TRUE(send("POST", "/api/save", again->Body));
    EXPECT_EQ(zolm::support::readFile(configPath), sampleFile + "\n");
    auto third = send("GET", "/api/load");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Body, reloadedJson);
}

TEST_F(Configurator, RefusesABodyThatDoesNotDecodeAndLeavesTheFileAlone) {
    zolm::support::writeFile(configPath, sampleFile);
    start();
    using namespace std::string_view_literals;
    // The sv suffix matters for "[]\0": it keeps the NUL in the view, whereas a plain literal
    // would end there and send a valid empty list. The cases cover an empty body, wrong outer
    // types, wrong field types, text after the array and input cut short.
    for (std::string_view body : {""sv, "{}"sv, "\"text\""sv, "12"sv, "[{\"id\":\"1\"}]"sv,
                                  "[{\"id\":1.5}]"sv, "[{\"type\":3}]"sv, "[1]"sv, "[]GARBAGE"sv,
                                  "[][]"sv, "[]\0"sv, "[{\"id\":1,"sv, "not json"sv}) {
        expectErrorAnswer(sendLogged("POST", "/api/save", body), 400, "Ошибка декодирования JSON");
        // Checked after each body, so a failure names the one that changed the file.
        EXPECT_EQ(zolm::support::readFile(configPath), sampleFile) << body;
    }
    const auto messages = requestMessages(process->standardError(), "POST /api/save");
    // Opening line, request received, decoding error and closing line of the last body; no
    // compilation line may appear.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[1], "[ACTION] Получен запрос на сохранение конфигурации");
    EXPECT_TRUE(messages[2].starts_with("[ERROR] Ошибка декодирования JSON: ")) << messages[2];
}

TEST_F(Configurator, RefusesAListThatWouldNotLoadBackWith422AndKeepsTheFile) {
    zolm::support::writeFile(configPath, sampleFile);
    start();
    // Each block is ordinary, but the procedure's ЛОГИКА is never closed: saved, the collection
    // and the document would load back as lines of the procedure.
    const std::string body =
        R"([{"id":1,"type":"ПРОЦЕДУРА","name":"А","content":"ЛОГИКА\n    ЕСЛИ x > 1\n)"
        R"(        ВЫЗВАТЬ Б()\nКОНЕЦ\n"},)"
        R"({"id":2,"type":"КОЛЛЕКЦИЯ","name":"Контрагенты","content":"ПОЛЕ Имя СТРОКА\n"},)"
        R"({"id":3,"type":"ДОКУМЕНТ","name":"Заказ","content":"ПОЛЕ Номер СТРОКА\n"}])";
    const std::string reason =
        "Блок ПРОЦЕДУРА «А» (id 1), строка 1 содержимого: ЛОГИКА без закрывающего слова КОНЕЦ";
    const auto refused = sendLogged("POST", "/api/save", body);
    expectErrorAnswer(refused, 422, reason);
    // The index counts blocks from 0 while the line counts from 1, so the first line of the first
    // block gives 0 and 1. The id is the one the client sent.
    EXPECT_EQ(findHeader(refused->Headers, "X-Block-Index"), "0");
    EXPECT_EQ(findHeader(refused->Headers, "X-Block-Id"), "1");
    EXPECT_EQ(findHeader(refused->Headers, "X-Block-Line"), "1");
    EXPECT_EQ(zolm::support::readFile(configPath), sampleFile);

    const auto messages = requestMessages(process->standardError(), "POST /api/save");
    // No compilation line is among the four: the list is refused before the export is announced.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[1], "[ACTION] Получен запрос на сохранение конфигурации");
    EXPECT_EQ(messages[2], "[WARNING] Сохранение отклонено, файл не изменён: " + reason);

    auto loaded = send("GET", "/api/load");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Body, sampleJson);
}

TEST_F(Configurator, SavesOverNoChangeItHasNotSeenAndKeepsWhatItReplaces) {
    zolm::support::writeFile(configPath, sampleFile);
    start();
    auto loaded = send("GET", "/api/load");
    ASSERT_TRUE(loaded);
    // A missing header becomes an empty string and fails the length check, so the test stops
    // before an If-Match without a tag is sent.
    const std::string tag(findHeader(loaded->Headers, "ETag").value_or(""));
    ASSERT_EQ(tag.size(), 34u);
    auto again = send("GET", "/api/load");
    ASSERT_TRUE(again);
    // Loading an unchanged file again must give the same tag, or each save with If-Match would be
    // refused.
    EXPECT_EQ(findHeader(again->Headers, "ETag"), tag);

    // Someone edits the file: a save that names the loaded file is refused, the file kept.
    const std::string edited = sampleFile + "# правка в редакторе\n";
    zolm::support::writeFile(configPath, edited);
    // The tag is that of the file before the edit, so it no longer matches what is on disk.
    auto refused = sendLogged("POST", "/api/save", loaded->Body, "If-Match: " + tag + "\r\n");
    expectErrorAnswer(refused, 409, "Файл конфигурации изменён на диске после загрузки");
    EXPECT_EQ(zolm::support::readFile(configPath), edited);
    const auto messages = requestMessages(process->standardError(), "POST /api/save");
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[2],
              "[WARNING] Сохранение отклонено, файл не изменён: Файл конфигурации "
              "изменён на диске после загрузки: " +
                  configPath.string());

    // A save without the header overwrites, as it always did, and answers the new tag.
    auto saved = send("POST", "/api/save", loaded->Body);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->Status, 200);
    auto reloaded = send("GET", "/api/load");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(findHeader(saved->Headers, "ETag"), findHeader(reloaded->Headers, "ETag"));

    // The edited file is the newest version; restoring it brings it back byte for byte.
    auto listed = send("GET", "/api/history");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->Status, 200);
    // Nine is the length of {"name":" so this is the first character of the first listed name,
    // which then runs up to the next quote.
    const std::size_t nameStart = listed->Body.find("{\"name\":\"") + 9;
    const std::string name =
        listed->Body.substr(nameStart, listed->Body.find('"', nameStart) - nameStart);
    ASSERT_TRUE(name.starts_with("main-") && name.ends_with(".zolm")) << listed->Body;
    // The save without If-Match replaced the edited text, and this is where it was kept.
    EXPECT_EQ(zolm::support::readFile(app / "dsl_scripts" / ".history" / name), edited);

    // %2F decodes to a slash, so the name would lead out of the history folder; it is answered
    // like an unknown version.
    expectErrorAnswer(send("POST", "/api/history/..%2F" + name + "/restore"), 404,
                      "Версия не найдена");
    // The name is valid here, so the foreign Origin alone causes the refusal.
    expectErrorAnswer(
        send("POST", "/api/history/" + name + "/restore", "", "Origin: http://evil.example\r\n"),
        403, "403 Forbidden");
    // One character of the name is percent-encoded to show that the service decodes it before the
    // lookup: the first plus sign if there is one, otherwise the first hyphen from position 24 on,
    // which passes over earlier ones such as that in "main-".
    std::string encoded = name;
    encoded.replace(
        encoded.find('+') == std::string::npos ? encoded.find('-', 24) : encoded.find('+'), 1,
        encoded.find('+') == std::string::npos ? "%2D" : "%2B");
    auto restored = send("POST", "/api/history/" + encoded + "/restore");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->Status, 200) << restored->Body;
    EXPECT_EQ(zolm::support::readFile(configPath), edited);
}

TEST_F(Configurator, SavesIntoAMissingFolderAndReportsAWriterFailureWith500) {
    fs::remove_all(app / "dsl_scripts");
    start();
    // The block has no comments or content field; both count as empty, as the file written below
    // shows.
    auto saved = send("POST", "/api/save", R"([{"id":1,"type":"МЕНЮ","name":"Главное"}])");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Status, 200);
    EXPECT_EQ(zolm::support::readFile(configPath), "МЕНЮ Главное\nКОНЕЦ\n\n");
    auto loaded = send("GET", "/api/load");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Status, 200);

    // A file where the folder should be: the writer cannot create the folder.
    fs::remove_all(app / "dsl_scripts");
    // A plain file now holds the folder's name, so creating the folder fails while the service is
    // running.
    zolm::support::writeFile(app / "dsl_scripts", "a file");
    auto failed = sendLogged("POST", "/api/save", "[]");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->Status, 500);
    EXPECT_EQ(findHeader(failed->Headers, "X-Content-Type-Options"), "nosniff");
    // The body without its LF, to be compared with the text in the log.
    const std::string text = failed->Body.substr(0, failed->Body.size() - 1);
    EXPECT_FALSE(text.empty());
    const auto messages = requestMessages(process->standardError(), "POST /api/save");
    // The compilation line is still among these, because the failure comes during the export.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages[messages.size() - 2], "[ERROR] Ошибка при сохранении файла: " + text);
    for (const std::string& message : messages) {
        EXPECT_FALSE(message.starts_with("[SUCCESS]")) << message;
    }
    // The failed save must not have replaced what stood in its way.
    EXPECT_EQ(zolm::support::readFile(app / "dsl_scripts"), "a file");
}

TEST_F(Configurator, RoutesEveryOtherPathToThePageAndRedirectsUncleanPaths) {
    zolm::support::writeFile(configPath, sampleFile);
    start();
    // None of these is exactly an API path: a trailing slash, an extra letter or a missing part is
    // enough to get the page. DELETE shows that the method plays no part. The working directory
    // has no index.html here, so "/index.html" gives the embedded page too.
    for (std::string_view target :
         {"/favicon.ico", "/api/load/", "/api/loadx", "/api", "/index.html"}) {
        auto page = send("DELETE", target);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->Status, 200) << target;
        EXPECT_EQ(page->Body, indexHTML) << target;
        EXPECT_EQ(findHeader(page->Headers, "Content-Type"), "text/html; charset=utf-8");
    }
    // The doubled slash is cleaned by a redirect. Status 307 makes a client repeat the same method
    // and body, and the query has to survive in Location.
    auto redirect = send("POST", "//api/load?a=1");
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->Status, 307);
    EXPECT_EQ(findHeader(redirect->Headers, "Location"), "/api/load?a=1");
    // The redirect is followed by hand, as a request of its own that counts in the totals below.
    auto followed = sendLogged("POST", "/api/load?a=1");
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->Body, sampleJson);

    // Exactly two lines per request that reached a handler, none for the redirect.
    int incoming = 0;
    int finished = 0;
    for (const std::string& message : messagesOf(process->standardError())) {
        incoming += message.starts_with("[HTTP] ---> ") ? 1 : 0;
        finished += message.starts_with("[HTTP] <--- ") ? 1 : 0;
        EXPECT_EQ(message.find("//api"), std::string::npos) << message;
    }
    // Five pages and the followed load make six.
    EXPECT_EQ(incoming, 6);
    EXPECT_EQ(finished, 6);
}

TEST_F(Configurator, ServesTheOverridePageFromTheWorkingDirectoryOnly) {
    // Beside the executable it is not used.
    zolm::support::writeFile(app / "index.html", "beside the executable");
    start();
    auto embedded = sendLogged("GET", "/");
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded->Body, indexHTML);
    EXPECT_NE(process->standardError().find("[DEBUG] Отдача встроенного интерфейса (из памяти)\n"),
              std::string::npos);

    // Written while the service runs, so the next request has to find it without a restart.
    zolm::support::writeFile(work / "index.html", "<p>0123456789</p>");
    auto page = sendLogged("GET", "/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Status, 200);
    EXPECT_EQ(page->Body, "<p>0123456789</p>");
    EXPECT_EQ(findHeader(page->Headers, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(findHeader(page->Headers, "Accept-Ranges"), "bytes");
    // Three bytes for the opening tag, ten digits and four for the closing tag make 17, the total
    // that the range checks below refer to.
    EXPECT_EQ(findHeader(page->Headers, "Content-Length"), "17");
    EXPECT_FALSE(findHeader(page->Headers, "ETag"));
    const auto lastModified = findHeader(page->Headers, "Last-Modified");
    // The value is dereferenced for the conditional request below.
    ASSERT_TRUE(lastModified);
    // The last "GET /" counts, so this is the request served from disk and not the embedded one
    // before it.
    EXPECT_EQ(requestMessages(process->standardError(), "GET /")[1],
              "[DEBUG] Отдача интерфейса с диска: index.html");

    // The page's own time is sent back, so it has not been modified since and no body may come.
    auto cached = send("GET", "/", "", "If-Modified-Since: " + std::string(*lastModified) + "\r\n");
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->Status, 304);
    EXPECT_EQ(cached->Body, "");

    // The end lies past the file and is cut to the last byte: 3 to 16 of 17, which is 14 bytes.
    auto part = send("GET", "/", "", "Range: bytes=3-100\r\n");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->Status, 206);
    EXPECT_EQ(findHeader(part->Headers, "Content-Range"), "bytes 3-16/17");
    EXPECT_EQ(part->Body, "0123456789</p>");

    // Offsets run from 0 to 16, so a range starting at 17 holds no byte.
    auto unmeetable = send("GET", "/", "", "Range: bytes=17-\r\n");
    expectErrorAnswer(unmeetable, 416, "invalid range: failed to overlap");
    EXPECT_EQ(findHeader(unmeetable->Headers, "Content-Range"), "bytes */17");

    // A request for two ranges gets the whole page in place of a multipart answer.
    auto several = send("GET", "/", "", "Range: bytes=0-1,5-6\r\n");
    ASSERT_TRUE(several);
    EXPECT_EQ(several->Body, "<p>0123456789</p>");

    // With an override page on disk this path redirects to its folder and keeps the query; without
    // one it gives the embedded page.
    auto moved = send("GET", "/index.html?x=1");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->Status, 301);
    EXPECT_EQ(findHeader(moved->Headers, "Location"), "./?x=1");

    // The escapes decode to two dots, so the path is refused before a file is looked up.
    expectErrorAnswer(send("GET", "/%2e%2e/index.html"), 400, "invalid URL path");
}

TEST_F(Configurator, RefusesForeignHostsAndForeignOriginsOnTheApi) {
    zolm::support::writeFile(configPath, sampleFile);
    start();
    // The request is written out by hand to carry a Host other than the service's own. Even the
    // plain page is refused then.
    auto foreign = support::exchange(port, "GET / HTTP/1.1\r\nHost: evil.example:8089\r\n\r\n");
    expectErrorAnswer(foreign, 403, "403 Forbidden");
    ASSERT_TRUE(process->waitForError("[WARNING] Запрос отклонён: чужой адрес сервера"));

    // text/plain is a type that browsers send to another site without asking it first, so the
    // Origin header has to be what stops this save.
    auto crossSite = send("POST", "/api/save", "[]",
                          "Origin: http://evil.example\r\nContent-Type: text/plain\r\n");
    expectErrorAnswer(crossSite, 403, "403 Forbidden");
    ASSERT_TRUE(process->waitForError("[WARNING] Запрос отклонён: чужой источник"));
    // The body was a valid empty list, so an accepted save would have emptied the file.
    EXPECT_EQ(zolm::support::readFile(configPath), sampleFile);

    // localhost with the service's port counts as its own origin, beside 127.0.0.1.
    auto own = send("GET", "/api/load", "", "Origin: http://localhost:8089\r\n");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->Status, 200);
    // HTTP/1.0 permits a request without Host, and one that names neither a host nor an origin is
    // served.
    auto withoutHost = support::exchange(port, "GET /api/load HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(withoutHost);
    EXPECT_EQ(withoutHost->Status, 200);
}

TEST_F(Configurator, ListensOnLoopbackOnly) {
    start();
    // 127.0.0.2 reaches this machine too, but only a listener on every address answers there.
    EXPECT_FALSE(support::Connection(port, "127.0.0.2").connected());
    // The counterpart shows that the service is up, so the refusal above is not merely a dead
    // server.
    EXPECT_TRUE(support::Connection(port, "127.0.0.1").connected());
}

TEST_F(Configurator, KeepsTheSampleConfigurationByteForByteThroughLoadAndSave) {
    const std::string sample = zolm::support::readFile(ZOLM_EXAMPLE);
    ASSERT_FALSE(sample.empty());
    zolm::support::writeFile(configPath, sample);
    start();
    auto loaded = send("GET", "/api/load");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->Status, 200);
    // Requires each of these types in the sample, so the byte comparison below really covers them
    // all.
    for (std::string_view type : {"РОЛЬ", "ПОЛЬЗОВАТЕЛЬ", "НАСТРОЙКИ", "КОЛЛЕКЦИЯ", "ДОКУМЕНТ",
                                  "ЖУРНАЛ", "ПЛАН_СЧЕТОВ", "API", "СХЕМА_ДАННЫХ", "ПРОЦЕДУРА",
                                  "РАСПИСАНИЕ", "ОТЧЁТ", "МЕНЮ", "ШАБЛОН", "EOF_COMMENTS"}) {
        EXPECT_NE(loaded->Body.find("\"type\":\"" + std::string(type) + "\""), std::string::npos)
            << type;
    }
    auto saved = send("POST", "/api/save", loaded->Body);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Status, 200);
    // This holds because the sample is already in the form the writer produces; sampleFile, for
    // one, would gain a blank line.
    EXPECT_EQ(zolm::support::readFile(configPath), sample);
    auto reloaded = send("GET", "/api/load");
    ASSERT_TRUE(reloaded);
    // The second load must agree in every field, ids included.
    EXPECT_EQ(reloaded->Body, loaded->Body);
}

// A folder as Windows users have them: blanks and Cyrillic letters in every part of the path.
TEST_F(Configurator, LoadsAndSavesUnderAFolderWithBlanksAndCyrillicLetters) {
    // The other paths were computed from the old app and do not follow this change, so configPath,
    // and browserNotes on Windows, are set again before install() uses them.
    app = root.path() / platform::pathFromText("Иван Петров") /
          platform::pathFromText("Конфигуратор");
    configPath = app / "dsl_scripts" / "main.zolm";
#if defined(_WIN32)
    browserNotes = app / "browser-opened";
#endif
    // Makes the new folder and copies the executable into it; the copy made by the constructor
    // stays unused.
    install();
    zolm::support::writeFile(configPath, sampleFile);
    start();
    auto loaded = sendLogged("GET", "/api/load");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Status, 200);
    EXPECT_EQ(loaded->Body, sampleJson);
    auto saved = sendLogged("POST", "/api/save", loaded->Body);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Status, 200);
    EXPECT_EQ(zolm::support::readFile(configPath), sampleFile + "\n");

    const std::string shown = platform::pathText(configPath);
    // Makes sure the expected text itself has the readable name, so the log comparisons below
    // cannot agree on a garbled one.
    EXPECT_NE(shown.find("Иван Петров"), std::string::npos) << shown;
    EXPECT_EQ(requestMessages(process->standardError(), "GET /api/load")[1],
              "[ACTION] Чтение и парсинг DSL файла: " + shown);
    // Counted from the end, index 1 is the message just before the closing line.
    EXPECT_EQ(requestMessages(process->standardError(), "POST /api/save").rbegin()[1],
              "[SUCCESS] Файл успешно сохранен: " + shown);
    EXPECT_EQ(browserNotesText(), browserNote);
}

// Holds 127.0.0.1:8089 as another program would (one that asks for SO_REUSEADDR, too).
struct TakenPort {
    // The listening socket, or -1 when the port could not be taken, which the tests check before
    // they launch the child.
    int Fd = static_cast<int>(::socket(AF_INET, SOCK_STREAM | support::socketCloseOnExec, 0));
    TakenPort() {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The option acts on bind, so it has to be set before that call.
        const int yes = 1;
        ::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
        if (::bind(Fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            ::listen(Fd, 1) != 0) {
            // A half-made socket is given up here, so that a non-negative Fd means the port is
            // held.
            support::closeSocket(Fd);
            Fd = -1;
        }
    }
    // Gives the port back, which the next test's start() needs to find free.
    ~TakenPort() { support::closeSocket(Fd); }
};

// The complete standard output of a run that cannot listen, from the leading blank line to the
// prompt; both tests below compare it exactly.
const std::string portBusyOutput =
    "\n=======================================================\n"
    "ВНИМАНИЕ! Не удалось запустить сервер на порту 8089.\n"
    "Скорее всего, этот порт уже занят другой программой.\n"
    "=======================================================\n"
    "\nНажмите Enter для выхода...\n";

TEST_F(Configurator, ExplainsATakenPortAndEndsWithStatus1AfterEnter) {
    // Bound before the launch, so the child finds the port taken however fast it starts.
    TakenPort taken;
    ASSERT_GE(taken.Fd, 0);
    launch(bin);
    // The prompt is the last line of the notice, so once it has arrived the whole output can be
    // compared.
    ASSERT_TRUE(process->waitForOutput("Нажмите Enter для выхода...\n"));
    EXPECT_EQ(process->standardOutput(), portBusyOutput);
    // Standard error is read by a thread of its own: its last line may come after the notice.
    ASSERT_TRUE(process->waitForError("[CRITICAL ERROR]"));
    const auto messages = messagesOf(process->standardError());
    // The three banner lines come out even though listening fails, followed by the error alone.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "[INFO] Инициализация сервера конфигуратора...");
    EXPECT_EQ(messages[1], "[INFO] 🚀 Визуальный конфигуратор ZOLM запущен!");
    EXPECT_EQ(messages[2], "[INFO] Откройте в браузере: http://127.0.0.1:8089/");
#if defined(_WIN32)
    // The system's text (WSAEADDRINUSE) is whatever the system's language makes of it.
    EXPECT_TRUE(messages[3].starts_with(
        "[CRITICAL ERROR] Ошибка запуска сервера: listen tcp 127.0.0.1:8089: bind: "))
        << messages[3];
#else
    EXPECT_EQ(messages[3],
              "[CRITICAL ERROR] Ошибка запуска сервера: listen tcp 127.0.0.1:8089: bind: Address "
              "already in use");
#endif

    // The browser is still opened while the notice waits.
    EXPECT_EQ(browserNotesText(), browserNote);

    process->writeInput("\n");
    // A child that is still running after the wait gives an empty optional, which also differs
    // from 1.
    EXPECT_EQ(process->waitForExit(), 1);
}

TEST_F(Configurator, EndsWithStatus1RightAfterTheNoticeWhenInputHasEnded) {
    TakenPort taken;
    ASSERT_GE(taken.Fd, 0);
    launch(bin);
    // The prompt now meets the end of input where Enter was expected, and the child must not hang
    // on it.
    process->closeInput();
    EXPECT_EQ(process->waitForExit(), 1);
    // The pipe may still hold the output when the process has been reaped.
    EXPECT_TRUE(process->waitForOutput(portBusyOutput));
    // The wait above accepts the notice anywhere in the output; this shows that nothing else was
    // written.
    EXPECT_EQ(process->standardOutput(), portBusyOutput);
}

}  // namespace
}  // namespace zolm::service
