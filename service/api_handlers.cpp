#include "service/api_handlers.hpp"

#include <memory>
#include <optional>
#include <string>

#include "dsl/file_read.hpp"
#include "dsl/json.hpp"
#include "dsl/reader.hpp"
#include "dsl/save_check.hpp"
#include "dsl/writer.hpp"
#include "log/log.hpp"
#include "platform/platform.hpp"
#include "service/file_tag.hpp"
#include "service/shared_copy.hpp"

namespace zolm::service {

namespace {

// The answer goes out in pieces of this size while the blocks are read and encoded, so the JSON
// of a large file is never held whole.
constexpr std::size_t answerPieceBytes = std::size_t{256} << 10;

// The load's body: the blocks of the checked text (a view of `bytes`, which it keeps alive),
// encoded and sent while they are read.
BodyProducer blocksAsJSON(std::shared_ptr<const std::string> bytes, dsl::CheckedText text) {
    return [bytes = std::move(bytes), text](const BodySink& send) {
        const dsl::ReadOutcome read = dsl::sendBlocksJSON(text, answerPieceBytes, send);
        if (read.Stopped) {
            log::write(
                "[WARNING] Клиент закрыл соединение, не дождавшись ответа; отправлено блоков: " +
                std::to_string(read.Blocks));
            return;
        }
        log::write("[SUCCESS] Успешно распарсено " + std::to_string(read.Blocks) +
                   " блоков. Отправка JSON клиенту...");
    };
}

}  // namespace

Response blocksAnswer(SharedCopy copy) {
    // A text the reader refuses gets its error answer before any JSON goes out.
    const auto checked = dsl::checkDSLText(*copy.Bytes);
    if (!checked) {
        log::write("[ERROR] Ошибка при чтении файла: " + checked.error());
        return errorAnswer(500, checked.error());
    }
    Response response;
    setHeader(response.Headers, "Content-Type", "application/json");
    // The tag of exactly the bytes whose blocks are sent.
    setHeader(response.Headers, "ETag", entityTag(copy.Hash));
    setHeader(response.Headers, "Cache-Control", "no-store");
    response.Stream = blocksAsJSON(std::move(copy.Bytes), *checked);
    return response;
}

Response handleLoad(const Request&, const PathSource& configPath) {
    const std::filesystem::path path = configPath();
    SharedCopy copy;
    {
        // The bytes are read whole under the lock; their tag and their blocks come from them.
        // Answers still being sent may hold these very bytes: then they are not read again, and
        // a copy read here is shared before the lock goes, so that loads coming at once find it.
        std::lock_guard guard(configFileLock());
        // Only a missing file, or a missing folder on its path, counts as absent; every other
        // failure of the test is left to the reading, which reports it.
        if (platform::isMissing(path)) {
            log::write("[WARNING] Файл " + path.string() +
                       " отсутствует! Пожалуйста, убедитесь, что он существует.");
            return errorAnswer(404, "Файл конфигурации не найден");
        }
        log::write("[ACTION] Чтение и парсинг DSL файла: " + path.string());
        log::write("[DEBUG] Открытие файла: " + platform::pathText(path));
        if (auto held = heldCopyOf(path)) {
            copy = std::move(*held);
        } else {
            auto bytes = dsl::readFileBytes(path);
            if (!bytes) {
                log::write("[ERROR] Ошибка при чтении файла: " + bytes.error());
                return errorAnswer(500, bytes.error());
            }
            const dsl::ContentHash hash = dsl::hashContent(*bytes);
            copy = shareCopy(hash, std::move(*bytes));
        }
    }
    return blocksAnswer(std::move(copy));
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

// The hash of the file as it is now; nothing when there is none.
std::expected<std::optional<dsl::ContentHash>, std::string> currentFileHash(
    const std::filesystem::path& path) {
    if (platform::isMissing(path)) {
        return std::nullopt;
    }
    return dsl::hashFile(path);
}

// The answer to a save whose condition the file no longer meets; the file is not touched.
Response refuseChangedFile(const FileConditions& conditions, bool fileExists,
                           const std::filesystem::path& path) {
    std::string reason = "Файл конфигурации изменён на диске после загрузки";
    if (!fileExists) {
        reason = "Файл конфигурации удалён с диска после загрузки";
    } else if (!conditions.IfMatch) {
        reason = "Файл конфигурации появился на диске после загрузки";
    }
    log::write("[WARNING] Сохранение отклонено, файл не изменён: " + reason + ": " +
               platform::pathText(path));
    return errorAnswer(409, reason);
}

}  // namespace

Response handleSave(const Request& request, const PathSource& configPath,
                    const HistoryLimits& limits) {
    log::write("[ACTION] Получен запрос на сохранение конфигурации");
    // The body is decoded in place: the blocks view its bytes.
    auto decoded = dsl::decodeBlockViewsJSON(std::move(request.Body));
    if (!decoded) {
        log::write("[ERROR] Ошибка декодирования JSON: " + decoded.error());
        return errorAnswer(400, "Ошибка декодирования JSON");
    }
    const std::vector<dsl::BlockView>& blocks = decoded->Blocks;
    if (const auto problem = dsl::findSaveProblemInViews(blocks)) {
        return refuseSave(*problem);
    }
    const std::filesystem::path path = configPath();
    const FileConditions conditions = readFileConditions(request.Headers);
    std::expected<dsl::ContentHash, std::string> written;
    {
        std::lock_guard guard(configFileLock());
        std::optional<dsl::ContentHash> previous;
        if (hasFileConditions(conditions)) {
            auto current = currentFileHash(path);
            if (!current) {
                log::write("[ERROR] Ошибка при чтении файла: " + current.error());
                return errorAnswer(500, current.error());
            }
            const auto currentTag = current->transform(entityTag);
            if (!fileConditionsHold(conditions, currentTag)) {
                return refuseChangedFile(conditions, current->has_value(), path);
            }
            previous = *current;
        }
        log::write("[ACTION] Компиляция и экспорт " + std::to_string(blocks.size()) +
                   " блоков в файл: " + path.string());
        written = replaceKeepingVersion(path, limits, previous,
                                        [&] { return dsl::exportDSLViews(blocks, path); });
    }
    if (!written) {
        log::write("[ERROR] Ошибка при сохранении файла: " + written.error());
        return errorAnswer(500, written.error());
    }
    log::write("[SUCCESS] Файл успешно сохранен: " + path.string());
    Response response;
    setHeader(response.Headers, "Content-Type", "text/plain; charset=utf-8");
    setHeader(response.Headers, "ETag", entityTag(*written));
    response.Body = R"({"status":"success"})";
    return response;
}

}  // namespace zolm::service
