#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

// The file work of reading, saving and restoring the configuration, as one plain record of the
// seam's operations. The service runs on systemStorage(); a test puts in a record of its own
// (storage_faults.hpp in the tests wraps every call) to make any one call fail as a full disk, a
// refused rename or a volume without hard links would.
namespace zolm::platform {

struct Storage {
    using Path = std::filesystem::path;

    std::function<std::expected<FileHandle, SystemError>(const Path&)> OpenForReading;
    std::function<std::expected<std::size_t, SystemError>(FileHandle, char*, std::size_t)> ReadSome;
    std::function<std::expected<void, std::string>(const Path&)> CreateDirectories;
    std::function<std::expected<std::optional<FileAttributes>, SystemError>(const Path&)>
        WritableFileAttributes;
    std::function<std::expected<FileHandle, SystemError>(const Path&,
                                                         const std::optional<FileAttributes>&)>
        CreateNewFile;
    std::function<std::expected<void, SystemError>(FileHandle, const char*, std::size_t)> WriteAll;
    std::function<std::expected<void, SystemError>(FileHandle, const FileAttributes&)>
        ApplyAttributes;
    std::function<void(FileHandle)> StartWriteback;
    std::function<std::expected<void, SystemError>(FileHandle)> SyncFile;
    std::function<std::expected<void, SystemError>(const Path&, const Path&)> RenameFile;
    std::function<std::expected<void, std::string>(const Path&)> SyncFolder;
    std::function<std::expected<void, SystemError>(const Path&, const Path&)> MakeHardLink;
    std::function<std::expected<void, SystemError>(const Path&)> RemoveFile;
    std::function<bool(const Path&)> RemoveUnlockedFile;
    std::function<std::expected<std::vector<FolderEntry>, SystemError>(const Path&)> ListFiles;
};

// The record of the system's own calls (platform.hpp).
const Storage& systemStorage();

}  // namespace zolm::platform
