// The seam on Windows: wide (UTF-16) calls at the system boundary, UTF-8 text inside.
#include <winsock2.h>
// winsock2.h before windows.h, which would otherwise bring in the old winsock.h.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <ctime>

#include "platform/platform.hpp"

namespace zolm::platform {
namespace {

std::wstring toWide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
    return wide;
}

std::string fromWide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                          nullptr, nullptr);
    return text;
}

// The path as the wide calls take it. A long absolute path gets the "\\?\" prefix, without which
// the calls stop at 260 characters.
std::wstring systemPath(const std::filesystem::path& path) {
    std::wstring text = path.native();
    for (wchar_t& c : text) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    constexpr std::size_t shortEnough = 240;
    if (text.size() < shortEnough || text.starts_with(L"\\\\?\\") || !path.is_absolute()) {
        return text;
    }
    const std::wstring clean = std::filesystem::path(text).lexically_normal().native();
    if (clean.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + clean.substr(2);
    }
    return L"\\\\?\\" + clean;
}

SystemError errorOf(DWORD code) {
    ErrorKind kind = ErrorKind::Other;
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        kind = ErrorKind::Missing;
    } else if (code == ERROR_ACCESS_DENIED) {
        kind = ErrorKind::Denied;
    } else if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
        kind = ErrorKind::Exists;
    }
    return {static_cast<int>(code), kind};
}

std::unexpected<SystemError> failure() {
    return std::unexpected(lastError());
}

HANDLE handleOf(FileHandle file) {
    return reinterpret_cast<HANDLE>(file.Value);
}

FileHandle fileOf(HANDLE handle) {
    return FileHandle{reinterpret_cast<std::intptr_t>(handle)};
}

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openExisting(const std::filesystem::path& path, DWORD access, DWORD flags) {
    return ::CreateFileW(systemPath(path).c_str(), access, shareAll, nullptr, OPEN_EXISTING, flags,
                         nullptr);
}

std::chrono::system_clock::time_point timeOf(FILETIME time) {
    // FILETIME counts 100 ns from 1601-01-01; the Unix epoch is 11644473600 s later.
    const std::int64_t ticks =
        (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    constexpr std::int64_t unixEpochTicks = 116444736000000000;
    return std::chrono::system_clock::time_point{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>{ticks - unixEpochTicks})};
}

// The lock that marks a temporary file in use: one byte far beyond any data, so that readers of
// the file are not hindered (byte-range locks on Windows are mandatory).
OVERLAPPED lockRange() {
    OVERLAPPED range{};
    range.Offset = 0xFFFFFFFE;
    range.OffsetHigh = 0x7FFFFFFF;
    return range;
}

// The attribute bits that a replacing file takes over. Read-only is refused before (the file
// could not be written), and the archive bit is left set, since the content changed.
constexpr DWORD keptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The command line that a program built with the usual C runtime splits back into `words`.
std::wstring commandLine(const std::vector<std::string>& words) {
    std::wstring line;
    for (const std::string& word : words) {
        if (!line.empty()) {
            line += L' ';
        }
        const std::wstring wide = toWide(word);
        if (!wide.empty() && wide.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += wide;
            continue;
        }
        line += L'"';
        std::size_t backslashes = 0;
        for (const wchar_t c : wide) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote is escaped.
            line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, L'\\');
        line += L'"';
    }
    return line;
}

}  // namespace

std::string pathText(const std::filesystem::path& path) {
    return fromWide(path.native());
}

std::filesystem::path pathFromText(std::string_view text) {
    return std::filesystem::path(toWide(text));
}

SystemError lastError() {
    return errorOf(::GetLastError());
}

SystemError nameTakenError() {
    return errorOf(ERROR_FILE_EXISTS);
}

std::string errorText(std::string_view operation, std::string_view subject, SystemError error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error.Code), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
        nullptr);
    std::string message;
    if (length > 0 && buffer != nullptr) {
        message = fromWide(std::wstring_view(buffer, length));
        ::LocalFree(buffer);
        // The system's sentence ends with a full stop and a line end; the texts here do not.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                    message.back() == ' ' || message.back() == '.')) {
            message.pop_back();
        }
    }
    if (message.empty()) {
        message = "error " + std::to_string(error.Code);
    }
    std::string text;
    text.reserve(operation.size() + subject.size() + message.size() + 3);
    text.append(operation).append(" ").append(subject).append(": ").append(message);
    return text;
}

void prepareProcess() {
    // The log and the notice are UTF-8; the console shows them so. Line ends are written as
    // they are: a console moves to a new line at LF alone.
    ::SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::optional<std::filesystem::path> executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            if (buffer.starts_with(L"\\\\?\\")) {
                buffer.erase(0, 4);
            }
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::tm localTime(std::time_t when) {
    std::tm local{};
    ::localtime_s(&local, &when);
    return local;
}

std::expected<void, std::string> startDetached(const std::vector<std::string>& command) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, shareAll, &inheritable,
                                      OPEN_EXISTING, 0, nullptr);
    // The child inherits the null device for its standard streams and nothing else of ours.
    SIZE_T listSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBuffer(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
    HANDLE inherited[] = {null};
    const bool listed = null != INVALID_HANDLE_VALUE &&
                        ::InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
                        ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                    inherited, sizeof inherited, nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    if (null != INVALID_HANDLE_VALUE) {
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = null;
        startup.StartupInfo.hStdOutput = null;
        startup.StartupInfo.hStdError = null;
    }
    DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
    if (listed) {
        startup.lpAttributeList = list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    std::wstring line = commandLine(command);
    PROCESS_INFORMATION process{};
    const BOOL started =
        ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, null != INVALID_HANDLE_VALUE,
                         flags, nullptr, nullptr, &startup.StartupInfo, &process);
    const SystemError error = lastError();
    if (listed) {
        ::DeleteProcThreadAttributeList(list);
    }
    if (null != INVALID_HANDLE_VALUE) {
        ::CloseHandle(null);
    }
    if (!started) {
        return std::unexpected(errorText("exec:", "\"" + command[0] + "\"", error));
    }
    // Never waited for.
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

void preferLargePages(void*, std::size_t) {
    // Large pages on Windows need a privilege that a user's process does not hold.
}

void keepOutOfChildren(std::uintptr_t handle) {
    ::SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
}

int prepareListener(std::uintptr_t socket) {
    const BOOL yes = TRUE;
    if (::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&yes), sizeof yes) != 0) {
        return ::WSAGetLastError();
    }
    return 0;
}

void shutdownSocket(std::uintptr_t socket) {
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

int pollSocket(std::uintptr_t socket, bool forWriting, int timeoutMillis) {
    WSAPOLLFD entry{};
    entry.fd = static_cast<SOCKET>(socket);
    entry.events = forWriting ? POLLWRNORM : POLLRDNORM;
    return ::WSAPoll(&entry, 1, timeoutMillis);
}

bool isMissing(const std::filesystem::path& path) {
    return ::GetFileAttributesW(systemPath(path).c_str()) == INVALID_FILE_ATTRIBUTES &&
           lastError().Kind == ErrorKind::Missing;
}

bool exists(const std::filesystem::path& path) {
    return ::GetFileAttributesW(systemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isSymbolicLink(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(systemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    const HANDLE handle = openExisting(path, 0, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
    ::CloseHandle(handle);
    if (!known) {
        return std::nullopt;
    }
    return FileIdentity{
        information.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

std::expected<void, std::string> createDirectories(const std::filesystem::path& folder) {
    std::filesystem::path path = folder;
    // "C:\a\" names the folder "C:\a".
    while (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    const std::wstring wide = systemPath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {};
        }
        return std::unexpected(errorText("mkdir", pathText(path), errorOf(ERROR_ALREADY_EXISTS)));
    }
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        if (auto created = createDirectories(parent); !created) {
            return created;
        }
    }
    if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
        const SystemError error = lastError();
        // Someone else may have created it in the meantime.
        const DWORD now = ::GetFileAttributesW(wide.c_str());
        if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {};
        }
        return std::unexpected(errorText("mkdir", pathText(path), error));
    }
    return {};
}

std::expected<FileHandle, SystemError> openForReading(const std::filesystem::path& path) {
    const HANDLE handle =
        openExisting(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (handle == INVALID_HANDLE_VALUE) {
        SystemError error = lastError();
        // A folder is refused with "access denied", though nobody is denied anything: it cannot
        // be read as a file, as on other systems.
        const DWORD attributes = ::GetFileAttributesW(systemPath(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error.Kind = ErrorKind::Other;
        }
        return std::unexpected(error);
    }
    return fileOf(handle);
}

std::expected<std::size_t, SystemError> readSome(FileHandle file, char* buffer,
                                                 std::size_t capacity) {
    constexpr std::size_t largestRead = std::size_t{1} << 30;
    DWORD got = 0;
    if (!::ReadFile(handleOf(file), buffer, static_cast<DWORD>(std::min(capacity, largestRead)),
                    &got, nullptr)) {
        return failure();
    }
    return static_cast<std::size_t>(got);
}

void closeFile(FileHandle file) {
    if (file.Value != -1) {
        ::CloseHandle(handleOf(file));
    }
}

std::expected<FileContent, SystemError> readWholeFile(const std::filesystem::path& path) {
    const auto opened = openForReading(path);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const FileHandle file = *opened;
    FileContent content;
    std::optional<SystemError> error;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handleOf(file), &information)) {
        error = lastError();
    } else {
        content.Modified = timeOf(information.ftLastWriteTime);
        // One allocation of the size found (the file may still change while it is read).
        content.Bytes.reserve(
            (static_cast<std::size_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow) +
            1);
        char buffer[65536];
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
    const DWORD attributes = ::GetFileAttributesW(systemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    const HANDLE handle = openExisting(path, 0, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) {
        return path;  // a link that leads nowhere
    }
    std::wstring target(MAX_PATH, L'\0');
    DWORD length =
        ::GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()), 0);
    if (length >= target.size()) {
        target.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle, target.data(),
                                             static_cast<DWORD>(target.size()), 0);
    }
    ::CloseHandle(handle);
    if (length == 0 || length >= target.size()) {
        return path;
    }
    target.resize(length);
    if (target.starts_with(L"\\\\?\\UNC\\")) {
        target = L"\\\\" + target.substr(8);
    } else if (target.starts_with(L"\\\\?\\")) {
        target.erase(0, 4);
    }
    return std::filesystem::path(target);
}

std::expected<std::optional<FileAttributes>, SystemError> writableFileAttributes(
    const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(systemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const SystemError error = lastError();
        if (error.Kind == ErrorKind::Missing) {
            return std::nullopt;
        }
        return std::unexpected(error);
    }
    // A read-only file is refused as the system refuses to write into it (for a privileged
    // process too); a folder cannot be opened for writing.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return std::unexpected(errorOf(ERROR_ACCESS_DENIED));
    }
    const HANDLE handle = openExisting(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
        return failure();
    }
    ::CloseHandle(handle);
    return FileAttributes{static_cast<std::uint32_t>(attributes & keptAttributes), 0, 0};
}

std::expected<FileHandle, SystemError> createNewFile(const std::filesystem::path& path,
                                                     const std::optional<FileAttributes>&) {
    // Shared for everything, so that the clean-up of another save can test its lock and the
    // rename can take the file while this handle is open.
    const HANDLE handle =
        ::CreateFileW(systemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, shareAll, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return failure();
    }
    return fileOf(handle);
}

bool tryLock(FileHandle file) {
    OVERLAPPED range = lockRange();
    return ::LockFileEx(handleOf(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                        0, &range) != 0;
}

bool isSameFile(FileHandle file, const std::filesystem::path& path) {
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!::GetFileInformationByHandle(handleOf(file), &opened)) {
        return false;
    }
    const HANDLE named = openExisting(path, 0, FILE_FLAG_BACKUP_SEMANTICS);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION now{};
    const bool known = ::GetFileInformationByHandle(named, &now) != 0;
    ::CloseHandle(named);
    return known && opened.dwVolumeSerialNumber == now.dwVolumeSerialNumber &&
           opened.nFileIndexHigh == now.nFileIndexHigh && opened.nFileIndexLow == now.nFileIndexLow;
}

std::expected<void, SystemError> writeAll(FileHandle file, const char* data, std::size_t size) {
    constexpr std::size_t largestWrite = std::size_t{1} << 30;
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(handleOf(file), data, static_cast<DWORD>(std::min(size, largestWrite)),
                         &written, nullptr)) {
            return failure();
        }
        data += written;
        size -= written;
    }
    return {};
}

std::expected<void, SystemError> applyAttributes(FileHandle file,
                                                 const FileAttributes& attributes) {
    if ((attributes.Mode & keptAttributes) == 0) {
        return {};
    }
    FILE_BASIC_INFO information{};  // times of zero are left as they are
    information.FileAttributes = (attributes.Mode & keptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    if (!::SetFileInformationByHandle(handleOf(file), FileBasicInfo, &information,
                                      sizeof information)) {
        return failure();
    }
    return {};
}

void startWriteback(FileHandle) {
    // Windows has no call that starts writing a file's pages without waiting for them.
}

std::expected<void, SystemError> syncFile(FileHandle file) {
    if (!::FlushFileBuffers(handleOf(file))) {
        return failure();
    }
    return {};
}

std::expected<void, SystemError> renameFile(const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
    // Write-through: the call returns once the rename is on the disk. A file that someone has
    // open cannot be replaced; a virus scanner, a backup or another save may hold it for a
    // moment, so the rename is tried again for up to a second.
    constexpr int attempts = 40;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return {};
        }
        const DWORD code = ::GetLastError();
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) ||
            attempt == attempts) {
            return std::unexpected(errorOf(code));
        }
        ::Sleep(25);
    }
}

std::expected<void, std::string> syncFolder(const std::filesystem::path&) {
    // Nothing to do: a user's process cannot flush a folder on Windows, and the rename was
    // written through.
    return {};
}

std::expected<void, SystemError> removeFile(const std::filesystem::path& path) {
    if (!::DeleteFileW(systemPath(path).c_str())) {
        return failure();
    }
    return {};
}

bool removeUnlockedFile(const std::filesystem::path& path) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; a link opens as itself.
    const HANDLE handle = openExisting(path, GENERIC_READ | DELETE, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool removed = false;
    if (tryLock(fileOf(handle))) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        removed = ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                               sizeof disposition) != 0;
    }
    ::CloseHandle(handle);
    return removed;
}

std::expected<void, SystemError> makeHardLink(const std::filesystem::path& existing,
                                              const std::filesystem::path& link) {
    if (!::CreateHardLinkW(systemPath(link).c_str(), systemPath(existing).c_str(), nullptr)) {
        return failure();
    }
    return {};
}

std::expected<std::vector<FolderEntry>, SystemError> listFiles(
    const std::filesystem::path& folder) {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = systemPath(folder / L"*");
    const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    std::vector<FolderEntry> entries;
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) {
            return entries;  // nothing in it
        }
        return std::unexpected(errorOf(code));
    }
    do {
        constexpr DWORD notAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if ((found.dwFileAttributes & notAFile) == 0) {
            entries.push_back(
                {fromWide(found.cFileName),
                 (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
                 timeOf(found.ftLastWriteTime)});
        }
    } while (::FindNextFileW(search, &found));
    const DWORD code = ::GetLastError();
    ::FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
        return std::unexpected(errorOf(code));
    }
    return entries;
}

}  // namespace zolm::platform
