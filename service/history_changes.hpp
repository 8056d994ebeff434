#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "dsl/block_changes.hpp"
#include "service/config_store.hpp"

// How many objects a version of the configuration file changes against the file as it is now,
// for the version list. The file's blocks are kept as a digest while the file stays the same, and
// each version's count while neither changes (a version never changes), so that opening the
// history again answers at once; a save makes the next counts read the file again. A version is
// read and compared block by block, without its blocks being kept.
namespace zolm::service {

struct VersionChanges {
    std::int64_t OnlyInVersion = 0;  // objects the version has and the file has not
    std::int64_t NotInVersion = 0;   // objects the file has and the version has not
    std::int64_t Changed = 0;        // objects of both whose comments or content differ
    friend bool operator==(const VersionChanges&, const VersionChanges&) = default;
};

std::expected<VersionChanges, StoreError> versionChanges(const ConfigStore& store,
                                                         const std::filesystem::path& configFile,
                                                         const std::string& name);

}  // namespace zolm::service
