#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "support/configurator_process.hpp"
#include "support/temp_folder.hpp"

// The real configurator executable, run as the user runs it: a copy in a folder of its own with
// its own dsl_scripts, started as a separate process on 127.0.0.1:8089.
namespace zolm::reliability {

using namespace std::chrono_literals;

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

// Starts the sandbox's executable and waits until it accepts connections. Fails when another
// process holds the port, or when the process ends or stays deaf for 30 s. The process's browser
// launch finds harmless stand-ins first on its PATH.
std::expected<support::ConfiguratorProcess, std::string> startServer(const Sandbox& sandbox);

// The last lines the process wrote, for failure messages.
std::string logTail(const Sandbox& sandbox, std::size_t lines = 30);

using support::readFile;
using support::writeFile;

// The names in the scripts folder other than main.zolm and the version history (.history):
// temporary files that a killed save left.
std::vector<std::string> strayFiles(const Sandbox& sandbox);

// A positive whole number from the environment, or the fallback (used by the long-run script).
int settingFromEnvironment(const char* name, int fallback);

}  // namespace zolm::reliability
