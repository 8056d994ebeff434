/*
 * Speaks HTTP/1.x over plain blocking sockets, so that a test controls the exact bytes sent and
 * sees the answer undigested. A Connection owns one socket and a buffer: fill() adds received
 * bytes to the buffer, and receive() takes one whole answer off its front, leaving later bytes for
 * the next call. Failures come back as text rather than exceptions. The free functions build a
 * request, send it over a new connection and read one answer, or use a bare connection to see
 * whether a port accepts.
 */
#include "support/http_client.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "support/sockets.hpp"

namespace zolm::support {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the last socket error, so it has to be called before another socket call can replace it.
std::string systemError(std::string_view what) {
    return std::string(what) + ": " + socketErrorText(socketError());
}

// A template so that sizeof gives the length of the actual address type, IPv4 or IPv6. The error
// text is taken before the socket is closed, as closing may change the last error.
template <typename Address>
int connectTo(const Address& where, int family, std::string& error) {
    const int fd = static_cast<int>(::socket(family, SOCK_STREAM | socketCloseOnExec, 0));
    if (fd < 0) {
        error = systemError("socket");
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        error = systemError("connect");
        closeSocket(fd);
        return -1;
    }
    return fd;
}

int openSocket(std::uint16_t port, std::string_view address, std::string& error) {
    const std::string text(address);
    // Set ahead for the two returns where inet_pton rejects the address; connectTo replaces it
    // with its own reason on failure. After success the text is stale, and the Connection
    // constructor clears it.
    error = "cannot read the address " + text;
    if (text.find(':') != std::string::npos) {
        sockaddr_in6 where{};
        where.sin6_family = AF_INET6;
        where.sin6_port = htons(port);
        if (::inet_pton(AF_INET6, text.c_str(), &where.sin6_addr) != 1) {
            return -1;
        }
        return connectTo(where, AF_INET6, error);
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (::inet_pton(AF_INET, text.c_str(), &where.sin_addr) != 1) {
        return -1;
    }
    return connectTo(where, AF_INET, error);
}

// Waits until the socket is readable or the deadline passes; false on timeout.
bool waitReadable(int fd, Clock::time_point deadline) {
    for (;;) {
        // Worked out anew on each pass, so an interrupted poll does not extend the deadline. The
        // cast drops fractions: with 0.4 ms left the count is 0 and the wait is over.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{};
        entry.fd = fd;
        entry.events = POLLIN;
        const int ready = pollSockets(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && !interrupted(socketError())) {
            return true;  // let recv report the error
        }
    }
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

// The status line and header lines (each ending in CRLF) into the answer; false when the text
// is no HTTP answer.
bool parseHead(std::string_view head, Answer& answer) {
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, lineEnd);
    // The shortest accepted line is "HTTP/1.1 200" with 12 characters; the status is the three
    // digits from position 9.
    if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12) {
        return false;
    }
    answer.Status = std::atoi(std::string(statusLine.substr(9, 3)).c_str());
    std::size_t start = lineEnd + 2;
    while (start < head.size()) {
        // Finds an end for every line, because receive() passes the head including the CRLF of its
        // last line.
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(start, lineEnd - start);
        const std::size_t colon = line.find(':');
        answer.Headers.push_back(
            {std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
        start = lineEnd + 2;
    }
    return true;
}

struct Chunked {
    // Consumed counts the encoded bytes, sizes and line ends included, so the caller knows how
    // much to cut from its buffer.
    std::string Body;
    std::size_t Consumed = 0;
};

// Decodes a chunked body from the start of text; nothing while it is not complete.
std::optional<Chunked> decodeChunked(std::string_view text) {
    Chunked result;
    for (;;) {
        const auto lineEnd = text.find("\r\n", result.Consumed);
        if (lineEnd == std::string_view::npos) {
            return std::nullopt;
        }
        std::size_t size = 0;
        const auto digits = text.substr(result.Consumed, lineEnd - result.Consumed);
        // Sizes are hexadecimal, so "1a" means 26. Parsing stops at the first other character,
        // which skips a chunk extension after a semicolon.
        if (std::from_chars(digits.data(), digits.data() + digits.size(), size, 16).ec !=
            std::errc{}) {
            return std::nullopt;
        }
        result.Consumed = lineEnd + 2;
        if (size == 0) {
            const auto end = text.find("\r\n", result.Consumed);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            result.Consumed = end + 2;
            return result;
        }
        // The 2 is the CRLF that follows the data; a chunk without it is not complete yet.
        if (text.size() < result.Consumed + size + 2) {
            return std::nullopt;
        }
        result.Body += text.substr(result.Consumed, size);
        result.Consumed += size + 2;
    }
}

bool isChunked(const Answer& answer) {
    const auto encoding = service::findHeader(answer.Headers, "Transfer-Encoding");
    if (!encoding) {
        return false;
    }
    // Compared in lower case, so "Chunked" matches, as does a list such as "gzip, chunked".
    std::string lower(*encoding);
    for (char& c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return lower.find("chunked") != std::string::npos;
}

}  // namespace

Connection::Connection(std::uint16_t port, std::string_view address) {
    // openSocket names the step that failed; the address and port are put before it. connected()
    // is what tells success.
    fd_ = openSocket(port, address, error_);
    if (fd_ < 0) {
        error_ = "connect to " + std::string(address) + ":" + std::to_string(port) + ": " + error_;
    } else {
        error_.clear();
    }
}

Connection::~Connection() {
    close();
}

// The source gives up its descriptor, so its destructor does not close the socket used here. Bytes
// already received move along, as they may hold the start of the next answer.
Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        error_ = std::move(other.error_);
    }
    return *this;
}

void Connection::close() {
    // May be called repeatedly, since the descriptor is cleared after the first time. The buffer
    // is kept.
    if (fd_ >= 0) {
        closeSocket(fd_);
        fd_ = -1;
    }
}

// The system may take fewer bytes than offered, so the part taken is cut off the front and the
// rest is offered again. An interrupted call is repeated.
Sent Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = ::send(fd_, bytes.data(), static_cast<int>(bytes.size()), sendNoSignal);
        if (sent < 0 && interrupted(socketError())) {
            continue;
        }
        if (sent < 0) {
            return std::unexpected(systemError("send"));
        }
        if (sent == 0) {
            return std::unexpected("send: nothing was taken");
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

// Closes the sending direction only: the peer sees the end of the request, and its answer can
// still be received.
void Connection::shutdownSend() {
    ::shutdown(fd_, shutdownWrite);
}

void Connection::reset() {
    // Lingering switched on with zero seconds makes the close drop the connection with a reset
    // instead of the normal orderly end.
    const linger abortive{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                 sizeof abortive);
    close();
}

// Waits for data and appends the result of one successful recv, at most 65536 bytes, to buffer_.
// The enumerators keep an orderly end by the peer (Closed) apart from an error (Failed, with its
// text in error_) and a passed deadline.
Connection::Fill Connection::fill(Clock::time_point deadline) {
    char chunk[65536];
    for (;;) {
        if (!waitReadable(fd_, deadline)) {
            return Fill::TimedOut;
        }
        const auto count = ::recv(fd_, chunk, sizeof chunk, 0);
        if (count < 0 && interrupted(socketError())) {
            continue;
        }
        if (count < 0) {
            error_ = systemError("recv");
            return Fill::Failed;
        }
        if (count == 0) {
            return Fill::Closed;
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
        return Fill::Data;
    }
}

bool Connection::closedByPeer() {
    return buffer_.empty() && fill(Clock::now() + 60s) != Fill::Data;
}

bool Connection::drainUntilClosed(std::chrono::milliseconds timeout, std::string* received) {
    // One deadline for the whole draining, so a peer that keeps sending cannot extend it.
    const auto deadline = Clock::now() + timeout;
    Fill result;
    while ((result = fill(deadline)) == Fill::Data) {
    }
    // Includes bytes left over from earlier calls, and appends to what the caller's string already
    // holds.
    if (received != nullptr) {
        received->append(buffer_);
    }
    buffer_.clear();
    // A connection that ends by an error, such as a reset, counts as closed as well.
    return result != Fill::TimedOut;
}

// Reads the head, then the body by the first rule that fits: none, chunked, Content-Length, or up
// to the end of the connection. One deadline covers all of it, interim answers included. Bytes
// behind the answer stay in buffer_, so answers to several requests sent at once can be fetched by
// calling this repeatedly.
Reply Connection::receive(ReceiveOptions options) {
    const auto deadline = Clock::now() + options.Timeout;
    // Reads more, or says why nothing more will come.
    const auto more = [&]() -> std::optional<std::string> {
        switch (fill(deadline)) {
            case Fill::Data:
                return std::nullopt;
            case Fill::Closed:
                return "connection closed after " + std::to_string(buffer_.size()) +
                       " bytes without a whole answer";
            case Fill::TimedOut:
                return "no answer within " + std::to_string(options.Timeout.count()) +
                       " ms (received " + std::to_string(buffer_.size()) + " bytes)";
            case Fill::Failed:
                break;
        }
        return error_;
    };
    for (;;) {
        std::size_t headEnd;
        // The buffer is searched before reading, because an earlier call may have received this
        // head already.
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (auto failure = more()) {
                return std::unexpected(*failure);
            }
        }
        Answer answer;
        // The 2 keeps the CRLF of the last header line for parseHead; the erase below takes 4 to
        // remove the blank line too.
        if (!parseHead(std::string_view(buffer_).substr(0, headEnd + 2), answer)) {
            return std::unexpected("not an HTTP answer: " +
                                   buffer_.substr(0, buffer_.find("\r\n")));
        }
        buffer_.erase(0, headEnd + 4);
        if (answer.Status >= 100 && answer.Status < 200) {
            if (options.InterimToo) {
                return answer;
            }
            // An interim answer has no body, so the next head follows directly in the buffer.
            continue;
        }
        // These have no body even when a Content-Length is given; waiting for one would run into
        // the deadline.
        if (options.ToHead || answer.Status == 204 || answer.Status == 304) {
            return answer;
        }
        if (isChunked(answer)) {
            // The body is decoded once its last chunk ("0", an empty trailer) may have come, not
            // after every read: a large answer would be decoded again and again from its start.
            constexpr std::string_view lastChunk = "0\r\n\r\n";
            std::size_t searched = 0;
            std::optional<Chunked> body;
            for (;;) {
                const std::size_t end = buffer_.find(lastChunk, searched);
                if (end != std::string::npos) {
                    // The same five characters may occur inside the data, so a match is only a
                    // hint. When decoding finds the body incomplete, the search goes on one
                    // position later.
                    searched = end + 1;
                    if ((body = decodeChunked(buffer_))) {
                        break;
                    }
                    continue;
                }
                // Goes back five bytes, so that an end split between two reads is still found:
                // with 100 bytes in the buffer the next search starts at 95.
                searched =
                    buffer_.size() < lastChunk.size() ? 0 : buffer_.size() - lastChunk.size();
                if (auto failure = more()) {
                    return std::unexpected(*failure);
                }
            }
            answer.Body = std::move(body->Body);
            buffer_.erase(0, body->Consumed);
        } else if (const auto length = service::findHeader(answer.Headers, "Content-Length")) {
            std::size_t size = 0;
            std::from_chars(length->data(), length->data() + length->size(), size);
            while (buffer_.size() < size) {
                if (auto failure = more()) {
                    return std::unexpected(*failure);
                }
            }
            // The buffer may hold more than this body; what follows belongs to the next answer.
            answer.Body = buffer_.substr(0, size);
            buffer_.erase(0, size);
        } else {
            // Without a length the body ends where the connection does.
            Fill result;
            while ((result = fill(deadline)) == Fill::Data) {
            }
            if (result == Fill::TimedOut) {
                return std::unexpected("no end of the answer within " +
                                       std::to_string(options.Timeout.count()) + " ms");
            }
            // Exchanging leaves the buffer definitely empty, which a plain move would not promise.
            answer.Body = std::exchange(buffer_, {});
        }
        return answer;
    }
}

// The extra headers are inserted as they are, so each of them must end in CRLF; a missing one
// would run into the next line.
std::string requestText(std::string_view method, std::string_view target, std::uint16_t port,
                        std::string_view body, std::string_view extraHeaders) {
    std::string text;
    text.reserve(200 + extraHeaders.size() + body.size());
    text.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
    text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    text += extraHeaders;
    // POST and PUT state a length of 0 for an empty body, which tells the server not to wait for
    // one.
    if (!body.empty() || method == "POST" || method == "PUT") {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    text += "\r\n";
    text += body;
    return text;
}

Reply exchange(std::uint16_t port, std::string_view request, std::chrono::milliseconds timeout) {
    Connection connection(port);
    if (!connection.connected()) {
        return std::unexpected(connection.error());
    }
    if (auto sent = connection.send(request); !sent) {
        return std::unexpected(sent.error());
    }
    // An answer to HEAD can only be told from the request, as its headers may announce a body that
    // does not come.
    return connection.receive({.ToHead = request.starts_with("HEAD "), .Timeout = timeout});
}

Reply httpRequest(std::string_view method, std::string_view target, std::string_view body,
                  std::chrono::milliseconds timeout) {
    // Asks the server to close after answering, as the connection is used for this one request.
    std::string headers = "Connection: close\r\n";
    if (!body.empty() || method == "POST") {
        headers += "Content-Type: application/json\r\n";
    }
    return exchange(servicePort, requestText(method, target, servicePort, body, headers), timeout);
}

bool portTaken(std::uint16_t port) {
    // The temporary connection closes again at the end of the statement, so the listener sees a
    // short connection without a request.
    return Connection(port).connected();
}

bool waitForPort(std::uint16_t port, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        if (portTaken(port)) {
            return true;
        }
        // Fifty attempts thus pause for about one second in all, plus the time the connections
        // take.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace zolm::support
