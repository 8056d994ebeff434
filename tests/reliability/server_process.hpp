#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

// The real configurator executable, run as the user runs it: a copy in a folder of its own with
// its own dsl_scripts, started as a separate process on 127.0.0.1:8089.
namespace zolm::reliability {

struct Sandbox {
    std::filesystem::path Folder;      // removed with the record
    std::filesystem::path Executable;  // the copy inside Folder
    std::filesystem::path ScriptsDir;  // Folder/dsl_scripts
    std::filesystem::path ConfigFile;  // Folder/dsl_scripts/main.zolm
    std::filesystem::path LogFile;     // what the process wrote to stdout and stderr

    Sandbox() = default;
    Sandbox(Sandbox&&) = delete;
    ~Sandbox();
};

// Copies the executable built with the tests into a new temporary folder. No configuration file
// is put there; write one with writeFile(ConfigFile, ...).
std::expected<void, std::string> prepareSandbox(Sandbox& sandbox, std::string_view name);

// A started configurator; SIGKILLed when the record goes, so a failing test leaves no server.
struct ServerProcess {
    pid_t Pid = -1;

    ServerProcess() = default;
    ServerProcess(ServerProcess&& other) noexcept;
    ServerProcess& operator=(ServerProcess&& other) noexcept;
    ~ServerProcess();
};

// Starts the sandbox's executable and waits until it accepts connections. Fails when another
// process holds the port, or when the process ends or stays deaf for 30 s. The process's browser
// launch finds harmless stand-ins first on its PATH.
std::expected<ServerProcess, std::string> startServer(const Sandbox& sandbox);

// Ends the process with SIGKILL and reaps it.
void killServer(ServerProcess& server);

// Empty while the process runs; otherwise how it ended ("exit status 1", "signal 6", ...).
std::string serverEnded(ServerProcess& server);

// The resident set size of the process in KiB, from /proc; 0 when it cannot be read.
long residentKiB(const ServerProcess& server);

// The last lines the process wrote, for failure messages.
std::string logTail(const Sandbox& sandbox, std::size_t lines = 30);

std::string readFile(const std::filesystem::path& path);
bool writeFile(const std::filesystem::path& path, std::string_view bytes);

// The names in the scripts folder other than main.zolm: temporary files that a killed save left.
std::vector<std::string> strayFiles(const Sandbox& sandbox);

// A positive whole number from the environment, or the fallback (used by the long-run script).
int settingFromEnvironment(const char* name, int fallback);

}  // namespace zolm::reliability
