// Engine throughput on generated configurations, each figure next to a baseline measured in the
// same binary on the same bytes:
//   reader: readFileBytes + parseDSLText  vs  reading the file and counting its lines with memchr
//           the load's shape: readFileBytes, hashContent (its ETag), parseDSLText of the bytes;
//           hashFile, the check of a save with If-Match
//   writer: exportDSL           vs  writing the same number of bytes to a file and fsync
//   guard:  findSaveProblem     (the check a save runs before exportDSL; set against the writer)
//   JSON:   encodeBlocksJSON / decodeBlocksJSON (the two halves of the load and save answers);
//           decodeBlockViewsJSON, the save's decoding in place, vs the parser doing the same
// Usage: zolm_bench --data=DIR [Google Benchmark flags]; DIR holds config-<N>mb.zolm or
// config-SHAPE-<N>mb.zolm files (SHAPE long or short; N 1, 10, 50, 100).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dsl/content_hash.hpp"
#include "dsl/file_read.hpp"
#include "dsl/json.hpp"
#include "dsl/json_simple.hpp"
#include "dsl/reader.hpp"
#include "dsl/save_check.hpp"
#include "dsl/writer.hpp"
#include "log/log.hpp"

namespace fs = std::filesystem;

namespace {

struct Input {
    std::string Label;  // "1MB", "10MB", "100MB" (the long shape), "short-50MB", ...
    fs::path File;
    std::int64_t Bytes = 0;
};

void fail(benchmark::State& state, const std::string& what) {
    state.SkipWithError(what.c_str());
}

// The file read whole and its blocks read from the bytes.
std::expected<std::vector<zolm::dsl::Block>, std::string> readAndParse(const fs::path& file) {
    auto bytes = zolm::dsl::readFileBytes(file);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    return zolm::dsl::parseDSLText(*bytes);
}

std::vector<zolm::dsl::Block> readBlocks(const fs::path& file) {
    auto blocks = readAndParse(file);
    if (!blocks) {
        std::fprintf(stderr, "cannot read %s: %s\n", file.c_str(), blocks.error().c_str());
        std::exit(1);
    }
    return std::move(*blocks);
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Baseline of the reader: the least work that still looks at every byte of the file.
std::int64_t countLines(const fs::path& file, std::vector<char>& buffer) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    std::int64_t lines = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            break;
        }
        const char* at = buffer.data();
        const char* end = at + got;
        while (const void* hit = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
            ++lines;
            at = static_cast<const char*>(hit) + 1;
        }
    }
    ::close(fd);
    return lines;
}

// Baseline of the writer: the same bytes to a fresh file in one go, made durable.
bool writeAndSync(const fs::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        ok = put > 0;
        if (ok) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
    }
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

void readerParse(benchmark::State& state, const Input& input) {
    for (auto _ : state) {
        auto blocks = readAndParse(input.File);
        if (!blocks) {
            fail(state, blocks.error());
            return;
        }
        benchmark::DoNotOptimize(blocks->data());
    }
    state.SetBytesProcessed(state.iterations() * input.Bytes);
}

void readerBaseline(benchmark::State& state, const Input& input) {
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const std::int64_t lines = countLines(input.File, buffer);
        if (lines < 0) {
            fail(state, std::strerror(errno));
            return;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * input.Bytes);
}

std::string readBytes(benchmark::State& state, const Input& input) {
    auto bytes = zolm::dsl::readFileBytes(input.File);
    if (!bytes) {
        fail(state, bytes.error());
        return {};
    }
    return std::move(*bytes);
}

// The whole file into one string, as the load reads it.
void readerReadWhole(benchmark::State& state, const Input& input) {
    for (auto _ : state) {
        const std::string bytes = readBytes(state, input);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * input.Bytes);
}

// The load's ETag over bytes already in memory.
void readerHash(benchmark::State& state, const Input& input) {
    const std::string bytes = readBytes(state, input);
    for (auto _ : state) {
        const zolm::dsl::ContentHash hash = zolm::dsl::hashContent(bytes);
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(state.iterations() * input.Bytes);
}

// What a save with If-Match does first: hash the file on disk through a small buffer.
void readerHashFile(benchmark::State& state, const Input& input) {
    for (auto _ : state) {
        const auto hash = zolm::dsl::hashFile(input.File);
        if (!hash) {
            fail(state, hash.error());
            return;
        }
        benchmark::DoNotOptimize(*hash);
    }
    state.SetBytesProcessed(state.iterations() * input.Bytes);
}

// What the load does with the file: read it whole, hash it, parse the bytes.
void readerLoadShape(benchmark::State& state, const Input& input) {
    for (auto _ : state) {
        const std::string bytes = readBytes(state, input);
        const zolm::dsl::ContentHash hash = zolm::dsl::hashContent(bytes);
        auto blocks = zolm::dsl::parseDSLText(bytes);
        if (!blocks) {
            fail(state, blocks.error());
            return;
        }
        benchmark::DoNotOptimize(hash);
        benchmark::DoNotOptimize(blocks->data());
    }
    state.SetBytesProcessed(state.iterations() * input.Bytes);
}

// The writer and its baseline both put their bytes in DIR/out/; the byte count of both is the
// size of the file that exportDSL writes.
struct WriterCase {
    std::vector<zolm::dsl::Block> Blocks;
    std::string Written;
};

std::map<std::string, WriterCase>& writerCases() {
    static std::map<std::string, WriterCase> cases;
    return cases;
}

WriterCase& writerCase(const Input& input, const fs::path& outDir) {
    auto& entry = writerCases()[input.Label];
    if (entry.Blocks.empty()) {
        entry.Blocks = readBlocks(input.File);
        const fs::path probe = outDir / ("probe-" + input.Label + ".zolm");
        if (auto written = zolm::dsl::exportDSL(entry.Blocks, probe); !written) {
            std::fprintf(stderr, "cannot write %s: %s\n", probe.c_str(), written.error().c_str());
            std::exit(1);
        }
        entry.Written = readAll(probe);
        fs::remove(probe);
    }
    return entry;
}

void writerExport(benchmark::State& state, const Input& input, const fs::path& outDir) {
    const WriterCase& data = writerCase(input, outDir);
    const fs::path target = outDir / "main.zolm";
    for (auto _ : state) {
        if (auto written = zolm::dsl::exportDSL(data.Blocks, target); !written) {
            fail(state, written.error());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.Written.size()));
}

void writerBaseline(benchmark::State& state, const Input& input, const fs::path& outDir) {
    const WriterCase& data = writerCase(input, outDir);
    const fs::path target = outDir / "baseline.zolm";
    for (auto _ : state) {
        if (!writeAndSync(target, data.Written)) {
            fail(state, std::strerror(errno));
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.Written.size()));
}

// The save guard over the same blocks as the writer, counted in the bytes the writer writes.
void guardCheck(benchmark::State& state, const Input& input, const fs::path& outDir) {
    const WriterCase& data = writerCase(input, outDir);
    for (auto _ : state) {
        const auto problem = zolm::dsl::findSaveProblem(data.Blocks);
        if (problem) {
            fail(state, zolm::dsl::describeSaveProblem(*problem));
            return;
        }
        benchmark::DoNotOptimize(problem);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.Written.size()));
}

void jsonEncode(benchmark::State& state, const Input& input, const fs::path& outDir) {
    const WriterCase& data = writerCase(input, outDir);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::string json = zolm::dsl::encodeBlocksJSON(data.Blocks);
        bytes = static_cast<std::int64_t>(json.size());
        benchmark::DoNotOptimize(json.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void jsonDecode(benchmark::State& state, const Input& input, const fs::path& outDir) {
    const std::string json = zolm::dsl::encodeBlocksJSON(writerCase(input, outDir).Blocks);
    for (auto _ : state) {
        auto blocks = zolm::dsl::decodeBlocksJSON(json);
        if (!blocks) {
            fail(state, blocks.error());
            return;
        }
        benchmark::DoNotOptimize(blocks->data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json.size()));
}

// The save's decoding: the body decoded in place into views (a body in the page's form takes the
// short way), against Boost.JSON's parser doing the same. The copy of the body each round is
// outside the clock.
void jsonDecodeInPlace(benchmark::State& state, const Input& input, const fs::path& outDir,
                       bool parser) {
    const std::string json = zolm::dsl::encodeBlocksJSON(writerCase(input, outDir).Blocks);
    for (auto _ : state) {
        state.PauseTiming();
        std::string body = json;
        state.ResumeTiming();
        auto decoded = parser ? zolm::dsl::decodeBlockViewsWithParser(std::move(body))
                              : zolm::dsl::decodeBlockViewsJSON(std::move(body));
        if (!decoded) {
            fail(state, decoded.error());
            return;
        }
        benchmark::DoNotOptimize(decoded->Blocks.data());
        state.PauseTiming();
        decoded = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json.size()));
}

// Big files run a fixed small number of times so that the whole run stays within minutes.
void tune(benchmark::internal::Benchmark* bench, const Input& input) {
    bench->UseRealTime()->Unit(benchmark::kMillisecond);
    if (input.Bytes >= 50'000'000) {
        bench->Iterations(3);
    } else if (input.Bytes >= 5'000'000) {
        bench->MinTime(1.0);
    } else {
        bench->MinTime(0.5);
    }
}

// The configurations of each shape: config-SHAPE-<N>mb.zolm, the long shape also as
// config-<N>mb.zolm. The long shape's figures are labelled by size alone ("100MB"), the others'
// by shape and size ("short-50MB").
std::vector<Input> findInputs(const fs::path& dir) {
    std::vector<Input> inputs;
    for (const std::string shape : {"long", "short"}) {
        for (const int mb : {1, 10, 50, 100}) {
            const std::string size = std::to_string(mb) + "MB";
            const std::string label = shape == "long" ? size : shape + "-" + size;
            std::vector<fs::path> names = {
                dir / ("config-" + shape + "-" + std::to_string(mb) + "mb.zolm")};
            if (shape == "long") {
                names.push_back(dir / ("config-" + std::to_string(mb) + "mb.zolm"));
            }
            for (const fs::path& file : names) {
                std::error_code error;
                const auto bytes = fs::file_size(file, error);
                if (!error) {
                    inputs.push_back({label, file, static_cast<std::int64_t>(bytes)});
                    break;
                }
            }
        }
    }
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fs::path dataDir = "bench/out";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--data=")) {
            dataDir = std::string(arg.substr(7));
        } else {
            std::fprintf(stderr, "unknown argument: %s\nusage: %s --data=DIR\n", argv[i], argv[0]);
            return 2;
        }
    }
    const std::vector<Input> inputs = findInputs(dataDir);
    if (inputs.empty()) {
        std::fprintf(
            stderr,
            "no config-<N>mb.zolm or config-SHAPE-<N>mb.zolm files in %s (bench/run makes them)\n",
            dataDir.c_str());
        return 2;
    }
    const fs::path outDir = dataDir / "engine-out";
    fs::create_directories(outDir);
    // The engine's DEBUG lines would only add terminal output to every iteration.
    zolm::log::setSink([](std::string_view) {});

    for (const Input& input : inputs) {
        tune(benchmark::RegisterBenchmark(("reader/readAndParse/" + input.Label).c_str(),
                                          readerParse, input),
             input);
        tune(benchmark::RegisterBenchmark(("reader/baseline_memchr/" + input.Label).c_str(),
                                          readerBaseline, input),
             input);
        tune(benchmark::RegisterBenchmark(("reader/readFileBytes/" + input.Label).c_str(),
                                          readerReadWhole, input),
             input);
        tune(benchmark::RegisterBenchmark(("reader/hashContent/" + input.Label).c_str(), readerHash,
                                          input),
             input);
        tune(benchmark::RegisterBenchmark(("reader/hashFile/" + input.Label).c_str(),
                                          readerHashFile, input),
             input);
        tune(benchmark::RegisterBenchmark(("reader/load_read_hash_parse/" + input.Label).c_str(),
                                          readerLoadShape, input),
             input);
        tune(benchmark::RegisterBenchmark(("writer/exportDSL/" + input.Label).c_str(), writerExport,
                                          input, outDir),
             input);
        tune(benchmark::RegisterBenchmark(("writer/baseline_write_fsync/" + input.Label).c_str(),
                                          writerBaseline, input, outDir),
             input);
        tune(benchmark::RegisterBenchmark(("guard/findSaveProblem/" + input.Label).c_str(),
                                          guardCheck, input, outDir),
             input);
        tune(benchmark::RegisterBenchmark(("json/encodeBlocksJSON/" + input.Label).c_str(),
                                          jsonEncode, input, outDir),
             input);
        tune(benchmark::RegisterBenchmark(("json/decodeBlocksJSON/" + input.Label).c_str(),
                                          jsonDecode, input, outDir),
             input);
        tune(benchmark::RegisterBenchmark(("json/decodeBlockViewsJSON/" + input.Label).c_str(),
                                          jsonDecodeInPlace, input, outDir, false),
             input);
        tune(benchmark::RegisterBenchmark(("json/baseline_parser_in_place/" + input.Label).c_str(),
                                          jsonDecodeInPlace, input, outDir, true),
             input);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(outDir);
    return 0;
}
