/*
 * Counts how many objects differ between the configuration file and one of its versions, and
 * remembers the answers. versionChanges gets the file's digest and hash, looks for a count kept
 * under that hash, and only then reads the version and compares it with the digest. A single cache
 * for the whole process holds one file's digest with the counts made against it, and both are
 * replaced together. Its lock covers looking up and storing but not reading or comparing, so two
 * requests may do the same work side by side.
 */
#include "service/history_changes.hpp"

#include <map>
#include <memory>
#include <mutex>

#include "dsl/file_read.hpp"
#include "dsl/reader.hpp"
#include "log/log.hpp"
#include "platform/platform.hpp"

namespace zolm::service {
namespace {

// The digest of the configuration file and the versions' counts against it.
struct ChangesCache {
    std::mutex Lock;
    std::filesystem::path File;
    dsl::ContentHash FileHash;
    // Shared, so that a request still comparing against a digest keeps it alive while another
    // request puts a new one in the cache.
    std::shared_ptr<const dsl::BlocksDigest> Digest;
    // These counts hold only for File with the content of FileHash.
    std::map<std::string, VersionChanges, std::less<>> ByVersion;
};

ChangesCache& changesCache() {
    static ChangesCache cache;
    return cache;
}

StoreError unreadable(std::string text) {
    return StoreError{.Kind = StoreFailure::Unreadable, .Text = std::move(text)};
}

// The hash travels with the digest, so that a count is looked up and stored under the very content
// it was made against.
struct Digested {
    std::shared_ptr<const dsl::BlocksDigest> Digest;
    dsl::ContentHash Hash;
};

// The file's digest: the one kept when the file has not changed since, or made anew.
std::expected<Digested, StoreError> fileDigest(const ConfigStore& store,
                                               const std::filesystem::path& configFile) {
    ChangesCache& cache = changesCache();
    // A file that is missing or cannot be hashed is no failure yet: the read below decides what
    // the caller gets.
    if (!platform::isMissing(configFile)) {
        if (const auto hash = dsl::hashFile(configFile, store.Files)) {
            std::lock_guard guard(cache.Lock);
            if (cache.Digest && cache.File == configFile && cache.FileHash == *hash) {
                return Digested{cache.Digest, *hash};
            }
        }
    }
    auto copy = readConfigBytes(store, configFile);
    if (!copy) {
        return std::unexpected(copy.error());
    }
    const auto checked = dsl::checkDSLText(*copy->Bytes);
    if (!checked) {
        return std::unexpected(unreadable(checked.error()));
    }
    auto digest = std::make_shared<dsl::BlocksDigest>();
    dsl::readCheckedDSLText(*checked, [&](const dsl::BlockView& block) {
        dsl::addToDigest(*digest, block);
        return true;
    });
    std::lock_guard guard(cache.Lock);
    cache.File = configFile;
    // The hash of the bytes just read, not the one taken above: the file may have been replaced in
    // between.
    cache.FileHash = copy->Hash;
    cache.Digest = digest;
    cache.ByVersion.clear();
    return Digested{std::move(digest), copy->Hash};
}

std::optional<VersionChanges> keptChanges(const std::filesystem::path& configFile,
                                          const dsl::ContentHash& fileHash,
                                          const std::string& name) {
    ChangesCache& cache = changesCache();
    std::lock_guard guard(cache.Lock);
    // Checked again, as another request may have put a newer file into the cache since fileDigest
    // returned.
    if (cache.File != configFile || !(cache.FileHash == fileHash)) {
        return std::nullopt;
    }
    const auto found = cache.ByVersion.find(name);
    return found == cache.ByVersion.end() ? std::nullopt : std::optional(found->second);
}

void keepChanges(const std::filesystem::path& configFile, const dsl::ContentHash& fileHash,
                 const std::string& name, const VersionChanges& changes) {
    ChangesCache& cache = changesCache();
    std::lock_guard guard(cache.Lock);
    // When the cache has moved on to another content, the count is dropped; stored, it would pass
    // for a count against the newer file.
    if (cache.File == configFile && cache.FileHash == fileHash) {
        cache.ByVersion[name] = changes;
    }
}

}  // namespace

std::expected<VersionChanges, StoreError> versionChanges(const ConfigStore& store,
                                                         const std::filesystem::path& configFile,
                                                         const std::string& name) {
    const auto digested = fileDigest(store, configFile);
    if (!digested) {
        return std::unexpected(digested.error());
    }
    if (auto kept = keptChanges(configFile, digested->Hash, name)) {
        return *kept;
    }
    const auto copy = readVersion(store, configFile, name);
    if (!copy) {
        return std::unexpected(copy.error());
    }
    const auto checked = dsl::checkDSLText(*copy->Bytes);
    if (!checked) {
        return std::unexpected(unreadable(checked.error()));
    }
    // A bare pointer is enough: `digested` owns the digest until this function returns.
    dsl::DigestComparison comparison{.Digest = digested->Digest.get()};
    dsl::readCheckedDSLText(*checked, [&](const dsl::BlockView& block) {
        dsl::compareBlock(comparison, block);
        return true;
    });
    const dsl::BlockChanges counted = dsl::comparisonResult(comparison);
    // The digest is the file's, so "other" is the version: with A and B in the file and B and C in
    // the version, C counts as OnlyInVersion and A as NotInVersion.
    const VersionChanges changes{.OnlyInVersion = counted.OnlyInOther,
                                 .NotInVersion = counted.OnlyInDigest,
                                 .Changed = counted.Changed};
    keepChanges(configFile, digested->Hash, name, changes);
    return changes;
}

}  // namespace zolm::service
