/*
 * Builds the entity tag of a file from its content hash and decides whether a request's If-Match
 * and If-None-Match headers allow an operation on the file as it stands. readFileConditions parses
 * both headers into lists of tags, and fileConditionsHold compares these with the current tag,
 * strongly for If-Match and weakly for If-None-Match. The functions keep no state and do not touch
 * the file: the caller supplies its present tag.
 */
#include "service/file_tag.hpp"

#include <algorithm>

namespace zolm::service {
namespace {

constexpr std::string_view weakPrefix = "W/";

std::string_view trimSpaces(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The members of a comma-separated list, trimmed; empty members are left out. A comma inside
// a quoted tag does not split it.
void appendListMembers(std::string_view value, std::vector<std::string>& members) {
    std::size_t start = 0;
    bool quoted = false;
    // The loop runs one step past the end so that the last member is closed just as a comma would
    // close it. The value "a,b", W/"c" yields two members, "a,b" and W/"c", quotes included.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] == '"') {
            quoted = !quoted;
        }
        if (i == value.size() || (value[i] == ',' && !quoted)) {
            if (const std::string_view member = trimSpaces(value.substr(start, i - start));
                !member.empty()) {
                members.emplace_back(member);
            }
            start = i + 1;
        }
    }
}

std::optional<std::vector<std::string>> readList(const HeaderList& headers, std::string_view name) {
    const std::vector<std::string_view> values = findHeaders(headers, name);
    // An absent header sets no condition, but one that is present with no members gives an empty
    // list: as If-Match it fails, as If-None-Match it holds.
    if (values.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> members;
    for (std::string_view value : values) {
        appendListMembers(value, members);
    }
    return members;
}

bool isAny(const std::vector<std::string>& list) {
    return std::ranges::find(list, "*") != list.end();
}

std::string_view withoutWeakPrefix(std::string_view tag) {
    return tag.starts_with(weakPrefix) ? tag.substr(weakPrefix.size()) : tag;
}

bool listsStrongly(const std::vector<std::string>& list, const std::string& tag) {
    return std::ranges::find(list, tag) != list.end();
}

bool listsWeakly(const std::vector<std::string>& list, const std::string& tag) {
    // Only the listed member is stripped, since entityTag never produces a W/ prefix.
    return std::ranges::any_of(
        list, [&](const std::string& member) { return withoutWeakPrefix(member) == tag; });
}

}  // namespace

std::string entityTag(const dsl::ContentHash& hash) {
    return '"' + dsl::hashText(hash) + '"';
}

FileConditions readFileConditions(const HeaderList& headers) {
    return {.IfMatch = readList(headers, "If-Match"),
            .IfNoneMatch = readList(headers, "If-None-Match")};
}

bool hasFileConditions(const FileConditions& conditions) {
    return conditions.IfMatch.has_value() || conditions.IfNoneMatch.has_value();
}

bool fileConditionsHold(const FileConditions& conditions,
                        const std::optional<std::string>& currentTag) {
    if (const auto& list = conditions.IfMatch) {
        // The missing file is tested first because the comparison after it dereferences
        // currentTag; without a file even "*" fails.
        if (!currentTag || (!isAny(*list) && !listsStrongly(*list, *currentTag))) {
            return false;
        }
    }
    if (const auto& list = conditions.IfNoneMatch) {
        if (currentTag && (isAny(*list) || listsWeakly(*list, *currentTag))) {
            return false;
        }
    }
    return true;
}

}  // namespace zolm::service
