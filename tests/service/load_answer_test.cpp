// The load's kept answer and its compressed forms: a load of unchanged bytes is answered from
// memory with the very bytes and log lines of the first; a compressed answer decodes to the
// identical JSON and carries the same ETag; a client that does not ask gets the bytes as they are;
// the outline reads the file whatever is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsl/content_hash.hpp"
#include "dsl/json.hpp"
#include "dsl/reader.hpp"
#include "service/api_handlers.hpp"
#include "service/content_coding.hpp"
#include "service/file_tag.hpp"
#include "service/load_cache.hpp"
#include "support/decoding.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace zolm::service {
namespace {

namespace fs = std::filesystem;

// A file that starts with a byte-order mark (the reader warns of it) and holds enough blocks for
// several pieces of a streamed answer.
std::string configText(int blocks) {
    std::string text = "\xEF\xBB\xBF# Начало\n";
    for (int i = 0; i < blocks; ++i) {
        text += "ДОКУМЕНТ Документ" + std::to_string(i) +
                "\n    ПОЛЕ Номер СТРОКА\n    ЛОГИКА\n        ЕСЛИ а < 1\n        КОНЕЦ\n    "
                "КОНЕЦ\nКОНЕЦ\n\n";
    }
    return text;
}

struct KeptLoads : ::testing::Test {
    support::TempFolder folder;
    fs::path configPath = folder / "dsl_scripts" / "main.zolm";
    support::LogCapture log;

    KeptLoads() { forgetKeptLoad(); }
    ~KeptLoads() override { forgetKeptLoad(); }

    Response load(HeaderList headers = {}) {
        Request request;
        request.Method = "GET";
        request.Path = "/api/load";
        request.Headers = std::move(headers);
        return handleLoad(request, {.Path = [this] { return configPath; },
                                    .History = {},
                                    .Files = platform::systemStorage()});
    }
};

// The body as the server would send it, whichever way the answer holds it.
std::string bodyOf(Response& answer, int stopAfterPieces = 0) {
    if (answer.Stream) {
        std::string body;
        int pieces = 0;
        answer.Stream([&](std::string_view piece) {
            body += piece;
            return stopAfterPieces == 0 || ++pieces < stopAfterPieces;
        });
        return body;
    }
    return answer.SharedBody ? *answer.SharedBody : answer.Body;
}

TEST_F(KeptLoads, ALoadOfUnchangedBytesSendsTheKeptAnswerWithTheSameLogLines) {
    const std::string text = configText(4000);
    ASSERT_TRUE(support::writeFile(configPath, text));
    const std::string expected =
        dsl::encodeBlocksJSON(*dsl::parseDSLText(text.substr(dsl::byteOrderMark.size())));

    // The lines logged from here on (the parse above logs a line of its own).
    auto linesSince = [this](std::size_t start) {
        const std::vector<std::string> all = log.messages();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(start),
                                        all.end());
    };
    const std::size_t start = log.messages().size();
    Response first = load();
    ASSERT_EQ(first.Status, 200);
    ASSERT_TRUE(first.Stream);  // nothing kept yet: sent while it is read
    EXPECT_EQ(bodyOf(first), expected);
    const std::vector<std::string> firstLines = linesSince(start);
    ASSERT_GE(firstLines.size(), 4u);
    EXPECT_TRUE(firstLines[2].starts_with("[WARNING] Файл начинается с метки порядка байтов"));

    const std::size_t before = log.messages().size();
    Response second = load();
    ASSERT_EQ(second.Status, 200);
    EXPECT_FALSE(second.Stream);
    ASSERT_TRUE(second.SharedBody);
    EXPECT_EQ(*second.SharedBody, expected);
    EXPECT_EQ(findHeader(second.Headers, "ETag"), findHeader(first.Headers, "ETag"));
    EXPECT_EQ(findHeader(second.Headers, "Content-Type"), "application/json");
    EXPECT_EQ(findHeader(second.Headers, "Content-Encoding"), std::nullopt);
    EXPECT_EQ(linesSince(before), firstLines);

    // A letter changed, the size kept ("Д" and "Б" are two bytes each): read again, and the new
    // bytes are what is sent.
    std::string changed = text;
    changed.replace(changed.find("Документ1\n"), 2, "Б");
    ASSERT_EQ(changed.size(), text.size());
    ASSERT_TRUE(support::writeFile(configPath, changed));
    Response third = load();
    ASSERT_TRUE(third.Stream);
    EXPECT_EQ(bodyOf(third),
              dsl::encodeBlocksJSON(*dsl::parseDSLText(changed.substr(dsl::byteOrderMark.size()))));
    EXPECT_EQ(findHeader(third.Headers, "ETag"), entityTag(dsl::hashContent(changed)));
}

// The outline reads the file itself, also while an answer of the same bytes is kept, and names the
// blocks of the bytes as they are now with the tag a load of them gives.
TEST_F(KeptLoads, TheOutlineReadsTheFileWhileALoadIsKept) {
    ASSERT_TRUE(support::writeFile(configPath, "КОЛЛЕКЦИЯ Склады\nКОНЕЦ\n"));
    Response first = load();
    bodyOf(first);
    const ConfigStore store{
        .Path = [this] { return configPath; }, .History = {}, .Files = platform::systemStorage()};
    Response kept = handleOutline(Request{}, store);
    EXPECT_EQ(bodyOf(kept), R"({"blocks":[[1,0,"Склады"]],"types":["КОЛЛЕКЦИЯ"]})"
                            "\n");
    EXPECT_EQ(findHeader(kept.Headers, "ETag"), findHeader(first.Headers, "ETag"));

    ASSERT_TRUE(support::writeFile(configPath, "КОЛЛЕКЦИЯ Хранилища\nКОНЕЦ\n"));
    Response changed = handleOutline(Request{}, store);
    EXPECT_EQ(bodyOf(changed), R"({"blocks":[[1,0,"Хранилища"]],"types":["КОЛЛЕКЦИЯ"]})"
                               "\n");
    EXPECT_EQ(findHeader(changed.Headers, "ETag"), findHeader(load().Headers, "ETag"));
    EXPECT_NE(findHeader(changed.Headers, "ETag"), findHeader(first.Headers, "ETag"));
}

TEST_F(KeptLoads, AnAnswerCutShortByItsClientIsNotKept) {
    ASSERT_TRUE(support::writeFile(configPath, configText(4000)));
    Response cut = load();
    ASSERT_TRUE(cut.Stream);
    bodyOf(cut, 1);
    EXPECT_TRUE(log.messages().back().starts_with("[WARNING] Клиент закрыл соединение"));
    Response next = load();
    EXPECT_TRUE(next.Stream);  // read again
}

TEST_F(KeptLoads, AFileThatDoesNotReadIsAnsweredWith500EveryTime) {
    ASSERT_TRUE(support::writeFile(configPath, configText(10) + "ПУНКТ \xD0\n"));
    for (int round = 0; round < 2; ++round) {
        const Response answer = load({{"Accept-Encoding", "gzip"}});
        EXPECT_EQ(answer.Status, 500);
        EXPECT_FALSE(findHeader(answer.Headers, "Content-Encoding"));
    }
}

// Each coding asked for, on a first load (made and compressed at once) and a second (from what
// was kept): the body decodes to the JSON a plain load sends, under the same ETag.
TEST_F(KeptLoads, CompressedAnswersDecodeToTheIdenticalBytesUnderTheSameTag) {
    const std::string text = configText(3000);
    ASSERT_TRUE(support::writeFile(configPath, text));
    Response plain = load();
    const std::string expected = bodyOf(plain);
    const auto tag = findHeader(plain.Headers, "ETag");
    struct Case {
        std::string AcceptEncoding;
        ContentCoding Expected;
    };
    const ContentCoding best =
        offersCoding(ContentCoding::Zstd) ? ContentCoding::Zstd : ContentCoding::Gzip;
    const std::vector<Case> cases = {
        {"gzip", ContentCoding::Gzip},
        {"zstd", offersCoding(ContentCoding::Zstd) ? ContentCoding::Zstd : ContentCoding::Identity},
        {"gzip, deflate, br, zstd", best},
        {"zstd;q=0, gzip", ContentCoding::Gzip},
        {"gzip;q=0", ContentCoding::Identity},
    };
    for (const Case& c : cases) {
        for (bool kept : {false, true}) {
            SCOPED_TRACE(c.AcceptEncoding + (kept ? ", kept" : ", first"));
            if (!kept) {
                forgetKeptLoad();
            }
            Response answer = load({{"Accept-Encoding", c.AcceptEncoding}});
            ASSERT_EQ(answer.Status, 200);
            EXPECT_EQ(findHeader(answer.Headers, "ETag"), tag);
            EXPECT_EQ(findHeader(answer.Headers, "Vary"), "Accept-Encoding");
            const std::string body = bodyOf(answer);
            if (c.Expected == ContentCoding::Identity) {
                EXPECT_EQ(findHeader(answer.Headers, "Content-Encoding"), std::nullopt);
                EXPECT_EQ(body, expected);
                continue;
            }
            EXPECT_EQ(findHeader(answer.Headers, "Content-Encoding"), codingName(c.Expected));
            EXPECT_LT(body.size(), expected.size() / 3);
            EXPECT_EQ(support::decodeBody(codingName(c.Expected), body), expected);
            EXPECT_EQ(log.messages().back(),
                      "[SUCCESS] Успешно распарсено 3001 блоков. Отправка JSON клиенту...");
        }
    }
}

TEST(ContentCodings, ChoosesTheClientsHeaviestOfferedCodingAndHonoursRefusals) {
    const bool zstd = offersCoding(ContentCoding::Zstd);
    const ContentCoding zstdOrGzip = zstd ? ContentCoding::Zstd : ContentCoding::Gzip;
    const ContentCoding zstdOrNone = zstd ? ContentCoding::Zstd : ContentCoding::Identity;
    struct Case {
        std::vector<std::string> Headers;
        ContentCoding Expected;
    };
    const std::vector<Case> cases = {
        {{}, ContentCoding::Identity},
        {{""}, ContentCoding::Identity},
        {{"identity"}, ContentCoding::Identity},
        {{"br, deflate"}, ContentCoding::Identity},
        {{"gzip"}, ContentCoding::Gzip},
        {{"x-gzip"}, ContentCoding::Gzip},
        {{"zstd"}, zstdOrNone},
        {{"gzip, deflate, br, zstd"}, zstdOrGzip},
        {{"gzip", "zstd"}, zstdOrGzip},  // repeated headers count together
        {{"GZIP ; Q=0.5"}, ContentCoding::Gzip},
        {{"zstd;q=0.5, gzip;q=1"}, ContentCoding::Gzip},
        {{"zstd;q=1, gzip;q=0.5"}, zstdOrGzip},
        {{"zstd;q=0, gzip"}, ContentCoding::Gzip},
        {{"gzip;q=0"}, ContentCoding::Identity},
        {{"gzip;q=0.000"}, ContentCoding::Identity},
        {{"gzip;q=0.001"}, ContentCoding::Gzip},
        {{"gzip;q=zero"}, ContentCoding::Identity},
        {{"gzip;q=0.0001"}, ContentCoding::Identity},
        {{"*"}, zstdOrGzip},
        {{"*;q=0"}, ContentCoding::Identity},
        {{"zstd;q=0, *"}, ContentCoding::Gzip},
        {{"gzip;q=0, *;q=0.5"}, zstdOrNone},
    };
    for (const Case& c : cases) {
        HeaderList headers;
        std::string shown;
        for (const std::string& value : c.Headers) {
            headers.push_back({"accept-encoding", value});
            shown += "[" + value + "]";
        }
        EXPECT_EQ(chooseCoding(headers), c.Expected) << shown;
    }
}

TEST(ContentCodings, CompressedBytesDecodeToTheSameBytes) {
    const std::vector<std::string> inputs = {"", "[]\n", std::string(1 << 20, 'x'),
                                             configText(200)};
    for (ContentCoding coding : {ContentCoding::Gzip, ContentCoding::Zstd}) {
        if (!offersCoding(coding)) {
            EXPECT_FALSE(compressBytes("x", coding));
            continue;
        }
        for (const std::string& input : inputs) {
            const auto compressed = compressBytes(input, coding);
            ASSERT_TRUE(compressed) << compressed.error();
            EXPECT_EQ(support::decodeBody(codingName(coding), *compressed), input)
                << codingName(coding) << " of " << input.size() << " bytes";
        }
    }
}

}  // namespace
}  // namespace zolm::service
