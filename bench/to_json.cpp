// Prints a configuration file as the JSON block list that the load endpoint answers with.
// The benchmarks use it to prepare the page's start-up data and the static-file baseline.
// Usage: zolm_to_json IN.zolm OUT.json
#include <cstdio>
#include <fstream>

#include "dsl/file_read.hpp"
#include "dsl/json.hpp"
#include "dsl/reader.hpp"
#include "log/log.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.zolm OUT.json\n", argv[0]);
        return 2;
    }
    zolm::log::setSink([](std::string_view) {});
    const auto bytes = zolm::dsl::readFileBytes(argv[1]);
    if (!bytes) {
        std::fprintf(stderr, "%s: %s\n", argv[1], bytes.error().c_str());
        return 1;
    }
    const auto blocks = zolm::dsl::parseDSLText(*bytes);
    if (!blocks) {
        std::fprintf(stderr, "%s: %s\n", argv[1], blocks.error().c_str());
        return 1;
    }
    const std::string json = zolm::dsl::encodeBlocksJSON(*blocks);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(json.data(), static_cast<std::streamsize>(json.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
