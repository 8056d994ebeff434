/*
 * Decides what happens to a request before any handler sees it. routeRequest parses the target,
 * then checks the host, the body size, the path's form and, for API paths, the origin, and only
 * then looks up the route. A request stopped by one of these steps never reaches
 * loggingMiddleware, so refuse writes its log line itself. makeRouter builds the table once and
 * binds it to the port.
 */
#include "service/router.hpp"

#include <array>
#include <memory>
#include <utility>

#include "log/log.hpp"
#include "service/api_handlers.hpp"
#include "service/history_handlers.hpp"
#include "service/request_log.hpp"
#include "service/request_target.hpp"
#include "service/static_page.hpp"

namespace zolm::service {
namespace {

// Compared with ":port" appended, as they stand in a Host header; that is why the IPv6 address
// carries its brackets.
constexpr std::array<std::string_view, 3> ownHostNames{"127.0.0.1", "localhost", "[::1]"};

// Selects the paths that get the origin check. A new API route must be added here as well as in
// routeTable, or requests to it pass without that check.
bool isApiPath(std::string_view path) {
    return path == "/api/load" || path == "/api/save" || path == historyPath ||
           path.starts_with(std::string(historyPath) + "/");
}

std::string describe(const Request& request) {
    return request.Method + " " + request.Path + " | IP: " + request.RemoteAddress;
}

Response refuse(int status, std::string_view message, const std::string& logLine) {
    log::write(logLine);
    return errorAnswer(status, message);
}

// The first Host value that does not name this service, if any. An absolute request target
// names its host too, and the server takes that one.
std::optional<std::string> foreignHost(const Request& request, std::string_view authority,
                                       std::uint16_t port) {
    // An empty authority means the target was a plain path, and then the Host headers alone
    // decide.
    if (!authority.empty() && !isOwnHost(authority, port)) {
        return std::string(authority);
    }
    for (std::string_view host : findHeaders(request.Headers, "Host")) {
        if (!isOwnHost(host, port)) {
            return std::string(host);
        }
    }
    return std::nullopt;
}

// Looks at each Origin value, so a second header cannot hide behind a first one that matches. A
// request without the header has no foreign origin.
std::optional<std::string> foreignOrigin(const Request& request, std::uint16_t port) {
    for (std::string_view origin : findHeaders(request.Headers, "Origin")) {
        if (!isOwnOrigin(origin, port)) {
            return std::string(origin);
        }
    }
    return std::nullopt;
}

}  // namespace

// The port has to be written out: for port 8089, "LOCALHOST:8089" matches, while "localhost" alone
// does not.
bool isOwnHost(std::string_view host, std::uint16_t port) {
    std::string suffix(1, ':');
    suffix += std::to_string(port);
    for (std::string_view name : ownHostNames) {
        std::string ownHost(name);
        ownHost += suffix;
        if (equalsIgnoreCase(host, ownHost)) {
            return true;
        }
    }
    return false;
}

bool isOwnOrigin(std::string_view origin, std::uint16_t port) {
    constexpr std::string_view scheme = "http://";
    return origin.size() > scheme.size() &&
           equalsIgnoreCase(origin.substr(0, scheme.size()), scheme) &&
           isOwnHost(origin.substr(scheme.size()), port);
}

std::vector<Route> routeTable(const ServiceSettings& settings) {
    // The lambdas below capture the store by value, so the table does not depend on the settings
    // object staying alive.
    const ConfigStore& store = settings.Config;
    return {
        {"/", loggingMiddleware(handleIndex)},
        {"/api/load",
         loggingMiddleware([store](const Request& request) { return handleLoad(request, store); })},
        {"/api/save", loggingMiddleware([store](const Request& request) {
             // A save changes the configuration: never by a method that only asks for something.
             if (request.Method != "POST") {
                 return refuseMethod(request, "POST",
                                     "Конфигурация сохраняется только запросом POST");
             }
             return handleSave(request, store);
         })},
        {std::string(historyPath), loggingMiddleware([store](const Request& request) {
             return handleHistoryList(request, store);
         })},
        {std::string(historyPath) + "/", loggingMiddleware([store](const Request& request) {
             return handleHistoryItem(request, store);
         })},
    };
}

// Tries every route, so their order in the table does not matter: "/api/history/7" matches both
// "/" and "/api/history/", and the longer pattern wins. "/" also takes any rooted path that no
// other pattern matches. The pointer refers into the vector, which must outlive it.
const Route* findRoute(const std::vector<Route>& routes, std::string_view path) {
    const Route* best = nullptr;
    for (const Route& route : routes) {
        const bool matches =
            route.Pattern.ends_with('/') ? path.starts_with(route.Pattern) : path == route.Pattern;
        if (matches && (best == nullptr || route.Pattern.size() > best->Pattern.size())) {
            best = &route;
        }
    }
    return best;
}

Response routeRequest(const std::vector<Route>& routes, std::uint16_t port, Request request) {
    auto parts = parseTarget(request.Target);
    if (!parts) {
        return refuse(400, "400 Bad Request",
                      "[WARNING] Некорректный адрес запроса: " + parts.error() +
                          " | IP: " + request.RemoteAddress);
    }
    // Filled in before the checks, because their log lines and the redirect read these fields. The
    // authority stays in parts for the host check.
    request.RawPath = std::move(parts->RawPath);
    request.Path = std::move(parts->Path);
    request.Query = std::move(parts->Query);

    // A page elsewhere can make the browser send requests here under a name of its own that
    // resolves to this machine; such requests carry that name.
    if (auto host = foreignHost(request, parts->Authority, port)) {
        return refuse(403, "403 Forbidden",
                      "[WARNING] Запрос отклонён: чужой адрес сервера в заголовке Host \"" + *host +
                          "\" (" + describe(request) + ")");
    }
    if (request.BodyTooLarge) {
        return refuse(413, "Тело запроса больше 128 МиБ",
                      "[WARNING] Запрос отклонён: тело больше 128 МиБ (" + describe(request) + ")");
    }
    // Cleans the raw path, so the redirect keeps the client's escapes: decoding "%3F" here would
    // turn part of the path into a query.
    const std::string clean = cleanPath(request.RawPath);
    if (clean != request.RawPath) {
        // Status 307 makes the client repeat the same method and body, so a POST to "//api/save"
        // arrives as a POST at the clean path.
        return redirectAnswer(307, request.Query.empty() ? clean : clean + "?" + request.Query,
                              request.RemoteAddress);
    }
    // Another site's page may post to the API (a plain-text POST needs no permission), but
    // the browser names that page's origin.
    if (isApiPath(request.Path)) {
        if (auto origin = foreignOrigin(request, port)) {
            return refuse(403, "403 Forbidden",
                          "[WARNING] Запрос отклонён: чужой источник в заголовке Origin \"" +
                              *origin + "\" (" + describe(request) + ")");
        }
    }
    const Route* route = findRoute(routes, request.Path);
    if (route == nullptr) {
        return errorAnswer(404, "404 page not found");
    }
    return route->Handle(request);
}

RequestHandler makeRouter(const ServiceSettings& settings) {
    // Shared, so copies of the returned handler use one constant table, which lives as long as the
    // last of them.
    auto routes = std::make_shared<const std::vector<Route>>(routeTable(settings));
    return [routes, port = settings.Port](Request request) {
        return routeRequest(*routes, port, std::move(request));
    };
}

}  // namespace zolm::service
