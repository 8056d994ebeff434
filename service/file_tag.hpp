#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsl/content_hash.hpp"
#include "service/http_types.hpp"

// The configuration file's entity tag (ETag) and the conditions a save may put on it
// (If-Match, If-None-Match), so that a save never overwrites a change it has not seen.
namespace zolm::service {

// The strong entity tag of a file's exact bytes: their content hash in double quotes.
std::string entityTag(const dsl::ContentHash& hash);

// The tags of the If-Match and If-None-Match headers as sent ("*" stands alone); nothing where
// the header is absent. The values of repeated headers are joined.
struct FileConditions {
    std::optional<std::vector<std::string>> IfMatch;
    std::optional<std::vector<std::string>> IfNoneMatch;
};

FileConditions readFileConditions(const HeaderList& headers);

bool hasFileConditions(const FileConditions& conditions);

// Whether the conditions hold for the file as it is now (its entity tag; nothing when there is
// no file). If-Match holds when the file exists and, unless the list is "*", its tag is one of
// those listed (weak tags never match); If-None-Match holds when there is no file or, unless the
// list is "*", its tag is none of those listed (W/ ignored). Both must hold where both are sent.
bool fileConditionsHold(const FileConditions& conditions,
                        const std::optional<std::string>& currentTag);

}  // namespace zolm::service
