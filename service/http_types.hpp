#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Plain request and answer records. The network layer (http_server.cpp) turns connections into
// these records and back; everything else works on them alone.
namespace zolm::service {

struct Header {
    std::string Name;
    std::string Value;
};

// Header names compare without regard to letter case; the order received is kept.
using HeaderList = std::vector<Header>;

struct Request {
    std::string Method;   // as sent, any token
    std::string Target;   // request target as sent: path and query, still encoded
    std::string RawPath;  // the path part of the target, still encoded
    std::string Path;     // the path decoded, without the query
    std::string Query;    // the text after the first "?", still encoded
    HeaderList Headers;
    // A handler may take the body over (the save decodes it in place instead of copying up to
    // 128 MiB); nothing reads it after the handler.
    mutable std::string Body;
    std::string RemoteAddress;  // "ip:port", an IPv6 address in brackets
    bool BodyTooLarge = false;  // the body went over the limit and was not read
};

// An answer's body produced while it is sent: the producer hands its pieces, in order, to
// `send`, and returns when the body is complete. `send` returns false once the client has gone
// away; the producer should stop then, as nothing more reaches anyone.
using BodySink = std::function<bool(std::string_view piece)>;
using BodyProducer = std::function<void(const BodySink& send)>;

struct Response {
    int Status = 200;
    HeaderList Headers;
    std::string Body;
    // When set, the body comes from here instead of Body and is sent in pieces as they come
    // (chunked; to an HTTP/1.0 client, up to the end of the connection). The server runs it
    // exactly once, also for HEAD (whose pieces it drops) and when the client is gone.
    BodyProducer Stream;
    // When set (and Stream is not), the body is these bytes, shared with other answers (the kept
    // answer of a load) instead of a copy in Body; sent with Content-Length like Body.
    std::shared_ptr<const std::string> SharedBody;
};

using Handler = std::function<Response(const Request&)>;

// The server's handler: it is given the request to keep, so a request body (up to 128 MiB) is
// never copied on its way to the route.
using RequestHandler = std::function<Response(Request)>;

// The largest request body that is read at all; anything longer is refused with 413.
inline constexpr std::size_t maxBodyBytes = std::size_t{128} * 1024 * 1024;

// The longest name or value of one header field that the server takes or sends; a request with
// a longer one is refused with 431.
inline constexpr std::size_t maxHeaderValueBytes = 65533;

std::optional<std::string_view> findHeader(const HeaderList& headers, std::string_view name);
std::vector<std::string_view> findHeaders(const HeaderList& headers, std::string_view name);
// Replaces every header of that name by one with the given value.
void setHeader(HeaderList& headers, std::string_view name, std::string_view value);
void removeHeader(HeaderList& headers, std::string_view name);

bool equalsIgnoreCase(std::string_view left, std::string_view right);

// The form of every failure answer: the status, plain UTF-8 text that browsers must not sniff,
// and the message followed by one line feed.
Response errorAnswer(int status, std::string_view message);

// The answer to a request whose method the route does not take: 405 with the header Allow (the
// methods it takes, e.g. "POST"), the message, and a [WARNING] line naming the request.
Response refuseMethod(const Request& request, std::string_view allow, std::string_view message);

// A redirect (301, 307) to `location`; 414 "414 URI Too Long" with a [WARNING] line naming the
// client when the location is too long to send as a header field.
Response redirectAnswer(int status, std::string location, std::string_view client);

}  // namespace zolm::service
