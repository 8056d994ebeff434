/*
 * Holds one load answer for the whole process behind a mutex. A lookup copies the shared pointer
 * under that lock and reads the file after releasing it, so an answer replaced or forgotten
 * meanwhile stays alive for whoever still holds it. Compressed forms sit in the answer under its
 * own lock, so compressing does not block lookups.
 */
#include "service/load_cache.hpp"

#include <system_error>

#include "dsl/file_read.hpp"
#include "log/log.hpp"

namespace zolm::service {
namespace {

struct Kept {
    std::mutex Lock;
    std::shared_ptr<const KeptLoad> Answer;
};

Kept& kept() {
    static Kept one;
    return one;
}

std::shared_ptr<const KeptLoad> current() {
    std::lock_guard guard(kept().Lock);
    return kept().Answer;
}

}  // namespace

std::shared_ptr<const KeptLoad> keptLoadOf(const std::filesystem::path& file) {
    auto answer = current();
    if (!answer) {
        return nullptr;
    }
    std::error_code unknown;
    // Compared first because it needs no read of the contents: a file of another length is turned
    // away before it is hashed.
    const std::uintmax_t size = std::filesystem::file_size(file, unknown);
    if (unknown || size != answer->FileBytes) {
        return nullptr;
    }
    const auto hash = dsl::hashFile(file);
    if (!hash || *hash != answer->Hash) {
        return nullptr;
    }
    return answer;
}

std::shared_ptr<const KeptLoad> keepLoad(std::unique_ptr<KeptLoad> answer) {
    std::shared_ptr<const KeptLoad> shared(std::move(answer));
    std::lock_guard guard(kept().Lock);
    kept().Answer = shared;
    return shared;
}

void forgetKeptLoad() {
    std::lock_guard guard(kept().Lock);
    kept().Answer.reset();
}

std::shared_ptr<const std::string> bodyInCoding(const KeptLoad& answer, ContentCoding coding) {
    if (coding == ContentCoding::Identity) {
        return answer.Json;
    }
    // Held through the compression, so a second client asking at the same time waits and finds the
    // form made. A failure stores nothing, and the next call tries again.
    std::lock_guard guard(answer.Lock);
    auto& made = coding == ContentCoding::Zstd ? answer.Zstd : answer.Gzip;
    if (!made) {
        auto compressed = compressBytes(*answer.Json, coding);
        if (!compressed) {
            log::write("[WARNING] Ответ отправлен без сжатия: " + compressed.error());
            return nullptr;
        }
        made = std::make_shared<const std::string>(std::move(*compressed));
    }
    return made;
}

}  // namespace zolm::service
