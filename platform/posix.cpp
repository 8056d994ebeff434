// The seam on POSIX systems: Linux, which is built and tested here, and a macOS branch where the
// calls differ (_NSGetExecutablePath, "open", the spawn flags). The macOS branch is not built
// here.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

// startDetached hands this to the child as its environment. POSIX leaves the declaration to the
// program.
extern char** environ;

namespace zolm::platform {
namespace {

// Codes without a branch here become Other. ENOTDIR, from a path that runs through a plain file,
// is therefore not Missing.
SystemError errorOf(int code) {
    ErrorKind kind = ErrorKind::Other;
    if (code == ENOENT) {
        kind = ErrorKind::Missing;
    } else if (code == EACCES || code == EPERM) {
        kind = ErrorKind::Denied;
    } else if (code == EEXIST) {
        kind = ErrorKind::Exists;
    }
    return {code, kind};
}

// Reads errno, so it must come straight after the failed call; a close in between could overwrite
// the code.
std::unexpected<SystemError> failure() {
    return std::unexpected(lastError());
}

int fdOf(FileHandle file) {
    return static_cast<int>(file.Value);
}

std::chrono::system_clock::time_point modificationTime(const struct stat& status) {
#if defined(__APPLE__)
    const timespec& modified = status.st_mtimespec;
#else
    const timespec& modified = status.st_mtim;
#endif
    return std::chrono::system_clock::time_point{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds{modified.tv_sec} + std::chrono::nanoseconds{modified.tv_nsec})};
}

// The result may point into `buffer` and is then good only as long as the buffer is. errorText
// copies it into its string before returning.
const char* messageOf(int code, char* buffer, std::size_t size) {
#if defined(__GLIBC__)
    // GNU strerror_r: thread-safe, returns the message (not always in `buffer`).
    return strerror_r(code, buffer, size);
#else
    // This variant fails for a code it does not know or a buffer that is too short; the text then
    // still carries the number.
    if (strerror_r(code, buffer, size) != 0) {
        std::snprintf(buffer, size, "error %d", code);
    }
    return buffer;
#endif
}

}  // namespace

std::string pathText(const std::filesystem::path& path) {
    return path.string();
}

std::filesystem::path pathFromText(std::string_view text) {
    return std::filesystem::path(text);
}

SystemError lastError() {
    return errorOf(errno);
}

SystemError nameTakenError() {
    return errorOf(EEXIST);
}

std::string errorText(std::string_view operation, std::string_view subject, SystemError error) {
    char buffer[256];
    const char* message = messageOf(error.Code, buffer, sizeof buffer);
    std::string text;
    text.reserve(operation.size() + subject.size() + 40);
    text.append(operation).append(" ").append(subject).append(": ").append(message);
    return text;
}

void prepareProcess() {
    // With the signal ignored, writing to a closed connection fails with EPIPE, which the writer
    // sees as an ordinary error.
    std::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::filesystem::path> executablePath() {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    // With no room given the call only stores the size it needs, terminator included; the second
    // call fills the string.
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0) {
        return std::nullopt;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(resolved);
#else
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) {
        return std::nullopt;
    }
    // A replaced or removed executable is reported with this mark after its path.
    constexpr std::string_view deletedMark = " (deleted)";
    std::string text = executable.string();
    // "/opt/app (deleted)" becomes "/opt/app", the name under which a replacement would now be
    // found.
    if (text.ends_with(deletedMark)) {
        text.resize(text.size() - deletedMark.size());
        executable = text;
    }
    return executable;
#endif
}

std::tm localTime(std::time_t when) {
    std::tm local{};
    // The result goes into the caller's own struct, so threads do not share the static one that
    // localtime uses.
    localtime_r(&when, &local);
    return local;
}

std::expected<void, std::string> startDetached(const std::vector<std::string>& command) {
    // posix_spawnp takes pointers to non-const characters, hence the copy. `arguments` points into
    // these strings, so they must stay unchanged until the spawn returns. The command must hold at
    // least the program, as its first word is read below.
    std::vector<std::string> words = command;
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    // The argument list ends at a null pointer; the call gets no count.
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the child outlives the console window and its interrupt key.
    short flags = POSIX_SPAWN_SETSID;
#if defined(__APPLE__)
    // Nothing else of ours (the listening sockets above all) may live on in the child.
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
    // File actions run in the child in the order they were added: the three standard streams are
    // opened first, then every descriptor from 3 up is closed, including those not marked
    // close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_setflags(&attributes, flags);

    pid_t child = 0;
    const int error =
        posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The spawn call returns its error code and does not promise to set errno, so lastError would
    // not do here.
    if (error != 0) {
        return std::unexpected("exec: \"" + command[0] + "\": " + std::strerror(error));
    }
    // Its exit status is of no interest, but it must not linger as a zombie.
    std::thread([child] {
        // The thread outlives this function, so it holds its own copy of the process id. A wait
        // cut short by a signal is taken up again.
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

void preferLargePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t largePage = std::uintptr_t{2} << 20;
    // From 4 MiB on, a buffer holds at least one whole aligned 2 MiB page wherever it starts.
    if (size < 2 * largePage) {
        return;
    }
    // Whole large pages inside the buffer only; the edges stay as they are.
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Rounds the start up and the end down. A 4 MiB buffer at 0x300000 ends at 0x700000, which
    // gives 0x400000 to 0x600000: one large page.
    const std::uintptr_t first = (start + largePage - 1) & ~(largePage - 1);
    const std::uintptr_t last = (start + size) & ~(largePage - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)size;
#endif
}

void keepOutOfChildren(std::uintptr_t handle) {
    const int fd = static_cast<int>(handle);
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

int prepareListener(std::uintptr_t socket) {
    const int yes = 1;
    if (::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) {
        return errno;
    }
    return 0;
}

void shutdownSocket(std::uintptr_t socket) {
    ::shutdown(static_cast<int>(socket), SHUT_RDWR);
}

int pollSocket(std::uintptr_t socket, bool forWriting, int timeoutMillis) {
    pollfd entry{.fd = static_cast<int>(socket),
                 .events = static_cast<short>(forWriting ? POLLOUT : POLLIN),
                 .revents = 0};
    const int ready = ::poll(&entry, 1, timeoutMillis);
    // An interrupted wait looks like one that ran out of time, so a caller with a deadline must
    // check the clock before giving up.
    return ready < 0 && errno == EINTR ? 0 : ready;
}

bool isMissing(const std::filesystem::path& path) {
    struct stat status {};
    // stat follows links, so a link that leads nowhere counts as missing. Refused access gives
    // false, as does a file that is there.
    return ::stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

bool exists(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool isSymbolicLink(const std::filesystem::path& path) {
    struct stat status {};
    // lstat looks at the link itself, where stat would report on its target.
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
}

// Works upwards by recursion until it meets a folder that exists, then creates the missing ones on
// the way back. For "/a/b/c/" with only "/a" present, it makes "/a/b" and then "/a/b/c".
std::expected<void, std::string> createDirectories(const std::filesystem::path& folder) {
    std::string path = folder.string();
    // Without this, the part before the last slash of "/a/b/" would be "/a/b" again and not the
    // parent. The root "/" keeps its slash.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return {};
        }
        return std::unexpected(errorText("mkdir", path, errorOf(ENOTDIR)));
    }
    const std::size_t slash = path.rfind('/');
    // A slash at position 0 means the parent is the root, and no slash means the current folder;
    // neither has to be created.
    if (slash != std::string::npos && slash > 0) {
        // The parent's error goes up unchanged, so the text names the folder that could not be
        // made, not the one asked for.
        if (auto parent = createDirectories(path.substr(0, slash)); !parent) {
            return parent;
        }
    }
    if (::mkdir(path.c_str(), 0755) != 0) {
        // Kept before the stat below, which may set errno itself.
        const SystemError error = lastError();
        // Someone else may have created it in the meantime.
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return {};
        }
        return std::unexpected(errorText("mkdir", path, error));
    }
    return {};
}

std::expected<FileHandle, SystemError> openForReading(const std::filesystem::path& path) {
    // The flag is set as part of the open, so a process started by another thread at that moment
    // cannot inherit the descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failure();
    }
    return FileHandle{fd};
}

// May give fewer bytes than asked for before the end is reached, so callers loop until 0. That
// holds only for a `capacity` above 0, since an empty read gives 0 too.
std::expected<std::size_t, SystemError> readSome(FileHandle file, char* buffer,
                                                 std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(fdOf(file), buffer, capacity);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return failure();
        }
    }
}

// A default handle (-1) is passed over. The caller's copy keeps its number, which the system may
// give to another file, so a handle must be closed only once.
void closeFile(FileHandle file) {
    if (file.Value >= 0) {
        ::close(fdOf(file));
    }
}

std::expected<FileContent, SystemError> readWholeFile(const std::filesystem::path& path) {
    const auto opened = openForReading(path);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const FileHandle file = *opened;
    FileContent content;
    // Failures are held here instead of returned at once, so that every path reaches the closeFile
    // below.
    std::optional<SystemError> error;
    struct stat status {};
    // Asks the open file, not the path, so that size and time belong to the file being read even
    // if the name is replaced meanwhile.
    if (::fstat(fdOf(file), &status) != 0) {
        error = lastError();
    } else {
        content.Modified = modificationTime(status);
        // One allocation of the size found (the file may still change while it is read).
        content.Bytes.reserve(static_cast<std::size_t>(status.st_size) + 1);
        // Has to come after the reserve and before the first append, while the fresh memory is
        // still untouched.
        preferLargePages(content.Bytes.data(), content.Bytes.capacity());
        char buffer[65536];
        // The size found earlier only guides the allocation. Reading goes on to the real end, so a
        // file that grew, or one that reports size 0, is still read whole.
        for (;;) {
            const auto got = readSome(file, buffer, sizeof buffer);
            if (!got) {
                error = got.error();
                break;
            }
            if (*got == 0) {
                break;
            }
            content.Bytes.append(buffer, *got);
        }
    }
    closeFile(file);
    if (error) {
        return std::unexpected(*error);
    }
    return content;
}

std::filesystem::path followLink(const std::filesystem::path& path) {
    struct stat linkStatus {};
    if (::lstat(path.c_str(), &linkStatus) != 0 || !S_ISLNK(linkStatus.st_mode)) {
        return path;
    }
    char resolved[PATH_MAX];
    // Resolves a whole chain of links into an absolute path. It fails when the target is absent or
    // the links run in a circle.
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return path;
    }
    return resolved;
}

std::expected<std::optional<FileAttributes>, SystemError> writableFileAttributes(
    const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // This is a success with an empty value: a new file may be created here. Other failures of
        // stat are reported as errors.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return failure();
    }
    // Opened only to have the system check write access; without O_TRUNC the content stays. A
    // folder is refused, and O_NONBLOCK keeps a pipe without a reader from blocking the call.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return failure();
    }
    ::close(fd);
    // The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID
    // and sticky.
    return FileAttributes{static_cast<std::uint32_t>(status.st_mode & 07777), status.st_uid,
                          status.st_gid};
}

std::expected<FileHandle, SystemError> createNewFile(
    const std::filesystem::path& path, const std::optional<FileAttributes>& previous) {
    // A previous mode of 0600 stays 0600, so the new content is not readable more widely while it
    // is written. 0755 gives 0644 here; applyAttributes brings the execute bits back.
    const mode_t createMode = previous ? (previous->Mode & 0666) : 0666;
    // O_EXCL makes a taken name fail with EEXIST, even if it is a link that leads nowhere.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0) {
        return failure();
    }
    return FileHandle{fd};
}

bool tryLock(FileHandle file) {
    // The lock belongs to this opening of the file, so a second opening in the same process is
    // refused as well. False also covers failures other than a lock held elsewhere.
    return ::flock(fdOf(file), LOCK_EX | LOCK_NB) == 0;
}

// Tells whether a name still leads to the file opened earlier, as another process may have renamed
// or removed it. The open descriptor keeps the inode from being reused, so equal numbers mean the
// same file.
bool isSameFile(FileHandle file, const std::filesystem::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fdOf(file), &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::expected<void, SystemError> writeAll(FileHandle file, const char* data, std::size_t size) {
    // One call may take only part of the data: if 4096 of 10000 bytes are written, the next round
    // starts at byte 4096 with 5904 left.
    while (size > 0) {
        const ssize_t written = ::write(fdOf(file), data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure();
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

std::expected<void, SystemError> applyAttributes(FileHandle file,
                                                 const FileAttributes& attributes) {
    // Only a privileged process can hand the file back to another owner; for anyone else the
    // owner is the writing user already, so a refusal changes nothing.
    if (attributes.Owner != ::geteuid() || attributes.Group != ::getegid()) {
        [[maybe_unused]] const int ignored =
            ::fchown(fdOf(file), attributes.Owner, attributes.Group);
    }
    // Comes after the change of owner, which can clear the set-user-ID and set-group-ID bits.
    // Unlike the mode given at creation, this one is not cut by the umask.
    if (::fchmod(fdOf(file), static_cast<mode_t>(attributes.Mode)) != 0) {
        return failure();
    }
    return {};
}

void startWriteback(FileHandle file) {
#if defined(__linux__)
    // Offset 0 and length 0: every changed page of the file; those already on their way are left.
    (void)::sync_file_range(fdOf(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
#endif
}

std::expected<void, SystemError> syncFile(FileHandle file) {
    // Covers the file itself, not its name in the folder; syncFolder is for that.
    if (::fsync(fdOf(file)) != 0) {
        return failure();
    }
    return {};
}

std::expected<void, SystemError> renameFile(const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
    // Both names must be on the same file system. If they are already hard links to one file, the
    // call succeeds and leaves both in place.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return failure();
    }
    return {};
}

std::expected<void, std::string> syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(errorText("open", folder.string(), lastError()));
    }
    const int result = ::fsync(fd);
    // Read before the close, which may change errno. It means something only if the sync failed.
    const SystemError error = lastError();
    ::close(fd);
    if (result != 0) {
        return std::unexpected(errorText("sync", folder.string(), error));
    }
    return {};
}

std::expected<void, SystemError> removeFile(const std::filesystem::path& path) {
    // Removes the name only: a link goes and its target stays, and the data lives on while another
    // name or an open descriptor refers to it.
    if (::unlink(path.c_str()) != 0) {
        return failure();
    }
    return {};
}

bool removeUnlockedFile(const std::filesystem::path& path) {
    // O_NOFOLLOW makes a link fail here. A folder can be opened this way, but the unlink below
    // refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The name is removed while the lock is held, and only if it was gained, so a file locked
    // through tryLock keeps its name.
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

std::expected<void, SystemError> makeHardLink(const std::filesystem::path& existing,
                                              const std::filesystem::path& link) {
    // Unlike renameFile, this never replaces: a taken name fails with Kind Exists. Names on
    // different volumes give Other.
    if (::link(existing.c_str(), link.c_str()) != 0) {
        return failure();
    }
    return {};
}

std::expected<std::vector<FolderEntry>, SystemError> listFiles(
    const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return failure();
    }
    std::vector<FolderEntry> entries;
    const int dirFd = ::dirfd(dir);
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // be 0 before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat status {};
        // An entry that vanished since it was listed is skipped, not reported. The test for a
        // plain file also drops "." and "..".
        if (::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            entries.push_back({entry->d_name, static_cast<std::uint64_t>(status.st_size),
                               modificationTime(status)});
        }
        // A failed fstatat leaves its code in errno, which would otherwise pass for a read error
        // at the end of the folder.
        errno = 0;
    }
    // Saved before closedir, which may set errno itself.
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        return std::unexpected(errorOf(readError));
    }
    return entries;
}

}  // namespace zolm::platform
