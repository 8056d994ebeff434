#include "tests/reliability/sandbox.hpp"

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "support/http_client.hpp"

namespace zolm::reliability {
namespace {

// Names under which a program may look for a web browser to open the service address.
constexpr const char* browserNames[] = {
    "xdg-open",   "sensible-browser", "x-www-browser", "www-browser",
    "gnome-open", "kde-open",         "cmd",           "open",
    "chromium",   "firefox",          "google-chrome"};

std::expected<void, std::string> writeBrowserStandIns(const std::filesystem::path& dir) {
    for (const auto* name : browserNames) {
        if (!support::writeStandInCommand(dir, name, "#!/bin/sh\nexit 0\n")) {
            return std::unexpected("cannot write " + (dir / name).string());
        }
    }
    return {};
}

// The child's PATH: the stand-ins first, then ours.
std::string searchPath(const Sandbox& sandbox) {
    std::string path = (sandbox.Folder / "browser-stand-ins").string();
    if (const char* ours = std::getenv("PATH")) {
        path.append(":").append(ours);
    }
    return path;
}

}  // namespace

Sandbox::~Sandbox() {
    if (!Folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
}

std::expected<void, std::string> prepareSandbox(Sandbox& sandbox, std::string_view name) {
#if defined(_WIN32)
    // No mkdtemp here: a name of the clock's ticks, created only if it is not there yet.
    std::error_code taken;
    do {
        sandbox.Folder =
            std::filesystem::temp_directory_path() /
            ("zolm-" + std::string(name) + "-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    } while (!std::filesystem::create_directory(sandbox.Folder, taken) && !taken);
    sandbox.Executable = sandbox.Folder / "zolm-configurator.exe";
#else
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("zolm-" + std::string(name) + "-XXXXXX"))
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected("mkdtemp: " + std::string(std::strerror(errno)));
    }
    sandbox.Folder = pattern;
    sandbox.Executable = sandbox.Folder / "zolm-configurator";
#endif
    sandbox.ScriptsDir = sandbox.Folder / "dsl_scripts";
    sandbox.ConfigFile = sandbox.ScriptsDir / "main.zolm";
    sandbox.LogFile = sandbox.Folder / "server.log";
    std::error_code error;
    std::filesystem::copy_file(ZOLM_CONFIGURATOR_PATH, sandbox.Executable, error);
    if (error) {
        return std::unexpected("cannot copy " + std::string(ZOLM_CONFIGURATOR_PATH) + ": " +
                               error.message());
    }
    std::filesystem::create_directories(sandbox.ScriptsDir, error);
    if (error) {
        return std::unexpected("cannot create " + sandbox.ScriptsDir.string());
    }
#if defined(_WIN32)
    // The browser launch runs the stand-in cmd.exe beside the executable, never a browser.
    std::filesystem::copy_file(ZOLM_STAND_IN_CMD, sandbox.Folder / "cmd.exe", error);
    if (error) {
        return std::unexpected("cannot copy " + std::string(ZOLM_STAND_IN_CMD));
    }
#endif
    return writeBrowserStandIns(sandbox.Folder / "browser-stand-ins");
}

std::expected<support::ConfiguratorProcess, std::string> startServer(const Sandbox& sandbox) {
    using Clock = std::chrono::steady_clock;
    // A server of another test run, or one that has not gone yet, would answer in our place.
    const auto portDeadline = Clock::now() + std::chrono::seconds(20);
    while (support::portTaken(support::servicePort)) {
        if (Clock::now() > portDeadline) {
            return std::unexpected("port 8089 is taken by another process");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // No display and no browser to open; under AddressSanitizer freed memory waits in a
    // quarantine of up to 256 MiB, which would pass for growth in the soak's memory readings,
    // so a small one keeps the readings about us.
    support::ConfiguratorProcess server(
        support::Launch{.Executable = sandbox.Executable,
                        .WorkingDirectory = sandbox.Folder,
                        .SearchPath = searchPath(sandbox),
                        .LogFile = sandbox.LogFile,
                        .WithoutDisplay = true,
                        .SanitizerOptions = "quarantine_size_mb=16"});
    if (!server.started()) {
        return std::unexpected(server.startError());
    }
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        if (const auto ended = server.ended(); !ended.empty()) {
            return std::unexpected("the configurator ended at start-up (" + ended + "):\n" +
                                   logTail(sandbox));
        }
        if (support::portTaken(support::servicePort)) {
            return server;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::unexpected("the configurator does not accept connections after 30 s:\n" +
                           logTail(sandbox));
}

std::string logTail(const Sandbox& sandbox, std::size_t lines) {
    std::ifstream in(sandbox.LogFile);
    std::deque<std::string> tail;
    std::string line;
    while (std::getline(in, line)) {
        tail.push_back(line);
        if (tail.size() > lines) {
            tail.pop_front();
        }
    }
    std::string text;
    for (const auto& kept : tail) {
        text += kept.substr(0, 300) + "\n";
    }
    return text;
}

std::vector<std::string> strayFiles(const Sandbox& sandbox) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.ScriptsDir, error)) {
        const auto name = entry.path().filename();
        if (name != "main.zolm" && name != ".history") {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

int settingFromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int value = text == nullptr ? 0 : std::atoi(text);
    return value > 0 ? value : fallback;
}

}  // namespace zolm::reliability
