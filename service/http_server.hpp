#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "service/http_types.hpp"

// The HTTP/1.1 server: the only part of the program that touches sockets. It turns each request
// into a Request record, hands it to one handler and sends back the Response record. Every
// connection is served by a thread of its own. Whatever goes wrong while a connection is served
// (a header field too long to hold, memory running out, a handler that throws) ends in an answer
// or a closed connection and one log line; the service goes on.
namespace zolm::service {

struct Server;
using ServerHandle = std::shared_ptr<Server>;

// How long a client may take no byte of an answer before its connection is closed (with a log
// line). A client may take as long as it likes to send a request.
inline constexpr std::chrono::seconds clientIdleLimit{60};

// The first room a request body gets; once its client has filled it, the room for the rest of the
// declared length is made.
inline constexpr std::size_t firstBodyRoom = std::size_t{1} << 20;

struct ServerOptions {
    std::chrono::milliseconds IdleLimit = clientIdleLimit;
};

// Opens a listener on each address ("127.0.0.1", "::1") at the port; port 0 picks a free port
// for the first address and uses it for the others. An address that this system does not offer
// (no IPv6) is skipped; any other failure, a taken port above all, is returned with the system's
// error text. SO_REUSEADDR is set (SO_EXCLUSIVEADDRUSE on Windows), SO_REUSEPORT never.
std::expected<ServerHandle, std::string> openServer(const std::vector<std::string>& addresses,
                                                    std::uint16_t port, RequestHandler handler,
                                                    ServerOptions options = {});

// The port the listeners are bound to.
std::uint16_t serverPort(const Server& server);

// Accepts and serves connections until stopServer is called (then it returns nothing) or a
// listener is gone (then it returns the error's text). A failure to accept one connection (the
// client reset it before it was accepted, no file handle free for a moment) is logged and the
// listener goes on.
std::expected<void, std::string> serve(Server& server);

// Closes the listeners and every open connection, and waits until their threads have ended.
void stopServer(Server& server);

}  // namespace zolm::service
