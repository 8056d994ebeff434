// The real configurator as a child process on Windows: CreateProcessW with pipes for the
// standard streams, TerminateProcess to end it.
#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>
// windows.h names a function SearchPath by a macro, which would rename Launch::SearchPath.
#undef SearchPath

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "support/configurator_process.hpp"
#include "support/temp_folder.hpp"

namespace zolm::support {
namespace {

// Bounds the waits for text and for the child's exit; waitForExit turns it into 60000
// milliseconds.
constexpr auto patience = std::chrono::seconds(60);

// Matches do not overlap, so "abab" holds "ab" twice and "aaa" holds "aa" once. The part must not
// be empty, because the search advances by its length.
std::size_t countOf(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Goes through a path because the native form of a path on Windows is a wide string.
std::wstring wide(std::string_view text) {
    return platform::pathFromText(text).native();
}

// The environment block of this process with PATH replaced when the launch names one.
std::wstring childEnvironment(const Launch& launch) {
    // The block is a run of entries that each end in a NUL, with one more NUL to close it: "A=1",
    // NUL, "PATH=x", NUL, NUL. The loop steps over each entry and its NUL and stops at the empty
    // entry. WithoutDisplay and SanitizerOptions are not read here.
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // Windows treats variable names without regard to case and commonly spells this one
        // "Path", so both spellings are dropped before the new entry is added.
        if (!launch.SearchPath.empty() &&
            (text.starts_with(L"PATH=") || text.starts_with(L"Path="))) {
            continue;
        }
        block.append(text).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(strings);
    if (!launch.SearchPath.empty()) {
        block.append(L"PATH=" + wide(launch.SearchPath)).push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

// process_ holds the handle as an integer, with 0 for no process.
HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

// Stays at one heap address while the owning ConfiguratorProcess is moved, because the reader
// threads refer to it. Lock guards both Text strings, and Changed tells waiters that one of them
// has grown. A null handle means that end was not opened or is closed already.
struct ConfiguratorProcess::Pipes {
    struct Stream {
        HANDLE Pipe = nullptr;
        std::string Text;
        std::thread Reader;
    };

    HANDLE Input = nullptr;
    Stream Output;
    Stream Error;
    mutable std::mutex Lock;
    mutable std::condition_variable Changed;

    void readInto(Stream& stream) {
        char buffer[4096];
        for (;;) {
            DWORD count = 0;
            // ReadFile fails with a broken pipe once the last write end is closed and the pipe is
            // empty; that is how the thread normally ends.
            if (!::ReadFile(stream.Pipe, buffer, sizeof buffer, &count, nullptr) || count == 0) {
                return;
            }
            // Taken only after the blocking read, so queries can run while the child is silent.
            std::lock_guard guard(Lock);
            stream.Text.append(buffer, count);
            Changed.notify_all();
        }
    }

    bool waitFor(const Stream& stream, std::string_view text, std::size_t occurrences) const {
        std::unique_lock guard(Lock);
        // Looks at the text already collected before it sleeps, then again after each
        // notification, so a text that came before the call is not missed.
        return Changed.wait_for(guard, patience,
                                [&] { return countOf(stream.Text, text) >= occurrences; });
    }

    void closeInput() {
        if (Input != nullptr) {
            ::CloseHandle(Input);
            Input = nullptr;
        }
    }

    // Closing the input lets a child that reads it come to its end. The readers are joined before
    // their handles are closed, as they may still be inside ReadFile. It also cleans up the local
    // object in the constructor when that returns before handing it to pipes_.
    ~Pipes() {
        closeInput();
        for (Stream* stream : {&Output, &Error}) {
            if (stream->Reader.joinable()) {
                stream->Reader.join();
            }
            if (stream->Pipe != nullptr) {
                ::CloseHandle(stream->Pipe);
            }
        }
    }
};

ConfiguratorProcess::ConfiguratorProcess(const Launch& launch) {
    // The test program's own streams stay out of the child and of whatever it starts: a
    // grandchild left running (under Wine a browser command started just as the configurator was
    // ended) would otherwise keep the test's output open, and ctest waiting for its end.
    for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        ::SetHandleInformation(::GetStdHandle(stream), HANDLE_FLAG_INHERIT, 0);
    }
    // Handles are created inheritable, as the child must receive its three streams; the ends kept
    // here lose the flag again below.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    HANDLE childError = nullptr;
    // Held locally until the start is done. With a log file it is dropped unused and pipes_ stays
    // empty, which the queries take as no text and the waits as false.
    auto pipes = std::make_unique<Pipes>();
    const bool toLog = !launch.LogFile.empty();
    if (toLog) {
        childInput = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr);
        // With append access alone, every write lands at the end of the file. The sharing flags
        // let others read, write or delete the log while the child has it open. Error gets a
        // duplicate of this handle, so that each of the three can be closed once by the same loop
        // below.
        childOutput = ::CreateFileW(launch.LogFile.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    &inheritable, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ::DuplicateHandle(::GetCurrentProcess(), childOutput, ::GetCurrentProcess(), &childError, 0,
                          TRUE, DUPLICATE_SAME_ACCESS);
    } else if (!::CreatePipe(&childInput, &pipes->Input, &inheritable, 0) ||
               !::CreatePipe(&pipes->Output.Pipe, &childOutput, &inheritable, 0) ||
               !::CreatePipe(&pipes->Error.Pipe, &childError, &inheritable, 0)) {
        startError_ = platform::errorText("CreatePipe", "", platform::lastError());
        return;
    }
    // Only the child's ends are inherited.
    for (HANDLE own : {pipes->Input, pipes->Output.Pipe, pipes->Error.Pipe}) {
        // All three are null when the output goes to a log file.
        if (own != nullptr) {
            ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
        }
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles set below would be ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childError;
    // The quotes keep a path with spaces one argument. CreateProcessW may write into the command
    // line, so it is given a buffer of our own and not a constant.
    std::wstring commandLine = L"\"" + launch.Executable.native() + L"\"";
    std::wstring environment = childEnvironment(launch);
    PROCESS_INFORMATION process{};
    // A null directory makes the child start in this process's current one; an empty string would
    // not mean that.
    const std::wstring folder = launch.WorkingDirectory.native();
    if (::CreateProcessW(launch.Executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT, environment.data(),
                         folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        ::CloseHandle(process.hThread);
        // The process handle is kept and owned from here on: waiting, ending and measuring go
        // through process_, and pid_ only reports the number. The thread handle is not needed and
        // is closed at once.
        pid_ = static_cast<pid_t>(process.dwProcessId);
        process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
    } else {
        startError_ = platform::errorText("CreateProcess", platform::pathText(launch.Executable),
                                          platform::lastError());
    }
    // While this process keeps a write end open, the readers cannot see the end of the stream.
    // CreateFileW reports failure as INVALID_HANDLE_VALUE and an unmade pipe end is null, so both
    // are skipped.
    for (HANDLE child : {childInput, childOutput, childError}) {
        if (child != nullptr && child != INVALID_HANDLE_VALUE) {
            ::CloseHandle(child);
        }
    }
    if (toLog) {
        return;
    }
    pipes_ = std::move(pipes);
    // The threads take a reference to the heap object, not to this ConfiguratorProcess, which may
    // be moved while they run.
    Pipes& own = *pipes_;
    own.Output.Reader = std::thread([&own] { own.readInto(own.Output); });
    own.Error.Reader = std::thread([&own] { own.readInto(own.Error); });
}

ConfiguratorProcess::ConfiguratorProcess() = default;

ConfiguratorProcess::~ConfiguratorProcess() {
    // Ends the child before the members go, because destroying pipes_ waits for readers that the
    // child's open ends would keep busy.
    kill();
}

// Zeroing the source's handle leaves one owner, so it is closed once and the source's destructor
// ends nothing.
ConfiguratorProcess::ConfiguratorProcess(ConfiguratorProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      process_(std::exchange(other.process_, 0)),
      startError_(std::move(other.startError_)),
      pipes_(std::move(other.pipes_)) {}

ConfiguratorProcess& ConfiguratorProcess::operator=(ConfiguratorProcess&& other) noexcept {
    if (this != &other) {
        // The old child must be gone before pipes_ is replaced, which joins its readers. Assigning
        // an object to itself must not get here, or it would end its own child.
        kill();
        pid_ = std::exchange(other.pid_, -1);
        process_ = std::exchange(other.process_, 0);
        startError_ = std::move(other.startError_);
        pipes_ = std::move(other.pipes_);
    }
    return *this;
}

std::string ConfiguratorProcess::standardError() const {
    if (!pipes_) {
        return {};
    }
    // Returns what has been collected up to now; the reader thread may add more after the child
    // has exited.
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
    // Input after closeInput(), or with a log file, is dropped without an error.
    if (pipes_ && pipes_->Input != nullptr) {
        DWORD written = 0;
        ::WriteFile(pipes_->Input, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

void ConfiguratorProcess::closeInput() {
    if (pipes_) {
        pipes_->closeInput();
    }
}

// A process handle can be waited on with a time limit, so no polling is needed. On timeout the
// handle is kept and the call can be repeated; after the exit it is closed and a further call
// returns nothing.
std::optional<int> ConfiguratorProcess::waitForExit() {
    if (process_ == 0) {
        return std::nullopt;
    }
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(patience).count();
    if (::WaitForSingleObject(handleOf(process_), static_cast<DWORD>(millis)) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(handleOf(process_), &code);
    ::CloseHandle(handleOf(std::exchange(process_, 0)));
    pid_ = -1;
    // Large codes turn negative as an int: 0xC0000005, an access violation, comes back as
    // -1073741819, while ended() prints it unsigned as 3221225477.
    return static_cast<int>(code);
}

std::string ConfiguratorProcess::ended() {
    if (process_ == 0) {
        return "not running";
    }
    // A timeout of zero only asks whether the process has ended. Once it has, the handle is
    // closed, so its status is told a single time.
    if (::WaitForSingleObject(handleOf(process_), 0) != WAIT_OBJECT_0) {
        return {};
    }
    DWORD code = 0;
    ::GetExitCodeProcess(handleOf(process_), &code);
    ::CloseHandle(handleOf(std::exchange(process_, 0)));
    pid_ = -1;
    return "exit status " + std::to_string(code);
}

void ConfiguratorProcess::kill() {
    // The exit code 137 equals 128 + 9, the number that stands for SIGKILL on POSIX systems.
    // TerminateProcess only starts the ending, so the wait is what makes sure the process is gone
    // on return.
    if (process_ != 0) {
        ::TerminateProcess(handleOf(process_), 137);
        ::WaitForSingleObject(handleOf(process_), INFINITE);
        ::CloseHandle(handleOf(std::exchange(process_, 0)));
        pid_ = -1;
    }
}

long ConfiguratorProcess::residentKiB() const {
    PROCESS_MEMORY_COUNTERS counters{};
    if (process_ == 0 || !::GetProcessMemoryInfo(handleOf(process_), &counters, sizeof counters)) {
        return 0;
    }
    // The working set is counted in bytes: 5242880 becomes 5120 KiB.
    return static_cast<long>(counters.WorkingSetSize / 1024);
}

bool writeStandInCommand(const std::filesystem::path& folder, std::string_view name,
                         std::string_view script) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto path = folder / name;
    writeFile(path, script);
    // Reading the script back confirms that it was written whole. No permission is set, as Windows
    // has no execute bit.
    return !error && readFile(path) == script;
}

}  // namespace zolm::support
