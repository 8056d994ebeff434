#pragma once

#include "service/config_file.hpp"
#include "service/http_types.hpp"

// The two API endpoints: the configuration as JSON, and the configuration written back from it.
namespace zolm::service {

// "/api/load": reads the configuration file and answers its blocks as a JSON array. The request's
// method, query, headers and body are not looked at.
Response handleLoad(const Request& request, const PathSource& configPath = getDslFilePath);

// "/api/save": decodes the body as a block list and rewrites the configuration file from it.
// Only the body is looked at.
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
// Every other list is saved exactly as before.
Response handleSave(const Request& request, const PathSource& configPath = getDslFilePath);

}  // namespace zolm::service
