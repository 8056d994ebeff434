#include "service/http_server.hpp"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "log/log.hpp"
#include "platform/platform.hpp"
#include "service/http_date.hpp"

namespace zolm::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct Server {
    asio::io_context Io;
    std::vector<tcp::acceptor> Acceptors;
    RequestHandler Handle;
    std::uint16_t Port = 0;

    std::mutex Lock;  // guards everything below
    std::condition_variable AllClosed;
    std::set<tcp::socket::native_handle_type> OpenSockets;  // the connections being served
    std::size_t Connections = 0;
    bool Stopping = false;
    std::string Failure;  // why accepting ended, when it failed

    ~Server() { stopServer(*this); }
};

namespace {

using Parser = http::request_parser<http::string_body>;

// Header lines may be long (cookies of other local sites), but not without bound.
constexpr std::size_t maxHeaderBytes = 1024 * 1024;

// Keeps the handle out of programs that the service starts (the browser must not hold the port).
void closeOnExec(tcp::socket::native_handle_type handle) {
    platform::keepOutOfChildren(static_cast<std::uintptr_t>(handle));
}

std::string endpointText(const tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    const std::string host =
        address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

bool isUnavailableFamily(const beast::error_code& error) {
    return error == asio::error::address_family_not_supported ||
           error == boost::system::errc::address_not_available ||
           error == asio::error::operation_not_supported ||
           error == boost::system::errc::protocol_not_supported;
}

// Accept failures that pass: the process ran out of descriptors or memory for a moment, or a
// client gave up before it was accepted.
bool isTransientAcceptError(const beast::error_code& error) {
    return error == asio::error::connection_aborted || error == asio::error::no_descriptors ||
           error == asio::error::no_buffer_space || error == asio::error::no_memory ||
           error == boost::system::errc::too_many_files_open_in_system ||
           error == boost::system::errc::interrupted;
}

bool isParseError(const beast::error_code& error) {
    return error.category() == beast::http::make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

// The body moves out of the parser: a save's body can be 128 MiB, and a copy would double it.
Request toRequest(Parser& parser, const std::string& remote) {
    auto& message = parser.get();
    Request request;
    request.Method = std::string(message.method_string());
    request.Target = std::string(message.target());
    for (const auto& field : message) {
        request.Headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    request.Body = std::move(message.body());
    request.RemoteAddress = remote;
    return request;
}

// A body of declared length is read straight into its string: through the parser it would come
// in reads of 64 KiB into the read buffer and be copied from there once more. Bytes already in
// the read buffer come first; whatever follows the body stays there for the next request. On a
// failure the body is shorter than declared and the error is set.
// (Not resize_and_overwrite: libstdc++ 12 hands its operation the grown capacity instead of the
// requested size, and a read of that many bytes waits for bytes the client never sends.)
std::string readBody(tcp::socket& socket, beast::flat_buffer& buffer, std::size_t length,
                     beast::error_code& error) {
    std::string body;
    body.reserve(length);
    platform::preferLargePages(body.data(), body.capacity());
    body.resize(length);
    const std::size_t buffered = asio::buffer_copy(asio::buffer(body), buffer.data());
    buffer.consume(buffered);
    const std::size_t received =
        buffered +
        asio::read(socket, asio::buffer(body.data() + buffered, length - buffered), error);
    body.resize(received);
    return body;
}

template <class Message>
void setCommonFields(Message& message, const Response& response, unsigned version, bool keepAlive) {
    message.version(version);
    message.result(static_cast<unsigned>(response.Status));
    for (const Header& header : response.Headers) {
        message.insert(header.Name, header.Value);
    }
    if (message.find(http::field::date) == message.end()) {
        message.set(http::field::date, formatHttpDate(std::chrono::floor<std::chrono::seconds>(
                                           std::chrono::system_clock::now())));
    }
    message.keep_alive(keepAlive);
}

// Hands the producer's pieces to the socket: as chunks to an HTTP/1.1 client, as they are to an
// HTTP/1.0 one (the end of the connection ends the body). After a failed write, or for HEAD,
// the pieces go nowhere and `send` says so or not: a HEAD answer's producer runs to its end.
struct StreamSink {
    tcp::socket& Socket;
    bool Chunked = true;
    bool Discard = false;  // HEAD: the pieces are dropped
    beast::error_code Error;

    bool send(std::string_view piece) {
        if (Discard) {
            return true;
        }
        if (Error) {
            return false;
        }
        if (piece.empty()) {
            return true;  // an empty chunk would end the body
        }
        if (!Chunked) {
            asio::write(Socket, asio::buffer(piece.data(), piece.size()), Error);
            return !Error;
        }
        char size[24];
        const auto printed = std::to_chars(size, size + sizeof size - 2, piece.size(), 16);
        char* end = printed.ptr;
        *end++ = '\r';
        *end++ = '\n';
        const std::array<asio::const_buffer, 3> chunk{
            asio::buffer(size, static_cast<std::size_t>(end - size)),
            asio::buffer(piece.data(), piece.size()), asio::buffer("\r\n", 2)};
        asio::write(Socket, chunk, Error);
        return !Error;
    }

    void finish() {
        if (Chunked && !Discard && !Error) {
            asio::write(Socket, asio::buffer(std::string_view("0\r\n\r\n")), Error);
        }
    }
};

// Sends an answer whose body comes from its producer while it is made.
void writeStreamedResponse(tcp::socket& socket, Response&& response, unsigned version,
                           bool keepAlive, bool headersOnly, beast::error_code& error) {
    const bool chunked = version >= 11;
    http::response<http::empty_body> message;
    // Without chunks, only the end of the connection tells the client where the body ends.
    setCommonFields(message, response, version, keepAlive && chunked);
    message.chunked(chunked);
    http::response_serializer<http::empty_body> serializer{message};
    http::write_header(socket, serializer, error);
    StreamSink sink{.Socket = socket, .Chunked = chunked, .Discard = headersOnly, .Error = error};
    response.Stream([&sink](std::string_view piece) { return sink.send(piece); });
    sink.finish();
    error = sink.Error;
    if (!chunked && !error) {
        error = asio::error::eof;  // the connection must close to end the body
    }
}

// Sends one answer; a HEAD request gets the headers alone.
void writeResponse(tcp::socket& socket, Response&& response, unsigned version, bool keepAlive,
                   bool headersOnly, beast::error_code& error) {
    const bool mayHaveBody =
        response.Status >= 200 && response.Status != 204 && response.Status != 304;
    if (response.Stream && mayHaveBody) {
        writeStreamedResponse(socket, std::move(response), version, keepAlive, headersOnly, error);
        return;
    }
    if (response.Stream) {
        // No body may follow this status; the producer still runs, to its end, into nothing.
        response.Stream([](std::string_view) { return true; });
    }
    http::response<http::string_body> message;
    setCommonFields(message, response, version, keepAlive);
    if (mayHaveBody) {
        message.content_length(response.Body.size());
        if (!headersOnly) {
            message.body() = std::move(response.Body);  // a load's JSON is as large as the file
        }
    }
    http::response_serializer<http::string_body> serializer{message};
    if (headersOnly) {
        http::write_header(socket, serializer, error);
    } else {
        http::write(socket, serializer, error);
    }
}

// After refusing a body that was not read, stop sending and swallow what the client still
// sends, so that closing does not reset the connection before the client has read the answer.
void drainAndClose(tcp::socket& socket) {
    beast::error_code error;
    socket.shutdown(tcp::socket::shutdown_send, error);
    char scratch[65536];
    while (!error) {
        socket.read_some(asio::buffer(scratch), error);
    }
}

void serveConnection(Server& server, tcp::socket& socket) {
    beast::error_code error;
    const std::string remote = endpointText(socket.remote_endpoint(error));
    beast::flat_buffer buffer;
    for (;;) {
        Parser parser;
        parser.header_limit(maxHeaderBytes);
        // The body limit is applied once the whole header is in, so that a refused request
        // still shows all its headers.
        parser.body_limit(boost::none);
        http::read_header(socket, buffer, parser, error);
        if (error == http::error::header_limit) {
            log::write("[WARNING] Запрос отклонён: заголовки больше 1 МиБ | IP: " + remote);
            writeResponse(socket, errorAnswer(431, "431 Request Header Fields Too Large"), 11,
                          false, false, error);
            return;
        }
        if (error) {
            if (isParseError(error)) {
                log::write("[WARNING] Некорректный запрос: " + error.message() +
                           " | IP: " + remote);
                writeResponse(socket, errorAnswer(400, "400 Bad Request"), 11, false, false, error);
            }
            return;
        }
        const auto declaredLength = parser.content_length();
        std::string body;
        bool tooLarge = declaredLength && *declaredLength > maxBodyBytes;
        if (!tooLarge) {
            const auto expect = parser.get().find(http::field::expect);
            if (expect != parser.get().end() && beast::iequals(expect->value(), "100-continue") &&
                parser.get().version() >= 11) {
                asio::write(socket, asio::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")),
                            error);
            }
            if (declaredLength && !parser.chunked()) {
                body = readBody(socket, buffer, static_cast<std::size_t>(*declaredLength), error);
            } else {
                parser.body_limit(maxBodyBytes);
                http::read(socket, buffer, parser, error);
            }
            if (error == http::error::body_limit) {
                tooLarge = true;
            } else if (error) {
                if (isParseError(error)) {
                    log::write("[WARNING] Некорректный запрос: " + error.message() +
                               " | IP: " + remote);
                    writeResponse(socket, errorAnswer(400, "400 Bad Request"), 11, false, false,
                                  error);
                }
                return;
            }
        }
        Request request = toRequest(parser, remote);
        request.BodyTooLarge = tooLarge;
        if (tooLarge) {
            request.Body.clear();
        } else if (!body.empty()) {
            request.Body = std::move(body);
        }
        const bool headersOnly = request.Method == "HEAD";
        Response response = server.Handle(std::move(request));
        const bool keepAlive = !tooLarge && parser.get().keep_alive();
        writeResponse(socket, std::move(response), parser.get().version(), keepAlive, headersOnly,
                      error);
        if (tooLarge) {
            drainAndClose(socket);
            return;
        }
        if (error || !keepAlive) {
            return;
        }
    }
}

void runConnection(Server& server, tcp::socket socket) {
    const auto handle = socket.native_handle();
    serveConnection(server, socket);
    {
        // Out of the list before the handle is closed, so stopServer never touches a handle
        // that the system may have given to someone else.
        std::lock_guard guard(server.Lock);
        server.OpenSockets.erase(handle);
    }
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    std::lock_guard guard(server.Lock);
    --server.Connections;
    server.AllClosed.notify_all();
}

void acceptNext(Server& server, tcp::acceptor& acceptor) {
    acceptor.async_accept([&server, &acceptor](beast::error_code error, tcp::socket socket) {
        if (error) {
            if (!acceptor.is_open()) {
                return;  // closed by stopServer
            }
            if (isTransientAcceptError(error)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                acceptNext(server, acceptor);
                return;
            }
            std::lock_guard guard(server.Lock);
            server.Failure = "accept: " + error.message();
            server.Io.stop();
            return;
        }
        closeOnExec(socket.native_handle());
        const auto handle = socket.native_handle();
        {
            std::lock_guard guard(server.Lock);
            if (server.Stopping) {
                return;
            }
            server.OpenSockets.insert(handle);
            ++server.Connections;
        }
        try {
            std::thread(runConnection, std::ref(server), std::move(socket)).detach();
        } catch (const std::system_error& error) {
            // No thread to be had: this connection is dropped (the socket closes with this
            // scope), the service goes on.
            log::write("[ERROR] Не удалось принять соединение: " + std::string(error.what()));
            std::lock_guard guard(server.Lock);
            server.OpenSockets.erase(handle);
            --server.Connections;
            server.AllClosed.notify_all();
        }
        acceptNext(server, acceptor);
    });
}

// Opens one listener, or says why not in the form "listen tcp ADDRESS:PORT: STEP: TEXT".
std::expected<void, std::string> openListener(Server& server, const std::string& address,
                                              std::uint16_t port, bool& unavailable) {
    unavailable = false;
    beast::error_code error;
    const auto ip = asio::ip::make_address(address, error);
    if (error) {
        return std::unexpected("listen tcp " + address + ": " + error.message());
    }
    const tcp::endpoint endpoint{ip, port};
    const std::string where = "listen tcp " + endpointText(endpoint) + ": ";
    tcp::acceptor acceptor{server.Io};
    acceptor.open(endpoint.protocol(), error);
    if (!error) {
        closeOnExec(acceptor.native_handle());
    }
    if (!error && ip.is_v6()) {
        acceptor.set_option(asio::ip::v6_only(true), error);
    }
    if (!error) {
        if (const int code =
                platform::prepareListener(static_cast<std::uintptr_t>(acceptor.native_handle()));
            code != 0) {
            error = beast::error_code(code, asio::error::get_system_category());
        }
    }
    if (error) {
        unavailable = isUnavailableFamily(error);
        return std::unexpected(where + "socket: " + error.message());
    }
    acceptor.bind(endpoint, error);
    if (error) {
        unavailable = isUnavailableFamily(error);
        return std::unexpected(where + "bind: " + error.message());
    }
    acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        return std::unexpected(where + "listen: " + error.message());
    }
    server.Acceptors.push_back(std::move(acceptor));
    return {};
}

}  // namespace

std::expected<ServerHandle, std::string> openServer(const std::vector<std::string>& addresses,
                                                    std::uint16_t port, RequestHandler handler) {
    auto server = std::make_shared<Server>();
    server->Handle = std::move(handler);
    std::string lastSkipped;
    for (const std::string& address : addresses) {
        bool unavailable = false;
        auto opened = openListener(*server, address, port, unavailable);
        if (!opened && unavailable) {
            lastSkipped = opened.error();
            continue;
        }
        if (!opened) {
            return std::unexpected(opened.error());
        }
        if (port == 0) {
            beast::error_code error;
            port = server->Acceptors.back().local_endpoint(error).port();
            if (error) {
                return std::unexpected("listen tcp " + address + ": " + error.message());
            }
        }
    }
    if (server->Acceptors.empty()) {
        return std::unexpected(lastSkipped.empty() ? "no address to listen on" : lastSkipped);
    }
    server->Port = port;
    return server;
}

std::uint16_t serverPort(const Server& server) {
    return server.Port;
}

std::expected<void, std::string> serve(Server& server) {
    for (tcp::acceptor& acceptor : server.Acceptors) {
        acceptNext(server, acceptor);
    }
    server.Io.run();
    std::lock_guard guard(server.Lock);
    if (!server.Failure.empty()) {
        return std::unexpected(server.Failure);
    }
    return {};
}

void stopServer(Server& server) {
    {
        std::lock_guard guard(server.Lock);
        if (server.Stopping) {
            return;
        }
        server.Stopping = true;
    }
    asio::post(server.Io, [&server] {
        for (tcp::acceptor& acceptor : server.Acceptors) {
            beast::error_code ignored;
            acceptor.close(ignored);
        }
    });
    std::unique_lock guard(server.Lock);
    // Wakes connection threads blocked in a read; each then ends and closes its socket.
    for (const auto& handle : server.OpenSockets) {
        platform::shutdownSocket(static_cast<std::uintptr_t>(handle));
    }
    server.AllClosed.wait(guard, [&server] { return server.Connections == 0; });
}

}  // namespace zolm::service
