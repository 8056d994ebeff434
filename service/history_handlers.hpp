#pragma once

#include "service/config_store.hpp"
#include "service/http_types.hpp"

// The version history's endpoints.
//
//   /api/history                 GET (or HEAD): the versions, newest first, as a JSON array of
//                                {"name", "time" (when it was replaced, local time with offset),
//                                 "modified" (when it was written, UTC), "size" (bytes)}; the
//                                number of blocks is not given, as it would mean reading every
//                                version
//   /api/history/NAME            GET (or HEAD): the version's blocks as /api/load answers them,
//                                with its ETag
//   /api/history/NAME/changes    GET (or HEAD): how many objects the version changes against the
//                                configuration file as it is now: {"onlyInVersion", "notInVersion",
//                                "changed"}, as the page's comparison counts them; a version is
//                                read for it, so the list asks for each version after it is shown
//   /api/history/NAME/restore    POST only: the version becomes the configuration file again; the
//                                file it replaces is kept as a version first, so a restore can be
//                                undone
//
// Any other method is answered 405 with the header Allow and touches nothing.
// NAME is exactly a name that the list gives; anything else (another name, a path, "..", a slash
// encoded or not) answers 404 and touches nothing.
namespace zolm::service {

inline constexpr std::string_view historyPath = "/api/history";

Response handleHistoryList(const Request& request, const ConfigStore& store = {});

// Everything below "/api/history/".
Response handleHistoryItem(const Request& request, const ConfigStore& store = {});

}  // namespace zolm::service
