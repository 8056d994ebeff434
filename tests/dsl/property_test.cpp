// Properties over many generated configuration files: what is read and written once is written
// the same way again, the JSON form carries every record unchanged, no line of the file gets lost
// on the way (nor the text after a block's closing word), and the save guard lets every list read
// from a well-formed file through. Over generated block lists, balanced and not: the save guard
// refuses exactly the lists that would not load back as saved. The generators are seeded, so every
// run sees the same files and lists.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dsl/json.hpp"
#include "dsl/reader.hpp"
#include "dsl/save_check.hpp"
#include "dsl/text.hpp"
#include "dsl/writer.hpp"
#include "support/load_back.hpp"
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
            std::string_view text = file.Lines[i];
            if (i == 0) {
                text = withoutByteOrderMarks(text);  // no text of the file
            }
            // A top-level block's closing word is regenerated; the text after it stays.
            const std::string line = file.TopLevelClosers.contains(i)
                                         ? joinWords(splitFirstWord(trimWhiteSpace(text)).Rest)
                                         : joinWords(text);
            if (line.empty()) {
                continue;
            }
            EXPECT_TRUE(writtenLines.contains(line) || writtenLines.contains("# " + line))
                << "seed " << seed << ", line " << i + 1 << ": " << file.Lines[i];
        }
    }
}

TEST_F(GeneratedFiles, SaveGuardAcceptsWhatWasReadFromAWellFormedFile) {
    for (unsigned seed = 1; seed <= fileCount; ++seed) {
        const auto blocks = *parseDSLText(FileGenerator(seed).generate().Text);
        const auto problem = findSaveProblem(blocks);
        EXPECT_FALSE(problem) << "seed " << seed << ": " << describeSaveProblem(*problem);
    }
}

// Block lists as the page could post them, and as a hand-made body could: mostly sound, with
// every kind of fault the guard knows (unbalanced content, a stray closer, a line break in a name,
// an unknown or padded type, text in the dropped fields of EOF_COMMENTS) mixed in.
class ListGenerator {
public:
    explicit ListGenerator(unsigned seed) : random_(seed) {}

    std::vector<Block> generate() {
        std::vector<Block> blocks(static_cast<std::size_t>(pick(0, 6)));
        std::int64_t id = 1;
        for (Block& block : blocks) {
            block.ID = chance(90) ? id++ : pick(-1, 3);  // ids may repeat in a hand-made body
            block.Type = type();
            const bool trailing = block.Type == eofCommentsType;
            block.Name = trailing ? (chance(85) ? "" : any(trailingExtras)) : name();
            block.Comments = comments();
            block.Content = trailing ? (chance(85) ? "" : any(trailingExtras)) : content();
        }
        return blocks;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    template <class Words>
    const std::string& any(const Words& words) {
        return words[static_cast<std::size_t>(pick(0, static_cast<int>(words.size()) - 1))];
    }

    inline static const std::array<std::string, 9> badTypes = {
        "",       "ЗАПИСЬ", "ОТЧЕТ",         " ДОКУМЕНТ", "ДОКУМЕНТ Заказ",
        "МЕНЮ\n", "КОНЕЦ",  "EOF_COMMENTS ", "ДОКУМЕНТ\r"};
    inline static const std::array<std::string, 6> trailingExtras = {" ",     "\n\n",     "\t \n",
                                                                     "хвост", "ПОЛЕ а\n", "\u00A0"};
    inline static const std::array<std::string, 10> commentLines = {
        "",    "  ",        "# комментарий", "свободный текст", "\r",
        "x\r", "#\rвнутри", "  # отступ",    "\uFEFF# метка",   "КОНЕЦ"};

    std::string type() {
        const int kind = pick(1, 100);
        if (kind <= 60) {
            return any(rootOpenerWords);
        }
        if (kind <= 72) {
            return "ШАБЛОН";
        }
        if (kind <= 80) {
            return any(nestedOpenerWords);
        }
        if (kind <= 90) {
            return std::string(eofCommentsType);
        }
        return any(badTypes);
    }

    std::string name() {
        std::string text = chance(20) ? "" : (chance(20) ? any(gaps) : "") + any(plainWords);
        for (int words = pick(0, 2); words > 0; --words) {
            text += (chance(15) ? "\r" : chance(10) ? "\u2028" : any(gaps)) + any(plainWords);
        }
        if (chance(6)) {
            text.insert(static_cast<std::size_t>(pick(0, static_cast<int>(text.size()))),
                        chance(50) ? "\n" : "\r\n");
        }
        return text;
    }

    std::string comments() {
        std::string text;
        for (int lines = pick(0, 3), i = 0; i < lines; ++i) {
            text += (i == 0 ? "" : chance(20) ? "\r\n" : "\n") + any(commentLines);
        }
        return text;
    }

    std::string indent() {
        return chance(50) ? "" : std::string(static_cast<std::size_t>(pick(1, 9)), ' ');
    }

    // Content that is balanced unless a fault is put in: a construct left open, a closer too many.
    std::string content() {
        std::string text;
        int depth = 0;
        const bool leaveOpen = chance(12);
        const bool closeTooMany = chance(12);
        for (int lines = pick(0, 12), i = 0; i < lines; ++i) {
            const int kind = pick(0, 9);
            if (kind < 2) {
                text +=
                    indent() + any(nestedOpenerWords) + (chance(60) ? " " + any(plainWords) : "");
                ++depth;
            } else if (kind < 4 && depth > 0) {
                text += indent() + any(closerWords);
                --depth;
            } else if (kind == 4) {
                text += indent() + (chance(50) ? "# " : "#") + any(closerWords);
            } else if (kind == 5) {
                text += indent() + any(rootOpenerWords) + " " + any(plainWords);
            } else if (kind == 6) {
                text += chance(50) ? "" : any(gaps);
            } else {
                text += indent() + any(plainWords) + (chance(15) ? "\r" + any(plainWords) : "");
            }
            text += chance(15) ? "\r\n" : "\n";
        }
        for (; depth > (leaveOpen ? 1 : 0); --depth) {
            text += indent() + any(closerWords) + "\n";
        }
        if (depth > 0 && chance(50)) {
            text += "ПОЛЕ после\n";
        }
        if (closeTooMany) {
            text.insert(chance(50) ? text.size() : 0, any(closerWords) + "\n");
        }
        if (chance(10)) {
            text += std::string(static_cast<std::size_t>(pick(1, 3)), chance(50) ? '\n' : '\r');
        }
        return text;
    }

    std::mt19937 random_;
};

constexpr unsigned listCount = 3000;

TEST(GeneratedLists, SaveGuardRefusesExactlyTheListsThatDoNotLoadBackAsSaved) {
    LogCapture log;  // the reader warns about the broken files that refused lists give
    unsigned refused = 0;
    for (unsigned seed = 1; seed <= listCount; ++seed) {
        const std::vector<Block> blocks = ListGenerator(seed).generate();
        const auto problem = findSaveProblem(blocks);
        refused += problem ? 1 : 0;
        ASSERT_EQ(support::loadsBackFaithfully(blocks), !problem)
            << "seed " << seed << ": the guard " << (problem ? "refuses" : "accepts")
            << (problem ? " (" + describeSaveProblem(*problem) + ")" : "") << "\n"
            << encodeBlocksJSON(blocks) << renderDSL(blocks);
    }
    // Both verdicts must be common, or the lists test only one side of the guard.
    EXPECT_GT(refused, listCount / 5);
    EXPECT_LT(refused, listCount - listCount / 5);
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
