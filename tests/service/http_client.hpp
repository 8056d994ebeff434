#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/http_types.hpp"

// A plain-socket HTTP/1.1 client for the tests: it sends bytes exactly as given, so malformed
// requests can be sent too, and reads answers with their exact bytes.
namespace zolm::service::testing {

struct Answer {
    int Status = 0;
    HeaderList Headers;
    std::string Body;
};

class Connection {
public:
    // Connects to 127.0.0.1 (or the given address) at the port; connected() tells whether it did.
    explicit Connection(std::uint16_t port, std::string_view address = "127.0.0.1");
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(std::string_view bytes);
    // Reads one answer; an answer to HEAD has no body whatever its length says. Interim
    // answers (100 Continue) are skipped unless asked for. Nothing when the connection ends
    // first.
    std::optional<Answer> receive(bool toHead = false, bool interimToo = false);
    // True when the server has closed the connection (reads the end of the stream).
    bool closedByPeer();
    // Stops sending; the server sees the end of the stream.
    void shutdownSend();

private:
    bool fill();

    int fd_ = -1;
    std::string buffer_;
};

// A whole request with the headers the tests usually need.
std::string requestText(std::string_view method, std::string_view target, std::uint16_t port,
                        std::string_view body = "", std::string_view extraHeaders = "");

// Connects, sends one request, reads one answer, closes.
std::optional<Answer> exchange(std::uint16_t port, std::string_view request);

// Tries to connect until the port accepts or the attempts run out.
bool waitForPort(std::uint16_t port, int attempts = 500);

}  // namespace zolm::service::testing
