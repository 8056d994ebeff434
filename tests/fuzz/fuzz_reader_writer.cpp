// Fuzz target: arbitrary bytes as the configuration file, read and written twice.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_target.hpp"
#include "tests/fuzz/properties.hpp"

namespace {

std::filesystem::path workDir;

void removeWorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(workDir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zolm::reliability::silenceLog();
    // A folder per process: libFuzzer's -fork and -jobs modes run several processes at once.
    const std::filesystem::path shm = "/dev/shm";
    const auto base =
        std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    workDir = base / ("zolm-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(workDir);
    std::atexit(removeWorkDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    zolm::reliability::stopOnFailure(zolm::reliability::checkReadWriteRoundTrip(bytes, workDir));
    return 0;
}
