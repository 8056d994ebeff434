#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

// A minimal HTTP/1.1 client over raw POSIX sockets, always to 127.0.0.1:8089. The reliability
// tests need full control of what goes over the wire, down to single bytes and broken requests.
namespace zolm::reliability {

inline constexpr int servicePort = 8089;
using namespace std::chrono_literals;

struct HttpResponse {
    int Status = 0;
    std::string Headers;  // the raw header lines, status line excluded
    std::string Body;
};

// An open TCP connection to the service; closed when the record goes.
struct Connection {
    int Fd = -1;

    Connection() = default;
    explicit Connection(int fd) : Fd(fd) {}
    Connection(Connection&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
    Connection& operator=(Connection&& other) noexcept;
    ~Connection();
};

std::expected<Connection, std::string> connectToService();
// Sends all bytes or fails (the peer may close early on a hostile request).
std::expected<void, std::string> sendAll(const Connection& connection, std::string_view bytes);
// Reads one answer; fails on a timeout or when the connection closes before an answer is whole.
std::expected<HttpResponse, std::string> readResponse(const Connection& connection,
                                                      std::chrono::milliseconds timeout);
// Reads whatever arrives until the peer closes or the timeout ends; true when the peer closed.
bool drainUntilClosed(const Connection& connection, std::chrono::milliseconds timeout,
                      std::string* received = nullptr);
// Closes with a reset instead of an orderly shutdown.
void resetConnection(Connection& connection);

// One request on a connection of its own ("Connection: close").
std::expected<HttpResponse, std::string> httpRequest(std::string_view method,
                                                     std::string_view target,
                                                     std::string_view body = {},
                                                     std::chrono::milliseconds timeout = 60s);

// True when something accepts connections on the service port.
bool servicePortTaken();

// The value of a header in an answer, empty when absent (names compared without letter case).
std::string headerValue(const HttpResponse& response, std::string_view name);

}  // namespace zolm::reliability
