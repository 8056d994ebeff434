/*
 * Checks HTTP date formatting and parsing, then the serving of a single page file under
 * conditional, range, redirect and error cases. The fixture writes a ten-byte page with a fixed
 * modification time into a temporary folder and calls the serving function directly, without a
 * router in front. Expected dates and byte positions all follow from that one file, so changing
 * its content or time means changing the tables as well.
 */
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <ctime>

#include "service/http_date.hpp"
#include "service/static_page.hpp"
#include "support/temp_folder.hpp"

namespace zolm::service {
namespace {

using namespace std::chrono;

// Sun, 06 Nov 1994 08:49:37 GMT
constexpr std::time_t pageTime = 784111777;

TEST(HttpDate, FormatsInGmtAndReadsAllThreeForms) {
    EXPECT_EQ(formatHttpDate(Seconds{seconds{pageTime}}), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(formatHttpDate(Seconds{seconds{0}}), "Thu, 01 Jan 1970 00:00:00 GMT");
    // The same moment in the three forms HTTP knows: the current one, the older one with a
    // two-digit year, where 94 must be read as 1994, and the one of the C function asctime.
    for (std::string_view text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                                  "Sun Nov  6 08:49:37 1994"}) {
        EXPECT_EQ(parseHttpDate(text), Seconds{seconds{pageTime}}) << text;
    }
    // Parsing is strict: a missing zone, a trailing space, a day that the month lacks and hour 25
    // each yield no date instead of a corrected one.
    for (std::string_view text : {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 GMT ",
                                  "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
                                  "yesterday", "784111777"}) {
        EXPECT_FALSE(parseHttpDate(text)) << text;
    }
}

struct StaticFileFixture : ::testing::Test {
    zolm::support::TempFolder folder;
    // Initialized from the folder, so it has to be declared after it.
    std::filesystem::path page = folder / "index.html";

    StaticFileFixture() {
        // Each byte is the digit of its own offset, so a range's body shows at once which
        // positions were sent.
        zolm::support::writeFile(page, "0123456789");
#if defined(_WIN32)
        // The half second has the same purpose as in the other branch: the file's time is finer
        // than an HTTP date can express.
        std::filesystem::last_write_time(
            page, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds {
                                                        pageTime
                                                    }} +
                                                    std::chrono::milliseconds{500}));
#else
        // The first entry is the access time, the second the modification time. The extra half
        // second matters: HTTP dates hold whole seconds, so a client that sends back the
        // Last-Modified value names a moment just before the real one. Without dropping the
        // fraction, the file would look newer and the 304 cases would fail.
        const timespec times[2] = {{pageTime, 0}, {pageTime, 500'000'000}};
        ::utimensat(AT_FDCWD, page.c_str(), times, 0);
#endif
    }

    Response get(std::string path, HeaderList headers = {}, std::string method = "GET",
                 std::string query = "") {
        Request request;
        request.Method = std::move(method);
        request.Path = std::move(path);
        request.Query = std::move(query);
        request.Headers = std::move(headers);
        // The same file is served whatever the request's path is; the path decides only between
        // serving, redirecting and refusing.
        return serveStaticFile(request, page);
    }
};

void expectErrorAnswer(const Response& response, int status, std::string_view message) {
    EXPECT_EQ(response.Status, status);
    EXPECT_EQ(findHeader(response.Headers, "Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(findHeader(response.Headers, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(response.Body, std::string(message) + "\n");
}

TEST_F(StaticFileFixture, ServesTheFileWithItsDateAndByteRangesButNoEntityTag) {
    const Response response = get("/");
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.Body, "0123456789");
    EXPECT_EQ(findHeader(response.Headers, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(findHeader(response.Headers, "Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(findHeader(response.Headers, "Accept-Ranges"), "bytes");
    // The file has no tag, which is why listed tags in If-Match, If-None-Match and If-Range cannot
    // match in the tests below.
    EXPECT_FALSE(findHeader(response.Headers, "ETag"));
    EXPECT_FALSE(findHeader(response.Headers, "X-Content-Type-Options"));
}

TEST_F(StaticFileFixture, AnswersConditionalRequests) {
    // A date equal to or later than the file's gives 304, one second earlier gives 200. The date
    // counts only for GET and HEAD, and an unreadable one is ignored. If-None-Match with a star
    // means that the file must not exist, so GET gets 304 and POST gets 412.
    const struct {
        std::string_view Method;
        HeaderList Headers;
        int Status;
    } cases[] = {
        {"GET", {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}}, 304},
        {"HEAD", {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}}, 304},
        {"GET", {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:36 GMT"}}, 200},
        {"GET", {{"If-Modified-Since", "Mon, 07 Nov 1994 00:00:00 GMT"}}, 304},
        {"GET", {{"If-Modified-Since", "Sunday, 06-Nov-94 08:49:37 GMT"}}, 304},
        {"GET", {{"If-Modified-Since", "not a date"}}, 200},
        {"POST", {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}}, 200},
        {"GET", {{"If-None-Match", "*"}}, 304},
        {"POST", {{"If-None-Match", "*"}}, 412},
        // A tag list never matches a file without a tag, and then the date is not asked.
        {"GET",
         {{"If-None-Match", "\"x\""}, {"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}},
         200},
        {"GET", {{"If-Match", "\"x\""}}, 412},
        {"GET", {{"If-Match", "*"}}, 200},
        {"GET", {{"If-Unmodified-Since", "Sun, 06 Nov 1994 08:49:36 GMT"}}, 412},
        {"GET", {{"If-Unmodified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}}, 200},
    };
    for (const auto& c : cases) {
        const Response response = get("/", c.Headers, std::string(c.Method));
        // The label uses the first header, so every case needs at least one.
        const std::string label =
            std::string(c.Method) + " " + c.Headers.front().Name + ": " + c.Headers.front().Value;
        EXPECT_EQ(response.Status, c.Status) << label;
        // A 304 tells the client to use its stored copy, so body and content type are left out
        // while the date remains.
        if (c.Status == 304) {
            EXPECT_EQ(response.Body, "") << label;
            EXPECT_FALSE(findHeader(response.Headers, "Content-Type")) << label;
            EXPECT_EQ(findHeader(response.Headers, "Last-Modified"),
                      "Sun, 06 Nov 1994 08:49:37 GMT");
        }
    }
}

TEST_F(StaticFileFixture, AnswersOneRangeWith206ClampedToTheFile) {
    // With ten bytes the last position is 9: -3 means the last three, 7-9, and 8-100 is cut to
    // 8-9. A suffix longer than the file gives all of it, still as 206. In the last case 10-20
    // lies past the end and is dropped, which leaves one range to answer.
    const struct {
        std::string_view Range;
        std::string_view ContentRange;
        std::string_view Body;
    } cases[] = {
        {"bytes=0-4", "bytes 0-4/10", "01234"},       {"bytes=5-", "bytes 5-9/10", "56789"},
        {"bytes=-3", "bytes 7-9/10", "789"},          {"bytes=8-100", "bytes 8-9/10", "89"},
        {"bytes=-100", "bytes 0-9/10", "0123456789"}, {"bytes= 2-2 ", "bytes 2-2/10", "2"},
        {"bytes=10-20, 0-1", "bytes 0-1/10", "01"},
    };
    for (const auto& c : cases) {
        const Response response = get("/", {{"Range", std::string(c.Range)}});
        EXPECT_EQ(response.Status, 206) << c.Range;
        EXPECT_EQ(findHeader(response.Headers, "Content-Range"), c.ContentRange) << c.Range;
        EXPECT_EQ(response.Body, c.Body) << c.Range;
        EXPECT_EQ(findHeader(response.Headers, "Content-Type"), "text/html; charset=utf-8");
    }
}

TEST_F(StaticFileFixture, RefusesARangeThatCannotBeMetWith416) {
    // Two kinds of failure have different messages. Well-formed ranges that reach no byte fail to
    // overlap: 10- starts just past position 9, and -0 asks for nothing. A reversed range, a
    // missing dash, a non-number or another unit is invalid as such.
    const struct {
        std::string_view Range;
        std::string_view Message;
    } cases[] = {
        {"bytes=10-", "invalid range: failed to overlap"},
        {"bytes=10-20,30-", "invalid range: failed to overlap"},
        {"bytes=-0", "invalid range: failed to overlap"},
        {"bytes=5-2", "invalid range"},
        {"bytes=x-", "invalid range"},
        {"bytes=3", "invalid range"},
        {"items=0-1", "invalid range"},
    };
    for (const auto& c : cases) {
        const Response response = get("/", {{"Range", std::string(c.Range)}});
        expectErrorAnswer(response, 416, c.Message);
        // The star stands for no range, and 10 tells the client the real size so that it can ask
        // again.
        EXPECT_EQ(findHeader(response.Headers, "Content-Range"), "bytes */10") << c.Range;
    }
}

TEST_F(StaticFileFixture, AnswersSeveralRangesOrAStaleIfRangeWithTheWholeFile) {
    // Two ranges that can both be met are answered with the whole file, not with a multipart body.
    // If-Range makes the range depend on an unchanged file, so a date one second off or any tag
    // also yields everything.
    const HeaderList cases[] = {
        {{"Range", "bytes=0-1,4-5"}},
        {{"Range", "bytes=0-1"}, {"If-Range", "Sun, 06 Nov 1994 08:49:36 GMT"}},
        {{"Range", "bytes=0-1"}, {"If-Range", "\"tag\""}},
    };
    for (const auto& headers : cases) {
        const Response response = get("/", headers);
        EXPECT_EQ(response.Status, 200) << headers.back().Value;
        EXPECT_EQ(response.Body, "0123456789");
        EXPECT_FALSE(findHeader(response.Headers, "Content-Range"));
    }
    // With the exact date the condition holds and the range is honoured.
    const Response fresh =
        get("/", {{"Range", "bytes=0-1"}, {"If-Range", "Sun, 06 Nov 1994 08:49:37 GMT"}});
    EXPECT_EQ(fresh.Status, 206);
    EXPECT_EQ(fresh.Body, "01");
}

TEST_F(StaticFileFixture, SendsIndexHtmlBackToItsFolderKeepingTheQuery) {
    // The location is relative, so /sub/index.html leads to /sub/ without the server naming the
    // folder. The question mark is added only when there is a query.
    const struct {
        std::string_view Path;
        std::string_view Query;
        std::string_view Location;
    } cases[] = {
        {"/index.html", "", "./"},
        {"/index.html", "a=1&b", "./?a=1&b"},
        {"/sub/index.html", "", "./"},
    };
    for (const auto& c : cases) {
        const Response response = get(std::string(c.Path), {}, "GET", std::string(c.Query));
        EXPECT_EQ(response.Status, 301) << c.Path;
        EXPECT_EQ(findHeader(response.Headers, "Location"), c.Location);
        EXPECT_EQ(response.Body, "");
    }
    // Only a last segment that is exactly index.html is redirected; similar names get the page.
    EXPECT_EQ(get("/index.htm").Status, 200);
    EXPECT_EQ(get("/xindex.html").Status, 200);
}

TEST_F(StaticFileFixture, RefusesADotDotSegmentThatGotPastTheRouter) {
    // Backslashes separate segments here as well as slashes. The first path also ends in
    // /index.html yet gets 400 and not 301, so this check comes before the redirect.
    for (std::string_view path : {"/../index.html", "/a/..", "/a\\..\\b", "/..\\x"}) {
        expectErrorAnswer(get(std::string(path)), 400, "invalid URL path");
    }
    // Dots inside a longer name, or three of them, are ordinary segments.
    for (std::string_view path : {"/..a", "/a..", "/.../x"}) {
        EXPECT_EQ(get(std::string(path)).Status, 200) << path;
    }
}

TEST_F(StaticFileFixture, TellsAMissingFileFromOneThatCannotBeRead) {
    std::filesystem::remove(page);
    expectErrorAnswer(get("/"), 404, "404 page not found");
    // A folder under the page's name exists but cannot be served as a file, so the answer is 500
    // and not 404.
    std::filesystem::create_directory(page);
    expectErrorAnswer(get("/"), 500, "500 Internal Server Error");
}

TEST_F(StaticFileFixture, RefusesAFileThatMayNotBeRead) {
#if defined(_WIN32)
    GTEST_SKIP() << "a file that may not be read needs an access control list, which Wine ignores";
#else
    // The superuser can read the file whatever its mode, so the expected 403 would not come.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not bind the superuser";
    }
    // Deleting a file depends on the permissions of its folder, so the temporary folder can still
    // be cleared afterwards.
    std::filesystem::permissions(page, std::filesystem::perms::none);
    expectErrorAnswer(get("/"), 403, "403 Forbidden");
#endif
}

}  // namespace
}  // namespace zolm::service
