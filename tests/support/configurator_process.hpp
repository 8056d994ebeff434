#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The real configurator running as a child process, as the user runs it.
namespace zolm::support {

struct Launch {
    std::filesystem::path Executable{};
    std::filesystem::path WorkingDirectory{};
    std::string SearchPath{};  // the child's PATH, so that the browser command it runs is ours
    // When set, standard output and error go to the end of this file and input is empty;
    // otherwise all three are pipes the test reads and writes.
    std::filesystem::path LogFile{};
    bool WithoutDisplay = false;     // no DISPLAY, WAYLAND_DISPLAY or BROWSER for the child
    std::string SanitizerOptions{};  // added to ASAN_OPTIONS
};

// Started on construction; SIGKILLed (on Windows: TerminateProcess) and reaped when the record
// goes, so a failing test leaves no server behind.
class ConfiguratorProcess {
public:
    ConfiguratorProcess();  // not started
    explicit ConfiguratorProcess(const Launch& launch);
    ~ConfiguratorProcess();
    ConfiguratorProcess(ConfiguratorProcess&& other) noexcept;
    ConfiguratorProcess& operator=(ConfiguratorProcess&& other) noexcept;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Why the start failed, empty when it did not.
    const std::string& startError() const { return startError_; }

    std::string standardError() const;
    std::string standardOutput() const;
    // Waits until the text has appeared on standard error (or output) as often as asked;
    // false after a minute.
    bool waitForError(std::string_view text, std::size_t occurrences = 1) const;
    bool waitForOutput(std::string_view text) const;
    std::size_t countInError(std::string_view text) const;

    void writeInput(std::string_view text);
    void closeInput();

    // Waits for the process to end on its own and returns its exit status (128 + the signal
    // when a signal ended it); nothing when it did not end within a minute.
    std::optional<int> waitForExit();
    // Empty while the process runs; otherwise how it ended ("exit status 1", "signal 6", ...).
    std::string ended();
    // Ends the process from outside (the service has no way to stop of its own) and reaps it.
    void kill();

    // The resident set size in KiB, from /proc; 0 when it cannot be read.
    long residentKiB() const;

private:
    struct Pipes;  // the standard streams and the threads reading them; kept in place for moves

    pid_t pid_ = -1;
    std::intptr_t process_ = 0;  // on Windows the process handle
    std::string startError_;
    std::unique_ptr<Pipes> pipes_;
};

// Writes an executable shell script (a stand-in for a command the child may run) into the folder.
bool writeStandInCommand(const std::filesystem::path& folder, std::string_view name,
                         std::string_view script);

}  // namespace zolm::support
