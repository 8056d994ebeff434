#include "service/api_handlers.hpp"

#include <string>

#include "dsl/json.hpp"
#include "dsl/reader.hpp"
#include "dsl/save_check.hpp"
#include "dsl/writer.hpp"
#include "log/log.hpp"
#include "platform/platform.hpp"

namespace zolm::service {

Response handleLoad(const Request&, const PathSource& configPath) {
    const std::filesystem::path path = configPath();
    std::expected<std::vector<dsl::Block>, std::string> blocks;
    {
        std::lock_guard guard(configFileLock());
        // Only a missing file, or a missing folder on its path, counts as absent; every other
        // failure of the test is left to the reader, which reports it.
        if (platform::isMissing(path)) {
            log::write("[WARNING] Файл " + path.string() +
                       " отсутствует! Пожалуйста, убедитесь, что он существует.");
            return errorAnswer(404, "Файл конфигурации не найден");
        }
        log::write("[ACTION] Чтение и парсинг DSL файла: " + path.string());
        blocks = dsl::parseDSL(path);
    }
    if (!blocks) {
        log::write("[ERROR] Ошибка при чтении файла: " + blocks.error());
        return errorAnswer(500, blocks.error());
    }
    log::write("[SUCCESS] Успешно распарсено " + std::to_string(blocks->size()) +
               " блоков. Отправка JSON клиенту...");
    Response response;
    setHeader(response.Headers, "Content-Type", "application/json");
    response.Body = dsl::encodeBlocksJSON(*blocks);
    return response;
}

namespace {

// The answer to a list that would not load back as it was sent; the file is not touched.
Response refuseSave(const dsl::SaveProblem& problem) {
    const std::string reason = dsl::describeSaveProblem(problem);
    log::write("[WARNING] Сохранение отклонено, файл не изменён: " + reason);
    Response response = errorAnswer(422, reason);
    setHeader(response.Headers, "X-Block-Index", std::to_string(problem.Index));
    setHeader(response.Headers, "X-Block-Id", std::to_string(problem.ID));
    if (problem.Line) {
        setHeader(response.Headers, "X-Block-Line", std::to_string(*problem.Line));
    }
    return response;
}

}  // namespace

Response handleSave(const Request& request, const PathSource& configPath) {
    log::write("[ACTION] Получен запрос на сохранение конфигурации");
    auto blocks = dsl::decodeBlocksJSON(request.Body);
    if (!blocks) {
        log::write("[ERROR] Ошибка декодирования JSON: " + blocks.error());
        return errorAnswer(400, "Ошибка декодирования JSON");
    }
    if (const auto problem = dsl::findSaveProblem(*blocks)) {
        return refuseSave(*problem);
    }
    const std::filesystem::path path = configPath();
    log::write("[ACTION] Компиляция и экспорт " + std::to_string(blocks->size()) +
               " блоков в файл: " + path.string());
    std::expected<void, std::string> written;
    {
        std::lock_guard guard(configFileLock());
        written = dsl::exportDSL(*blocks, path);
    }
    if (!written) {
        log::write("[ERROR] Ошибка при сохранении файла: " + written.error());
        return errorAnswer(500, written.error());
    }
    log::write("[SUCCESS] Файл успешно сохранен: " + path.string());
    Response response;
    setHeader(response.Headers, "Content-Type", "text/plain; charset=utf-8");
    response.Body = R"({"status":"success"})";
    return response;
}

}  // namespace zolm::service
