// The response sink's formatter: what outf appends is what printf prints.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "base/out.hpp"

// GCC, inlining printed() below, cannot see that its buffer is sized by the
// first snprintf call and warns of truncation in an optimised build.
#pragma GCC diagnostic ignored "-Wformat-truncation"

namespace {

std::string printed(const char* fmt, auto... args) {
    int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), fmt, args...);
    s.resize(static_cast<size_t>(n));
    return s;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... A>
void expect_as_printf(const char* fmt, A... args) {
    out_capture(true);
    outf(fmt, args...);
    EXPECT_EQ(out_take(), printed(fmt, args...)) << fmt;
    out_capture(false);
}
#pragma GCC diagnostic pop

TEST(OutputSink, FormatsAsPrintfDoes) {
    const std::string long_text(3000, 'x');
    expect_as_printf("no directives at all");
    expect_as_printf("");
    expect_as_printf("%d|%d|%d|%d|%d", 0, 7, -7, INT_MAX, INT_MIN);
    expect_as_printf("%02d:%02d:%02d %02d %02d", 0, 5, 59, 123, -5);
    expect_as_printf("%02d", INT_MIN);
    expect_as_printf("<a href='%s?page=%d'>[%s]</a>%%", "board.cgi", 12, "\xC7\xD1\xB1\xDB");
    expect_as_printf("%s%s", "", "");
    expect_as_printf("head %s tail %d", long_text.c_str(), 42);
    // Formats of other kinds still print as printf would.
    expect_as_printf("%5d|%-4s|%x|%c", 42, "ab", 255, 'z');
    expect_as_printf("%s %5.1f", long_text.c_str(), 2.5);
}

// A response longer than the sink holds at once arrives whole and in order,
// whichever way its pieces were appended.
TEST(OutputSink, LongResponsesArriveWholeAndInOrder) {
    std::string expected;
    out_capture(true);
    for (int i = 0; i < 5000; ++i) {
        const std::string piece = "row " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x') + "\n";
        if (i % 3 == 0) {
            out(piece);
        } else if (i % 3 == 1) {
            outf("%s", piece.c_str());
        } else {
            outf("%-3s%s", "", piece.c_str());  // formatted by vsnprintf
            expected += "   ";
        }
        out_int(i, 2);
        expected += piece + (i < 10 ? "0" : "") + std::to_string(i);
    }
    const std::string big(100 * 1024, 'y');  // more than the sink holds, in one piece
    out(big);
    outf("[%s]", big.c_str());
    expected += big + "[" + big + "]";
    EXPECT_EQ(out_take(), expected);
    out_capture(false);
}

}  // namespace
