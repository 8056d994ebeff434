/*
 * Checks the path from a raw request target to the handler that answers it: path cleaning, target
 * splitting and decoding, then the routing decision itself. The fixture's handlers record their
 * calls and return their own pattern as the body, so a test can tell which route answered or that
 * none did. Refusals for host, origin, body size and broken target are checked by status, headers,
 * body and log. The last test runs the real route table and expects its log lines around a failed
 * load.
 */
#include <gtest/gtest.h>

#include "service/request_target.hpp"
#include "service/router.hpp"
#include "support/log_capture.hpp"

namespace zolm::service {
namespace {

TEST(CleanPath, ResolvesDoubledSlashesAndDotSegmentsKeepingAClosingSlash) {
    // Dot segments are resolved from left to right, and going above the root stays at the root:
    // /a/b/../../.. drops b, then a, then has nothing left and gives /. A closing slash survives,
    // so /a/./ gives /a/ while /a/. gives /a. Escaped dots are left as they are, because this
    // function does not decode.
    const struct {
        std::string_view Path;
        std::string_view Clean;
    } cases[] = {
        {"/", "/"},
        {"", "/"},
        {"/api/load", "/api/load"},
        {"/api/load/", "/api/load/"},
        {"//api/load", "/api/load"},
        {"/api//load", "/api/load"},
        {"/api/./load", "/api/load"},
        {"/./api/load", "/api/load"},
        {"/x/../api/load", "/api/load"},
        {"/../api/load", "/api/load"},
        {"/a/b/../../..", "/"},
        {"/a/.", "/a"},
        {"/a/./", "/a/"},
        {"/a/..//", "/"},
        {"/a/b/..", "/a"},
        {"/..a/b..", "/..a/b.."},
        {"/%2e%2e/index.html", "/%2e%2e/index.html"},
        {"api/load", "/api/load"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanPath(c.Path), c.Clean) << c.Path;
    }
}

TEST(ParseTarget, SplitsPathAndQueryAndDecodesThePath) {
    // The first question mark ends the path; the later one before z belongs to the query. The path
    // is kept both raw and decoded, while the query stays encoded, so %20 is still there.
    auto parts = parseTarget("/a%20b/%D0%BF?x=%20&y=1?z");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->RawPath, "/a%20b/%D0%BF");
    EXPECT_EQ(parts->Path, "/a b/п");
    EXPECT_EQ(parts->Query, "x=%20&y=1?z");
    EXPECT_EQ(parts->Authority, "");

    // In the absolute form the host and port go to Authority, and the path starts at the first
    // slash after them.
    auto absolute = parseTarget("http://127.0.0.1:8089/api/load?x");
    ASSERT_TRUE(absolute);
    EXPECT_EQ(absolute->Authority, "127.0.0.1:8089");
    EXPECT_EQ(absolute->Path, "/api/load");
    EXPECT_EQ(absolute->Query, "x");

    // A target must begin with a slash or be absolute, and a percent sign needs two hex digits:
    // %zz has wrong digits, %2 and % have too few.
    for (std::string_view bad : {"*", "api/load", "/a%zz", "/a%2", "/a%"}) {
        EXPECT_FALSE(parseTarget(bad)) << bad;
    }
}

// A router over stand-in handlers that tell which route answered.
struct RouterFixture : ::testing::Test {
    std::vector<Route> routes;
    // One entry per handler run, the pattern followed by the decoded path. Tests of refusals and
    // redirects expect it to stay empty, which proves that no handler was reached.
    std::vector<std::string> called;

    RouterFixture() {
        for (std::string pattern :
             {"/", "/api/load", "/api/save", "/api/history", "/api/history/"}) {
            // The pattern is captured by value because the loop variable is gone after its
            // iteration. The fixture is captured by pointer, so the routes must not outlive it.
            routes.push_back({pattern, [this, pattern](const Request& request) {
                                  called.push_back(pattern + " " + request.Path);
                                  Response response;
                                  response.Body = pattern;
                                  return response;
                              }});
        }
    }

    // Only the raw target is filled in, since routing derives the path and query from it. Without
    // a headers argument the request carries neither Host nor Origin.
    static Request request(std::string method, std::string target, HeaderList headers = {}) {
        Request r;
        r.Method = std::move(method);
        r.Target = std::move(target);
        r.Headers = std::move(headers);
        r.RemoteAddress = "127.0.0.1:40000";
        return r;
    }

    // Port 8089 is the service's own port in these tests; the host and origin cases are accepted
    // or refused against it.
    Response send(Request r) { return routeRequest(routes, 8089, std::move(r)); }
};

// Error answers are plain text with one newline after the message. Content-Length must be absent
// from the headers at this level.
void expectErrorAnswer(const Response& response, int status, std::string_view message) {
    EXPECT_EQ(response.Status, status);
    EXPECT_EQ(findHeader(response.Headers, "Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(findHeader(response.Headers, "X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(findHeader(response.Headers, "Content-Length"));
    EXPECT_EQ(response.Body, std::string(message) + "\n");
}

TEST_F(RouterFixture, MatchesTheApiPathsExactlyAndSendsEveryOtherPathToThePage) {
    // A pattern with a closing slash takes everything below it, others match exactly: /api/load/
    // is not /api/load and falls to the page. Matching uses the decoded path, so %6C counts as l
    // and %2F as a slash, which sends /api/history%2Fmain-x.zolm to /api/history/. The method
    // plays no part in the choice, even an invented one.
    const struct {
        std::string_view Method;
        std::string_view Target;
        std::string_view Route;
    } cases[] = {
        {"GET", "/", "/"},
        {"GET", "/api/load", "/api/load"},
        {"POST", "/api/load", "/api/load"},
        {"DELETE", "/api/load?x=1", "/api/load"},
        {"FROBNICATE", "/api/save", "/api/save"},
        {"GET", "/api/%6Coad", "/api/load"},
        {"GET", "/api/load/", "/"},
        {"GET", "/api/loadx", "/"},
        {"GET", "/api", "/"},
        {"GET", "/favicon.ico", "/"},
        {"PUT", "/index.html", "/"},
        {"GET", "/api/history", "/api/history"},
        {"GET", "/api/history/main-x.zolm", "/api/history/"},
        {"POST", "/api/history/main-x.zolm/restore", "/api/history/"},
        {"GET", "/api/history%2Fmain-x.zolm", "/api/history/"},
        {"GET", "/api/historyx", "/"},
    };
    for (const auto& c : cases) {
        const Response response = send(request(std::string(c.Method), std::string(c.Target)));
        EXPECT_EQ(response.Status, 200) << c.Target;
        EXPECT_EQ(response.Body, c.Route) << c.Method << " " << c.Target;
    }
}

TEST_F(RouterFixture, RedirectsAnUncleanPathWithItsQueryBeforeAnyHandlerAndWithoutLogging) {
    // The query is copied without decoding, so b=%20 stays as written, but a question mark with
    // nothing after it is dropped. A decoded path is escaped again for the header: /%D0%BF//x
    // becomes /%D0%BF/x.
    const struct {
        std::string_view Target;
        std::string_view Location;
    } cases[] = {
        {"//api/load", "/api/load"},   {"//api/load?a=1&b=%20", "/api/load?a=1&b=%20"},
        {"/api/./save?", "/api/save"}, {"/x/../api/save", "/api/save"},
        {"/a//b/", "/a/b/"},           {"/..", "/"},
        {"/%D0%BF//x", "/%D0%BF/x"},
    };
    zolm::support::LogCapture capture;
    for (const auto& c : cases) {
        const Response response = send(request("POST", std::string(c.Target)));
        // Status 307 makes the client repeat the same method and body at the new location, which a
        // redirected POST needs.
        EXPECT_EQ(response.Status, 307) << c.Target;
        EXPECT_EQ(findHeader(response.Headers, "Location"), c.Location) << c.Target;
        EXPECT_EQ(response.Body, "");
    }
    EXPECT_TRUE(called.empty());
    EXPECT_TRUE(capture.messages().empty());
}

TEST_F(RouterFixture, RefusesAForeignHostWith403BeforeAnythingElse) {
    zolm::support::LogCapture capture;
    // Name and port must both match: the right address with port 8090 fails, and so does localhost
    // without a port. An empty Host is refused, although a missing one is accepted.
    for (std::string_view host :
         {"evil.example:8089", "127.0.0.1:8090", "localhost", "127.0.0.2:8089", "", "[::2]:8089",
          "127.0.0.1:8089.evil.example"}) {
        // The doubled slash would earn a redirect on its own, so a 403 here shows that the host is
        // checked before the path is cleaned.
        Response response = send(request("GET", "//api/load", {{"Host", std::string(host)}}));
        expectErrorAnswer(response, 403, "403 Forbidden");
    }
    // An absolute target names the host as well.
    expectErrorAnswer(send(request("GET", "http://evil.example/api/load")), 403, "403 Forbidden");
    for (std::string_view target : {"/api/history", "/api/history/main-x.zolm/restore"}) {
        expectErrorAnswer(
            send(request("POST", std::string(target), {{"Host", "evil.example:8089"}})), 403,
            "403 Forbidden");
    }
    EXPECT_TRUE(called.empty());
    const auto messages = capture.messages();
    // Seven hosts, one absolute target and two history targets make ten refusals, with one warning
    // for each.
    ASSERT_EQ(messages.size(), 10u);
    EXPECT_EQ(messages[0],
              "[WARNING] Запрос отклонён: чужой адрес сервера в заголовке Host "
              "\"evil.example:8089\" (GET //api/load | IP: 127.0.0.1:40000)");
}

TEST_F(RouterFixture, AcceptsTheServicesOwnHostsAndRequestsWithoutHost) {
    // The host name is compared without regard to case, as LocalHost shows.
    for (std::string_view host :
         {"127.0.0.1:8089", "localhost:8089", "LocalHost:8089", "[::1]:8089"}) {
        EXPECT_EQ(send(request("GET", "/api/load", {{"Host", std::string(host)}})).Body,
                  "/api/load")
            << host;
    }
    EXPECT_EQ(send(request("GET", "/api/load")).Body, "/api/load");
    // Four accepted hosts plus the request without a Host header.
    EXPECT_EQ(called.size(), 5u);
}

TEST_F(RouterFixture, RefusesAForeignOriginOnTheApiPathsOnly) {
    zolm::support::LogCapture capture;
    for (std::string_view path :
         {"/api/load", "/api/save", "/api/history", "/api/history/main-x.zolm",
          "/api/history/main-x.zolm/restore", "/api/history%2Fmain-x.zolm/restore"}) {
        // An origin is compared whole: a different scheme, another port or even a closing slash
        // makes it foreign. Browsers send the text null for an origin they will not name, and that
        // is refused too.
        for (std::string_view origin : {"http://evil.example", "null", "https://127.0.0.1:8089",
                                        "http://127.0.0.1:8090", "http://localhost:8089/"}) {
            Response response =
                send(request("POST", std::string(path),
                             {{"Host", "127.0.0.1:8089"}, {"Origin", std::string(origin)}}));
            expectErrorAnswer(response, 403, "403 Forbidden");
        }
    }
    EXPECT_TRUE(called.empty());
    // Six paths times five origins, one warning each.
    ASSERT_EQ(capture.messages().size(), 30u);
    EXPECT_EQ(capture.messages()[0],
              "[WARNING] Запрос отклонён: чужой источник в заголовке Origin "
              "\"http://evil.example\" (POST /api/load | IP: 127.0.0.1:40000)");

    // The page itself may come from anywhere; own origins pass on the API paths.
    EXPECT_EQ(send(request("GET", "/", {{"Origin", "http://evil.example"}})).Status, 200);
    // These requests have no Host header, so the origin alone is judged.
    for (std::string_view origin :
         {"http://127.0.0.1:8089", "http://localhost:8089", "http://[::1]:8089"}) {
        EXPECT_EQ(send(request("POST", "/api/save", {{"Origin", std::string(origin)}})).Body,
                  "/api/save");
        EXPECT_EQ(send(request("POST", "/api/history/main-x.zolm/restore",
                               {{"Origin", std::string(origin)}}))
                      .Body,
                  "/api/history/");
    }
}

TEST_F(RouterFixture, RefusesABodyOverTheLimitWith413) {
    zolm::support::LogCapture capture;
    Request tooLarge = request("POST", "/api/save");
    // The body itself stays empty; the flag alone must bring about the refusal, so routing relies
    // on whoever read the body to set it.
    tooLarge.BodyTooLarge = true;
    expectErrorAnswer(send(tooLarge), 413, "Тело запроса больше 128 МиБ");
    EXPECT_TRUE(called.empty());
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0],
              "[WARNING] Запрос отклонён: тело больше 128 МиБ (POST /api/save | IP: "
              "127.0.0.1:40000)");
}

TEST_F(RouterFixture, RefusesABrokenTargetWith400) {
    zolm::support::LogCapture capture;
    expectErrorAnswer(send(request("GET", "/a%zz")), 400, "400 Bad Request");
    expectErrorAnswer(send(request("OPTIONS", "*")), 400, "400 Bad Request");
    EXPECT_TRUE(called.empty());
    // Both broken targets are logged, one message each, unlike redirects, which leave no trace in
    // the log.
    EXPECT_EQ(capture.messages().size(), 2u);
}

TEST(RouteTable, HasItsRoutesEachFramedByTheRequestLog) {
    ServiceSettings settings;
    // The settings take a function that yields the path, not the path itself. No file exists
    // there, which lets the load below end in 404 without touching a real configuration.
    settings.Config.Path = [] {
        return std::filesystem::path("/nonexistent/dsl_scripts/main.zolm");
    };
    const auto routes = routeTable(settings);
    // The checks below go by index, so adding or reordering routes means changing them here.
    ASSERT_EQ(routes.size(), 5u);
    EXPECT_EQ(routes[0].Pattern, "/");
    EXPECT_EQ(routes[1].Pattern, "/api/load");
    EXPECT_EQ(routes[2].Pattern, "/api/save");
    EXPECT_EQ(routes[3].Pattern, "/api/history");
    EXPECT_EQ(routes[4].Pattern, "/api/history/");

    zolm::support::LogCapture capture;
    Request request;
    request.Method = "GET";
    request.Target = "/api/load?q=1";
    request.RemoteAddress = "127.0.0.1:1";
    const Response response = routeRequest(routes, 8089, request);
    EXPECT_EQ(response.Status, 404);
    const auto messages = capture.messages();
    // The opening line, one message from the handler and the closing line. The opening line is
    // compared whole, so the query q=1 must not appear in it.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "[HTTP] ---> ВХОДЯЩИЙ ЗАПРОС: GET /api/load | IP: 127.0.0.1:1");
    EXPECT_TRUE(messages[2].starts_with("[HTTP] <--- ЗАВЕРШЕНО: GET /api/load | Время: "));
}

}  // namespace
}  // namespace zolm::service
