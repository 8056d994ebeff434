#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The properties that the fuzz targets try to break, shared with the regression tests that replay
// every input the fuzzers ever found. Each check succeeds when the property holds and otherwise
// says what went wrong.
namespace zolm::reliability {

// File bytes -> load -> save -> load -> save, each as the service does it (the load's JSON made
// while the text is read, the save's body decoded in place, checked by the save guard, written
// to a file): the writer's file must load and pass the guard, the second save must write what
// the first wrote, and no non-blank line of the input may lose a word (but for a regenerated
// closing word). Input the reader refuses (bad UTF-8, an over-long line, ...) passes, and so
// does a list the guard refuses, as the file then stays as it was. workDir is a scratch folder.
std::expected<void, std::string> checkReadWriteRoundTrip(std::string_view fileBytes,
                                                         const std::filesystem::path& workDir);

// A request body that decodes must encode to JSON that decodes to the same list.
std::expected<void, std::string> checkJSONRoundTrip(std::string_view body);

// The decoder's short way for the common form gives what the general parser gives: the same
// blocks, or a failure for both.
std::expected<void, std::string> checkSimpleDecoder(std::string_view body);

// A request body that decodes is refused by the save guard exactly when the list it gives would
// not load back, once written, as the same blocks (up to the changes of one load and save).
std::expected<void, std::string> checkSaveGuard(std::string_view body);

// The formatter's result ends with exactly one LF, and formatting it again changes nothing.
std::expected<void, std::string> checkFormatContent(std::string_view content);

// The words of a line, cut at the Unicode white space that the configuration language uses.
std::vector<std::string_view> splitWords(std::string_view line);

}  // namespace zolm::reliability
