// Properties over many generated configuration files: what is read and written once is written
// the same way again, the JSON form carries every record unchanged, and no line of the file gets
// lost on the way. The generator is seeded, so every run sees the same files.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dsl/json.hpp"
#include "dsl/reader.hpp"
#include "dsl/text.hpp"
#include "dsl/writer.hpp"
#include "test_support.hpp"

namespace zolm::dsl {
namespace {

using namespace zolm::dsl::fixtures;

const std::array<std::string, 14> rootOpenerWords = {
    "РОЛЬ", "ПОЛЬЗОВАТЕЛЬ", "НАСТРОЙКИ", "КОЛЛЕКЦИЯ",  "ДОКУМЕНТ", "ЖУРНАЛ", "ПЛАН_СЧЕТОВ",
    "API",  "СХЕМА_ДАННЫХ", "ПРОЦЕДУРА", "РАСПИСАНИЕ", "ОТЧЁТ",    "МЕНЮ",   "ШАБЛОН"};
const std::array<std::string, 8> nestedOpenerWords = {
    "ТАБЛИЧНАЯЧАСТЬ", "ЛОГИКА", "ПРИ", "ЕСЛИ", "ПОПЫТКА", "ЦИКЛ", "ГРУППА", "API_ЭНДПОИНТ"};
const std::array<std::string, 6> closerWords = {
    "КОНЕЦ",           "КОНЕЦ_РОЛИ",    "КОНЕЦ_ПОЛЬЗОВАТЕЛЯ",
    "КОНЕЦ_ЭНДПОИНТА", "КОНЕЦ_ПОПЫТКИ", "КОНЕЦ_РАСПИСАНИЯ"};
// Words that are never keywords, some of them close to one.
const std::array<std::string, 12> plainWords = {
    "ПОЛЕ",   "Реквизит",    "ВЫБОР", "Справочник", "ОТЧЕТ", "конец",
    "КОНЕЦ;", "КОНЕЦ\u200B", "x=1",   "<div>",      "Ёлка",  "\uFEFF#не_комментарий"};
const std::array<std::string, 9> gaps = {" ",    "  ",     "\t",     "\u00A0", "\u3000",
                                         " \t ", "\u2003", "\u0085", "\v"};

// One generated file: its lines (without line ends) and which of them close a top-level block.
struct GeneratedFile {
    std::string Text;
    std::vector<std::string> Lines;
    std::set<std::size_t> TopLevelClosers;
    std::set<std::size_t> TemplateLines;  // content of print templates, kept as it stands
    std::size_t Headers = 0;
};

class FileGenerator {
public:
    explicit FileGenerator(unsigned seed) : random_(seed) {}

    GeneratedFile generate() {
        const int lines = pick(0, 60);
        for (int i = 0; i < lines; ++i) {
            depth_ == 0 ? topLevelLine() : blockLine();
        }
        while (depth_ > 0) {
            closeOne();
        }
        finishText();
        return std::move(file_);
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    template <class Words>
    const std::string& any(const Words& words) {
        return words[static_cast<std::size_t>(pick(0, static_cast<int>(words.size()) - 1))];
    }

    std::string gap() { return any(gaps); }
    std::string indent() { return chance(50) ? "" : (chance(50) ? gap() : gap() + gap()); }

    std::string words(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += (i == 0 ? "" : gap()) +
                    (chance(70) ? any(plainWords) : "с" + std::to_string(pick(0, 99)));
        }
        if (chance(10)) {
            text += "\rвнутри";  // a CR inside a line is an ordinary character
        }
        return text;
    }

    void add(std::string line) {
        if (depth_ > 0 && inTemplate_) {
            file_.TemplateLines.insert(file_.Lines.size());
        }
        file_.Lines.push_back(std::move(line));
    }

    // Lines that are read alike everywhere: blank, white space, comments, free text.
    void neutralLine() {
        switch (pick(0, 4)) {
            case 0:
                add("");
                break;
            case 1:
                add(gap() + (chance(50) ? gap() : ""));
                break;
            case 2:
                add(indent() + "#" + (chance(50) ? " " : "") + words(pick(0, 3)));
                break;
            default:
                add(indent() + words(pick(1, 4)) + (chance(20) ? gap() : ""));
                break;
        }
    }

    void topLevelLine() {
        const int kind = pick(0, 9);
        if (kind < 4) {
            neutralLine();
        } else if (kind == 4) {
            add(indent() + any(closerWords) + (chance(30) ? gap() + words(1) : ""));  // stray
        } else {
            const bool nested = chance(20);
            const std::string& type = nested ? any(nestedOpenerWords) : any(rootOpenerWords);
            add(indent() + type + (chance(80) ? gap() + words(pick(1, 3)) : "") +
                (chance(20) ? gap() : ""));
            ++file_.Headers;
            depth_ = 1;
            inTemplate_ = type == "ШАБЛОН";
        }
    }

    void closeOne() {
        if (depth_ == 1) {
            file_.TopLevelClosers.insert(file_.Lines.size());
        }
        add(indent() + any(closerWords) + (chance(20) ? gap() + "// " + words(1) : ""));
        --depth_;
    }

    void blockLine() {
        const int kind = pick(0, 11);
        if (kind < 4) {
            neutralLine();
        } else if (kind < 6) {
            add(indent() + any(nestedOpenerWords) + (chance(70) ? gap() + words(pick(1, 2)) : ""));
            ++depth_;
        } else if (kind < 8) {
            closeOne();
        } else if (kind == 8) {
            add(indent() + any(rootOpenerWords) + gap() + words(1));  // content, not a header
        } else {
            add(indent() + words(pick(1, 5)));
        }
    }

    // Line ends: LF, CR LF, and CR CR LF, which leaves a CR at the end of the line as read;
    // only a template keeps such a CR one save longer, so templates get none.
    void finishText() {
        for (std::size_t i = 0; i < file_.Lines.size(); ++i) {
            file_.Text += file_.Lines[i];
            const bool last = i + 1 == file_.Lines.size();
            const int end = pick(0, 9);
            if (last && end == 0) {
                continue;  // the last line may lack its line end
            }
            if (last && end == 1) {
                file_.Text += "\r";  // a lone CR at the very end belongs to the line end
                continue;
            }
            if (end == 9 && !file_.TemplateLines.contains(i)) {
                file_.Text += "\r\r\n";
                continue;
            }
            file_.Text += end < 5 ? "\n" : "\r\n";
        }
    }

    std::mt19937 random_;
    GeneratedFile file_;
    int depth_ = 0;
    bool inTemplate_ = false;
};

constexpr unsigned fileCount = 400;

class GeneratedFiles : public ::testing::Test {
protected:
    LogCapture log_;  // the reader's warnings about stray closers are expected here
};

TEST_F(GeneratedFiles, GeneratorAgreesWithTheReader) {
    for (unsigned seed = 1; seed <= fileCount; ++seed) {
        const GeneratedFile file = FileGenerator(seed).generate();
        const auto blocks = parseDSLText(file.Text);
        ASSERT_TRUE(blocks.has_value()) << blocks.error();
        std::size_t headers = 0;
        for (const Block& block : *blocks) {
            headers += block.Type == eofCommentsType ? 0 : 1;
        }
        EXPECT_EQ(headers, file.Headers) << "seed " << seed;
    }
}

TEST_F(GeneratedFiles, WritingWhatWasReadIsAFixpointAfterTheFirstWrite) {
    for (unsigned seed = 1; seed <= fileCount; ++seed) {
        const GeneratedFile file = FileGenerator(seed).generate();
        const std::string first = renderDSL(*parseDSLText(file.Text));
        const std::string second = renderDSL(*parseDSLText(first));
        ASSERT_EQ(second, first) << "seed " << seed << "\n" << file.Text;
    }
}

TEST_F(GeneratedFiles, JSONFormCarriesEveryRecordUnchanged) {
    for (unsigned seed = 1; seed <= fileCount; ++seed) {
        const auto blocks = *parseDSLText(FileGenerator(seed).generate().Text);
        const auto decoded = decodeBlocksJSON(encodeBlocksJSON(blocks));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        ASSERT_EQ(*decoded, blocks) << "seed " << seed;
    }
}

TEST_F(GeneratedFiles, NoLineIsLost) {
    for (unsigned seed = 1; seed <= fileCount; ++seed) {
        const GeneratedFile file = FileGenerator(seed).generate();
        const std::string written = renderDSL(*parseDSLText(file.Text));
        std::set<std::string> writtenLines;
        std::size_t start = 0;
        while (start <= written.size()) {
            const std::size_t lf = std::min(written.find('\n', start), written.size());
            writtenLines.insert(joinWords(std::string_view(written).substr(start, lf - start)));
            start = lf + 1;
        }
        for (std::size_t i = 0; i < file.Lines.size(); ++i) {
            const std::string line = joinWords(file.Lines[i]);
            if (line.empty() || file.TopLevelClosers.contains(i)) {
                continue;
            }
            EXPECT_TRUE(writtenLines.contains(line) || writtenLines.contains("# " + line))
                << "seed " << seed << ", line " << i + 1 << ": " << file.Lines[i];
        }
    }
}

// Random records with every kind of character the JSON form has to escape.
std::string randomText(std::mt19937& random) {
    static const std::array<std::string, 16> pieces = {"а",      "Ё",      "x",  " ",   "\n", "\r",
                                                       "\t",     "\"",     "\\", "<",   ">",  "&",
                                                       "\u2028", "\u2029", "😀",  "\x01"};
    std::string text;
    const int length = std::uniform_int_distribution<int>(0, 20)(random);
    for (int i = 0; i < length; ++i) {
        text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    }
    return text;
}

TEST(GeneratedLists, DecodeOfEncodeGivesTheList) {
    std::mt19937 random(2024);
    for (int round = 0; round < 300; ++round) {
        std::vector<Block> blocks(std::uniform_int_distribution<std::size_t>(0, 6)(random));
        for (Block& block : blocks) {
            block =
                record(std::uniform_int_distribution<std::int64_t>()(random), randomText(random),
                       randomText(random), randomText(random), randomText(random));
        }
        const auto decoded = decodeBlocksJSON(encodeBlocksJSON(blocks));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        ASSERT_EQ(*decoded, blocks);
    }
}

}  // namespace
}  // namespace zolm::dsl
