/*
 * Checks how a moment becomes a stamp, how sinks are swapped, and what reaches standard error when
 * no sink is set. Tests that read whole lines pass them through messageOf, which tests the stamp's
 * form and hands back the message. The sink is shared by the whole process, so each test that
 * replaces it puts the former one back. The concurrency test redirects the descriptor of standard
 * error to a file, because it needs the bytes as they really leave the process.
 */
#include "log/log.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>

#include <filesystem>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zolm::log {
namespace {

using namespace std::chrono;

// std::tm counts years from 1900 and months from 0, so December 2026 goes in as 126 and 11. The
// microseconds are added last because time_t is taken here in whole seconds.
system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second,
                                   int micros) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 makes mktime work out whether summer time applies; a fixed 0 would move the June case by
    // an hour in zones that have it.
    local.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&local)) + microseconds(micros);
}

TEST(LogStamp, LocalDateTimeWithMicroseconds) {
    const struct {
        system_clock::time_point When;
        std::string Stamp;
    } cases[] = {
        {localTime(2026, 12, 17, 9, 5, 3, 42), "2026/12/17 09:05:03.000042"},
        {localTime(1999, 1, 2, 23, 59, 59, 999999), "1999/01/02 23:59:59.999999"},
        {localTime(2030, 6, 30, 0, 0, 0, 0), "2030/06/30 00:00:00.000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stamp(c.When), c.Stamp);
    }
}

// The message of a whole log line "YYYY/MM/DD HH:MM:SS.micro message\n", or nothing when the
// line has another form.
std::optional<std::string> messageOf(std::string_view line) {
    // The pattern has 27 characters, so the shortest accepted line has 28: the stamp, its space
    // and the LF, which gives an empty message rather than nothing.
    constexpr std::string_view form = "dddd/dd/dd dd:dd:dd.dddddd ";
    if (line.size() < form.size() + 1 || line.back() != '\n') {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < form.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        // A 'd' stands for any digit and other characters for themselves; ranges are not checked,
        // so a month of 99 would pass.
        if (form[i] == 'd' ? !digit : line[i] != form[i]) {
            return std::nullopt;
        }
    }
    const std::string_view message = line.substr(form.size(), line.size() - form.size() - 1);
    if (message.find('\n') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(message);
}

TEST(LogWrite, OneStampedLinePerWrite) {
    std::vector<std::string> received;
    const Sink previous = setSink([&](std::string_view line) { received.emplace_back(line); });
    write("[INFO] первая строка");
    write("");
    // The sink holds a reference to received, so it is replaced before the assertions, which may
    // leave the test early.
    setSink(previous);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(messageOf(received[0]), "[INFO] первая строка") << received[0];
    EXPECT_EQ(messageOf(received[1]), "") << received[1];
}

TEST(LogWrite, SetSinkReturnsThePreviousOne) {
    int firstCalls = 0;
    const Sink original = setSink([&](std::string_view) { ++firstCalls; });
    const Sink first = setSink([](std::string_view) {});
    // The returned sink is called directly, not through write, to show that it is still the first
    // lambda after being replaced.
    first("x");
    EXPECT_EQ(firstCalls, 1);
    setSink(original);
}

// Sends standard error to a file while it lives.
class StandardErrorToFile {
public:
#if defined(_WIN32)
    // The C runtime's descriptors, and standard error written byte for byte (no CR before LF).
    StandardErrorToFile() {
        path_ = (std::filesystem::temp_directory_path() /
                 ("zolm-log-" + std::to_string(std::time(nullptr)) + ".txt"))
                    .string();
        const int fd = ::_open(path_.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY,
                               _S_IREAD | _S_IWRITE);
        // Text still buffered belongs to the old destination, so it is flushed before descriptor 2
        // changes.
        std::fflush(stderr);
        saved_ = ::_dup(2);
        ::_dup2(fd, 2);
        ::_close(fd);
        previousMode_ = ::_setmode(2, _O_BINARY);
    }
    ~StandardErrorToFile() {
        restore();
        ::_unlink(path_.c_str());
    }
#else
    StandardErrorToFile() {
        // mkstemp overwrites the X's in place, so this must be a writable array, and the path is
        // copied only after the call.
        char pattern[] = "/tmp/zolm-log-XXXXXX";
        const int fd = ::mkstemp(pattern);
        path_ = pattern;
        std::fflush(stderr);
        // The duplicate keeps the original destination open for restore. Once descriptor 2 refers
        // to the file, fd itself is no longer needed.
        saved_ = ::dup(2);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StandardErrorToFile() {
        restore();
        ::unlink(path_.c_str());
    }
#endif
    // A copy would restore and close the same saved descriptor a second time.
    StandardErrorToFile(const StandardErrorToFile&) = delete;
    StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

    // Restoring first flushes the last text into the file before it is read.
    std::string finish() {
        restore();
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // Runs from both finish and the destructor; saved_ is -1 after the first run, which makes the
    // second do nothing. The flush comes before the switch so that buffered text still lands in
    // the file.
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
#if defined(_WIN32)
            ::_setmode(2, previousMode_);
            ::_dup2(saved_, 2);
            ::_close(saved_);
#else
            ::dup2(saved_, 2);
            ::close(saved_);
#endif
            saved_ = -1;
        }
    }

    std::string path_;
    int saved_ = -1;
    [[maybe_unused]] int previousMode_ = 0;
};

TEST(LogWrite, LinesFromConcurrentThreadsNeverInterleave) {
    // With an empty sink the lines go to standard error.
    const Sink previous = setSink({});
    constexpr int threads = 8;
    constexpr int linesPerThread = 400;
    std::set<std::string> expected;
    for (int t = 0; t < threads; ++t) {
        // Each thread has its own letter and length, from 200 to 879 repeats, so a line mixed from
        // two threads matches no expected message.
        expected.insert(
            "[DEBUG] поток " + std::to_string(t) + " " +
            std::string(static_cast<std::size_t>(200 + t * 97), static_cast<char>('a' + t)));
    }
    StandardErrorToFile capture;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&expected, t] {
            // One-digit thread numbers sort in order, so thread t gets message t; the set is only
            // read while the threads run.
            const std::string& message = *std::next(expected.begin(), t);
            for (int i = 0; i < linesPerThread; ++i) {
                write(message);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    const std::string text = capture.finish();
    setSink(previous);

    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        ASSERT_NE(lf, std::string::npos) << "the output ends inside a line";
        const std::string line = text.substr(start, lf - start + 1);
        const auto message = messageOf(line);
        ASSERT_TRUE(message.has_value()) << line;
        EXPECT_TRUE(expected.contains(*message)) << line;
        ++lines;
        start = lf + 1;
    }
    // 8 threads times 400 lines make 3200; a lost line would show only here.
    EXPECT_EQ(lines, std::size_t{threads} * linesPerThread);
}

}  // namespace
}  // namespace zolm::log
