#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dsl/block.hpp"

// Block lists for the service tests, and what the service makes of them, computed with the
// engine itself: the file a save writes and the JSON that a later load answers.
namespace zolm::reliability {

// A list of blockCount blocks that differs from the list of any other tag; each block holds
// about linesPerBlock content lines with nesting, Cyrillic text and characters JSON escapes.
std::vector<dsl::Block> makeBlocks(const std::string& tag, std::size_t blockCount,
                                   std::size_t linesPerBlock);

// The file that saving the list writes, and the body that loading that file answers.
struct SavedForm {
    std::string FileBytes;
    std::string LoadBody;
};
SavedForm savedForm(const std::vector<dsl::Block>& blocks);

// Drops the engine's log lines in the test process (the service logs its own).
void silenceEngineLog();

}  // namespace zolm::reliability
