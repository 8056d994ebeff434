/*
 * Builds the records that the DSL tests feed to the code under test, brings the shared log and
 * file helpers into one namespace, and teaches GoogleTest to print a Block.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dsl/block.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace zolm::dsl::fixtures {

using zolm::support::LogCapture;
using zolm::support::readFile;
using zolm::support::TempFolder;
using zolm::support::writeFile;

// Takes the fields in the order in which Block declares them; four neighbouring strings make a
// swap easy to miss, as the compiler accepts it.
inline Block record(std::int64_t id, std::string type, std::string name, std::string comments,
                    std::string content) {
    return Block{.ID = id,
                 .Type = std::move(type),
                 .Name = std::move(name),
                 .Comments = std::move(comments),
                 .Content = std::move(content)};
}

// Leaves the name and content empty, since the save guard refuses such a record when either holds
// text.
inline Block trailing(std::int64_t id, std::string comments) {
    return record(id, std::string(eofCommentsType), "", std::move(comments), "");
}

}  // namespace zolm::dsl::fixtures

namespace zolm::dsl {

// How GoogleTest shows a record in a failure message.
inline void PrintTo(const Block& block, std::ostream* out) {
    *out << "{ID " << block.ID << ", Type " << ::testing::PrintToString(block.Type) << ", Name "
         << ::testing::PrintToString(block.Name) << ", Comments "
         << ::testing::PrintToString(block.Comments) << ", Content "
         << ::testing::PrintToString(block.Content) << "}";
}

}  // namespace zolm::dsl
