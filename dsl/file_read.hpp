#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zolm::dsl {

// The whole file as it is on disk, read in one go. Fails with the texts of parseDSL:
// "open <path>: <message>" or "read <path>: <message>".
std::expected<std::string, std::string> readFileBytes(const std::filesystem::path& path);

}  // namespace zolm::dsl
