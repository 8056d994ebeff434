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
#include "service/body_room.hpp"
#include "service/content_coding.hpp"
#include "service/file_tag.hpp"
#include "service/load_cache.hpp"
#include "service/shared_copy.hpp"

namespace zolm::service {

namespace {

// The answer goes out in pieces of this size while the blocks are read and encoded, so the JSON
// of a large file is never held whole.
constexpr std::size_t answerPieceBytes = std::size_t{256} << 10;

void logLoaded(std::int64_t blocks) {
    log::write("[SUCCESS] Успешно распарсено " + std::to_string(blocks) +
               " блоков. Отправка JSON клиенту...");
}

void logStopped(std::int64_t blocksSent) {
    log::write("[WARNING] Клиент закрыл соединение, не дождавшись ответа; отправлено блоков: " +
               std::to_string(blocksSent));
}

// The headers of a load-like answer: JSON of the bytes with this hash, in this coding.
void setLoadHeaders(Response& response, const dsl::ContentHash& hash, ContentCoding coding) {
    setHeader(response.Headers, "Content-Type", "application/json");
    setHeader(response.Headers, "ETag", entityTag(hash));
    setHeader(response.Headers, "Cache-Control", "no-store");
    labelCoding(response.Headers, coding);
}

// What a load-like answer sends: a whole JSON array of blocks, or the outline.
using JsonOfText = dsl::ReadOutcome (*)(dsl::CheckedText, std::size_t, const dsl::PieceSink&);

// The answer's body: the JSON of the checked text (a view of `bytes`, which it keeps alive),
// encoded and sent while it is read.
BodyProducer jsonWhileRead(std::shared_ptr<const std::string> bytes, dsl::CheckedText text,
                           JsonOfText encode) {
    return [bytes = std::move(bytes), text, encode](const BodySink& send) {
        const dsl::ReadOutcome read = encode(text, answerPieceBytes, send);
        if (read.Stopped) {
            logStopped(read.Blocks);
            return;
        }
        logLoaded(read.Blocks);
    };
}

Response jsonAnswer(SharedCopy copy, JsonOfText encode) {
    // A text the reader refuses gets its error answer before any JSON goes out.
    const auto checked = dsl::checkDSLText(*copy.Bytes);
    if (!checked) {
        log::write("[ERROR] Ошибка при чтении файла: " + checked.error());
        return errorAnswer(500, checked.error());
    }
    Response response;
    // The tag of exactly the bytes whose blocks are sent.
    setLoadHeaders(response, copy.Hash, ContentCoding::Identity);
    response.Stream = jsonWhileRead(std::move(copy.Bytes), *checked, encode);
    return response;
}

// Reads the checked text into its JSON, handing each piece to `alsoSend` as well, and keeps the
// whole as the answer of those bytes; nothing is kept when `alsoSend` stops it (the client gone).
std::shared_ptr<const KeptLoad> encodeAndKeep(const SharedCopy& copy, dsl::CheckedText text,
                                              std::vector<std::string> readerLines,
                                              const dsl::PieceSink& alsoSend) {
    auto json = std::make_shared<std::string>();
    const std::size_t fileBytes = copy.Bytes->size();
    // Room for the keys and a share for escapes, so that the JSON is rarely moved as it grows.
    json->reserve(fileBytes + fileBytes / 4 + (std::size_t{64} << 10));
    platform::preferLargePages(json->data(), json->capacity());
    log::Recording recording;
    const dsl::ReadOutcome read =
        dsl::sendBlocksJSON(text, answerPieceBytes, [&](std::string_view piece) {
            json->append(piece);
            return alsoSend(piece);
        });
    if (read.Stopped) {
        logStopped(read.Blocks);
        return nullptr;
    }
    readerLines.insert(readerLines.end(), recording.Messages.begin(), recording.Messages.end());
    auto answer = std::make_unique<KeptLoad>();
    answer->Hash = copy.Hash;
    answer->FileBytes = fileBytes;
    answer->Blocks = read.Blocks;
    answer->ReaderLines = std::move(readerLines);
    answer->Json = std::move(json);
    return keepLoad(std::move(answer));
}

// A load answered from the kept answer, in the coding asked for (as it is when compressing
// fails). `replay`: the reader's lines are logged again, as the bytes were not read this time.
Response keptAnswer(const KeptLoad& kept, ContentCoding coding, bool replay) {
    if (replay) {
        for (const std::string& line : kept.ReaderLines) {
            log::write(line);
        }
    }
    auto body = bodyInCoding(kept, coding);
    if (!body) {
        coding = ContentCoding::Identity;
        body = kept.Json;
    }
    Response response;
    setLoadHeaders(response, kept.Hash, coding);
    response.SharedBody = std::move(body);
    logLoaded(kept.Blocks);
    return response;
}

// A load of bytes that no kept answer has: an uncompressed answer is sent while it is made (and
// kept); a compressed one is made whole, kept and compressed first.
Response freshAnswer(SharedCopy copy, ContentCoding coding) {
    std::vector<std::string> checkLines;
    std::optional<dsl::CheckedText> checked;
    {
        log::Recording recording;
        auto check = dsl::checkDSLText(*copy.Bytes);
        checkLines = recording.Messages;
        if (!check) {
            log::write("[ERROR] Ошибка при чтении файла: " + check.error());
            return errorAnswer(500, check.error());
        }
        checked = *check;
    }
    if (coding != ContentCoding::Identity) {
        const auto kept = encodeAndKeep(copy, *checked, std::move(checkLines),
                                        [](std::string_view) { return true; });
        return keptAnswer(*kept, coding, false);
    }
    Response response;
    setLoadHeaders(response, copy.Hash, ContentCoding::Identity);
    response.Stream = [copy = std::move(copy), text = *checked,
                       lines = std::move(checkLines)](const BodySink& send) {
        if (const auto kept = encodeAndKeep(copy, text, lines, send)) {
            logLoaded(kept->Blocks);
        }
    };
    return response;
}

}  // namespace

Response blocksAnswer(SharedCopy copy) {
    return jsonAnswer(std::move(copy), dsl::sendBlocksJSON);
}

Response outlineAnswer(SharedCopy copy) {
    return jsonAnswer(std::move(copy), dsl::sendOutlineJSON);
}

Response handleLoad(const Request& request, const ConfigStore& store) {
    const std::filesystem::path path = store.Path();
    auto source = readConfig(store, path);
    if (!source) {
        return storeFailureAnswer(source.error(), path);
    }
    const ContentCoding coding = chooseCoding(request.Headers);
    if (source->Kept) {
        return keptAnswer(*source->Kept, coding, true);
    }
    return freshAnswer(std::move(source->Copy), coding);
}

Response handleOutline(const Request&, const ConfigStore& store) {
    const std::filesystem::path path = store.Path();
    auto copy = readConfigBytes(store, path);
    if (!copy) {
        return storeFailureAnswer(copy.error(), path);
    }
    return outlineAnswer(std::move(*copy));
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

// Hands a body's room to the keep when the save that read it ends, however it ends.
struct RoomKept {
    explicit RoomKept(std::string& body) : Body(body) {}
    RoomKept(const RoomKept&) = delete;
    RoomKept& operator=(const RoomKept&) = delete;
    ~RoomKept() { keepBodyRoom(std::move(Body)); }

    std::string& Body;
};

}  // namespace

Response handleSave(const Request& request, const ConfigStore& store) {
    log::write("[ACTION] Получен запрос на сохранение конфигурации");
    // The body is decoded in place: the blocks view its bytes.
    auto decoded = dsl::decodeBlockViewsJSON(std::move(request.Body));
    if (!decoded) {
        log::write("[ERROR] Ошибка декодирования JSON: " + decoded.error());
        return errorAnswer(400, "Ошибка декодирования JSON");
    }
    // Once the save is done with them, the body's bytes make room for the next large body.
    const RoomKept roomKept(*decoded->Body);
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
