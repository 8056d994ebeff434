/*
 * Writes a moment of whole seconds as an HTTP date and reads such dates back in three spellings.
 * The English names come from fixed tables, so the process's locale plays no part. parseHttpDate
 * tries one form after another, each with a fresh Cursor over the whole text, and hands the
 * numbers of the first that matches to compose, which checks their ranges. The day of the week
 * must be a known name but is not compared with the date. Nothing is shared between calls.
 */
#include "service/http_date.hpp"

#include <array>
#include <cstdio>

namespace zolm::service {
namespace {

using namespace std::chrono;

// Sunday comes first because weekday::c_encoding, the index used when writing, counts from Sunday
// as 0.
constexpr std::array<std::string_view, 7> dayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> longDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
// The index runs from 0 to 11 while chrono's months run from 1 to 12, hence the minus one when
// writing and the plus one in compose.
constexpr std::array<std::string_view, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A small cursor over the text; every reader returns false on a mismatch.
struct Cursor {
    // The part not read yet; it is only a view, so the caller's text must outlive the cursor.
    std::string_view Text;

    bool literal(std::string_view expected) {
        if (!Text.starts_with(expected)) {
            return false;
        }
        Text.remove_prefix(expected.size());
        return true;
    }

    // Takes exactly `digits` digits, with no sign or blank, so a parsed value is never negative.
    // On a mismatch the text stays where it was, but `value` may already hold a part.
    bool number(int digits, int& value) {
        if (Text.size() < static_cast<std::size_t>(digits)) {
            return false;
        }
        value = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = Text[static_cast<std::size_t>(i)];
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        Text.remove_prefix(static_cast<std::size_t>(digits));
        return true;
    }

    // A day of month written as two digits or as a blank and one digit.
    bool paddedDay(int& value) {
        // In "Nov  6" the caller takes the first blank as the separator; the second one is the
        // padding read here.
        if (literal(" ")) {
            return number(1, value);
        }
        return number(2, value);
    }

    template <std::size_t N>
    bool oneOf(const std::array<std::string_view, N>& names, int& index) {
        // The order of the names does not matter, as no name in these tables is the beginning of
        // another in the same table.
        for (std::size_t i = 0; i < N; ++i) {
            if (literal(names[i])) {
                index = static_cast<int>(i);
                return true;
            }
        }
        return false;
    }

    bool clock(int& hour, int& minute, int& second) {
        return number(2, hour) && literal(":") && number(2, minute) && literal(":") &&
               number(2, second);
    }
};

std::optional<Seconds> compose(int year, int monthIndex, int day, int hour, int minute,
                               int second) {
    const year_month_day date{std::chrono::year{year},
                              std::chrono::month{static_cast<unsigned>(monthIndex + 1)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // Cursor checks digits only, so 31 February or hour 24 is turned away here. Second 60 is let
    // through for a leap second: 23:59:60 becomes 00:00:00 of the next day.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

}  // namespace

std::string formatHttpDate(Seconds when) {
    // Rounded down, so that the time of day is not negative for moments before 1970 either.
    const sys_days day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss clock{when - day};
    char text[40];
    // A date with a four-digit year takes 29 characters. Passing data() to %s works only because
    // the table entries are whole string literals, which end in a null character.
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                  dayNames[weekday{day}.c_encoding()].data(), static_cast<unsigned>(date.day()),
                  monthNames[static_cast<unsigned>(date.month()) - 1].data(),
                  static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::optional<Seconds> parseHttpDate(std::string_view text) {
    int weekdayIndex = 0;
    int day = 0;
    int month = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The preferred form.
    Cursor preferred{text};
    // "Sunday, 06-Nov-94 ..." matches "Sun" here and then fails at the comma, which is why the
    // next form starts again from the full text. The final empty() refuses anything after GMT.
    if (preferred.oneOf(dayNames, weekdayIndex) && preferred.literal(", ") &&
        preferred.number(2, day) && preferred.literal(" ") && preferred.oneOf(monthNames, month) &&
        preferred.literal(" ") && preferred.number(4, year) && preferred.literal(" ") &&
        preferred.clock(hour, minute, second) && preferred.literal(" GMT") &&
        preferred.Text.empty()) {
        // Once the form fits, compose has the last word: a date out of range gives nothing and the
        // other forms are not tried.
        return compose(year, month, day, hour, minute, second);
    }
    // The obsolete form with a two-digit year: years 70 to 99 are 19xx, the others 20xx.
    Cursor obsolete{text};
    if (obsolete.oneOf(longDayNames, weekdayIndex) && obsolete.literal(", ") &&
        obsolete.number(2, day) && obsolete.literal("-") && obsolete.oneOf(monthNames, month) &&
        obsolete.literal("-") && obsolete.number(2, year) && obsolete.literal(" ") &&
        obsolete.clock(hour, minute, second) && obsolete.literal(" GMT") && obsolete.Text.empty()) {
        // So 94 becomes 1994, 70 becomes 1970 and 69 becomes 2069.
        return compose(year < 70 ? 2000 + year : 1900 + year, month, day, hour, minute, second);
    }
    // The form of the C library's asctime.
    Cursor asctime{text};
    // This form puts the year last and names no zone; its time is taken as GMT like the others.
    if (asctime.oneOf(dayNames, weekdayIndex) && asctime.literal(" ") &&
        asctime.oneOf(monthNames, month) && asctime.literal(" ") && asctime.paddedDay(day) &&
        asctime.literal(" ") && asctime.clock(hour, minute, second) && asctime.literal(" ") &&
        asctime.number(4, year) && asctime.Text.empty()) {
        return compose(year, month, day, hour, minute, second);
    }
    return std::nullopt;
}

}  // namespace zolm::service
