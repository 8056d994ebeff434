/*
 * Runs the HTTP server inside the test process on a port the system picks and drives it over real
 * sockets, checking statuses, headers, body bytes, log lines and the saved configuration file. A
 * server is opened first, its port is read, and a separate thread then runs serve; teardown stops
 * the server before joining that thread. InProcessService puts the real router behind the server,
 * while OwnServer and StreamingServer use handlers written for the test. Tests that check log
 * lines start their capture before sending the request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "dsl/json.hpp"

#include "dsl/reader.hpp"
#include "dsl/writer.hpp"
#include "service/content_coding.hpp"
#include "service/http_server.hpp"
#include "service/load_cache.hpp"
#include "service/router.hpp"
#include "support/decoding.hpp"
#include "support/http_client.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "support/wine.hpp"
#include "web/index_html.hpp"

namespace zolm::service {
namespace {

// The service with its real router, in this process, on a free port, with its configuration
// file in a folder of its own.
struct InProcessService : ::testing::Test {
    zolm::support::TempFolder folder;
    // Built from folder, so folder has to stay declared above it. Nothing creates the file here: a
    // test that writes none gets 404 from /api/load.
    std::filesystem::path configPath = folder / "dsl_scripts" / "main.zolm";
    // Empty until start fills it; the handler given to openServer calls through this member.
    Handler router;
    ServerHandle server;
    std::thread serving;
    std::uint16_t port = 0;

    InProcessService() { start({"127.0.0.1"}); }

    // The router's settings need the port, but the port is known only after openServer, which
    // already wants a handler. The lambda breaks this circle by looking up the router member at
    // each request. The router is assigned before the serving thread starts, so no request meets
    // an empty one. When opening fails, server stays empty and no thread is started.
    void start(const std::vector<std::string>& addresses) {
        auto opened =
            openServer(addresses, 0, [this](const Request& request) { return router(request); });
        if (!opened) {
            ADD_FAILURE() << opened.error();
            return;
        }
        server = *opened;
        port = serverPort(*server);
        ServiceSettings settings;
        settings.Port = port;
        settings.Config.Path = [this] { return configPath; };
        router = makeRouter(settings);
        serving = std::thread([this] { EXPECT_TRUE(serve(*server)); });
    }

    // The stop has to come before the join, which waits for serve to return. A server that never
    // opened has no thread, and joining an empty std::thread would throw.
    ~InProcessService() override {
        if (server) {
            stopServer(*server);
            serving.join();
        }
    }

    // Lines passed in headers bring their own CRLF, as "Connection: close\r\n" does below.
    std::string request(std::string_view method, std::string_view target,
                        std::string_view body = "", std::string_view headers = "") const {
        return support::requestText(method, target, port, body, headers);
    }
};

// BREW is not a standard HTTP method and /some/page is not an API path, yet the page is expected
// with 200. All three exchanges share one connection, so a byte too many or too few in one answer
// would spoil the next.
TEST_F(InProcessService, RoutesAnyMethodAndAnswersHeadWithoutABody) {
    support::Connection connection(port);
    ASSERT_TRUE(connection.send(request("BREW", "/some/page")));
    auto page = connection.receive();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Status, 200);
    EXPECT_EQ(page->Body, indexHTML);
    EXPECT_EQ(findHeader(page->Headers, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_FALSE(findHeader(page->Headers, "Content-Encoding"));
    EXPECT_TRUE(findHeader(page->Headers, "Date"));

    // Same connection: the HEAD answer carries the length but no body, and the next answer
    // still reads cleanly.
    ASSERT_TRUE(connection.send(request("HEAD", "/")));
    auto head = connection.receive({.ToHead = true});
    ASSERT_TRUE(head);
    EXPECT_EQ(head->Status, 200);
    EXPECT_EQ(findHeader(head->Headers, "Content-Length"), std::to_string(indexHTML.size()));
    ASSERT_TRUE(connection.send(request("GET", "/api/load")));
    auto load = connection.receive();
    ASSERT_TRUE(load);
    // No configuration file was written in this test, so the load has nothing to read.
    EXPECT_EQ(load->Status, 404);
    EXPECT_EQ(load->Body, "Файл конфигурации не найден\n");
}

// A client that asks for a compressed answer gets the load and the page compressed, HEAD
// included; one that does not gets the bytes as they are, whether the load is read or kept.
TEST_F(InProcessService, CompressesTheLoadAndThePageForClientsThatAskOnly) {
    // Drops a load kept by an earlier test in the same process, so that round 0 really reads the
    // file; the call at the end keeps this test's load from reaching later ones.
    forgetKeptLoad();
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "ДОКУМЕНТ Документ" + std::to_string(i) + "\n    ПОЛЕ Номер СТРОКА\nКОНЕЦ\n\n";
    }
    ASSERT_TRUE(support::writeFile(configPath, text));
    const std::string json = dsl::encodeBlocksJSON(*dsl::parseDSLText(text));
    const std::string asks = "Accept-Encoding: gzip, deflate, br, zstd\r\n";
    // The client lists four codings, but only two outcomes are accepted: zstd where the server
    // offers it, gzip otherwise.
    const std::string coding = offersCoding(ContentCoding::Zstd) ? "zstd" : "gzip";
    support::Connection connection(port);
    for (int round = 0; round < 2; ++round) {  // read, then kept
        ASSERT_TRUE(connection.send(request("GET", "/api/load")));
        auto plain = connection.receive();
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->Body, json);
        EXPECT_FALSE(findHeader(plain->Headers, "Content-Encoding"));
        const std::string plainTag(findHeader(plain->Headers, "ETag").value_or(""));

        ASSERT_TRUE(connection.send(request("GET", "/api/load", "", asks)));
        auto compressed = connection.receive();
        ASSERT_TRUE(compressed);
        EXPECT_EQ(findHeader(compressed->Headers, "Content-Encoding"), coding);
        EXPECT_EQ(findHeader(compressed->Headers, "Vary"), "Accept-Encoding");
        // The tag does not depend on the coding. A tag missing from both answers fails as well:
        // plainTag is then an empty string, and an empty optional does not equal it.
        EXPECT_EQ(findHeader(compressed->Headers, "ETag"), plainTag);
        EXPECT_EQ(support::decodeBody(coding, compressed->Body), json);

        // HEAD has to announce the compressed size, not that of the plain JSON, so its length is
        // compared with the body the GET before it received.
        ASSERT_TRUE(connection.send(request("HEAD", "/api/load", "", asks)));
        auto head = connection.receive({.ToHead = true});
        ASSERT_TRUE(head);
        EXPECT_EQ(findHeader(head->Headers, "Content-Encoding"), coding);
        EXPECT_EQ(findHeader(head->Headers, "Content-Length"),
                  std::to_string(compressed->Body.size()));
        EXPECT_TRUE(head->Body.empty());
    }
    ASSERT_TRUE(connection.send(request("GET", "/", "", "Accept-Encoding: gzip\r\n")));
    auto page = connection.receive();
    ASSERT_TRUE(page);
    EXPECT_EQ(findHeader(page->Headers, "Content-Encoding"), "gzip");
    EXPECT_EQ(support::decodeBody("gzip", page->Body), std::string(indexHTML));
    // A weight of 0 refuses the coding outright, so merely finding the word gzip in the header is
    // not enough to compress.
    ASSERT_TRUE(connection.send(request("GET", "/", "", "Accept-Encoding: gzip;q=0\r\n")));
    page = connection.receive();
    ASSERT_TRUE(page);
    EXPECT_FALSE(findHeader(page->Headers, "Content-Encoding"));
    EXPECT_EQ(page->Body, indexHTML);
    forgetKeptLoad();
}

// Both requests leave in one write, so the second may already wait in the server's input while the
// first is answered. The doubled slash is cleaned by a redirect that keeps the query, and only the
// second request asks for the close, so the connection has to survive the 307.
TEST_F(InProcessService, AnswersPipelinedRequestsInOrderAndHonoursConnectionClose) {
    support::Connection connection(port);
    ASSERT_TRUE(connection.send(request("GET", "//api/load?x=1") +
                                request("GET", "/", "", "Connection: close\r\n")));
    auto redirect = connection.receive();
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->Status, 307);
    EXPECT_EQ(findHeader(redirect->Headers, "Location"), "/api/load?x=1");
    auto page = connection.receive();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Status, 200);
    EXPECT_TRUE(connection.closedByPeer());

    support::Connection old(port);
    // HTTP/1.0 without a keep-alive header means one answer per connection. The missing Host
    // header is accepted for this version too.
    ASSERT_TRUE(old.send("GET / HTTP/1.0\r\n\r\n"));
    auto answer = old.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Status, 200);
    EXPECT_TRUE(old.closedByPeer());
}

TEST_F(InProcessService, AnswersAMalformedRequestWith400AndCloses) {
    zolm::support::LogCapture capture;
    // The cases are a request line without its parts, a header line without a colon, a length that
    // is no number and a broken percent escape. Each gets a new connection, so an earlier refusal
    // cannot affect it.
    for (std::string_view bad :
         {"GARBAGE\r\n\r\n", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
          "GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n", "GET /a%zz HTTP/1.1\r\n\r\n"}) {
        support::Connection connection(port);
        ASSERT_TRUE(connection.send(bad));
        auto answer = connection.receive();
        ASSERT_TRUE(answer) << bad;
        EXPECT_EQ(answer->Status, 400) << bad;
        EXPECT_EQ(answer->Body, "400 Bad Request\n");
        EXPECT_EQ(findHeader(answer->Headers, "X-Content-Type-Options"), "nosniff");
    }
    // Any other line, such as one for a request that was routed as valid, would fail here.
    for (const std::string& message : capture.messages()) {
        EXPECT_TRUE(message.starts_with("[WARNING] Некорректный")) << message;
    }
}

// A header field's name and value are held with 16-bit lengths: one longer than that is
// refused with 431, and a redirect whose target would be that long is answered 414. Neither may
// end the service; a request at the bound is served.
TEST_F(InProcessService, RefusesHeaderFieldsAndRedirectsTooLongToHoldAndGoesOn) {
    zolm::support::LogCapture capture;
    const std::string refusedField = "[WARNING] Запрос отклонён: поле заголовка длиннее 65533 байт";
    const std::string refusedRedirect =
        "[WARNING] Запрос отклонён: адрес перенаправления длиннее 65533 байт";
    // These lengths surround the 16-bit range. Kept in 16 bits, 65536 would wrap to 0 and 300000
    // to 37856, which look like ordinary lengths, so a check made after the narrowing would miss
    // them.
    for (const std::size_t length : {65533, 65534, 65535, 65536, 300000}) {
        SCOPED_TRACE(length);
        const bool fits = length <= maxHeaderValueBytes;
        // The same length is tried first as a value and then as a name, since both have the bound.
        for (const std::string& field :
             {"X-Long: " + std::string(length, 'v'), std::string(length, 'n') + ": v"}) {
            auto answer = support::exchange(port, request("GET", "/", "", field + "\r\n"));
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(answer->Status, fits ? 200 : 431);
            if (!fits) {
                EXPECT_EQ(answer->Body, "431 Request Header Fields Too Large\n");
            }
        }
        // "//a…a" is cleaned to "/a…a": a Location of `length` bytes.
        auto redirect =
            support::exchange(port, request("GET", "//" + std::string(length - 1, 'a')));
        ASSERT_TRUE(redirect) << redirect.error();
        // The target travels in the request line, not in a header field, so the request itself is
        // not refused with 431; it is the Location made from it that would not fit.
        EXPECT_EQ(redirect->Status, fits ? 307 : 414);
        if (fits) {
            EXPECT_EQ(findHeader(redirect->Headers, "Location")->size(), length);
        } else {
            EXPECT_EQ(redirect->Body, "414 URI Too Long\n");
        }
    }
    // An ordinary request after all the refusals shows that the service is still running.
    auto page = support::exchange(port, request("GET", "/"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Status, 200);
    const auto messages = capture.messages();
    const auto count = [&](const std::string& prefix) {
        return std::ranges::count_if(
            messages, [&](const std::string& message) { return message.starts_with(prefix); });
    };
    // Four of the five lengths are over the bound. Each is sent once as a value and once as a
    // name, giving 8 field refusals, and once as a redirect, giving 4.
    EXPECT_EQ(count(refusedField), 8);
    EXPECT_EQ(count(refusedRedirect), 4);
}

// The two body bytes are held back until the interim answer has come. A server that waited for the
// body first would leave both sides waiting.
TEST_F(InProcessService, SendsContinueBeforeReadingABodyThatWasAnnounced) {
    support::Connection connection(port);
    ASSERT_TRUE(
        connection.send("POST /api/save HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
    auto interim = connection.receive({.InterimToo = true});
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->Status, 100);
    // The body is valid JSON but an object, where a save takes a list, so the final 400 is about
    // the content and shows that the body was read.
    ASSERT_TRUE(connection.send("{}"));
    auto answer = connection.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Status, 400);
}

// Only "[]" follows the headers although one byte over the limit is announced, so the refusal has
// to come from the declared length alone. Those two bytes are an empty list that could be saved,
// which is why the file is given known contents first and compared at the end.
TEST_F(InProcessService, RefusesAnAnnouncedBodyOverTheLimitWithoutReadingIt) {
    zolm::support::writeFile(configPath, "МЕНЮ\nКОНЕЦ\n");
    support::Connection connection(port);
    ASSERT_TRUE(
        connection.send("POST /api/save HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nContent-Length: " + std::to_string(maxBodyBytes + 1) + "\r\n\r\n[]"));
    auto answer = connection.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Status, 413);
    EXPECT_EQ(answer->Body, "Тело запроса больше 128 МиБ\n");
    // Sending is ended first, so the server has nothing more to expect from this side when its own
    // close is checked.
    connection.shutdownSend();
    EXPECT_TRUE(connection.closedByPeer());
    EXPECT_EQ(zolm::support::readFile(configPath), "МЕНЮ\nКОНЕЦ\n");
}

// A chunked body declares no total, so the server can find the excess only by counting what
// arrives.
TEST_F(InProcessService, RefusesAChunkedBodyOnceItGoesOverTheLimit) {
    if (support::runningUnderWine()) {
        GTEST_SKIP() << "under Wine the answer does not reach this client while its other "
                        "thread is blocked sending on the same socket; left to Windows itself";
    }
    zolm::support::writeFile(configPath, "МЕНЮ\nКОНЕЦ\n");
    support::Connection connection(port);
    ASSERT_TRUE(connection.send("POST /api/save HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(port) + "\r\nTransfer-Encoding: chunked\r\n\r\n"));
    // One MiB chunks of a JSON text that would decode, until the server has answered.
    std::atomic<bool> answered = false;
    // Sending has a thread of its own because the answer may come before the body ends; a client
    // that did not read until everything was sent could block with its answer waiting.
    std::thread sender([&] {
        const std::string mebibyte(1024 * 1024, ' ');
        // The chunk size is hexadecimal: 100000 is 1048576 bytes, one MiB.
        std::string chunk = "100000\r\n" + mebibyte + "\r\n";
        // An opening bracket followed by spaces is a valid beginning of JSON, so the text gives no
        // reason for refusal before the limit is reached.
        ASSERT_TRUE(connection.send("1\r\n[\r\n"));
        // With a limit of 128 MiB this allows up to 129 chunks. Together with the bracket, the
        // 128th already goes one byte over. The closing zero chunk is never sent, so the answer
        // cannot depend on the end of the body.
        for (std::size_t sent = 0; sent <= maxBodyBytes / mebibyte.size() && !answered; ++sent) {
            // The server may close once it has answered, so a failed send ends the loop without
            // failing the test.
            if (!connection.send(chunk)) {
                break;
            }
        }
    });
    auto answer = connection.receive();
    // The flag lets the sender stop early. The join has to come before the assertion, because a
    // failed ASSERT leaves the function and destroying a joinable thread would end the process.
    answered = true;
    sender.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Status, 413);
    EXPECT_EQ(zolm::support::readFile(configPath), "МЕНЮ\nКОНЕЦ\n");
}

// A server that bound one thread of a small fixed pool to each open connection would have none
// left for the new client.
TEST_F(InProcessService, AnswersANewRequestWhile64KeepAliveConnectionsIdle) {
    std::vector<support::Connection> idle;
    for (int i = 0; i < 64; ++i) {
        idle.emplace_back(port);
        // Each connection completes one exchange first, so it idles between requests and not
        // before its first one.
        ASSERT_TRUE(idle.back().send(request("GET", "/favicon.ico")));
        auto answer = idle.back().receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Status, 200);
    }
    auto fresh = support::exchange(port, request("GET", "/api/load"));
    ASSERT_TRUE(fresh);
    // There is no configuration file, so 404 is the normal answer; what counts is that it arrives.
    EXPECT_EQ(fresh->Status, 404);
    // The idle ones are still served.
    ASSERT_TRUE(idle.front().send(request("GET", "/")));
    EXPECT_TRUE(idle.front().receive());
}

// Distinct lists: list k has k + 1 blocks whose names and long contents carry k, so a file made
// of two lists, or cut short, loads to something that no single list gives.
std::vector<std::string> distinctLists(int count) {
    std::vector<std::string> bodies;
    for (int k = 0; k < count; ++k) {
        std::vector<dsl::Block> blocks;
        for (int j = 0; j <= k; ++j) {
            dsl::Block block;
            block.ID = j + 1;
            block.Type = "КОЛЛЕКЦИЯ";
            block.Name = "Список" + std::to_string(k) + "_" + std::to_string(j);
            block.Comments = "# список " + std::to_string(k);
            // A block's content comes to about 14 KB in UTF-8, so list 7 with its eight blocks
            // carries over 100 KB. That gives a half-written file more time to be seen by a
            // concurrent load.
            for (int line = 0; line < 300; ++line) {
                block.Content += "    ПОЛЕ Реквизит" + std::to_string(k) + "_" +
                                 std::to_string(line) + " СТРОКА\n";
            }
            blocks.push_back(block);
        }
        bodies.push_back(dsl::encodeBlocksJSON(blocks));
    }
    return bodies;
}

// The first pass saves and loads each list alone and collects the answers that are valid. Then
// eight clients, each with its own list and connection, save and load 15 times against the one
// shared file.
TEST_F(InProcessService, OverlappingSavesAndLoadsNeverMixLists) {
    zolm::support::LogCapture quiet;
    const std::vector<std::string> lists = distinctLists(8);
    // What a load answers after each list alone was saved.
    std::set<std::string> loadAnswers;
    for (const std::string& list : lists) {
        auto saved = support::exchange(port, request("POST", "/api/save", list));
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->Status, 200);
        auto loaded = support::exchange(port, request("GET", "/api/load"));
        ASSERT_TRUE(loaded);
        loadAnswers.insert(loaded->Body);
    }
    // No two lists may load alike, or a mixture could pass for a valid answer.
    ASSERT_EQ(loadAnswers.size(), lists.size());

    std::atomic<int> failedSaves = 0;
    std::atomic<int> foreignLoads = 0;
    std::vector<std::thread> clients;
    for (std::size_t k = 0; k < lists.size(); ++k) {
        // k is copied because the loop changes it while the threads run. The rest may be taken by
        // reference, since it outlives the joins below.
        clients.emplace_back([&, k] {
            support::Connection connection(port);
            for (int round = 0; round < 15; ++round) {
                // The result of send is not looked at: a failed send shows up as a missing answer
                // and is counted there.
                connection.send(request("POST", "/api/save", lists[k]));
                auto saved = connection.receive();
                failedSaves += (!saved || saved->Status != 200) ? 1 : 0;
                connection.send(request("GET", "/api/load"));
                auto loaded = connection.receive();
                // Another client's list is a correct answer here, as all share one file. Only a
                // body outside the collected set, or none at all, counts as foreign.
                foreignLoads += (!loaded || !loadAnswers.contains(loaded->Body)) ? 1 : 0;
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(foreignLoads, 0);
}

// A body of declared length is read straight off the socket: the part that came with the
// header, the rest in later pieces, and nothing of the request pipelined behind it.
TEST_F(InProcessService, ReadsABodySentInPiecesAndKeepsTheRequestBehindIt) {
    zolm::support::LogCapture quiet;
    const std::string list = distinctLists(2).back();
    const std::string save = request("POST", "/api/save", list);
    // For a list of 1000 bytes the first write would hold the headers and 500 bytes of body, and
    // the second the other 500 with the next request behind them.
    const std::size_t cut = save.size() - list.size() / 2;  // inside the body
    support::Connection connection(port);
    ASSERT_TRUE(connection.send(save.substr(0, cut)));
    // The pause gives the server time to read the first part alone; without it both writes could
    // arrive as one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Reading past the declared length would swallow the start of the GET, and the second receive
    // below would fail.
    ASSERT_TRUE(connection.send(save.substr(cut) + request("GET", "/api/load")));
    auto saved = connection.receive();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Status, 200);
    auto loaded = connection.receive();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Status, 200);
    // The same list sent whole gives the same configuration.
    ASSERT_TRUE(support::exchange(port, request("POST", "/api/save", list)));
    auto whole = support::exchange(port, request("GET", "/api/load"));
    ASSERT_TRUE(whole);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two long bodies.
    EXPECT_TRUE(loaded->Body == whole->Body);
}

// Every body length is answered when the body arrives with its headers in one write: a read
// that waited for more than the declared length once held small saves for ever.
TEST_F(InProcessService, AnswersABodyOfEveryLengthSentWithItsHeadersInOneWrite) {
    zolm::support::LogCapture quiet;
    std::vector<std::size_t> lengths;
    // Two is the shortest possible list, "[]".
    for (std::size_t length = 2; length <= 300; ++length) {
        lengths.push_back(length);
    }
    // Adds the five lengths around each power of two, such as 510 to 514 for 512, where a body may
    // end just before, at or just after a buffer's edge.
    for (const std::size_t around : {512, 1024, 4096, 8192, 65536}) {
        for (std::size_t length = around - 2; length <= around + 2; ++length) {
            lengths.push_back(length);
        }
    }
    for (const std::size_t length : lengths) {
        // "[", white space, "]": an empty list, so the save succeeds only if all of it arrived.
        std::string body(length, ' ');
        body.front() = '[';
        body.back() = ']';
        auto answer =
            support::exchange(port, request("POST", "/api/save", body), std::chrono::seconds(5));
        ASSERT_TRUE(answer) << "body of " << length << " bytes: " << answer.error();
        EXPECT_EQ(answer->Status, 200) << "body of " << length << " bytes";
    }
}

// Large bodies one after another, of falling and rising length: each is received whole into the
// room the one before left (none of the bytes that stood there before remains), and is saved.
TEST_F(InProcessService, LargeBodiesOneAfterAnotherAreEachReceivedWhole) {
    zolm::support::LogCapture quiet;
    // Makes one block whose content is the given number of equal lines. The filler is also the
    // block's name, so each list is recognisable throughout.
    const auto listOfLength = [](std::size_t lines, char filler) {
        std::vector<dsl::Block> blocks{{.ID = 1,
                                        .Type = "КОЛЛЕКЦИЯ",
                                        .Name = std::string(1, filler),
                                        .Comments = "",
                                        .Content = ""}};
        for (std::size_t line = 0; line < lines; ++line) {
            // One line takes 50 bytes: 9 for the Cyrillic word and its space, 40 of filler and the
            // newline. 60000 lines make 3000000 bytes.
            blocks.front().Content += "ПОЛЕ " + std::string(40, filler) + "\n";
        }
        return blocks;
    };
    // The contents run through 3000000, 1500000, 3000050 and 100 bytes, so storage that is reused
    // has to shrink, grow slightly past its largest size and shrink sharply. The fillers differ,
    // so bytes left from an earlier body would show in the file.
    for (const auto& [lines, filler] :
         {std::pair{60000, 'a'}, {30000, 'b'}, {60001, 'c'}, {2, 'd'}}) {
        const auto blocks = listOfLength(static_cast<std::size_t>(lines), filler);
        const std::string body = dsl::encodeBlocksJSON(blocks);
        auto saved =
            support::exchange(port, request("POST", "/api/save", body), std::chrono::seconds(20));
        ASSERT_TRUE(saved) << saved.error();
        ASSERT_EQ(saved->Status, 200) << saved->Body;
        // The file is compared in full with what the same blocks render to, since the status alone
        // would not reveal a damaged body.
        EXPECT_TRUE(support::readFile(configPath) == dsl::renderDSL(blocks))
            << "list of " << lines << " lines";
    }
}

TEST_F(InProcessService, SavesNothingWhenTheClientStopsBeforeTheBodyEnds) {
    zolm::support::LogCapture quiet;
    const std::string list = distinctLists(1).front();
    const std::string save = request("POST", "/api/save", list);
    support::Connection connection(port);
    // Ten bytes of the declared length never come, and the shutdown then tells the server that
    // they will not.
    ASSERT_TRUE(connection.send(save.substr(0, save.size() - 10)));
    connection.shutdownSend();
    std::string received;
    EXPECT_TRUE(connection.drainUntilClosed(std::chrono::seconds(10), &received));
    // The connection has to close without a single byte of answer.
    EXPECT_EQ(received, "");
    // The file did not exist before, so its mere presence would mean that the cut body was saved.
    EXPECT_FALSE(std::filesystem::exists(configPath));
}

// The client's port differs from run to run, so the line is matched up to the colon before it, and
// a last character other than a colon shows that something follows.
TEST_F(InProcessService, LogsTheClientAddressWithItsPortAndIPv6InBrackets) {
    zolm::support::LogCapture capture;
    support::Connection connection(port);
    ASSERT_TRUE(connection.send(request("GET", "/")));
    ASSERT_TRUE(connection.receive());
    const auto messages = capture.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages[0].starts_with("[HTTP] ---> ВХОДЯЩИЙ ЗАПРОС: GET / | IP: 127.0.0.1:"))
        << messages[0];
    EXPECT_NE(messages[0].back(), ':');
}

// Opens its own server because the fixture listens on IPv4 only. On a system without an IPv6
// loopback openServer still has to succeed with the other address; the test is then skipped at its
// end.
TEST(InProcessServiceIPv6, ListensOnTheIPv6LoopbackWhereTheSystemHasIt) {
    if (support::runningUnderWine()) {
        GTEST_SKIP() << "under Wine this test does not end (the IPv6 loopback inside a network "
                        "namespace); left to Windows itself";
    }
    zolm::support::LogCapture capture;
    auto server = openServer({"127.0.0.1", "::1"}, 0, [](const Request& request) {
        // Logging the address from the handler makes it visible to the test through the capture.
        log::write("client " + request.RemoteAddress);
        return Response{};
    });
    ASSERT_TRUE(server) << server.error();
    std::thread serving([&] { EXPECT_TRUE(serve(**server)); });
    const std::uint16_t port = serverPort(**server);
    support::Connection connection(port, "::1");
    if (connection.connected()) {
        ASSERT_TRUE(connection.send(support::requestText("GET", "/", port)));
        ASSERT_TRUE(connection.receive());
        // The handler's line has to be the only one: the server itself logs nothing for an
        // ordinary request.
        ASSERT_EQ(capture.messages().size(), 1u);
        EXPECT_TRUE(capture.messages()[0].starts_with("client [::1]:")) << capture.messages()[0];
    }
    stopServer(**server);
    serving.join();
    // The skip returns from the test, so it comes after the stop and the join.
    if (!connection.connected()) {
        GTEST_SKIP() << "no IPv6 loopback on this system";
    }
}

// A server of the test's own handler on a free port, stopped with the record.
struct OwnServer {
    ServerHandle server;
    std::thread serving;
    std::uint16_t port = 0;

    // Takes any handler, and options such as a shorter idle limit. The serving thread holds a
    // pointer to this record, so it starts only after server and port are set. When opening fails,
    // port stays 0 and there is nothing to stop.
    explicit OwnServer(RequestHandler handler, ServerOptions options = {}) {
        auto opened = openServer({"127.0.0.1"}, 0, std::move(handler), options);
        if (!opened) {
            ADD_FAILURE() << opened.error();
            return;
        }
        server = *opened;
        port = serverPort(*server);
        serving = std::thread([this] { EXPECT_TRUE(serve(*server)); });
    }
    ~OwnServer() {
        if (server) {
            stopServer(*server);
            serving.join();
        }
    }
};

// A server whose one answer is made in pieces while it is sent: the pieces given, with an empty
// one among them (which must not end the body early).
struct StreamingServer : ::testing::Test {
    // In chunked coding a chunk of size zero marks the end of the body. If the empty piece were
    // passed on as a chunk, the client would take "[" for the whole body.
    std::vector<std::string> pieces = {"[", "", std::string(100000, 'a'), "x", "]\n"};
    std::atomic<int> produced = 0;  // answers whose producer ran to its end
    // Declared after pieces and produced because its handler uses both: they exist before the
    // server starts, and the server is stopped before they are destroyed.
    OwnServer own{[this](const Request&) {
        Response response;
        setHeader(response.Headers, "Content-Type", "application/json");
        // The producer runs after the handler has returned, so it captures the fixture and none of
        // the handler's locals.
        response.Stream = [this](const BodySink& send) {
            for (const std::string& piece : pieces) {
                send(piece);
            }
            // Reached only after the last piece was handed over, so a producer that was cut short
            // is not counted.
            ++produced;
        };
        return response;
    }};
    std::uint16_t port = own.port;

    std::string whole() const {
        std::string body;
        for (const std::string& piece : pieces) {
            body += piece;
        }
        return body;
    }
};

// The second round shows that the first body was ended properly: a missing or surplus end mark
// would spoil the next answer on the same connection.
TEST_F(StreamingServer, SendsTheBodyInChunksAndKeepsTheConnection) {
    support::Connection connection(port);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(connection.send(support::requestText("GET", "/api/load", port)));
        auto answer = connection.receive();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->Status, 200);
        EXPECT_EQ(findHeader(answer->Headers, "Transfer-Encoding"), "chunked");
        // The two headers exclude each other: the total is not known when the headers are sent, so
        // the chunks delimit the body.
        EXPECT_FALSE(findHeader(answer->Headers, "Content-Length"));
        EXPECT_EQ(answer->Body, whole());
    }
    EXPECT_EQ(produced, 2);
}

TEST_F(StreamingServer, SendsTheBodyToAnOldClientUpToTheEndOfTheConnection) {
    support::Connection connection(port);
    // HTTP/1.0 has no chunked coding, so the pieces go out bare and closing the connection marks
    // the end of the body.
    ASSERT_TRUE(connection.send("GET /api/load HTTP/1.0\r\n\r\n"));
    auto answer = connection.receive();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->Status, 200);
    EXPECT_FALSE(findHeader(answer->Headers, "Transfer-Encoding"));
    EXPECT_EQ(answer->Body, whole());
}

TEST_F(StreamingServer, AnswersHeadWithTheHeadersAloneAfterTheProducerRan) {
    support::Connection connection(port);
    ASSERT_TRUE(connection.send(support::requestText("HEAD", "/api/load", port)));
    auto head = connection.receive({.ToHead = true});
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->Status, 200);
    // Nothing of the body follows: the next answer on the connection reads cleanly.
    ASSERT_TRUE(connection.send(support::requestText("GET", "/api/load", port)));
    auto answer = connection.receive();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->Body, whole());
    // One run for HEAD and one for GET: the producer also runs when its pieces are not sent.
    EXPECT_EQ(produced, 2);
}

// A client that goes away in the middle of a long answer: the producer learns it from `send`
// and stops, instead of making the rest for no one.
TEST(StreamingServerStop, TellsTheProducerWhenTheClientIsGone) {
    // The first promise is set by the handler, the second by the producer with the number of
    // pieces that went out. A promise can be set only once, so the test makes exactly one request.
    std::promise<void> started;
    std::promise<int> stopped;
    auto opened = openServer({"127.0.0.1"}, 0, [&started, &stopped](const Request&) {
        started.set_value();
        Response response;
        response.Stream = [&stopped](const BodySink& send) {
            const std::string piece(1 << 20, 'a');
            int sent = 0;
            // The producer has no end of its own; a false result from send is its only way out.
            while (send(piece)) {
                ++sent;
            }
            stopped.set_value(sent);
        };
        return response;
    });
    ASSERT_TRUE(opened) << opened.error();
    std::thread serving([&] { EXPECT_TRUE(serve(**opened)); });
    const std::uint16_t port = serverPort(**opened);
    {
        support::Connection connection(port);
        ASSERT_TRUE(connection.send(support::requestText("GET", "/", port)));
        // The client waits until its request is being handled, since leaving earlier could end the
        // connection before any producer existed.
        started.get_future().wait();
        connection.reset();
    }
    auto sent = stopped.get_future();
    // EXPECT rather than ASSERT, so that the server is stopped and its thread joined even when the
    // wait runs out.
    EXPECT_EQ(sent.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    stopServer(**opened);
    serving.join();
}

// Whatever a request's handling throws becomes an answer and one log line; the service goes on.
TEST(FailingRequests, AnswerWithTheirErrorAndTheServiceGoesOn) {
    zolm::support::LogCapture capture;
    // The target picks the failure: an exception for lack of memory, an ordinary exception, or a
    // header value of 70000 bytes, more than a 16-bit length can hold (65535). Other targets
    // answer "ok" and serve to check that the service goes on.
    OwnServer own([](const Request& request) -> Response {
        if (request.Target == "/memory") {
            throw std::bad_alloc();
        }
        if (request.Target == "/throw") {
            throw std::runtime_error("сбой обработчика");
        }
        Response response;
        if (request.Target == "/long-header") {
            setHeader(response.Headers, "X-Long", std::string(70000, 'x'));
        }
        response.Body = "ok";
        return response;
    });
    struct Case {
        std::string Target;
        int Status;
        std::string Body;
        // Only the beginning of the log line: the client's port after the address varies, and for
        // the long header the reason is left open.
        std::string Logged;
    };
    const std::vector<Case> cases = {
        {"/memory", 503, "503 Service Unavailable\n",
         "[ERROR] Запрос не обслужен: не хватило памяти | IP: 127.0.0.1:"},
        {"/throw", 500, "500 Internal Server Error\n",
         "[ERROR] Запрос не обслужен: сбой обработчика | IP: 127.0.0.1:"},
        {"/long-header", 500, "500 Internal Server Error\n", "[ERROR] Запрос не обслужен: "},
    };
    for (const Case& failing : cases) {
        SCOPED_TRACE(failing.Target);
        // The port given to requestText only goes into the Host header, which this handler does
        // not look at, so 0 will do.
        auto answer = support::exchange(own.port, support::requestText("GET", failing.Target, 0));
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->Status, failing.Status);
        EXPECT_EQ(answer->Body, failing.Body);
        // Taken before the next request, so the last message belongs to this failure.
        const auto messages = capture.messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_TRUE(messages.back().starts_with(failing.Logged)) << messages.back();
        auto fine = support::exchange(own.port, support::requestText("GET", "/", 0));
        ASSERT_TRUE(fine) << fine.error();
        EXPECT_EQ(fine->Body, "ok");
    }
}

// A client that takes no byte of its answer for the idle limit loses its connection, with a log
// line; the answer's producer learns it and stops, so nothing stays held for it.
TEST(IdleClients, AClientThatTakesNoByteIsClosedAfterTheIdleLimit) {
    zolm::support::LogCapture capture;
    std::promise<void> stopped;
    // Only /endless reaches the producer that sets the promise, so the ordinary request at the end
    // cannot set it a second time. The limit of two seconds also appears in the expected log line.
    OwnServer own(
        [&stopped](const Request& request) {
            Response response;
            if (request.Target != "/endless") {
                response.Body = "ok";
                return response;
            }
            response.Stream = [&stopped](const BodySink& send) {
                const std::string piece(1 << 20, 'a');
                while (send(piece)) {
                }
                stopped.set_value();
            };
            return response;
        },
        ServerOptions{.IdleLimit = std::chrono::seconds(2)});
    support::Connection connection(own.port);
    ASSERT_TRUE(connection.send(support::requestText("GET", "/endless", own.port)));
    // Nothing is read: the server's writes stall once the socket buffers are full.
    auto stop = stopped.get_future();
    // The 120 seconds only keep a failure from hanging the test. The client's connection stays
    // open meanwhile, so the producer stops because of the idle limit and not because the client
    // left.
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_TRUE(capture.hasMessage(
        "[WARNING] Клиент 2 с не принимает ответ; соединение закрыто | IP: 127.0.0.1:"));
    // Others are served all the while and after.
    auto fine = support::exchange(own.port, support::requestText("GET", "/", own.port));
    ASSERT_TRUE(fine) << fine.error();
    EXPECT_EQ(fine->Body, "ok");
}

// Neither server is ever served: the port is taken as soon as openServer returns, and the second
// call has to fail then, not later in serve.
TEST(OpenServer, ReportsATakenPortWithTheSystemsText) {
    auto first = openServer({"127.0.0.1"}, 0, [](const Request&) { return Response{}; });
    ASSERT_TRUE(first);
    // The system picked this free port for the first server, so the second attempt is certain to
    // meet it in use.
    const std::uint16_t port = serverPort(**first);
    auto second = openServer({"127.0.0.1"}, port, [](const Request&) { return Response{}; });
    ASSERT_FALSE(second);
#if defined(_WIN32)
    // WSAEADDRINUSE in the system's words, or WSAEACCES when the first listener is exclusive.
    EXPECT_TRUE(
        second.error().starts_with("listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: "))
        << second.error();
#else
    EXPECT_EQ(second.error(),
              "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: Address already in use");
#endif
}

}  // namespace
}  // namespace zolm::service
