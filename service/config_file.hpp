#pragma once

#include <filesystem>
#include <functional>
#include <mutex>

// Where the configuration file lives, and the lock that keeps its reads and writes apart.
namespace zolm::service {

// The folder of the running executable joined with "dsl_scripts" and "main.zolm"; when the
// executable's path cannot be had, "dsl_scripts/main.zolm" relative to the working directory.
// Computed anew on every call.
std::filesystem::path getDslFilePath();

// Gives the configuration file path for one request; the service uses getDslFilePath.
using PathSource = std::function<std::filesystem::path()>;

// Held around each read and each write of the configuration file, so that a load never sees a
// file half written and overlapping saves never mix.
std::mutex& configFileLock();

}  // namespace zolm::service
