#pragma once

#include <string>

#include "service/config_store.hpp"
#include "service/http_types.hpp"
#include "service/shared_copy.hpp"

// The two API endpoints: the configuration as JSON, and the configuration written back from it.
namespace zolm::service {

// "/api/load": reads the configuration file and answers its blocks as a JSON array, with the
// header ETag: the entity tag of the exact bytes read (see file_tag.hpp). The request's method,
// query, headers and body are not looked at.
Response handleLoad(const Request& request, const ConfigStore& store = {});

// "/api/save": decodes the body as a block list and rewrites the configuration file from it.
//
// A list that would not load back as the same blocks (dsl::findSaveProblem: a construct left
// open, a closer with nothing open, a line break in a name, an unknown type, ...) is refused
// before the file is touched, with one "[WARNING] Сохранение отклонено, файл не изменён: <text>"
// log line and the error answer 422 whose message is that text (dsl::describeSaveProblem), e.g.
//   Блок ПРОЦЕДУРА «А» (id 1), строка 1 содержимого: ЛОГИКА без закрывающего слова КОНЕЦ
// and three headers that let the page open the block at its line:
//   X-Block-Index  the record's position in the posted array, from 0 (ids may repeat or be
//                  missing in a posted list, the position never does)
//   X-Block-Id     the record's "id" as received, in decimal (0 when it was missing)
//   X-Block-Line   the content line, from 1 (lines cut at every LF); absent when the problem is
//                  not in the content
//
// A save may name the file it expects to replace: If-Match with the ETag of the load ("*": any
// file), or If-None-Match: * when it expects no file. Under the file lock the file as it is then
// is compared; a file that does not meet the condition is left untouched and the save answered
// 409 with the reason in plain text and one "[WARNING] Сохранение отклонено, файл не изменён: ..."
// log line. A save without these headers is not compared with anything.
//
// A save keeps the file it replaces in the version history (history.hpp) and answers with the
// ETag of the bytes it wrote.
Response handleSave(const Request& request, const ConfigStore& store = {});

// The answer of a load: the blocks read from the bytes of a configuration file as the JSON
// array, with the ETag of those bytes; 500 with the reader's text when they do not read. The
// bytes are checked first; the array is then produced block by block while it is sent.
Response blocksAnswer(SharedCopy copy);

// The answer to a read or replace of the configuration store that did not happen: 404 for a
// missing configuration file, 409 with the reason for a file that no longer meets a save's
// conditions, 500 with the system's text otherwise; each with its log line.
Response storeFailureAnswer(const StoreError& error, const std::filesystem::path& configFile);

// The answer to a save or a restore that put the new file in place: the success object, with the
// ETag of the bytes written.
Response replacedAnswer(const dsl::ContentHash& written);

}  // namespace zolm::service
