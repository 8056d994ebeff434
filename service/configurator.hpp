#pragma once

#include <string>

// The program's life: start-up, serving, and the port-busy notice when serving fails.
namespace zolm::service {

// The address the banner names and the browser opens.
inline constexpr std::string_view serviceAddress = "http://127.0.0.1:8089/";

// The five lines written to standard output when the service cannot listen.
std::string portBusyNotice();

// Logs the banner, schedules the browser launch and serves on 127.0.0.1:8089 (and [::1]:8089
// where the system has IPv6) until the process is ended. Returns only when serving failed,
// after the notice and one line of standard input; the process then ends with status 1.
[[noreturn]] void runConfigurator();

}  // namespace zolm::service
