#pragma once

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/storage.hpp"

// File operations that fail on purpose: the system's own calls, each one counted and named, and
// the one of a chosen number (or of a chosen name) failing instead as the system would fail it.
namespace zolm::support {

struct StorageCalls {
    std::mutex Lock;
    int FailAt = 0;        // the call to fail, counted from 1; 0: by name, or none
    std::string FailName;  // every call of this operation fails (when FailAt is 0)
    platform::SystemError Error{};
    std::vector<std::string> Names;  // every call so far, in order
    std::string Failed;              // the operation whose call failed, if any

    // Counts a call of the operation; true when it is to fail.
    bool fails(const std::string& name) {
        std::lock_guard guard(Lock);
        Names.push_back(name);
        const bool failing = FailAt != 0 ? static_cast<int>(Names.size()) == FailAt
                                         : !FailName.empty() && name == FailName;
        if (failing) {
            Failed = name;
        }
        return failing;
    }
};

// An input/output error as the system gives it.
inline platform::SystemError ioError() {
#if defined(_WIN32)
    return {29, platform::ErrorKind::Other};  // ERROR_WRITE_FAULT
#else
    return {EIO, platform::ErrorKind::Other};
#endif
}

// The system's file operations through `calls`.
inline platform::Storage countedStorage(const std::shared_ptr<StorageCalls>& calls) {
    using Path = std::filesystem::path;
    const platform::Storage& system = platform::systemStorage();
    const auto error = [calls] { return std::unexpected(calls->Error); };
    const auto text = [calls](std::string_view operation, const Path& path) {
        return std::unexpected(
            platform::errorText(operation, platform::pathText(path), calls->Error));
    };
    platform::Storage files;
    files.OpenForReading =
        [=](const Path& path) -> std::expected<platform::FileHandle, platform::SystemError> {
        if (calls->fails("OpenForReading")) {
            return error();
        }
        return system.OpenForReading(path);
    };
    files.ReadSome = [=](platform::FileHandle file, char* buffer,
                         std::size_t size) -> std::expected<std::size_t, platform::SystemError> {
        if (calls->fails("ReadSome")) {
            return error();
        }
        return system.ReadSome(file, buffer, size);
    };
    files.CreateDirectories = [=](const Path& folder) -> std::expected<void, std::string> {
        if (calls->fails("CreateDirectories")) {
            return text("mkdir", folder);
        }
        return system.CreateDirectories(folder);
    };
    files.WritableFileAttributes = [=](const Path& path)
        -> std::expected<std::optional<platform::FileAttributes>, platform::SystemError> {
        if (calls->fails("WritableFileAttributes")) {
            return error();
        }
        return system.WritableFileAttributes(path);
    };
    files.CreateNewFile = [=](const Path& path,
                              const std::optional<platform::FileAttributes>& previous)
        -> std::expected<platform::FileHandle, platform::SystemError> {
        if (calls->fails("CreateNewFile")) {
            return error();
        }
        return system.CreateNewFile(path, previous);
    };
    files.WriteAll = [=](platform::FileHandle file, const char* data,
                         std::size_t size) -> std::expected<void, platform::SystemError> {
        if (calls->fails("WriteAll")) {
            return error();
        }
        return system.WriteAll(file, data, size);
    };
    files.ApplyAttributes =
        [=](platform::FileHandle file,
            const platform::FileAttributes& kept) -> std::expected<void, platform::SystemError> {
        if (calls->fails("ApplyAttributes")) {
            return error();
        }
        return system.ApplyAttributes(file, kept);
    };
    files.SyncFile = [=](platform::FileHandle file) -> std::expected<void, platform::SystemError> {
        if (calls->fails("SyncFile")) {
            return error();
        }
        return system.SyncFile(file);
    };
    files.RenameFile = [=](const Path& from,
                           const Path& to) -> std::expected<void, platform::SystemError> {
        if (calls->fails("RenameFile")) {
            return error();
        }
        return system.RenameFile(from, to);
    };
    files.SyncFolder = [=](const Path& folder) -> std::expected<void, std::string> {
        if (calls->fails("SyncFolder")) {
            return text("sync", folder);
        }
        return system.SyncFolder(folder);
    };
    files.MakeHardLink = [=](const Path& existing,
                             const Path& link) -> std::expected<void, platform::SystemError> {
        if (calls->fails("MakeHardLink")) {
            return error();
        }
        return system.MakeHardLink(existing, link);
    };
    files.RemoveFile = [=](const Path& path) -> std::expected<void, platform::SystemError> {
        if (calls->fails("RemoveFile")) {
            return error();
        }
        return system.RemoveFile(path);
    };
    files.RemoveUnlockedFile = [=](const Path& path) {
        return !calls->fails("RemoveUnlockedFile") && system.RemoveUnlockedFile(path);
    };
    files.ListFiles = [=](const Path& folder)
        -> std::expected<std::vector<platform::FolderEntry>, platform::SystemError> {
        if (calls->fails("ListFiles")) {
            return error();
        }
        return system.ListFiles(folder);
    };
    return files;
}

}  // namespace zolm::support
