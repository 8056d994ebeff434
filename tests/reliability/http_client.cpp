/*
 * Sends requests over blocking IPv4 sockets and gathers the bytes that come back until they form a
 * whole answer. A full exchange connects, sends everything, then reads in a loop that tries to
 * parse all bytes received so far after each arrival. The same steps can be called one by one,
 * which lets a caller send partial or broken requests on a connection it holds. A connection owns
 * its descriptor and hands it on only by move. Timeouts cover reading alone; connecting and
 * sending block for as long as the system lets them. Failures travel back as text.
 */
#include "tests/reliability/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

namespace zolm::reliability {
namespace {

using Clock = std::chrono::steady_clock;

std::string systemError(std::string_view what) {
    // Reads errno, so it has to be called right after the failing system call, before another call
    // can overwrite it.
    return std::string(what) + ": " + std::strerror(errno);
}

// Waits until the socket is readable or the deadline passes; false on timeout.
bool waitReadable(int fd, Clock::time_point deadline) {
    for (;;) {
        // The remaining time is worked out anew on each pass, so a signal that interrupts poll
        // does not extend the wait. The cast drops fractions, so less than one millisecond left
        // counts as a timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        // A hang-up or socket error also makes poll return a positive count, so true means that
        // recv will not block, not that data is there.
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return true;  // let recv report the error
        }
    }
}

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    // Only A to Z change, whatever the locale; bytes above 127 pass through untouched.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return lower;
}

// Decodes a chunked body held whole in text; nothing when it is not complete yet.
std::optional<std::string> decodeChunked(std::string_view text) {
    // Example: "4\r\nWiki\r\n0\r\n\r\n" gives size 4, "Wiki" is taken and "0\r\n\r\n" remains;
    // size 0 and one more line ending then complete the body.
    std::string body;
    for (;;) {
        const auto lineEnd = text.find("\r\n");
        if (lineEnd == std::string_view::npos) {
            return std::nullopt;
        }
        std::size_t size = 0;
        const auto digits = text.substr(0, lineEnd);
        // Parsing stops at the first character that is not a hex digit, so "5;name=x" reads as 5.
        // A line without a leading digit gives the same empty result as an incomplete body.
        if (std::from_chars(digits.data(), digits.data() + digits.size(), size, 16).ec !=
            std::errc{}) {
            return std::nullopt;
        }
        text.remove_prefix(lineEnd + 2);
        if (size == 0) {
            return text.find("\r\n") == std::string_view::npos ? std::nullopt : std::optional(body);
        }
        // The two extra bytes are the line ending after the data; they must have arrived too, or
        // removing them below would run past the end of the view.
        if (text.size() < size + 2) {
            return std::nullopt;
        }
        body += text.substr(0, size);
        text.remove_prefix(size + 2);
    }
}

// Splits what arrived into an answer once it is complete.
std::optional<HttpResponse> parseResponse(std::string_view raw, bool closed) {
    // Runs from the start of the bytes on each call. An empty result tells readResponse to go on
    // reading, also for a malformed status line, which then ends in a timeout or a closed
    // connection.
    const auto headerEnd = raw.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos) {
        return std::nullopt;
    }
    HttpResponse response;
    const auto statusEnd = raw.find("\r\n");
    const auto statusLine = raw.substr(0, statusEnd);
    // Twelve characters reach to the end of the code in "HTTP/1.1 200": nine for version and
    // space, three for the digits.
    if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12) {
        return std::nullopt;
    }
    response.Status = std::atoi(std::string(statusLine.substr(9, 3)).c_str());
    // The final + 2 keeps the last header's line ending. For "HTTP/1.1 200 OK\r\nA: b\r\n\r\n" the
    // positions are 15 and 21, so 6 characters from 17 on are taken: "A: b\r\n".
    response.Headers = std::string(raw.substr(statusEnd + 2, headerEnd - statusEnd - 2 + 2));
    const auto payload = raw.substr(headerEnd + 4);
    const auto length = headerValue(response, "content-length");
    // Chunked coding is tested first and so wins over a Content-Length in the same answer.
    if (lowerAscii(headerValue(response, "transfer-encoding")).find("chunked") !=
        std::string::npos) {
        auto body = decodeChunked(payload);
        if (!body) {
            return std::nullopt;
        }
        response.Body = std::move(*body);
    } else if (!length.empty()) {
        std::size_t size = 0;
        std::from_chars(length.data(), length.data() + length.size(), size);
        if (payload.size() < size) {
            return std::nullopt;
        }
        response.Body = std::string(payload.substr(0, size));
    } else if (response.Status == 204 || response.Status == 304 || response.Status < 200) {
        // These statuses carry no body, so the answer is whole at the blank line and need not wait
        // for a close.
        response.Body.clear();
    } else if (closed) {
        // With no length given, only the close marks where the body ends.
        response.Body = std::string(payload);
    } else {
        return std::nullopt;
    }
    return response;
}

}  // namespace

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this test a self-move would close the descriptor and keep its number.
    if (this != &other) {
        if (Fd >= 0) {
            ::close(Fd);
        }
        Fd = std::exchange(other.Fd, -1);
    }
    return *this;
}

Connection::~Connection() {
    if (Fd >= 0) {
        ::close(Fd);
    }
}

std::expected<Connection, std::string> connectToService() {
    // The descriptor has an owner from here on, so the early returns below close it. SOCK_CLOEXEC
    // keeps programs started later from inheriting it and holding the connection open.
    Connection connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.Fd < 0) {
        return std::unexpected(systemError("socket"));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(servicePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(connection.Fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
        0) {
        // The text is built before the local connection is destroyed, so its close cannot disturb
        // errno.
        return std::unexpected(systemError("connect to 127.0.0.1:8089"));
    }
    return connection;
}

std::expected<void, std::string> sendAll(const Connection& connection, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would end
        // the test process. A call may take only part of the bytes, and the loop sends the rest.
        const auto sent = ::send(connection.Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(systemError("send"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

std::expected<HttpResponse, std::string> readResponse(const Connection& connection,
                                                      std::chrono::milliseconds timeout) {
    // One deadline covers the whole answer, so a peer that trickles bytes cannot stretch it.
    const auto deadline = Clock::now() + timeout;
    std::string raw;
    char buffer[65536];
    for (;;) {
        if (!waitReadable(connection.Fd, deadline)) {
            return std::unexpected("no answer within " + std::to_string(timeout.count()) +
                                   " ms (received " + std::to_string(raw.size()) + " bytes)");
        }
        const auto got = ::recv(connection.Fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::unexpected(systemError("recv"));
        }
        raw.append(buffer, static_cast<std::size_t>(got));
        // Also runs when recv returned 0: an answer without a length becomes complete only through
        // that close.
        if (auto response = parseResponse(raw, got == 0)) {
            return std::move(*response);
        }
        if (got == 0) {
            return std::unexpected("connection closed after " + std::to_string(raw.size()) +
                                   " bytes without a whole answer");
        }
    }
}

bool drainUntilClosed(const Connection& connection, std::chrono::milliseconds timeout,
                      std::string* received) {
    const auto deadline = Clock::now() + timeout;
    char buffer[65536];
    while (waitReadable(connection.Fd, deadline)) {
        const auto got = ::recv(connection.Fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A receive error such as a reset counts as closed, just like an orderly end.
        if (got <= 0) {
            return true;
        }
        if (received != nullptr) {
            received->append(buffer, static_cast<std::size_t>(got));
        }
    }
    return false;
}

void resetConnection(Connection& connection) {
    // Lingering for zero seconds makes close drop unsent data and send a reset, so the option must
    // be set before the descriptor is closed.
    const linger abortive{1, 0};
    ::setsockopt(connection.Fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    // Assigning an empty connection closes the old descriptor and leaves -1, so the destructor
    // does not close it again.
    connection = Connection{};
}

std::expected<HttpResponse, std::string> httpRequest(std::string_view method,
                                                     std::string_view target, std::string_view body,
                                                     std::chrono::milliseconds timeout) {
    auto connection = connectToService();
    if (!connection) {
        return std::unexpected(connection.error());
    }
    std::string request;
    request.reserve(200 + body.size());
    request.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
    request += "Host: 127.0.0.1:8089\r\nConnection: close\r\n";
    // A POST without a body still announces Content-Length: 0, so the server knows that nothing
    // follows.
    if (!body.empty() || method == "POST") {
        request +=
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n";
    }
    request += "\r\n";
    request += body;
    // When sending fails, no answer is read, even if the server sent one before closing.
    if (auto sent = sendAll(*connection, request); !sent) {
        return std::unexpected(sent.error());
    }
    return readResponse(*connection, timeout);
}

bool servicePortTaken() {
    // The trial connection is closed at once. Any failure to connect counts as not taken.
    return connectToService().has_value();
}

std::string headerValue(const HttpResponse& response, std::string_view name) {
    // The colon is part of the comparison, so asking for "x-a" does not match "X-A-B: 1".
    const auto wanted = lowerAscii(name) + ":";
    std::string_view headers = response.Headers;
    while (!headers.empty()) {
        const auto end = headers.find("\r\n");
        const auto line = headers.substr(0, end);
        // The first matching line wins. For "Content-Length: 12" the rest is " 12", which the
        // loops below trim to "12".
        if (lowerAscii(line.substr(0, wanted.size())) == wanted) {
            auto value = line.substr(wanted.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
                value.remove_suffix(1);
            }
            return std::string(value);
        }
        headers = end == std::string_view::npos ? std::string_view{} : headers.substr(end + 2);
    }
    return {};
}

}  // namespace zolm::reliability
