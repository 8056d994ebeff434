#include "service/browser.hpp"

#include <chrono>
#include <thread>

#include "log/log.hpp"
#include "platform/platform.hpp"

namespace zolm::service {

std::vector<std::string> browserCommand(std::string_view address) {
#if defined(_WIN32)
    // "start" takes its first quoted argument for a window title: an empty one comes first, so
    // that the address is never taken for it.
    return {"cmd", "/c", "start", "", std::string(address)};
#elif defined(__APPLE__)
    return {"open", std::string(address)};
#else
    return {"xdg-open", std::string(address)};
#endif
}

std::expected<void, std::string> openBrowser(std::string_view address) {
    // Nothing else of ours (the listening sockets above all) may live on in the browser.
    return platform::startDetached(browserCommand(address));
}

void scheduleBrowserLaunch(std::string address) {
    std::thread([address = std::move(address)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (auto opened = openBrowser(address); !opened) {
            log::write("[ERROR] Не удалось автоматически открыть браузер: " + opened.error());
        }
    }).detach();
}

}  // namespace zolm::service
