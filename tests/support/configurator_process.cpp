/*
 * Starts a program with posix_spawn, collects what it writes and reaps it, on POSIX systems.
 * Unless the launch names a log file, two reader threads append the child's output and error to
 * strings in Pipes, under one lock, and wake whoever waits for a text. The queries take the same
 * lock and look at what has arrived so far. pid_ is positive just while there is a child left to
 * reap; waitForExit, ended and kill each set it back to -1 after reaping.
 */
#include "support/configurator_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_folder.hpp"

extern char** environ;

namespace zolm::support {
namespace {

// The longest that a wait for text or for the child's exit may take.
constexpr auto patience = std::chrono::seconds(60);

// Counts without overlap: "aa" is found twice in "aaaa", since the search goes on behind each
// match. The part must not be empty, or the search would stay where it is.
std::size_t countOf(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// The environment as it is (sanitizer settings included), with PATH replaced and the rest as
// the launch asks.
std::vector<std::string> childEnvironment(const Launch& launch) {
    std::vector<std::string> entries;
    std::string sanitizer = "ASAN_OPTIONS=" + launch.SanitizerOptions;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("PATH=")) {
            continue;
        }
        if (!launch.SanitizerOptions.empty() && text.starts_with("ASAN_OPTIONS=")) {
            // Options already set come first, joined by a colon: "ASAN_OPTIONS=a=1" and "b=2" give
            // "ASAN_OPTIONS=a=1:b=2". The entry is held back and added once after the loop, so the
            // child does not see the variable twice.
            sanitizer = std::string(text) + ":" + launch.SanitizerOptions;
            continue;
        }
        if (launch.WithoutDisplay &&
            (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") ||
             text.starts_with("BROWSER="))) {
            continue;
        }
        entries.emplace_back(text);
    }
    entries.push_back("PATH=" + launch.SearchPath);
    if (!launch.SanitizerOptions.empty()) {
        entries.push_back(sanitizer);
    }
    return entries;
}

// How a reaped process ended, as waitForExit reports it.
int exitCode(int status) {
    // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137, as a shell would report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Lives on the heap behind pipes_, because the reader threads hold a reference to it that must
// stay valid when the ConfiguratorProcess is moved. Lock guards both Text strings; Changed is
// notified after each append.
struct ConfiguratorProcess::Pipes {
    struct Stream {
        int Fd = -1;
        std::string Text;
        std::thread Reader;
    };

    int Input = -1;
    Stream Output;
    Stream Error;
    mutable std::mutex Lock;
    mutable std::condition_variable Changed;

    // Runs on the stream's own thread until end of file, which comes once every write end of the
    // pipe is closed. The lock is taken after the blocking read, so a silent child does not hold
    // up the queries.
    void readInto(Stream& stream) {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(stream.Fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return;
            }
            std::lock_guard guard(Lock);
            stream.Text.append(buffer, static_cast<std::size_t>(count));
            Changed.notify_all();
        }
    }

    // The condition is checked before sleeping too, so text that came before the call counts. Each
    // wake-up counts again from the start of the text.
    bool waitFor(const Stream& stream, std::string_view text, std::size_t occurrences) const {
        std::unique_lock guard(Lock);
        return Changed.wait_for(guard, patience,
                                [&] { return countOf(stream.Text, text) >= occurrences; });
    }

    void closeInput() {
        if (Input >= 0) {
            ::close(Input);
            Input = -1;
        }
    }

    ~Pipes() {
        // Input goes first, so that a child reading it sees its end. Each reader is joined before
        // its descriptor is closed, because closing it under a running read could let the number
        // be reused for something else.
        closeInput();
        for (Stream* stream : {&Output, &Error}) {
            if (stream->Reader.joinable()) {
                stream->Reader.join();
            }
            if (stream->Fd >= 0) {
                ::close(stream->Fd);
            }
        }
    }
};

ConfiguratorProcess::ConfiguratorProcess(const Launch& launch) {
    int inputPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    // With a log file no pipes are made and pipes_ stays empty: the texts are then empty, the
    // waits for text return false at once and writing input does nothing.
    const bool toLog = !launch.LogFile.empty();
    // Close-on-exec keeps these descriptors out of the child; the copies made by dup2 lack the
    // flag and survive as 0, 1 and 2. Otherwise the child would hold the write end of its own
    // input and not see it end.
    if (!toLog && (::pipe2(inputPipe, O_CLOEXEC) != 0 || ::pipe2(outputPipe, O_CLOEXEC) != 0 ||
                   ::pipe2(errorPipe, O_CLOEXEC) != 0)) {
        startError_ = "pipe: " + std::string(std::strerror(errno));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string logPath = launch.LogFile.string();
    if (toLog) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Error shares the open file of output, so both append to the log in the order they are
        // written.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
    }
    // File actions run in the order they were added, so a relative log path is resolved before the
    // directory changes.
    if (!launch.WorkingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, launch.WorkingDirectory.c_str());
    }

    // The pointer array refers into these strings, so they must stay unchanged until posix_spawn
    // has returned.
    auto environment = childEnvironment(launch);
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) {
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);
    std::string program = launch.Executable.string();
    char* arguments[] = {program.data(), nullptr};

    // posix_spawn returns the error number instead of setting errno, and may leave pid_
    // unspecified on failure, hence the reset to -1.
    if (const int failure = posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments,
                                        environmentPointers.data());
        failure != 0) {
        pid_ = -1;
        startError_ = "posix_spawn " + program + ": " + std::strerror(failure);
    }
    posix_spawn_file_actions_destroy(&actions);
    // This process must give up its copies of the child's ends, or the readers would not see end
    // of file when the child exits. After a failed start they see it at once.
    if (toLog) {
        return;
    }
    ::close(inputPipe[0]);
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    pipes_ = std::make_unique<Pipes>();
    Pipes& pipes = *pipes_;
    pipes.Input = inputPipe[1];
    pipes.Output.Fd = outputPipe[0];
    pipes.Error.Fd = errorPipe[0];
    // The threads start last, when the descriptors they read are in place.
    pipes.Output.Reader = std::thread([&pipes] { pipes.readInto(pipes.Output); });
    pipes.Error.Reader = std::thread([&pipes] { pipes.readInto(pipes.Error); });
}

ConfiguratorProcess::ConfiguratorProcess() = default;

ConfiguratorProcess::~ConfiguratorProcess() {
    // Must come before pipes_ is destroyed: that joins the readers, which go on reading while the
    // child holds its ends open.
    kill();
}

// The source is left with pid -1, so its destructor does not kill the child that now belongs here.
ConfiguratorProcess::ConfiguratorProcess(ConfiguratorProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      startError_(std::move(other.startError_)),
      pipes_(std::move(other.pipes_)) {}

ConfiguratorProcess& ConfiguratorProcess::operator=(ConfiguratorProcess&& other) noexcept {
    if (this != &other) {
        // The old child is ended before its pipes are replaced, since replacing them joins its
        // readers. Without the self-assignment check this would kill the very child to be kept.
        kill();
        pid_ = std::exchange(other.pid_, -1);
        startError_ = std::move(other.startError_);
        pipes_ = std::move(other.pipes_);
    }
    return *this;
}

std::string ConfiguratorProcess::standardError() const {
    if (!pipes_) {
        return {};
    }
    // A copy of what has arrived so far; the reader may still be appending, even just after the
    // child has exited.
    std::lock_guard guard(pipes_->Lock);
    return pipes_->Error.Text;
}

std::string ConfiguratorProcess::standardOutput() const {
    if (!pipes_) {
        return {};
    }
    std::lock_guard guard(pipes_->Lock);
    return pipes_->Output.Text;
}

bool ConfiguratorProcess::waitForError(std::string_view text, std::size_t occurrences) const {
    return pipes_ && pipes_->waitFor(pipes_->Error, text, occurrences);
}

bool ConfiguratorProcess::waitForOutput(std::string_view text) const {
    return pipes_ && pipes_->waitFor(pipes_->Output, text, 1);
}

std::size_t ConfiguratorProcess::countInError(std::string_view text) const {
    if (!pipes_) {
        return 0;
    }
    std::lock_guard guard(pipes_->Lock);
    return countOf(pipes_->Error.Text, text);
}

void ConfiguratorProcess::writeInput(std::string_view text) {
    if (pipes_ && pipes_->Input >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(pipes_->Input, text.data(), text.size());
    }
}

void ConfiguratorProcess::closeInput() {
    if (pipes_) {
        pipes_->closeInput();
    }
}

std::optional<int> ConfiguratorProcess::waitForExit() {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // waitpid has no timeout, so the child is polled every 10 ms. After reaping, pid_ is cleared,
    // because the system may give the number to another process that a later kill() would hit.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return exitCode(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::string ConfiguratorProcess::ended() {
    if (pid_ <= 0) {
        return "not running";
    }
    int status = 0;
    const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    // Zero means the child is still running. Any other result gives up pid_, so the way it ended
    // is told once and later calls say "not running".
    if (reaped == 0) {
        return {};
    }
    pid_ = -1;
    if (reaped < 0) {
        return "waitpid: " + std::string(std::strerror(errno));
    }
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

void ConfiguratorProcess::kill() {
    // The check matters beyond an unstarted child: kill(-1, ...) would signal every process this
    // user may signal. The waiting call is repeated when a signal interrupts it.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

long ConfiguratorProcess::residentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            // Skips the six characters of "VmRSS:"; atol passes over the blanks and stops at the
            // unit, so "VmRSS:  5120 kB" gives 5120.
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

bool writeStandInCommand(const std::filesystem::path& folder, std::string_view name,
                         std::string_view script) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto path = folder / name;
    writeFile(path, script);
    // The owner's execute permission lets the child run the script. Reading it back then confirms
    // that the bytes on disk are those asked for.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
    return !error && readFile(path) == script;
}

}  // namespace zolm::support
