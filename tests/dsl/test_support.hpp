#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dsl/block.hpp"
#include "log/log.hpp"

namespace zolm::dsl::fixtures {

// Collects the log lines written while it lives (stamp stripped) instead of printing them.
class LogCapture {
public:
    LogCapture() {
        previous_ = log::setSink([this](std::string_view line) {
            std::lock_guard guard(lock_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { log::setSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages: each line without its stamp, blank and line feed.
    std::vector<std::string> messages() const {
        std::lock_guard guard(lock_);
        std::vector<std::string> result;
        for (const std::string& line : lines_) {
            const std::size_t blank = line.find(' ', line.find(' ') + 1);
            result.push_back(line.substr(blank + 1, line.size() - blank - 2));
        }
        return result;
    }

private:
    log::Sink previous_;
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zolm-dsl-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline Block record(std::int64_t id, std::string type, std::string name, std::string comments,
                    std::string content) {
    return Block{.ID = id,
                 .Type = std::move(type),
                 .Name = std::move(name),
                 .Comments = std::move(comments),
                 .Content = std::move(content)};
}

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
