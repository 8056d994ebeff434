#pragma once

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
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

// The operation `real`, counted under its name; when it is the call to fail, `failed` answers
// in its place.
template <class Function, class Failure>
Function counted(const std::shared_ptr<StorageCalls>& calls, std::string name, Function real,
                 Failure failed) {
    return [calls, name, real, failed](auto&&... arguments) -> decltype(real(arguments...)) {
        if (calls->fails(name)) {
            return failed(arguments...);
        }
        return real(std::forward<decltype(arguments)>(arguments)...);
    };
}

// The system's file operations through `calls`.
inline platform::Storage countedStorage(const std::shared_ptr<StorageCalls>& calls) {
    const platform::Storage& system = platform::systemStorage();
    const auto error = [calls](const auto&...) { return std::unexpected(calls->Error); };
    const auto text = [calls](std::string operation) {
        return [calls, operation](const std::filesystem::path& path) {
            return std::unexpected(
                platform::errorText(operation, platform::pathText(path), calls->Error));
        };
    };
    return {
        .OpenForReading = counted(calls, "OpenForReading", system.OpenForReading, error),
        .ReadSome = counted(calls, "ReadSome", system.ReadSome, error),
        .CreateDirectories =
            counted(calls, "CreateDirectories", system.CreateDirectories, text("mkdir")),
        .WritableFileAttributes =
            counted(calls, "WritableFileAttributes", system.WritableFileAttributes, error),
        .CreateNewFile = counted(calls, "CreateNewFile", system.CreateNewFile, error),
        .WriteAll = counted(calls, "WriteAll", system.WriteAll, error),
        .ApplyAttributes = counted(calls, "ApplyAttributes", system.ApplyAttributes, error),
        // Failing, it starts nothing: syncFile then waits for all of it.
        .StartWriteback =
            counted(calls, "StartWriteback", system.StartWriteback, [](const auto&) {}),
        .SyncFile = counted(calls, "SyncFile", system.SyncFile, error),
        .RenameFile = counted(calls, "RenameFile", system.RenameFile, error),
        .SyncFolder = counted(calls, "SyncFolder", system.SyncFolder, text("sync")),
        .MakeHardLink = counted(calls, "MakeHardLink", system.MakeHardLink, error),
        .RemoveFile = counted(calls, "RemoveFile", system.RemoveFile, error),
        .RemoveUnlockedFile = counted(calls, "RemoveUnlockedFile", system.RemoveUnlockedFile,
                                      [](const auto&) { return false; }),
        .ListFiles = counted(calls, "ListFiles", system.ListFiles, error),
    };
}

}  // namespace zolm::support
