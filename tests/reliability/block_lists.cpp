/*
 * Builds repeatable block lists from a tag and two sizes, and works out what saving and reloading
 * such a list should give. The expected form comes from a real write to a scratch folder, whose
 * bytes are read back, parsed and encoded as JSON.
 */
#include "tests/reliability/block_lists.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dsl/json.hpp"
#include "dsl/reader.hpp"
#include "dsl/writer.hpp"
#include "log/log.hpp"

namespace zolm::reliability {
namespace {

constexpr const char* blockTypes[] = {"ДОКУМЕНТ", "КОЛЛЕКЦИЯ", "РОЛЬ", "ПОЛЬЗОВАТЕЛЬ",
                                      "ЖУРНАЛ",   "ОТЧЁТ",     "МЕНЮ", "РАСПИСАНИЕ"};

// Gives the requested lines plus four for the nesting, so 3 lines make 7. The quotes and
// backslashes force JSON escapes.
std::string blockContent(const std::string& tag, std::size_t block, std::size_t lines) {
    std::string content = "    ЛОГИКА\n        ПРИ СОЗДАНИИ\n";
    for (std::size_t line = 0; line < lines; ++line) {
        content += "            ПОЛЕ Реквизит_" + std::to_string(line) + " СТРОКА \"" + tag +
                   "\" <" + std::to_string(block) + "> & \\путь\\\n";
    }
    content += "        КОНЕЦ\n    КОНЕЦ\n";
    return content;
}

}  // namespace

std::vector<dsl::Block> makeBlocks(const std::string& tag, std::size_t blockCount,
                                   std::size_t linesPerBlock) {
    std::vector<dsl::Block> blocks;
    blocks.reserve(blockCount);
    for (std::size_t index = 0; index < blockCount; ++index) {
        dsl::Block block;
        block.ID = static_cast<std::int64_t>(index + 1);
        // Types repeat after the eighth, so block 8 has the type of block 0, while its ID is 9.
        block.Type = blockTypes[index % std::size(blockTypes)];
        block.Name = "Блок_" + tag + "_" + std::to_string(index);
        block.Comments = index == 0 ? "# Список " + tag : "";
        block.Content = blockContent(tag, index, linesPerBlock);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

SavedForm savedForm(const std::vector<dsl::Block>& blocks) {
    // A scratch folder per call: callers run on many threads.
    static std::atomic<int> counter{0};
    // The process id separates test processes, and the atomic counter separates threads and calls
    // within one.
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("zolm-saved-form-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    const auto path = dir / "main.zolm";
    SavedForm form;
    // A failed write leaves both strings empty; a file the reader refuses leaves only LoadBody
    // empty.
    if (dsl::exportDSL(blocks, path)) {
        std::ifstream in(path, std::ios::binary);
        form.FileBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (auto read = dsl::parseDSLText(form.FileBytes)) {
            form.LoadBody = dsl::encodeBlocksJSON(*read);
        }
    }
    // The error_code form keeps a failed clean-up from throwing and losing the result.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return form;
}

void silenceEngineLog() {
    // A sink that does nothing, not an empty one, which would send the lines to standard error.
    log::setSink([](std::string_view) {});
}

}  // namespace zolm::reliability
