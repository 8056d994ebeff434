/*
 * Runs an executable as a child process with its three standard streams on pipes, so that a test
 * can type into it, wait for text it prints and learn how it ended. The constructor spawns the
 * child and starts one reader thread per output stream; the threads append to the stream texts
 * under one lock and wake the waiting calls. Tests poll for the exit or kill the child, and the
 * destructor kills whatever still runs before it joins the readers.
 */
#include "configurator_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

extern char** environ;

namespace zolm::service::testing {
namespace {

constexpr auto patience = std::chrono::seconds(60);

// Counts without overlap: "aa" is found twice in "aaaa", at 0 and at 2. The part must not be
// empty, or the search would never advance.
std::size_t countOf(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace

ConfiguratorProcess::ConfiguratorProcess(const std::filesystem::path& executable,
                                         const std::filesystem::path& workingDirectory,
                                         const std::string& searchPath) {
    int inputPipe[2];
    int outputPipe[2];
    int errorPipe[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. Otherwise the child would hold
    // the write end of its own input and never see it end. The dup2 copies on 0, 1 and 2 do stay
    // open across the exec.
    if (::pipe2(inputPipe, O_CLOEXEC) != 0 || ::pipe2(outputPipe, O_CLOEXEC) != 0 ||
        ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

    // The environment as it is (sanitizer settings included), with PATH replaced.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "PATH=", 5) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back("PATH=" + searchPath);
    // Pointers are taken only once the list is complete, since a growing vector moves its strings.
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) {
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);
    std::string program = executable.string();
    char* arguments[] = {program.data(), nullptr};

    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments,
                    environmentPointers.data()) != 0) {
        pid_ = -1;
    }
    // A reader sees the end of its stream only when every write end is closed, so the parent's
    // copies must go too. After a failed spawn this lets both readers finish at once.
    posix_spawn_file_actions_destroy(&actions);
    ::close(inputPipe[0]);
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    input_ = inputPipe[1];
    output_.Fd = outputPipe[0];
    error_.Fd = errorPipe[0];
    output_.Reader = std::thread([this] { readInto(output_); });
    error_.Reader = std::thread([this] { readInto(error_); });
}

ConfiguratorProcess::~ConfiguratorProcess() {
    // The kill comes before the joins: a reader blocked in read returns only when the child's
    // write ends are gone.
    kill();
    closeInput();
    for (Stream* stream : {&output_, &error_}) {
        if (stream->Reader.joinable()) {
            stream->Reader.join();
        }
        ::close(stream->Fd);
    }
}

void ConfiguratorProcess::readInto(Stream& stream) {
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(stream.Fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        // Locked only after the read, so a silent child doesn't block the calls that look at the
        // text.
        std::lock_guard guard(lock_);
        stream.Text.append(buffer, static_cast<std::size_t>(count));
        changed_.notify_all();
    }
}

std::string ConfiguratorProcess::standardError() const {
    std::lock_guard guard(lock_);
    return error_.Text;
}

std::string ConfiguratorProcess::standardOutput() const {
    std::lock_guard guard(lock_);
    return output_.Text;
}

bool ConfiguratorProcess::waitFor(const Stream& stream, std::string_view text,
                                  std::size_t occurrences) const {
    std::unique_lock guard(lock_);
    // Counts over all text since the start, so output that came before the call counts too; to
    // await a second occurrence, pass 2. False once patience runs out.
    return changed_.wait_for(guard, patience,
                             [&] { return countOf(stream.Text, text) >= occurrences; });
}

bool ConfiguratorProcess::waitForError(std::string_view text, std::size_t occurrences) const {
    return waitFor(error_, text, occurrences);
}

bool ConfiguratorProcess::waitForOutput(std::string_view text) const {
    return waitFor(output_, text, 1);
}

std::size_t ConfiguratorProcess::countInError(std::string_view text) const {
    std::lock_guard guard(lock_);
    return countOf(error_.Text, text);
}

void ConfiguratorProcess::writeInput(std::string_view text) {
    if (input_ >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(input_, text.data(), text.size());
    }
}

void ConfiguratorProcess::closeInput() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

std::optional<int> ConfiguratorProcess::waitForExit() {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // The reaped pid may be reused by the system, so it is forgotten before kill() could
            // signal it.
            pid_ = -1;
            // A death by signal is reported the way shells do: SIGKILL, 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On a timeout the pid is kept, so the destructor still kills the child.
    return std::nullopt;
}

void ConfiguratorProcess::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

}  // namespace zolm::service::testing
