// The operator's log lines: their one format, the encoding of values and
// the sink that takes each whole line.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/log.hpp"

namespace {

// Checks how log values are encoded and how whole events reach the sink. The second test installs
// keep as the sink, which copies each line into g_lines, and then compares the collected lines
// with the exact expected text.
std::vector<std::string> g_lines;
void keep(std::string_view line) { g_lines.emplace_back(line); }

TEST(LogLine, ValuesAreEncodedSoEveryLineSplitsAlike) {
    struct encode_case {
        std::string value;
        std::string shown;
    };
    // Spaces, =, %, control bytes, 7F and high bytes become % and two upper-case hex digits; other
    // printable ASCII stays. The row with a NUL passes its length, 8, because a bare literal would
    // end at the NUL.
    const std::vector<encode_case> cases = {
        {"127.0.0.1", "127.0.0.1"},
        {"2001:db8::1", "2001:db8::1"},
        {"/var/www/html/board/board.dat", "/var/www/html/board/board.dat"},
        {"No space left on device", "No%20space%20left%20on%20device"},
        {"a=b%c", "a%3Db%25c"},
        {"tab\there\nnew", "tab%09here%0Anew"},
        {std::string("\xc7\xd1\xb1\xdb.txt"), "%C7%D1%B1%DB.txt"},
        {std::string("nul\0byte", 8), "nul%00byte"},
        {"~!\"#$&'()*+,-./:;<>?@[\\]^_`{|}", "~!\"#$&'()*+,-./:;<>?@[\\]^_`{|}"},
        {"\x7f", "%7F"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(log_encode(c.value), c.shown) << c.value;
}

TEST(LogLine, OneWholeLinePerEventToTheSink) {
    g_lines.clear();
    log_set_sink(&keep);
    // An empty board name is printed as "-", which keeps the event in the same column.
    log_event("", "wrong-password", {{"addr", "192.0.2.7"}, {"kind", "admin"}});
    log_event("free board", "write-failed", {{"file", "free/board.dat"}, {"error", log_error_text(ENOSPC)}});
    log_write_failed("free", "a b", EROFS);
    log_event("free", "summary-rebuilt", {});
    log_set_sink(nullptr);
    // An assertion that stops the test, since the lines below index g_lines.
    ASSERT_EQ(g_lines.size(), 4u);
    EXPECT_EQ(g_lines[0], "board.cgi: - wrong-password addr=192.0.2.7 kind=admin\n");
    EXPECT_EQ(g_lines[1], "board.cgi: free%20board write-failed file=free/board.dat error=No%20space%20left%20on%20device\n");
    EXPECT_EQ(g_lines[2], "board.cgi: free write-failed file=a%20b error=Read-only%20file%20system\n");
    EXPECT_EQ(g_lines[3], "board.cgi: free summary-rebuilt\n");
}

}  // namespace
