// Fuzz target: arbitrary bytes as a block's content, re-indented by the formatter.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_target.hpp"
#include "tests/fuzz/properties.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zolm::reliability::silenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    zolm::reliability::stopOnFailure(zolm::reliability::checkFormatContent(content));
    return 0;
}
