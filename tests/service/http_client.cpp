/*
 * Opens blocking TCP connections, writes request bytes unchanged and cuts answers out of a receive
 * buffer. A Connection owns one descriptor and one buffer_: fill appends whatever the socket
 * yields, and receive takes one answer off the front, leaving later bytes for the next call.
 * Answers therefore come out in the order sent, and the caller has to say when the next one
 * belongs to a HEAD request. exchange wraps one connection around one request, and waitForPort
 * repeats connecting until it works.
 */
#include "http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

namespace zolm::service::testing {
namespace {

int openSocket(std::uint16_t port, std::string_view address) {
    const std::string text(address);
    if (text.find(':') != std::string::npos) {
        sockaddr_in6 where{};
        where.sin6_family = AF_INET6;
        where.sin6_port = htons(port);
        // inet_pton gives 1 only for a well-formed numeric address, so a name such as "localhost"
        // ends here; no lookup is made.
        if (::inet_pton(AF_INET6, text.c_str(), &where.sin6_addr) != 1) {
            return -1;
        }
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (::inet_pton(AF_INET, text.c_str(), &where.sin_addr) != 1) {
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

Connection::Connection(std::uint16_t port, std::string_view address)
    : fd_(openSocket(port, address)) {
    if (fd_ >= 0) {
        // A hang in the server shows up as a failed read instead of a test that never ends.
        timeval limit{60, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
}

Connection::~Connection() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// the new object.
Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

bool Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole test process.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        // The kernel may take only part of the bytes, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void Connection::shutdownSend() {
    ::shutdown(fd_, SHUT_WR);
}

// Blocks until some bytes arrive. False covers end of stream, an error and the receive timeout
// alike.
bool Connection::fill() {
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
        return true;
    }
}

// Bytes still in the buffer make this false without a read, so stray data after the last answer is
// noticed.
bool Connection::closedByPeer() {
    return buffer_.empty() && !fill();
}

std::optional<Answer> Connection::receive(bool toHead, bool interimToo) {
    for (;;) {
        std::size_t headerEnd;
        while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                return std::nullopt;
            }
        }
        Answer answer;
        // The last header line keeps its CRLF (+2) while the blank line is dropped from the buffer
        // (+4), so the searches for a line end below always find one.
        const std::string head = buffer_.substr(0, headerEnd + 2);
        buffer_.erase(0, headerEnd + 4);
        std::size_t lineEnd = head.find("\r\n");
        const std::string statusLine = head.substr(0, lineEnd);
        // Twelve characters is the length of "HTTP/1.1 200", so the three status digits at offset
        // 9 are present.
        if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12) {
            return std::nullopt;
        }
        answer.Status = std::atoi(statusLine.substr(9, 3).c_str());
        std::size_t start = lineEnd + 2;
        while (start < head.size()) {
            lineEnd = head.find("\r\n", start);
            const std::string_view line(head.data() + start, lineEnd - start);
            const std::size_t colon = line.find(':');
            answer.Headers.push_back(
                {std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
            start = lineEnd + 2;
        }
        if (answer.Status >= 100 && answer.Status < 200) {
            if (interimToo) {
                return answer;
            }
            // An interim answer has no body, so the final one starts right at the front of the
            // buffer.
            continue;
        }
        if (toHead || answer.Status == 204 || answer.Status == 304) {
            return answer;
        }
        if (const auto length = findHeader(answer.Headers, "Content-Length")) {
            const std::size_t size = std::stoull(std::string(*length));
            while (buffer_.size() < size) {
                if (!fill()) {
                    return std::nullopt;
                }
            }
            // Bytes beyond the declared size belong to the next answer and stay buffered.
            answer.Body = buffer_.substr(0, size);
            buffer_.erase(0, size);
        } else {
            while (fill()) {
            }
            answer.Body = std::move(buffer_);
            // A moved-from string has unspecified contents, so it is emptied explicitly.
            buffer_.clear();
        }
        return answer;
    }
}

std::string requestText(std::string_view method, std::string_view target, std::uint16_t port,
                        std::string_view body, std::string_view extraHeaders) {
    std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    text += extraHeaders;
    // POST and PUT announce a length even for an empty body, as "Content-Length: 0".
    if (!body.empty() || method == "POST" || method == "PUT") {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    text += "\r\n";
    text += body;
    return text;
}

std::optional<Answer> exchange(std::uint16_t port, std::string_view request) {
    Connection connection(port);
    if (!connection.connected() || !connection.send(request)) {
        return std::nullopt;
    }
    return connection.receive(request.starts_with("HEAD "));
}

bool waitForPort(std::uint16_t port, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        if (Connection(port).connected()) {
            return true;
        }
        // The default 500 attempts sleep for about ten seconds in all.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace zolm::service::testing
