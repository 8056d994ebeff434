/*
 * Fills one shared Storage record with the platform's own file functions.
 */
#include "platform/storage.hpp"

namespace zolm::platform {

const Storage& systemStorage() {
    // Built once, on the first call. The initializers must follow the order of Storage's members;
    // one left out would be an empty std::function, which throws when called.
    static const Storage system{
        .OpenForReading = openForReading,
        .ReadSome = readSome,
        .CreateDirectories = createDirectories,
        .WritableFileAttributes = writableFileAttributes,
        .CreateNewFile = createNewFile,
        .WriteAll = writeAll,
        .ApplyAttributes = applyAttributes,
        .StartWriteback = startWriteback,
        .SyncFile = syncFile,
        .RenameFile = renameFile,
        .SyncFolder = syncFolder,
        .MakeHardLink = makeHardLink,
        .RemoveFile = removeFile,
        .RemoveUnlockedFile = removeUnlockedFile,
        .ListFiles = listFiles,
    };
    return system;
}

}  // namespace zolm::platform
