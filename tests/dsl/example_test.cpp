// The example file of the format: two records, their exact JSON bytes, and the same file again
// when written back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dsl/file_read.hpp"
#include "dsl/json.hpp"
#include "dsl/reader.hpp"
#include "dsl/writer.hpp"
#include "test_support.hpp"

namespace zolm::dsl {
namespace {

using ::testing::ElementsAre;
using namespace zolm::dsl::fixtures;

// Two empty lines matter here: the one inside ПРИ СОЗДАНИИ belongs to the content and must
// survive, and the one after the last КОНЕЦ becomes the trailing record.
const std::string exampleFile =
    "# --- Новый объект ---\n"
    "ДОКУМЕНТ ДругойДокумент\n"
    "    ПОЛЕ НовыйРеквизит ВЫБОР Справочник\n"
    "    ТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\n"
    "        КОЛОНКА Реквизит1\n"
    "    КОНЕЦ\n"
    "    ЛОГИКА\n"
    "        ПРИ СОЗДАНИИ\n"
    "\n"
    "        КОНЕЦ\n"
    "    КОНЕЦ\n"
    "КОНЕЦ\n"
    "\n";

// The lines between the heading and the closing КОНЕЦ, neither of them included, with the
// indentation and the last line end kept.
const std::string exampleContent =
    "    ПОЛЕ НовыйРеквизит ВЫБОР Справочник\n"
    "    ТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\n"
    "        КОЛОНКА Реквизит1\n"
    "    КОНЕЦ\n"
    "    ЛОГИКА\n"
    "        ПРИ СОЗДАНИИ\n"
    "\n"
    "        КОНЕЦ\n"
    "    КОНЕЦ\n";

// Inside the raw literals \n is a backslash and an n, as JSON writes it; only the last, ordinary
// literal adds a real line end.
const std::string exampleJSON =
    R"([{"id":1,"type":"ДОКУМЕНТ","name":"ДругойДокумент","comments":"# --- Новый объект ---",)"
    R"("content":"    ПОЛЕ НовыйРеквизит ВЫБОР Справочник\n    ТАБЛИЧНАЯЧАСТЬ ИмяТаблицы\n)"
    R"(        КОЛОНКА Реквизит1\n    КОНЕЦ\n    ЛОГИКА\n        ПРИ СОЗДАНИИ\n\n        КОНЕЦ\n)"
    R"(    КОНЕЦ\n"},{"id":2,"type":"EOF_COMMENTS","name":"","comments":"","content":""}])"
    "\n";

TEST(FormatExample, ReadsIntoTwoRecords) {
    const LogCapture log;
    const auto blocks = parseDSLText(exampleFile);
    ASSERT_TRUE(blocks.has_value());
    // The trailing record is there even though its comments are empty, and its id goes on from the
    // last block's.
    EXPECT_THAT(*blocks, ElementsAre(record(1, "ДОКУМЕНТ", "ДругойДокумент",
                                            "# --- Новый объект ---", exampleContent),
                                     trailing(2, "")));
}

TEST(FormatExample, EncodesToTheExpectedBytes) {
    const LogCapture log;
    EXPECT_EQ(encodeBlocksJSON(*parseDSLText(exampleFile)), exampleJSON);
}

TEST(FormatExample, TravelsThroughJSONAndBackToTheSameFile) {
    const LogCapture log;
    const TempFolder folder;
    const auto path = folder / "dsl_scripts" / "main.zolm";
    std::filesystem::create_directory(folder / "dsl_scripts");
    writeFile(path, exampleFile);
    const auto read = parseDSLText(*readFileBytes(path));
    ASSERT_TRUE(read.has_value());
    const auto decoded = decodeBlocksJSON(encodeBlocksJSON(*read));
    ASSERT_TRUE(decoded.has_value());
    // The export goes to the path that was read, so its success is asserted first: an export that
    // failed and left the file alone would still compare equal below.
    ASSERT_TRUE(exportDSL(*decoded, path).has_value());
    EXPECT_EQ(readFile(path), exampleFile);
}

TEST(FormatExample, CrLfVersionIsWrittenBackWithLf) {
    const LogCapture log;
    std::string crlf;
    for (const char c : exampleFile) {
        // Both arms of the choice must meet in one type, hence a string of one character rather
        // than the bare char.
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    }
    EXPECT_EQ(renderDSL(*parseDSLText(crlf)), exampleFile);
}

}  // namespace
}  // namespace zolm::dsl
