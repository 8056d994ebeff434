#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The operating-system seam: every call whose form differs between systems, as plain functions.
// One source per system: posix.cpp (Linux, with a macOS branch) and windows.cpp. Paths are
// std::filesystem::path (wide on Windows); every text handed back (names, error texts) is UTF-8.
namespace zolm::platform {

// ---- Text

// A path as UTF-8 text, for the log and error texts.
std::string pathText(const std::filesystem::path& path);

// A path from UTF-8 text. (On Windows a path made from a plain char string would take it in the
// local code page.)
std::filesystem::path pathFromText(std::string_view text);

// ---- Errors

// The failures that callers tell apart.
enum class ErrorKind {
    Missing,  // the file, or a folder on its path, does not exist
    Denied,   // access refused
    Exists,   // the name is taken already
    Other,
};

// A failed system call: the system's own code (errno; GetLastError() on Windows) and its kind.
struct SystemError {
    int Code = 0;
    ErrorKind Kind = ErrorKind::Other;
};

// The last failure of a system call on this thread.
SystemError lastError();

// The error of creating a file whose name is taken (EEXIST; ERROR_FILE_EXISTS on Windows).
SystemError nameTakenError();

// "<operation> <subject>: <the system's message>", the form of every file error text.
std::string errorText(std::string_view operation, std::string_view subject, SystemError error);

// ---- The process

// Set once at start: a client that goes away mid-answer must not end the process (SIGPIPE);
// on Windows the console shows UTF-8 and line ends are written as they are.
void prepareProcess();

// The full path of the running executable; nothing when the system cannot tell.
std::optional<std::filesystem::path> executablePath();

// The local calendar time of a moment.
std::tm localTime(std::time_t when);

// Starts the command (program and arguments, the program looked up as the system looks up
// commands) without waiting for it: standard streams on the null device, none of our handles
// inherited, detached from our console. Fails with the system's text when it cannot start.
std::expected<void, std::string> startDetached(const std::vector<std::string>& command);

// ---- Memory

// A hint that the `size` bytes at `data` are a large buffer about to be filled: where the system
// offers it (Linux's transparent huge pages), they are backed by large pages, which spares a page
// fault for every 4 KiB written (reading a 100 MB file into fresh memory otherwise costs 25,000
// of them). Does nothing for small buffers and on other systems.
void preferLargePages(void* data, std::size_t size);

// ---- Sockets (native handles as the HTTP layer holds them)

// Keeps a handle (a socket, a file) out of the processes that this one starts.
void keepOutOfChildren(std::uintptr_t handle);

// Prepares a listening socket before it is bound, so that a taken port is refused and a port
// that was just given up is not: SO_REUSEADDR on POSIX systems; on Windows, where SO_REUSEADDR
// would let a second program bind a port in use, SO_EXCLUSIVEADDRUSE. 0 or the system's code.
int prepareListener(std::uintptr_t socket);

// Stops both directions of a connected socket, waking a thread blocked in a read on it.
void shutdownSocket(std::uintptr_t socket);

// One wait (poll) of at most `timeoutMillis` (-1: for ever) until the socket can be read (or,
// `forWriting`, written): above 0 when it can, 0 when the time ran out or a signal came first,
// below 0 when the wait failed.
int pollSocket(std::uintptr_t socket, bool forWriting, int timeoutMillis);

enum class SocketWait { Ready, TimedOut, Failed };

// Waits until the socket can be read (or, `forWriting`, written) without blocking, for at most
// `timeout` (none: for ever). A socket that was shut down or is in error counts as ready: the
// next read or write reports what happened.
SocketWait waitForSocket(std::uintptr_t socket, bool forWriting,
                         std::optional<std::chrono::milliseconds> timeout);

// ---- Files: status and folders

// Whether the status test of the path fails because the file, or a folder on its path, does
// not exist. Every other failure is no answer here.
bool isMissing(const std::filesystem::path& path);

// Whether the status test of the path succeeds.
bool exists(const std::filesystem::path& path);

// Whether the path itself is a symbolic link (on Windows, any reparse point: a link or a
// junction), whatever it leads to.
bool isSymbolicLink(const std::filesystem::path& path);

// What tells one file from another on a volume (device and inode; volume serial and file
// index on Windows). Links are followed.
struct FileIdentity {
    std::uint64_t Volume = 0;
    std::uint64_t Index = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file the path names; nothing when there is none or it cannot be had.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

// Creates the folder and every missing parent (0755 before the umask on POSIX systems); a
// folder that exists already is no failure. Error texts read "mkdir <path>: <message>".
std::expected<void, std::string> createDirectories(const std::filesystem::path& folder);

// ---- Files: reading

// An open file: a descriptor on POSIX systems, a HANDLE on Windows.
struct FileHandle {
    std::intptr_t Value = -1;
};

std::expected<FileHandle, SystemError> openForReading(const std::filesystem::path& path);

// Reads up to `capacity` bytes; 0 at the end of the file.
std::expected<std::size_t, SystemError> readSome(FileHandle file, char* buffer,
                                                 std::size_t capacity);

void closeFile(FileHandle file);

struct FileContent {
    std::string Bytes;
    std::chrono::system_clock::time_point Modified;
};

// The whole file and its modification time.
std::expected<FileContent, SystemError> readWholeFile(const std::filesystem::path& path);

// ---- Files: replacing one in a single step

// What a replacing file takes over from the file it replaces: on POSIX systems the permission
// bits, owner and group; on Windows the attribute bits (hidden, system, archive, ...) in Mode.
struct FileAttributes {
    std::uint32_t Mode = 0;
    std::uint32_t Owner = 0;
    std::uint32_t Group = 0;
};

// The file a save replaces: a symbolic link is followed to the file it names, so the link
// survives the rename. A link that leads nowhere is replaced itself.
std::filesystem::path followLink(const std::filesystem::path& path);

// The attributes of the file at `path`, which this process must be able to write (a folder or
// a read-only file in its place is refused, as writing into it would be); nothing when there
// is no file.
std::expected<std::optional<FileAttributes>, SystemError> writableFileAttributes(
    const std::filesystem::path& path);

// Creates a new file for writing; Kind Exists when the name is taken. Without attributes the
// permission bits are 0666 before the umask; with them they are never wider than the given ones
// until applyAttributes.
std::expected<FileHandle, SystemError> createNewFile(const std::filesystem::path& path,
                                                     const std::optional<FileAttributes>& previous);

// Takes the exclusive advisory lock of the file without waiting; it is held until the file is
// closed. Readers of the file are not hindered.
bool tryLock(FileHandle file);

// Whether the open file is the file that `path` names now.
bool isSameFile(FileHandle file, const std::filesystem::path& path);

std::expected<void, SystemError> writeAll(FileHandle file, const char* data, std::size_t size);

// Gives the file the attributes. Taking over an owner needs privileges that a user's process
// does not have; a refusal there is passed over.
std::expected<void, SystemError> applyAttributes(FileHandle file, const FileAttributes& attributes);

// Asks the system to start writing what was written to the file to the disk now, without waiting
// for it, so that the wait of syncFile at the end is shorter: a large file reaches the disk while
// the rest of it is still being made. Only Linux has such a call (sync_file_range); elsewhere it
// does nothing. Any failure shows in syncFile.
void startWriteback(FileHandle file);

// Waits until what was written to the file is on the disk.
std::expected<void, SystemError> syncFile(FileHandle file);

// Renames `from` to `to` in one step, replacing a file at `to`: readers see the old file or the
// new one, never a mixture or nothing, and after a crash one of them is there.
std::expected<void, SystemError> renameFile(const std::filesystem::path& from,
                                            const std::filesystem::path& to);

// Puts the folder's entries (a rename in it) on the disk where the system needs it asked for.
// Error texts read "open <folder>: ..." or "sync <folder>: ...".
std::expected<void, std::string> syncFolder(const std::filesystem::path& folder);

std::expected<void, SystemError> removeFile(const std::filesystem::path& path);

// Removes the file unless someone holds its lock (tryLock); a symbolic link is not followed
// and a folder is left alone. True when it was removed.
bool removeUnlockedFile(const std::filesystem::path& path);

// ---- Files: what the version history keeps

// A second name for an existing file, on the same volume.
std::expected<void, SystemError> makeHardLink(const std::filesystem::path& existing,
                                              const std::filesystem::path& link);

struct FolderEntry {
    std::string Name;  // UTF-8
    std::uint64_t Size = 0;
    std::chrono::system_clock::time_point Modified;
};

// The plain files in the folder (no folders, no symbolic links), in no particular order.
std::expected<std::vector<FolderEntry>, SystemError> listFiles(const std::filesystem::path& folder);

}  // namespace zolm::platform
