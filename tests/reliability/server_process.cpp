/*
 * Runs a copy of the configurator as a child process in a temporary folder and takes both away
 * again. prepareSandbox fills in the paths of the Sandbox and has to succeed before startServer,
 * which waits for the port to be free, forks through spawn and polls until the port is taken. From
 * then on the ServerProcess owns the child: moving hands the pid over, and killServer and
 * serverEnded reap the child and set Pid to -1, so that no pid is signalled or waited for after
 * its end. The child appends its output to the log file, from which logTail quotes in error
 * messages.
 */
#include "tests/reliability/server_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "tests/reliability/http_client.hpp"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace zolm::reliability {
namespace {

// Names under which a program may look for a web browser to open the service address.
constexpr const char* browserNames[] = {
    "xdg-open",   "sensible-browser", "x-www-browser", "www-browser",
    "gnome-open", "kde-open",         "cmd",           "open",
    "chromium",   "firefox",          "google-chrome"};

// The result of create_directories is not looked at here: without the folder the first writeFile
// fails and reports it.
std::expected<void, std::string> writeBrowserStandIns(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    for (const auto* name : browserNames) {
        const auto path = dir / name;
        if (!writeFile(path, "#!/bin/sh\nexit 0\n")) {
            return std::unexpected("cannot write " + path.string());
        }
        // A file made by a stream has no execute permission, and a search along PATH passes over
        // such files.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
    }
    return {};
}

// The child's environment: ours, with the stand-ins first on PATH and no display to open.
std::vector<std::string> childEnvironment(const Sandbox& sandbox) {
    std::vector<std::string> entries;
    std::string path = "PATH=" + (sandbox.Folder / "browser-stand-ins").string();
    // Under AddressSanitizer freed memory waits in a quarantine of up to 256 MiB, which would
    // pass for growth in the soak's memory readings; a small one keeps the readings about us.
    std::string sanitizer = "ASAN_OPTIONS=quarantine_size_mb=16";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("PATH=")) {
            path.append(":").append(text.substr(5));
        } else if (text.starts_with("ASAN_OPTIONS=")) {
            // The runtime reads its options from left to right, so the appended size wins over one
            // set by the caller.
            sanitizer = std::string(text) + ":quarantine_size_mb=16";
        } else if (!text.starts_with("DISPLAY=") && !text.starts_with("WAYLAND_DISPLAY=") &&
                   !text.starts_with("BROWSER=")) {
            entries.emplace_back(text);
        }
    }
    entries.push_back(path);
    entries.push_back(sanitizer);
    return entries;
}

// Everything that allocates happens before the fork: in the child, a lock held by another thread
// of the parent would never be released. The pointers in envp lead into the strings of
// environment, which must stay unchanged until execve.
pid_t spawn(const Sandbox& sandbox) {
    auto environment = childEnvironment(sandbox);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const std::string program = sandbox.Executable.string();
    const std::string folder = sandbox.Folder.string();
    const std::string logPath = sandbox.LogFile.string();

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        const int input = ::open("/dev/null", O_RDONLY);
        // O_APPEND keeps the output of earlier starts in the same sandbox, so the log runs across
        // restarts.
        const int output = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // A failure here or in execve reaches the parent only as an exit status, which startServer
        // reports as "exit status 127".
        if (input < 0 || output < 0 || ::chdir(folder.c_str()) != 0) {
            ::_exit(127);
        }
        ::dup2(input, 0);
        ::dup2(output, 1);
        ::dup2(output, 2);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

Sandbox::~Sandbox() {
    // Folder is empty until mkdtemp has succeeded, so a sandbox that was never prepared removes
    // nothing. The error is dropped because a destructor must not throw.
    if (!Folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
}

std::expected<void, std::string> prepareSandbox(Sandbox& sandbox, std::string_view name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("zolm-" + std::string(name) + "-XXXXXX"))
            .string();
    // mkdtemp creates the folder and writes its real name over the X's in pattern, which is why
    // Folder is taken from pattern afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected("mkdtemp: " + std::string(std::strerror(errno)));
    }
    sandbox.Folder = pattern;
    sandbox.Executable = sandbox.Folder / "zolm-configurator";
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
    return writeBrowserStandIns(sandbox.Folder / "browser-stand-ins");
}

ServerProcess::ServerProcess(ServerProcess&& other) noexcept : Pid(std::exchange(other.Pid, -1)) {}

ServerProcess& ServerProcess::operator=(ServerProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far is killed and reaped before its pid is overwritten; otherwise it
        // would run on with no owner.
        killServer(*this);
        Pid = std::exchange(other.Pid, -1);
    }
    return *this;
}

ServerProcess::~ServerProcess() {
    killServer(*this);
}

std::expected<ServerProcess, std::string> startServer(const Sandbox& sandbox) {
    using Clock = std::chrono::steady_clock;
    // A server of another test run, or one that has not gone yet, would answer in our place.
    const auto portDeadline = Clock::now() + std::chrono::seconds(20);
    while (servicePortTaken()) {
        if (Clock::now() > portDeadline) {
            return std::unexpected("port 8089 is taken by another process");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // From here on each failing return destroys server, which kills a child that is still running.
    ServerProcess server;
    server.Pid = spawn(sandbox);
    if (server.Pid < 0) {
        return std::unexpected("fork: " + std::string(std::strerror(errno)));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        // Asked before the port, so that a child that has already ended is reported even if
        // another process holds the port by now.
        if (const auto ended = serverEnded(server); !ended.empty()) {
            return std::unexpected("the configurator ended at start-up (" + ended + "):\n" +
                                   logTail(sandbox));
        }
        if (servicePortTaken()) {
            return server;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::unexpected("the configurator does not accept connections after 30 s:\n" +
                           logTail(sandbox));
}

void killServer(ServerProcess& server) {
    // kill with 0 or -1 would signal a whole group of processes, not one child. The wait lasts
    // until the child is reaped, and a signal that interrupts it only repeats it.
    if (server.Pid > 0) {
        ::kill(server.Pid, SIGKILL);
        int status = 0;
        while (::waitpid(server.Pid, &status, 0) < 0 && errno == EINTR) {
        }
        server.Pid = -1;
    }
}

// Empty while the child runs. The call that finds it ended also reaps it, so the reason is given
// once and later calls answer "not running".
std::string serverEnded(ServerProcess& server) {
    if (server.Pid <= 0) {
        return "not running";
    }
    int status = 0;
    const pid_t reaped = ::waitpid(server.Pid, &status, WNOHANG);
    if (reaped == 0) {
        return {};
    }
    server.Pid = -1;
    if (reaped < 0) {
        return "waitpid: " + std::string(std::strerror(errno));
    }
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

long residentKiB(const ServerProcess& server) {
    std::ifstream status("/proc/" + std::to_string(server.Pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            // Skips the six characters of the label; atol passes over the blanks and stops at the
            // unit, so "VmRSS:   5120 kB" gives 5120.
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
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

// A file that cannot be opened reads as empty, just like one without content.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings write errors into the result; a failed open gives false too.
    return static_cast<bool>(out.flush());
}

std::vector<std::string> strayFiles(const Sandbox& sandbox) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.ScriptsDir, error)) {
        if (entry.path().filename() != "main.zolm") {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

int settingFromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    // Unset, "abc", "0" and "-3" all end in the fallback, while "250" gives 250.
    const int value = text == nullptr ? 0 : std::atoi(text);
    return value > 0 ? value : fallback;
}

}  // namespace zolm::reliability
