/*
 * Locates the configuration file beside the executable and shares one process-wide mutex.
 */
#include "service/config_file.hpp"

#include "platform/platform.hpp"

namespace zolm::service {

std::filesystem::path getDslFilePath() {
    const auto executable = platform::executablePath();
    if (!executable) {
        return std::filesystem::path("dsl_scripts") / "main.zolm";
    }
    // Normalising is purely textual, so the file need not exist yet.
    return (executable->parent_path() / "dsl_scripts" / "main.zolm").lexically_normal();
}

std::mutex& configFileLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace zolm::service
