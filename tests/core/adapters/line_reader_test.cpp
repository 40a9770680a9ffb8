/*
 * Writes small files and reads them back through for_each_line_while with a cap of 8 bytes,
 * checking which lines reach the callback and how many too-long ones are counted. read_back does
 * the round trip and returns both results as a Read. The callback's return value decides whether
 * the reading goes on after a line.
 */
#include "adapters/line_reader.hpp"

#include "support/temp_home.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace runtally {
namespace {

constexpr std::size_t kCap = 8;

struct Read {
    std::vector<std::string> lines;
    std::int64_t too_long = -1;
};

// Writes `content` to a file and reads it back with the cap of 8 bytes; `stop` ends the read after a line.
Read read_back(const std::string& content, std::size_t first_read, bool stop = false) {
    testing::TempHome home;
    const auto path = home.path() / "lines.jsonl";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read.
    std::ofstream(path, std::ios::binary) << content;
    Read out;
    const auto read = for_each_line_while(
        path,
        [&](std::string_view line) {
            out.lines.emplace_back(line);
            return !stop;
        },
        first_read, kCap);
    EXPECT_TRUE(read.has_value());
    // A failed read leaves -1, a count that no case expects.
    out.too_long = read.value_or(-1);
    return out;
}

TEST(LineReader, LinesPastTheCapArePassedOverAndCounted) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> lines;
        std::int64_t too_long;
    };
    // The cap applies to the line without its newline: 8 characters pass, 9 do not. In the last
    // case the 20 a's and the 9 b's are passed over, which makes 2, and the empty line after them
    // is still delivered.
    const Case cases[] = {
        {"short lines", "ab\ncd\n", {"ab", "cd"}, 0},
        {"a line as long as the cap", "12345678\nx\n", {"12345678", "x"}, 0},
        {"the last line as long as the cap", "x\n12345678", {"x", "12345678"}, 0},
        {"a line one past the cap", "123456789\nx\n", {"x"}, 1},
        {"a long line at the end", "x\n123456789", {"x"}, 1},
        {"a long line over many reads", "x\n" + std::string(100, 'y') + "\nz\n", {"x", "z"}, 1},
        {"long lines in a row", std::string(20, 'a') + "\n" + std::string(9, 'b') + "\n\nc", {"", "c"}, 2},
    };
    for (const auto& c : cases) {
        // Several first read sizes, so that lines and the cap fall across read boundaries in every way.
        for (const std::size_t first_read : {1, 3, 8, 9, 64}) {
            SCOPED_TRACE(std::string(c.name) + ", first read " + std::to_string(first_read));
            const auto read = read_back(c.content, first_read);
            EXPECT_EQ(read.too_long, c.too_long);
            EXPECT_EQ(read.lines, c.lines);
        }
    }
}

TEST(LineReader, StoppingEarlyReportsTheLongLinesMetSoFar) {
    // The callback refuses more after "stop", so the 20 b's behind it are not counted and the
    // result stays 1 instead of 2.
    const auto read = read_back(std::string(20, 'a') + "\nstop\n" + std::string(20, 'b') + "\n", 4, true);
    EXPECT_EQ(read.too_long, 1);
    EXPECT_EQ(read.lines, std::vector<std::string>{"stop"});
}

} // namespace
} // namespace runtally
