#include "service/config_file.hpp"

#include <string>
#include <system_error>

namespace zolm::service {

std::filesystem::path getDslFilePath() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) {
        return std::filesystem::path("dsl_scripts") / "main.zolm";
    }
    // A replaced or removed executable is reported with this mark after its path.
    constexpr std::string_view deletedMark = " (deleted)";
    std::string text = executable.string();
    if (text.ends_with(deletedMark)) {
        text.resize(text.size() - deletedMark.size());
        executable = text;
    }
    return (executable.parent_path() / "dsl_scripts" / "main.zolm").lexically_normal();
}

std::mutex& configFileLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace zolm::service
