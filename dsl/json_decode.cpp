#include <boost/json/basic_parser_impl.hpp>
#include <cstdint>
#include <cstring>
#include <exception>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "dsl/json.hpp"
#include "dsl/json_simple.hpp"
#include "dsl/text.hpp"

namespace zolm::dsl {
namespace {

using boost::json::error_code;
using boost::json::string_view;

// Arrays and objects inside a value that is skipped may nest this deep; a block list itself
// needs two levels.
constexpr std::size_t maxNesting = 1000;

enum class Field { None, ID, Type, Name, Comments, Content, Unknown };

constexpr std::string_view fieldKey(Field field) {
    switch (field) {
        case Field::ID:
            return "id";
        case Field::Type:
            return "type";
        case Field::Name:
            return "name";
        case Field::Comments:
            return "comments";
        case Field::Content:
            return "content";
        default:
            return "";
    }
}

// Keys match without regard to letter case, by Unicode simple case folding: besides the ASCII
// capitals, "ſ" (U+017F) folds to "s" and the Kelvin sign (U+212A) to "k". No other character
// folds into the letters of the five keys.
Field fieldForKey(std::string_view key) {
    constexpr std::size_t longestKey = 8;  // "comments"
    char folded[longestKey];
    std::size_t length = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (length == longestKey) {
            return Field::Unknown;
        }
        const char c = key[i];
        if (c >= 'A' && c <= 'Z') {
            folded[length++] = static_cast<char>(c - 'A' + 'a');
        } else if (key.substr(i, 2) == "\xC5\xBF") {
            folded[length++] = 's';
            i += 1;
        } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
            folded[length++] = 'k';
            i += 2;
        } else {
            folded[length++] = c;
        }
    }
    const std::string_view name(folded, length);
    for (const Field field :
         {Field::ID, Field::Type, Field::Name, Field::Comments, Field::Content}) {
        if (name == fieldKey(field)) {
            return field;
        }
    }
    return Field::Unknown;
}

// Receives the parser's events for one JSON value and builds the block list from them.
struct BlockListHandler {
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    std::vector<BlockView> Blocks;
    std::list<std::string>* Grown = nullptr;
    std::string Error;
    int Level = 0;                // 0: the value itself, 1: inside the list, 2: inside a record
    Field Pending = Field::None;  // the field whose value comes next
    std::size_t SkipDepth = 0;    // arrays and objects open inside an unknown key's value
    std::string Key;
    std::string Number;
    // Decoded texts are written over the body that is being parsed, behind the parser: a text's
    // decoded bytes never outnumber the JSON bytes read for it, and nothing else is written.
    char* Out = nullptr;
    std::size_t Written = 0;
    std::size_t TextStart = noText;

    static constexpr std::size_t noText = static_cast<std::size_t>(-1);

    bool skipping() const { return Level == 2 && Pending == Field::Unknown; }

    // One whole value of an unknown key has been passed over.
    void skippedScalar() {
        if (SkipDepth == 0) {
            Pending = Field::None;
        }
    }

    bool fail(error_code& ec, std::string message) {
        Error = std::move(message);
        ec = boost::json::error::syntax;
        return false;
    }

    std::string recordPrefix() const { return "запись " + std::to_string(Blocks.size()); }

    // A value of the wrong kind for where it stands.
    bool wrongKind(error_code& ec, std::string_view kind) {
        if (Level == 0) {
            return fail(ec, "ожидался массив записей или null, получено значение типа «" +
                                std::string(kind) + "»");
        }
        if (Level == 1) {
            return fail(ec, "запись " + std::to_string(Blocks.size() + 1) +
                                ": ожидался объект или null, получено значение типа «" +
                                std::string(kind) + "»");
        }
        const std::string expected =
            Pending == Field::ID ? "ожидалось целое число" : "ожидалась строка";
        return fail(ec, recordPrefix() + ", поле \"" + std::string(fieldKey(Pending)) + "\": " +
                            expected + ", получено значение типа «" + std::string(kind) + "»");
    }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }

    bool on_array_begin(error_code& ec) {
        if (skipping()) {
            ++SkipDepth;
            return true;
        }
        if (Level != 0) {
            return wrongKind(ec, "массив");
        }
        Level = 1;
        return true;
    }

    bool on_array_end(std::size_t, error_code&) {
        if (skipping()) {
            --SkipDepth;
            skippedScalar();
            return true;
        }
        Level = 0;
        return true;
    }

    bool on_object_begin(error_code& ec) {
        if (skipping()) {
            ++SkipDepth;
            return true;
        }
        if (Level != 1) {
            return wrongKind(ec, "объект");
        }
        Blocks.emplace_back();
        Level = 2;
        return true;
    }

    bool on_object_end(std::size_t, error_code&) {
        if (skipping()) {
            --SkipDepth;
            skippedScalar();
            return true;
        }
        Level = 1;
        return true;
    }

    bool on_key_part(string_view s, std::size_t, error_code&) {
        if (!skipping()) {
            Key.append(s.data(), s.size());
        }
        return true;
    }

    bool on_key(string_view s, std::size_t, error_code&) {
        if (!skipping()) {
            Key.append(s.data(), s.size());
            Pending = fieldForKey(Key);
            Key.clear();
        }
        return true;
    }

    std::string_view* textField() {
        BlockView& block = Blocks.back();
        switch (Pending) {
            case Field::Type:
                return &block.Type;
            case Field::Name:
                return &block.Name;
            case Field::Comments:
                return &block.Comments;
            case Field::Content:
                return &block.Content;
            default:
                return nullptr;
        }
    }

    void appendDecoded(string_view s) {
        if (TextStart == noText) {
            TextStart = Written;
        }
        if (!s.empty()) {
            std::memmove(Out + Written, s.data(), s.size());
            Written += s.size();
        }
    }

    bool on_string_part(string_view s, std::size_t, error_code& ec) {
        if (skipping()) {
            return true;
        }
        if (Level != 2 || Pending == Field::ID) {
            return wrongKind(ec, "строка");
        }
        appendDecoded(s);
        return true;
    }

    bool on_string(string_view s, std::size_t, error_code& ec) {
        if (skipping()) {
            skippedScalar();
            return true;
        }
        if (Level != 2 || Pending == Field::ID) {
            return wrongKind(ec, "строка");
        }
        appendDecoded(s);
        std::string_view text(Out + TextStart, Written - TextStart);
        // Bytes that are not UTF-8, let through by the parser, become U+FFFD; such a text may
        // grow, so it is kept apart.
        if (!isValidUtf8(text)) {
            std::string& repaired = Grown->emplace_back();
            appendRepairedUtf8(repaired, text);
            Written = TextStart;
            text = repaired;
        }
        *textField() = text;
        TextStart = noText;
        Pending = Field::None;
        return true;
    }

    bool on_number_part(string_view s, error_code&) {
        Number.append(s.data(), s.size());
        return true;
    }

    // A number other than a whole one within the signed 64-bit range: the parser reports those
    // as unsigned or floating point.
    bool numberOutOfRange(string_view s, error_code& ec) {
        Number.append(s.data(), s.size());
        if (skipping()) {
            Number.clear();
            skippedScalar();
            return true;
        }
        if (Level == 2 && Pending == Field::ID) {
            return fail(ec, recordPrefix() + ", поле \"id\": число " + Number +
                                " не целое или вне диапазона 64-битного целого со знаком");
        }
        return wrongKind(ec, "число");
    }

    bool on_int64(std::int64_t value, string_view, error_code& ec) {
        Number.clear();
        if (skipping()) {
            skippedScalar();
            return true;
        }
        if (Level != 2 || Pending != Field::ID) {
            return wrongKind(ec, "число");
        }
        Blocks.back().ID = value;
        Pending = Field::None;
        return true;
    }

    bool on_uint64(std::uint64_t, string_view s, error_code& ec) { return numberOutOfRange(s, ec); }
    bool on_double(double, string_view s, error_code& ec) { return numberOutOfRange(s, ec); }

    bool on_bool(bool, error_code& ec) {
        if (skipping()) {
            skippedScalar();
            return true;
        }
        return wrongKind(ec, "логическое значение");
    }

    bool on_null(error_code&) {
        if (skipping()) {
            skippedScalar();
            return true;
        }
        if (Level == 1) {
            Blocks.emplace_back();  // a null record has every field 0 or empty
        }
        // A null value leaves its field as it is; a null list is an empty list.
        Pending = Field::None;
        return true;
    }

    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of a "\uXXXX" escape starting at `pos` (the backslash), if one is there.
std::optional<unsigned> escapedUnitAt(std::string_view text, std::size_t pos) {
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') {
        return std::nullopt;
    }
    unsigned unit = 0;
    for (std::size_t i = pos + 2; i < pos + 6; ++i) {
        if (!isHex(text[i])) {
            return std::nullopt;
        }
        const char c = text[i];
        unit = unit * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return unit;
}

bool isHighSurrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The parser refuses an escaped surrogate half that is not part of a pair; such an escape is
// rewritten as "\\ufffd", which has the same length. A backslash starts an escape only when it
// is the odd one of a run of backslashes; outside strings a backslash is invalid anyway, and
// the rewrite keeps it so.
void replaceLoneSurrogates(std::string& body) {
    constexpr std::string_view unitEscape = "\\u";
    std::size_t pos = body.find(unitEscape);
    while (pos != std::string::npos) {
        std::size_t run = 1;  // backslashes up to and including the one before "u"
        while (run <= pos && body[pos - run] == '\\') {
            ++run;
        }
        std::size_t next = pos + 2;
        if (run % 2 == 1) {
            if (const auto unit = escapedUnitAt(body, pos)) {
                next = pos + 6;
                const auto following = escapedUnitAt(body, next);
                if (isHighSurrogate(*unit) && following && isLowSurrogate(*following)) {
                    next += 6;
                } else if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) {
                    body.replace(pos, 6, "\\ufffd");
                }
            }
        }
        pos = body.find(unitEscape, next);
    }
}

}  // namespace

std::expected<DecodedBlocks, std::string> decodeBlockViewsJSON(std::string body) {
    if (body.find_first_not_of(" \t\n\r") == std::string::npos) {
        return std::unexpected(std::string("пустое тело запроса"));
    }
    DecodedBlocks decoded;
    decoded.Body = std::make_unique<std::string>(std::move(body));
    if (decodeSimpleBlockListInTwo(decoded)) {
        return decoded;
    }
    if (!isSimpleBlockList(*decoded.Body)) {
        return decodeBlockViewsWithParser(std::move(*decoded.Body));
    }
    decodeSimpleBlockList(decoded);
    return decoded;
}

std::expected<DecodedBlocks, std::string> decodeBlockViewsWithParser(std::string body) {
    if (body.find_first_not_of(" \t\n\r") == std::string::npos) {
        return std::unexpected(std::string("пустое тело запроса"));
    }
    DecodedBlocks decoded;
    decoded.Body = std::make_unique<std::string>(std::move(body));
    std::string& input = *decoded.Body;
    replaceLoneSurrogates(input);

    boost::json::parse_options options;
    options.allow_invalid_utf8 = true;
    options.max_depth = maxNesting;
    boost::json::basic_parser<BlockListHandler> parser(options);
    BlockListHandler& handler = parser.handler();
    handler.Out = input.data();
    handler.Grown = &decoded.Grown;
    reserveViewsFor(handler.Blocks, input.size());
    error_code ec;
    // The parser stops after the first value; only white space may follow it. Memory running
    // out is not the body's fault: it reaches the connection, which answers it.
    const std::size_t used = parser.write_some(false, input.data(), input.size(), ec);
    if (!handler.Error.empty()) {
        return std::unexpected(std::move(handler.Error));
    }
    if (ec) {
        return std::unexpected("некорректный JSON: " + ec.message());
    }
    if (const std::size_t rest = input.find_first_not_of(" \t\n\r", used);
        rest != std::string::npos) {
        return std::unexpected("после массива записей есть другие данные (байт " +
                               std::to_string(rest + 1) + ")");
    }
    decoded.Blocks = std::move(handler.Blocks);
    return decoded;
}

std::expected<std::vector<Block>, std::string> decodeBlocksJSON(std::string_view body) {
    auto decoded = decodeBlockViewsJSON(std::string(body));
    if (!decoded) {
        return std::unexpected(std::move(decoded.error()));
    }
    std::vector<Block> blocks;
    blocks.reserve(decoded->Blocks.size());
    for (const BlockView& block : decoded->Blocks) {
        blocks.push_back(blockOf(block));
    }
    return blocks;
}

}  // namespace zolm::dsl
