#include "service/browser.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "log/log.hpp"

extern char** environ;

namespace zolm::service {

std::vector<std::string> browserCommand(std::string_view address) {
#if defined(_WIN32)
    return {"cmd", "/c", "start", std::string(address)};
#elif defined(__APPLE__)
    return {"open", std::string(address)};
#else
    return {"xdg-open", std::string(address)};
#endif
}

std::expected<void, std::string> openBrowser(std::string_view address) {
    std::vector<std::string> command = browserCommand(address);
    std::vector<char*> arguments;
    for (std::string& argument : command) {
        arguments.push_back(argument.data());
    }
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours (the listening sockets above all) may live on in the browser.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the browser outlives the console window and its interrupt key.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t child = 0;
    const int error =
        posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return std::unexpected("exec: \"" + command[0] + "\": " + std::strerror(error));
    }
    // Its exit status is of no interest, but it must not linger as a zombie.
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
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
