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

Response handleLoad(const Request&, const ConfigStore& store) {
    const std::filesystem::path path = store.Path();
    auto copy = readConfig(store, path);
    if (!copy) {
        return storeFailureAnswer(copy.error(), path);
    }
    return blocksAnswer(std::move(*copy));
}

Response storeFailureAnswer(const StoreError& error, const std::filesystem::path& configFile) {
    switch (error.Kind) {
        case StoreFailure::NotFound:
            log::write("[WARNING] Файл " + configFile.string() +
                       " отсутствует! Пожалуйста, убедитесь, что он существует.");
            return errorAnswer(404, "Файл конфигурации не найден");
        case StoreFailure::Conflict:
            log::write("[WARNING] Сохранение отклонено, файл не изменён: " + error.Text + ": " +
                       platform::pathText(configFile));
            return errorAnswer(409, error.Text);
        case StoreFailure::Unreadable:
            log::write("[ERROR] Ошибка при чтении файла: " + error.Text);
            return errorAnswer(500, error.Text);
        case StoreFailure::Failed:
            break;
    }
    log::write("[ERROR] Ошибка при сохранении файла: " + error.Text);
    return errorAnswer(500, error.Text);
}

Response replacedAnswer(const dsl::ContentHash& written) {
    Response response;
    setHeader(response.Headers, "Content-Type", "text/plain; charset=utf-8");
    setHeader(response.Headers, "ETag", entityTag(written));
    response.Body = R"({"status":"success"})";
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

Response handleSave(const Request& request, const ConfigStore& store) {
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
    const std::filesystem::path path = store.Path();
    const auto written =
        saveConfig(store, path, readFileConditions(request.Headers),
                   "Компиляция и экспорт " + std::to_string(blocks.size()) +
                       " блоков в файл: " + path.string(),
                   [&blocks](const std::filesystem::path& target, const platform::Storage& files) {
                       return dsl::exportDSLViews(blocks, target, files);
                   });
    if (!written) {
        return storeFailureAnswer(written.error(), path);
    }
    log::write("[SUCCESS] Файл успешно сохранен: " + path.string());
    return replacedAnswer(*written);
}

}  // namespace zolm::service
