#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

// Opening the user's web browser on the service address.
namespace zolm::service {

// The command that opens an address in the default browser: cmd /c start "" ADDRESS on Windows
// (the console window of cmd is never shown), "open" on macOS, "xdg-open" elsewhere.
std::vector<std::string> browserCommand(std::string_view address);

// Starts the browser command as a process of its own, detached, with its standard streams on
// the null device; it is never waited for. Fails with the system's text when it cannot start.
std::expected<void, std::string> openBrowser(std::string_view address);

// In the background: waits 500 ms, then opens the browser once; a failure is logged as an
// ERROR line and nothing else happens.
void scheduleBrowserLaunch(std::string address);

}  // namespace zolm::service
