#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "service/http_types.hpp"

// A plain-socket HTTP/1.1 client for the tests. It sends bytes exactly as given, down to single
// bytes and malformed requests, and reads answers with their exact bytes.
namespace zolm::support {

using namespace std::chrono_literals;

// The fixed port of the real configurator.
inline constexpr std::uint16_t servicePort = 8089;

struct Answer {
    int Status = 0;
    service::HeaderList Headers;
    std::string Body;
};

// An answer, or why none came (a timeout, a closed connection, a socket error).
using Reply = std::expected<Answer, std::string>;
// Whether the bytes went out, or why not (the peer may close early on a hostile request).
using Sent = std::expected<void, std::string>;

struct ReceiveOptions {
    bool ToHead = false;      // an answer to HEAD has no body whatever its length says
    bool InterimToo = false;  // hand back an interim answer (100 Continue) instead of skipping it
    std::chrono::milliseconds Timeout = 60s;  // a hang shows up as a failure, not a test for ever
};

// An open TCP connection; closed when the record goes.
class Connection {
public:
    Connection() = default;
    // Connects to the address (IPv4 or IPv6) at the port; connected() tells whether it did.
    explicit Connection(std::uint16_t port, std::string_view address = "127.0.0.1");
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

    // Sends all bytes or fails.
    Sent send(std::string_view bytes);
    // Reads one answer. Bytes past it stay for the next call, so pipelined answers come in turn.
    Reply receive(ReceiveOptions options = {});
    // True when the server has closed the connection (reads the end of the stream).
    bool closedByPeer();
    // Reads whatever arrives until the peer closes or the timeout ends; true when it closed.
    bool drainUntilClosed(std::chrono::milliseconds timeout, std::string* received = nullptr);
    // Stops sending; the server sees the end of the stream.
    void shutdownSend();
    // Closes with a reset instead of an orderly shutdown.
    void reset();

private:
    enum class Fill { Data, Closed, TimedOut, Failed };
    Fill fill(std::chrono::steady_clock::time_point deadline);
    void close();

    int fd_ = -1;
    std::string buffer_;
    std::string error_;
};

// A whole request with the headers the tests usually need.
std::string requestText(std::string_view method, std::string_view target, std::uint16_t port,
                        std::string_view body = "", std::string_view extraHeaders = "");

// Connects, sends one request, reads one answer (without a body after HEAD), closes.
Reply exchange(std::uint16_t port, std::string_view request,
               std::chrono::milliseconds timeout = 60s);

// One JSON request to the real configurator on a connection of its own ("Connection: close").
Reply httpRequest(std::string_view method, std::string_view target, std::string_view body = {},
                  std::chrono::milliseconds timeout = 60s);

// True when something accepts connections on the port.
bool portTaken(std::uint16_t port);

// Tries to connect until the port accepts or the attempts run out.
bool waitForPort(std::uint16_t port, int attempts = 500);

}  // namespace zolm::support
