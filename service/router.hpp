#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/config_store.hpp"
#include "service/http_types.hpp"

// The route table and the router in front of it: target parsing, the safety checks, path
// cleaning and the choice of handler.
namespace zolm::service {

inline constexpr std::uint16_t servicePort = 8089;

struct ServiceSettings {
    std::uint16_t Port = servicePort;  // the port the service is reached on
    ConfigStore Config;  // tests point the handlers at a file and file operations of their own
};

// A pattern ending in "/" matches every path below it; any other pattern matches exactly.
struct Route {
    std::string Pattern;
    Handler Handle;
};

// "/" → handleIndex, "/api/load" → handleLoad, "/api/save" → handleSave (POST only; any other
// method is answered 405), "/api/history" → handleHistoryList, "/api/history/..." →
// handleHistoryItem, each wrapped by loggingMiddleware.
std::vector<Route> routeTable(const ServiceSettings& settings);

// The handler of the longest matching pattern, or none.
const Route* findRoute(const std::vector<Route>& routes, std::string_view path);

// Whether a Host header, or an Origin header, names this service on the given port.
bool isOwnHost(std::string_view host, std::uint16_t port);
bool isOwnOrigin(std::string_view origin, std::uint16_t port);

// Answers one request: the target is taken apart (filling RawPath, Path and Query), requests
// for another host, with a body over the limit, or to an API path from another origin are
// refused, an unclean path is redirected to its clean form, and the rest go to their route. The
// API paths are /api/load, /api/save, /api/history and everything below it.
Response routeRequest(const std::vector<Route>& routes, std::uint16_t port, Request request);

// The router over the route table, as the server's handler.
RequestHandler makeRouter(const ServiceSettings& settings);

}  // namespace zolm::service
