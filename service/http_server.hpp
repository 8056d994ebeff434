#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "service/http_types.hpp"

// The HTTP/1.1 server: the only part of the program that touches sockets. It turns each request
// into a Request record, hands it to one handler and sends back the Response record. Every
// connection is served by a thread of its own, with no time limits.
namespace zolm::service {

struct Server;
using ServerHandle = std::shared_ptr<Server>;

// Opens a listener on each address ("127.0.0.1", "::1") at the port; port 0 picks a free port
// for the first address and uses it for the others. An address that this system does not offer
// (no IPv6) is skipped; any other failure, a taken port above all, is returned with the system's
// error text. SO_REUSEADDR is set (SO_EXCLUSIVEADDRUSE on Windows), SO_REUSEPORT never.
std::expected<ServerHandle, std::string> openServer(const std::vector<std::string>& addresses,
                                                    std::uint16_t port, RequestHandler handler);

// The port the listeners are bound to.
std::uint16_t serverPort(const Server& server);

// Accepts and serves connections until stopServer is called (then it returns nothing) or the
// listeners fail (then it returns the error's text).
std::expected<void, std::string> serve(Server& server);

// Closes the listeners and every open connection, and waits until their threads have ended.
void stopServer(Server& server);

}  // namespace zolm::service
