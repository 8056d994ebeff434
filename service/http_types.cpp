#include "service/http_types.hpp"

#include <algorithm>

#include "log/log.hpp"

namespace zolm::service {
namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool equalsIgnoreCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

std::optional<std::string_view> findHeader(const HeaderList& headers, std::string_view name) {
    for (const Header& header : headers) {
        if (equalsIgnoreCase(header.Name, name)) {
            return header.Value;
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> findHeaders(const HeaderList& headers, std::string_view name) {
    std::vector<std::string_view> values;
    for (const Header& header : headers) {
        if (equalsIgnoreCase(header.Name, name)) {
            values.push_back(header.Value);
        }
    }
    return values;
}

void removeHeader(HeaderList& headers, std::string_view name) {
    std::erase_if(headers,
                  [&](const Header& header) { return equalsIgnoreCase(header.Name, name); });
}

void setHeader(HeaderList& headers, std::string_view name, std::string_view value) {
    removeHeader(headers, name);
    headers.push_back({std::string(name), std::string(value)});
}

Response errorAnswer(int status, std::string_view message) {
    Response response;
    response.Status = status;
    setHeader(response.Headers, "Content-Type", "text/plain; charset=utf-8");
    setHeader(response.Headers, "X-Content-Type-Options", "nosniff");
    response.Body.reserve(message.size() + 1);
    response.Body += message;
    response.Body += '\n';
    return response;
}

Response refuseMethod(const Request& request, std::string_view allow, std::string_view message) {
    log::write("[WARNING] Запрос отклонён: метод " + request.Method + " не принимается для " +
               request.Path + " (принимается " + std::string(allow) +
               ") | IP: " + request.RemoteAddress);
    Response refused = errorAnswer(405, message);
    setHeader(refused.Headers, "Allow", allow);
    return refused;
}

Response redirectAnswer(int status, std::string location, std::string_view client) {
    if (location.size() > maxHeaderValueBytes) {
        log::write("[WARNING] Запрос отклонён: адрес перенаправления длиннее " +
                   std::to_string(maxHeaderValueBytes) + " байт | IP: " + std::string(client));
        return errorAnswer(414, "414 URI Too Long");
    }
    Response redirect;
    redirect.Status = status;
    setHeader(redirect.Headers, "Location", location);
    return redirect;
}

}  // namespace zolm::service
