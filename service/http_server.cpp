#include "service/http_server.hpp"

#include <algorithm>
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
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "log/log.hpp"
#include "platform/platform.hpp"
#include "service/body_room.hpp"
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
    ServerOptions Options;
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

// Accept failures that mean the listener itself is gone; every other one concerns a single
// connection (reset or aborted by its client, no file handle or memory for a moment).
bool isListenerGone(const beast::error_code& error) {
    return error == asio::error::bad_descriptor || error == asio::error::not_socket ||
           error == asio::error::invalid_argument || error == asio::error::operation_aborted;
}

// Accept failures after which the next attempt would fail at once the same way (the handles or
// the memory are still short): a pause lets them come back.
bool isShortOfResources(const beast::error_code& error) {
    return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
           error == asio::error::no_memory ||
           error == boost::system::errc::too_many_files_open_in_system;
}

bool isParseError(const beast::error_code& error) {
    return error.category() == beast::http::make_error_code(http::error::bad_target).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

// The connection's socket as Beast and Asio read and write it. The socket does not block; a
// read or write that cannot go on waits for the socket, a write at most the idle limit: a client
// that takes no byte of its answer for that long is logged and its connection fails.
struct ClientStream {
    tcp::socket& Socket;
    const std::string& Remote;
    std::chrono::milliseconds IdleLimit;
    std::optional<std::chrono::milliseconds> ReadLimit;  // none: a request may take its time
    bool TimedOut = false;

    using executor_type = tcp::socket::executor_type;
    executor_type get_executor() { return Socket.get_executor(); }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, beast::error_code& error) {
        return transfer(false, error, [&] { return Socket.read_some(buffers, error); });
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, beast::error_code& error) {
        return transfer(true, error, [&] { return Socket.write_some(buffers, error); });
    }
    // The throwing forms that the stream concepts ask for; the server itself never calls them.
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        return orThrow([&](beast::error_code& error) { return read_some(buffers, error); });
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        return orThrow([&](beast::error_code& error) { return write_some(buffers, error); });
    }

private:
    template <class Operation>
    static std::size_t orThrow(const Operation& operation) {
        beast::error_code error;
        const std::size_t done = operation(error);
        if (error) {
            boost::throw_exception(boost::system::system_error(error));
        }
        return done;
    }

    template <class Operation>
    std::size_t transfer(bool writing, beast::error_code& error, const Operation& operation) {
        for (;;) {
            if (TimedOut) {
                error = asio::error::timed_out;
                return 0;
            }
            const std::size_t done = operation();
            if (error != asio::error::would_block && error != asio::error::try_again) {
                return done;
            }
            const auto limit = writing ? std::optional(IdleLimit) : ReadLimit;
            const auto waited = platform::waitForSocket(
                static_cast<std::uintptr_t>(Socket.native_handle()), writing, limit);
            if (waited == platform::SocketWait::TimedOut) {
                TimedOut = true;
                if (writing) {
                    log::write(
                        "[WARNING] Клиент " +
                        std::to_string(
                            std::chrono::duration_cast<std::chrono::seconds>(IdleLimit).count()) +
                        " с не принимает ответ; соединение закрыто | IP: " + Remote);
                }
                error = asio::error::timed_out;
                return 0;
            }
            if (waited == platform::SocketWait::Failed) {
                error = asio::error::connection_aborted;
                return 0;
            }
        }
    }
};

// What is known of a connection when serving it fails on the way.
struct ConnectionState {
    std::string Remote;
    bool AnswerStarted = false;  // bytes of the current answer may have gone out
};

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

// Room for `wanted` bytes of the body; pages of the room become memory of the process only once
// bytes are read into them.
void growBody(std::string& body, std::size_t wanted) {
    if (wanted <= body.capacity()) {
        return;
    }
    body.reserve(wanted);
    platform::preferLargePages(body.data(), body.capacity());
}

// Reads into the room after the body's bytes until it holds `upTo` bytes (at most its capacity),
// the connection fails or ends. The room is not filled with zeros first, which would cost a pass
// over it and its pages before any byte came.
void readIntoRoom(ClientStream& stream, std::string& body, std::size_t upTo,
                  beast::error_code& error) {
    const std::size_t received = body.size();
    // The operation is handed at least upTo bytes of room (libstdc++ 12 hands it the whole
    // capacity); it reads no further than upTo and gives the size that holds bytes read.
    body.resize_and_overwrite(upTo, [&](char* data, std::size_t) {
        return received + asio::read(stream, asio::buffer(data + received, upTo - received), error);
    });
}

// A body of declared length is read straight into its string: through the parser it would come
// in reads of 64 KiB into the read buffer and be copied from there once more. Bytes already in
// the read buffer come first; whatever follows the body stays there for the next request. The
// first room is firstBodyRoom, whatever a client declares; once the client has filled it, the room
// is made for the whole declared length at once (one copy of that first megabyte, none after), as
// such a client is sending its body. So connections that announce 128 MiB and send a byte hold
// next to nothing, and a save of 50 MB is neither copied on its way in nor zeroed before it comes.
// A large body goes into the room kept from the one before when it fits (body_room.hpp), where its
// pages are memory of the process already. On a failure the body is shorter than declared and the
// error is set.
std::string readBody(ClientStream& stream, beast::flat_buffer& buffer, std::size_t length,
                     beast::error_code& error) {
    std::string body = takeBodyRoom(length);
    const std::size_t buffered = std::min(length, buffer.size());
    growBody(body, std::min(length, std::max(buffered, firstBodyRoom)));
    body.resize(buffered);
    asio::buffer_copy(asio::buffer(body), buffer.data());
    buffer.consume(buffered);
    while (body.size() < length && !error) {
        if (body.size() == body.capacity()) {
            growBody(body, length);
        }
        readIntoRoom(stream, body, std::min(length, body.capacity()), error);
    }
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
    ClientStream& Stream;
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
            asio::write(Stream, asio::buffer(piece.data(), piece.size()), Error);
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
        asio::write(Stream, chunk, Error);
        return !Error;
    }

    void finish() {
        if (Chunked && !Discard && !Error) {
            asio::write(Stream, asio::buffer(std::string_view("0\r\n\r\n")), Error);
        }
    }
};

// Sends an answer whose body comes from its producer while it is made.
void writeStreamedResponse(ClientStream& stream, ConnectionState& state, Response&& response,
                           unsigned version, bool keepAlive, bool headersOnly,
                           beast::error_code& error) {
    const bool chunked = version >= 11;
    http::response<http::empty_body> message;
    // Without chunks, only the end of the connection tells the client where the body ends.
    setCommonFields(message, response, version, keepAlive && chunked);
    message.chunked(chunked);
    http::response_serializer<http::empty_body> serializer{message};
    state.AnswerStarted = true;
    http::write_header(stream, serializer, error);
    StreamSink sink{.Stream = stream, .Chunked = chunked, .Discard = headersOnly, .Error = error};
    response.Stream([&sink](std::string_view piece) { return sink.send(piece); });
    sink.finish();
    error = sink.Error;
    if (!chunked && !error) {
        error = asio::error::eof;  // the connection must close to end the body
    }
}

// Sends an answer whose body is shared with other answers: the header, then the bytes straight
// from where they are kept, as a static file's bytes go.
void writeSharedResponse(ClientStream& stream, ConnectionState& state, const Response& response,
                         unsigned version, bool keepAlive, bool headersOnly,
                         beast::error_code& error) {
    http::response<http::empty_body> message;
    setCommonFields(message, response, version, keepAlive);
    message.content_length(response.SharedBody->size());
    http::response_serializer<http::empty_body> serializer{message};
    state.AnswerStarted = true;
    http::write_header(stream, serializer, error);
    if (!headersOnly && !error) {
        asio::write(stream, asio::buffer(*response.SharedBody), error);
    }
}

// Sends one answer; a HEAD request gets the headers alone.
void writeResponse(ClientStream& stream, ConnectionState& state, Response&& response,
                   unsigned version, bool keepAlive, bool headersOnly, beast::error_code& error) {
    const bool mayHaveBody =
        response.Status >= 200 && response.Status != 204 && response.Status != 304;
    if (response.Stream && mayHaveBody) {
        writeStreamedResponse(stream, state, std::move(response), version, keepAlive, headersOnly,
                              error);
        return;
    }
    if (response.Stream) {
        // No body may follow this status; the producer still runs, to its end, into nothing.
        response.Stream([](std::string_view) { return true; });
    }
    if (response.SharedBody) {
        writeSharedResponse(stream, state, response, version, keepAlive,
                            headersOnly || !mayHaveBody, error);
        return;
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
    state.AnswerStarted = true;
    if (headersOnly) {
        http::write_header(stream, serializer, error);
    } else {
        http::write(stream, serializer, error);
    }
}

// After refusing a request that was not read whole, stop sending and swallow what the client
// still sends, so that closing does not reset the connection before the client has read the
// answer. A client that neither sends nor closes is left after the idle limit.
void drainAndClose(ClientStream& stream) {
    beast::error_code error;
    stream.Socket.shutdown(tcp::socket::shutdown_send, error);
    stream.ReadLimit = stream.IdleLimit;
    char scratch[65536];
    while (!error) {
        stream.read_some(asio::buffer(scratch), error);
    }
}

// Answers a request that is refused before it was read whole, then closes the connection.
void refuseAndClose(ClientStream& stream, ConnectionState& state, int status,
                    std::string_view text) {
    beast::error_code error;
    writeResponse(stream, state, errorAnswer(status, text), 11, false, false, error);
    drainAndClose(stream);
}

// Reads the next request's header. Beast keeps the length of a header field's name and value in
// 16 bits and throws for a longer one: that request is refused with 431 like an oversized header.
enum class HeaderRead { Read, Ended, Refused };

HeaderRead readHeader(ClientStream& stream, ConnectionState& state, beast::flat_buffer& buffer,
                      Parser& parser, beast::error_code& error) {
    try {
        http::read_header(stream, buffer, parser, error);
    } catch (const std::length_error&) {
        log::write("[WARNING] Запрос отклонён: поле заголовка длиннее " +
                   std::to_string(maxHeaderValueBytes) + " байт | IP: " + state.Remote);
        refuseAndClose(stream, state, 431, "431 Request Header Fields Too Large");
        return HeaderRead::Refused;
    }
    if (error == http::error::header_limit) {
        log::write("[WARNING] Запрос отклонён: заголовки больше 1 МиБ | IP: " + state.Remote);
        refuseAndClose(stream, state, 431, "431 Request Header Fields Too Large");
        return HeaderRead::Refused;
    }
    if (error) {
        if (isParseError(error)) {
            log::write("[WARNING] Некорректный запрос: " + error.message() +
                       " | IP: " + state.Remote);
            writeResponse(stream, state, errorAnswer(400, "400 Bad Request"), 11, false, false,
                          error);
        }
        return HeaderRead::Ended;
    }
    return HeaderRead::Read;
}

void serveConnection(Server& server, ClientStream& stream, ConnectionState& state) {
    beast::error_code error;
    beast::flat_buffer buffer;
    for (;;) {
        state.AnswerStarted = false;
        Parser parser;
        parser.header_limit(maxHeaderBytes);
        // The body limit is applied once the whole header is in, so that a refused request
        // still shows all its headers.
        parser.body_limit(boost::none);
        if (readHeader(stream, state, buffer, parser, error) != HeaderRead::Read) {
            return;
        }
        const auto declaredLength = parser.content_length();
        std::string body;
        bool tooLarge = declaredLength && *declaredLength > maxBodyBytes;
        if (!tooLarge) {
            const auto expect = parser.get().find(http::field::expect);
            if (expect != parser.get().end() && beast::iequals(expect->value(), "100-continue") &&
                parser.get().version() >= 11) {
                asio::write(stream, asio::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")),
                            error);
            }
            if (declaredLength && !parser.chunked()) {
                body = readBody(stream, buffer, static_cast<std::size_t>(*declaredLength), error);
            } else {
                parser.body_limit(maxBodyBytes);
                http::read(stream, buffer, parser, error);
            }
            if (error == http::error::body_limit) {
                tooLarge = true;
            } else if (error) {
                if (isParseError(error)) {
                    log::write("[WARNING] Некорректный запрос: " + error.message() +
                               " | IP: " + state.Remote);
                    writeResponse(stream, state, errorAnswer(400, "400 Bad Request"), 11, false,
                                  false, error);
                }
                return;
            }
        }
        Request request = toRequest(parser, state.Remote);
        request.BodyTooLarge = tooLarge;
        if (tooLarge) {
            request.Body.clear();
        } else if (!body.empty()) {
            request.Body = std::move(body);
        }
        const bool headersOnly = request.Method == "HEAD";
        Response response = server.Handle(std::move(request));
        const bool keepAlive = !tooLarge && parser.get().keep_alive();
        writeResponse(stream, state, std::move(response), parser.get().version(), keepAlive,
                      headersOnly, error);
        if (tooLarge) {
            drainAndClose(stream);
            return;
        }
        if (error || !keepAlive) {
            return;
        }
    }
}

// A request that failed with an exception (memory running out, a header field of the answer too
// long to hold, ...): one log line, and the error answer when none of the answer went out yet.
// Nothing may leave here: the connection's thread has nowhere to send it.
void failConnection(ClientStream& stream, ConnectionState& state, int status,
                    std::string_view answer, std::string_view reason) noexcept {
    try {
        log::write("[ERROR] Запрос не обслужен: " + std::string(reason) + " | IP: " + state.Remote);
        if (!state.AnswerStarted && !stream.TimedOut) {
            refuseAndClose(stream, state, status, answer);
        }
    } catch (...) {
        // Memory short even for this: the connection closes without an answer.
    }
}

void runConnection(Server& server, tcp::socket socket) {
    const auto handle = socket.native_handle();
    ConnectionState state;
    beast::error_code error;
    socket.non_blocking(true, error);
    try {
        state.Remote = endpointText(socket.remote_endpoint(error));
    } catch (...) {
    }
    ClientStream stream{.Socket = socket,
                        .Remote = state.Remote,
                        .IdleLimit = server.Options.IdleLimit,
                        .ReadLimit = std::nullopt,
                        .TimedOut = false};
    try {
        serveConnection(server, stream, state);
    } catch (const std::bad_alloc&) {
        failConnection(stream, state, 503, "503 Service Unavailable", "не хватило памяти");
    } catch (const std::exception& failure) {
        failConnection(stream, state, 500, "500 Internal Server Error", failure.what());
    } catch (...) {
        failConnection(stream, state, 500, "500 Internal Server Error", "неизвестная ошибка");
    }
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

// Starts a thread for the accepted connection; when none can be had, the connection is dropped
// (the socket closes with it) and the service goes on.
void startConnection(Server& server, tcp::socket socket) {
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
    } catch (const std::exception& error) {
        log::write("[ERROR] Не удалось принять соединение: " + std::string(error.what()));
        std::lock_guard guard(server.Lock);
        server.OpenSockets.erase(handle);
        --server.Connections;
        server.AllClosed.notify_all();
    }
}

// Remembers the last accept failure, so that a run of equal ones is logged once.
struct AcceptFailures {
    beast::error_code Last;
};

void acceptNext(Server& server, tcp::acceptor& acceptor,
                std::shared_ptr<AcceptFailures> failures = std::make_shared<AcceptFailures>()) {
    acceptor.async_accept(
        [&server, &acceptor, failures](beast::error_code error, tcp::socket socket) {
            if (!acceptor.is_open()) {
                return;  // closed by stopServer
            }
            if (error && isListenerGone(error)) {
                std::lock_guard guard(server.Lock);
                server.Failure = "accept: " + error.message();
                server.Io.stop();
                return;
            }
            try {
                if (error) {
                    if (error != failures->Last) {
                        log::write("[WARNING] Соединение не принято: " + error.message());
                    }
                    failures->Last = error;
                    if (isShortOfResources(error)) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                } else {
                    failures->Last = {};
                    startConnection(server, std::move(socket));
                }
            } catch (const std::exception& failure) {
                log::write("[ERROR] Соединение не принято: " + std::string(failure.what()));
            }
            acceptNext(server, acceptor, failures);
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
                                                    std::uint16_t port, RequestHandler handler,
                                                    ServerOptions options) {
    auto server = std::make_shared<Server>();
    server->Handle = std::move(handler);
    server->Options = options;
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
    for (;;) {
        try {
            server.Io.run();
            break;
        } catch (const std::exception& failure) {
            // An accept that could not even be asked for again (memory short): the listeners
            // are asked once more; a second accept waiting on one of them does no harm.
            log::write("[ERROR] Сбой при приёме соединений: " + std::string(failure.what()));
            server.Io.restart();
            for (tcp::acceptor& acceptor : server.Acceptors) {
                acceptNext(server, acceptor);
            }
        }
    }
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
