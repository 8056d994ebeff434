#include "dsl/file_replace.hpp"

#include <cstring>
#include <optional>
#include <random>

#include "log/log.hpp"

namespace zolm::dsl {
namespace {

namespace platform = zolm::platform;

constexpr std::string_view tempInfix = ".tmp-";
constexpr std::size_t tempSuffixLength = 6;
constexpr std::string_view tempAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::filesystem::path folderOf(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    return parent.empty() ? "." : parent;
}

void writeOut(BufferedWriter& writer, const char* data, std::size_t size) {
    updateHash(writer.Written, {data, size});
    if (auto written = writer.Files->WriteAll(writer.File, data, size); !written) {
        writer.Error =
            platform::errorText("write", platform::pathText(writer.Path), written.error());
        return;
    }
    // The hash has counted every byte handed to the file, these among them.
    const std::uint64_t after = writer.Written.Length;
    if (after / writebackBytes != (after - size) / writebackBytes) {
        writer.Files->StartWriteback(writer.File);
    }
}

void flush(BufferedWriter& writer) {
    if (writer.Error.empty() && writer.Used > 0) {
        writeOut(writer, writer.Buffer.get(), writer.Used);
    }
    writer.Used = 0;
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

// Whether the file holds the lock on the file that `path` names. The clean-up of another save
// may have taken a fresh temporary file for a leftover between its creation and its locking.
bool ownsTempFile(platform::FileHandle file, const std::filesystem::path& path) {
    return platform::tryLock(file) && platform::isSameFile(file, path);
}

// Creates "<file name>.tmp-XXXXXX" beside the target and locks it, so that the clean-up of
// another save leaves it alone while it is in use. Without a previous file the system's default
// permissions apply; with one, its bits are set later and never widened before.
std::expected<BufferedWriter, std::string> createTempFile(
    const std::filesystem::path& target, const std::optional<platform::FileAttributes>& previous,
    const platform::Storage& files) {
    const std::string prefix = platform::pathText(target) + std::string(tempInfix);
    platform::SystemError taken = platform::nameTakenError();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path path = platform::pathFromText(prefix + randomSuffix());
        const auto created = files.CreateNewFile(path, previous);
        if (!created) {
            if (created.error().Kind == platform::ErrorKind::Exists) {
                taken = created.error();
                continue;
            }
            return std::unexpected(platform::errorText("open", prefix + "XXXXXX", created.error()));
        }
        if (!ownsTempFile(*created, path)) {
            platform::closeFile(*created);
            continue;
        }
        return BufferedWriter{.Files = &files,
                              .File = *created,
                              .Path = std::move(path),
                              .Buffer = std::make_unique_for_overwrite<char[]>(writerBufferBytes),
                              .Used = 0,
                              .Error = {},
                              .Written = {}};
    }
    // Every name tried was taken, or each new file was taken away before it was locked.
    return std::unexpected(platform::errorText("open", prefix + "XXXXXX", taken));
}

std::expected<void, std::string> finishTempFile(
    BufferedWriter& writer, const std::optional<platform::FileAttributes>& previous) {
    flush(writer);
    if (!writer.Error.empty()) {
        return std::unexpected(writer.Error);
    }
    if (previous) {
        if (auto applied = writer.Files->ApplyAttributes(writer.File, *previous); !applied) {
            return std::unexpected(
                platform::errorText("chmod", platform::pathText(writer.Path), applied.error()));
        }
    }
    if (auto synced = writer.Files->SyncFile(writer.File); !synced) {
        return std::unexpected(
            platform::errorText("sync", platform::pathText(writer.Path), synced.error()));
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
void removeLeftovers(const std::filesystem::path& folder, const std::filesystem::path& target,
                     const platform::Storage& files) {
    const auto entries = files.ListFiles(folder);
    if (!entries) {
        return;
    }
    const std::string prefix = platform::pathText(target.filename()) + std::string(tempInfix);
    for (const platform::FolderEntry& entry : *entries) {
        if (isLeftoverName(entry.Name, prefix)) {
            files.RemoveUnlockedFile(folder / platform::pathFromText(entry.Name));
        }
    }
}

std::unexpected<std::string> abandon(BufferedWriter& writer, std::string error) {
    platform::closeFile(writer.File);
    [[maybe_unused]] const auto removed = writer.Files->RemoveFile(writer.Path);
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

std::expected<ContentHash, std::string> replaceFile(
    const std::filesystem::path& target, const std::function<void(BufferedWriter&)>& writeContent,
    const platform::Storage& files) {
    const std::filesystem::path path = platform::followLink(target);
    const auto previous = files.WritableFileAttributes(path);
    if (!previous) {
        return std::unexpected(
            platform::errorText("open", platform::pathText(path), previous.error()));
    }
    auto created = createTempFile(path, *previous, files);
    if (!created) {
        return std::unexpected(created.error());
    }
    BufferedWriter& writer = *created;
    writeContent(writer);
    if (auto finished = finishTempFile(writer, *previous); !finished) {
        return abandon(writer, finished.error());
    }
    if (auto renamed = files.RenameFile(writer.Path, path); !renamed) {
        return abandon(
            writer, platform::errorText(
                        "rename", platform::pathText(writer.Path) + " " + platform::pathText(path),
                        renamed.error()));
    }
    // The lock on the file, now renamed, is held until here so no clean-up takes it for a
    // leftover before the rename.
    platform::closeFile(writer.File);
    const std::filesystem::path folder = folderOf(path);
    // The new file is in place now, whatever follows: its hash is what is on disk.
    if (auto synced = files.SyncFolder(folder); !synced) {
        log::write("[WARNING] Файл заменён, но папка не сброшена на диск: " + synced.error());
    }
    removeLeftovers(folder, path, files);
    return finishHash(writer.Written);
}

}  // namespace zolm::dsl
