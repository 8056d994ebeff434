#pragma once

// The BSD socket calls the tests use, with the few names that Winsock spells differently.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
// windows.h names a function SearchPath by a macro, which would rename Launch::SearchPath.
#undef SearchPath

#include <string>

namespace zolm::support {

using SocketLength = int;
inline constexpr int socketCloseOnExec = 0;  // Winsock sockets are inherited only on request
inline constexpr int sendNoSignal = 0;       // no SIGPIPE on Windows
inline constexpr int shutdownWrite = SD_SEND;

inline int closeSocket(int fd) {
    return ::closesocket(static_cast<SOCKET>(fd));
}
inline int socketError() {
    return ::WSAGetLastError();
}
inline bool interrupted(int) {
    return false;
}
inline int pollSockets(pollfd* entries, unsigned long count, int timeoutMillis) {
    return ::WSAPoll(entries, count, timeoutMillis);
}
inline std::string socketErrorText(int code) {
    return "Winsock error " + std::to_string(code);
}
// Winsock is started once for the test program.
inline const bool socketsStarted = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

}  // namespace zolm::support
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zolm::support {

using SocketLength = socklen_t;
inline constexpr int socketCloseOnExec = SOCK_CLOEXEC;
inline constexpr int sendNoSignal = MSG_NOSIGNAL;
inline constexpr int shutdownWrite = SHUT_WR;

inline int closeSocket(int fd) {
    return ::close(fd);
}
inline int socketError() {
    return errno;
}
inline bool interrupted(int code) {
    return code == EINTR;
}
inline int pollSockets(pollfd* entries, unsigned long count, int timeoutMillis) {
    return ::poll(entries, count, timeoutMillis);
}
inline std::string socketErrorText(int code) {
    return std::strerror(code);
}

}  // namespace zolm::support
#endif
