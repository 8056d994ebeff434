#include "dsl/file_replace.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "dsl/os_error.hpp"

namespace zolm::dsl {
namespace {

constexpr std::string_view tempInfix = ".tmp-";
constexpr std::size_t tempSuffixLength = 6;
constexpr std::string_view tempAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string folderOf(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

std::string fileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

bool writeAll(int fd, const char* data, std::size_t size, int& errnum) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            errnum = errno;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void writeOut(BufferedWriter& writer, const char* data, std::size_t size) {
    int errnum = 0;
    if (!writeAll(writer.Fd, data, size, errnum)) {
        writer.Error = osErrorText("write", writer.Path, errnum);
    }
}

void flush(BufferedWriter& writer) {
    if (writer.Error.empty() && writer.Used > 0) {
        writeOut(writer, writer.Buffer.get(), writer.Used);
    }
    writer.Used = 0;
}

// The file a save replaces: a symbolic link is followed to the file it names, so the link
// survives the rename. A link that leads nowhere is replaced itself.
std::string resolveTarget(const std::filesystem::path& target) {
    const std::string path = target.string();
    struct stat linkStatus {};
    if (::lstat(path.c_str(), &linkStatus) != 0 || !S_ISLNK(linkStatus.st_mode)) {
        return path;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return path;
    }
    return resolved;
}

// What the new file takes over from the previous one.
struct PreviousFile {
    mode_t Mode = 0;
    uid_t Owner = 0;
    gid_t Group = 0;
};

// The previous file, if there is one, must be a file this process may write: a folder or a
// read-only file in its place is refused, as writing into it would be.
std::expected<std::optional<PreviousFile>, std::string> checkPreviousFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return std::unexpected(osErrorText("open", path, errno));
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(osErrorText("open", path, errno));
    }
    ::close(fd);
    return PreviousFile{status.st_mode & 07777, status.st_uid, status.st_gid};
}

std::string randomSuffix() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, tempAlphabet.size() - 1);
    std::string suffix(tempSuffixLength, ' ');
    for (char& c : suffix) {
        c = tempAlphabet[pick(engine)];
    }
    return suffix;
}

// Whether `fd` holds the lock on the file that `path` names. The clean-up of another save may
// have taken a fresh temporary file for a leftover between its creation and its locking.
bool ownsTempFile(int fd, const std::string& path) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Creates "<file name>.tmp-XXXXXX" beside the target and locks it, so that the clean-up of
// another save leaves it alone while it is in use. Without a previous file the kernel applies
// the umask to 0666; with one, its bits are set later and never widened before.
std::expected<BufferedWriter, std::string> createTempFile(
    const std::string& target, const std::optional<PreviousFile>& previous) {
    const std::string prefix = target + std::string(tempInfix);
    const mode_t createMode = previous ? (previous->Mode & 0666) : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix + randomSuffix();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return std::unexpected(osErrorText("open", prefix + "XXXXXX", errno));
        }
        if (!ownsTempFile(fd, path)) {
            ::close(fd);
            continue;
        }
        return BufferedWriter{.Fd = fd,
                              .Path = std::move(path),
                              .Buffer = std::make_unique_for_overwrite<char[]>(writerBufferBytes),
                              .Used = 0,
                              .Error = {}};
    }
    return std::unexpected(osErrorText("open", prefix + "XXXXXX", EEXIST));
}

std::expected<void, std::string> takeOverAttributes(const BufferedWriter& writer,
                                                    const std::optional<PreviousFile>& previous) {
    if (!previous) {
        return {};
    }
    // Only a privileged process can hand the file back to another owner; for anyone else the
    // owner is the writing user already, so a refusal changes nothing.
    if (previous->Owner != ::geteuid() || previous->Group != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(writer.Fd, previous->Owner, previous->Group);
    }
    if (::fchmod(writer.Fd, previous->Mode) != 0) {
        return std::unexpected(osErrorText("chmod", writer.Path, errno));
    }
    return {};
}

std::expected<void, std::string> finishTempFile(BufferedWriter& writer,
                                                const std::optional<PreviousFile>& previous) {
    flush(writer);
    if (!writer.Error.empty()) {
        return std::unexpected(writer.Error);
    }
    if (auto taken = takeOverAttributes(writer, previous); !taken) {
        return taken;
    }
    if (::fsync(writer.Fd) != 0) {
        return std::unexpected(osErrorText("sync", writer.Path, errno));
    }
    return {};
}

std::expected<void, std::string> syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(osErrorText("open", folder, errno));
    }
    const int result = ::fsync(fd);
    const int errnum = errno;
    ::close(fd);
    if (result != 0) {
        return std::unexpected(osErrorText("sync", folder, errnum));
    }
    return {};
}

bool isLeftoverName(std::string_view entry, std::string_view prefix) {
    if (entry.size() != prefix.size() + tempSuffixLength || !entry.starts_with(prefix)) {
        return false;
    }
    return entry.substr(prefix.size()).find_first_not_of(tempAlphabet) == std::string_view::npos;
}

// Removes temporary files of saves that never finished (a process killed mid-save). A file
// that another save still holds locked is left alone. Failures here change nothing that matters
// and are ignored.
void removeLeftovers(const std::string& folder, const std::string& fileName) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::string prefix = fileName + std::string(tempInfix);
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isLeftoverName(entry->d_name, prefix)) {
            continue;
        }
        const int fd =
            ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(dirFd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

std::expected<void, std::string> abandon(BufferedWriter& writer, std::string error) {
    ::close(writer.Fd);
    ::unlink(writer.Path.c_str());
    return std::unexpected(std::move(error));
}

}  // namespace

void writeText(BufferedWriter& writer, std::string_view text) {
    if (!writer.Error.empty()) {
        return;
    }
    if (text.size() <= writerBufferBytes - writer.Used) {
        std::memcpy(writer.Buffer.get() + writer.Used, text.data(), text.size());
        writer.Used += text.size();
        return;
    }
    flush(writer);
    if (text.size() >= writerBufferBytes) {  // a large piece goes out without a copy
        if (writer.Error.empty()) {
            writeOut(writer, text.data(), text.size());
        }
        return;
    }
    std::memcpy(writer.Buffer.get(), text.data(), text.size());
    writer.Used = text.size();
}

std::expected<void, std::string> createDirectories(const std::filesystem::path& folder) {
    std::string path = folder.string();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return {};
        }
        return std::unexpected(osErrorText("mkdir", path, ENOTDIR));
    }
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (auto parent = createDirectories(path.substr(0, slash)); !parent) {
            return parent;
        }
    }
    if (::mkdir(path.c_str(), 0755) != 0) {
        const int errnum = errno;
        // Someone else may have created it in the meantime.
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return {};
        }
        return std::unexpected(osErrorText("mkdir", path, errnum));
    }
    return {};
}

std::expected<void, std::string> replaceFile(
    const std::filesystem::path& target, const std::function<void(BufferedWriter&)>& writeContent) {
    const std::string path = resolveTarget(target);
    const auto previous = checkPreviousFile(path);
    if (!previous) {
        return std::unexpected(previous.error());
    }
    auto created = createTempFile(path, *previous);
    if (!created) {
        return std::unexpected(created.error());
    }
    BufferedWriter& writer = *created;
    writeContent(writer);
    if (auto finished = finishTempFile(writer, *previous); !finished) {
        return abandon(writer, finished.error());
    }
    if (::rename(writer.Path.c_str(), path.c_str()) != 0) {
        return abandon(writer, osErrorText("rename", writer.Path + " " + path, errno));
    }
    // The lock on the file, now renamed, is held until here so no clean-up takes it for a
    // leftover before the rename.
    ::close(writer.Fd);
    const std::string folder = folderOf(path);
    auto synced = syncFolder(folder);
    removeLeftovers(folder, fileNameOf(path));
    return synced;
}

}  // namespace zolm::dsl
