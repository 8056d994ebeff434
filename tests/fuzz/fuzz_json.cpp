// Fuzz target: arbitrary bytes as the body of a save request: the JSON form, the decoder's short
// way against the general parser, and the save guard's verdict on what it decodes to.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_target.hpp"
#include "tests/fuzz/properties.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zolm::reliability::silenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    zolm::reliability::stopOnFailure(zolm::reliability::checkJSONRoundTrip(body));
    zolm::reliability::stopOnFailure(zolm::reliability::checkSimpleDecoder(body));
    zolm::reliability::stopOnFailure(zolm::reliability::checkSaveGuard(body));
    return 0;
}
