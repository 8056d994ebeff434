#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zolm::service::testing {

// The real configurator running as a child process, with its standard streams on pipes that
// the test reads and writes.
class ConfiguratorProcess {
public:
    // Starts the executable in the working directory; PATH is replaced by searchPath so that
    // the browser command the service runs is the test's own.
    ConfiguratorProcess(const std::filesystem::path& executable,
                        const std::filesystem::path& workingDirectory,
                        const std::string& searchPath);
    ~ConfiguratorProcess();
    ConfiguratorProcess(const ConfiguratorProcess&) = delete;
    ConfiguratorProcess& operator=(const ConfiguratorProcess&) = delete;

    bool started() const { return pid_ > 0; }
    std::string standardError() const;
    std::string standardOutput() const;

    // Waits until the text has appeared on standard error (or output) as often as asked;
    // false after a minute.
    bool waitForError(std::string_view text, std::size_t occurrences = 1) const;
    bool waitForOutput(std::string_view text) const;
    std::size_t countInError(std::string_view text) const;

    void writeInput(std::string_view text);
    void closeInput();

    // Waits for the process to end on its own and returns its exit status; nothing when it
    // did not end within a minute.
    std::optional<int> waitForExit();

    // Ends the process from outside (the service has no way to stop of its own).
    void kill();

private:
    struct Stream {
        int Fd = -1;
        std::string Text;
        std::thread Reader;
    };
    void readInto(Stream& stream);
    bool waitFor(const Stream& stream, std::string_view text, std::size_t occurrences) const;

    pid_t pid_ = -1;
    int input_ = -1;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool ended_ = false;
    Stream output_;
    Stream error_;
};

}  // namespace zolm::service::testing
