/*
 * Feeds URL-encoded text to parse_request_text and compares the returned pair count, and the names
 * and values left in current_request().params, with what is expected. The parser's result is
 * shared state, so each check reads it right after the parse it belongs to. The last test covers
 * to_int on its own, with no request involved.
 */
#include <gtest/gtest.h>

#include "base/text.hpp"
#include "request/context.hpp"
#include "request/reader.hpp"

namespace {
struct pair_case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> pairs;
};

class ReaderCases : public ::testing::TestWithParam<pair_case> {};

TEST_P(ReaderCases, SplitsAndDecodes) {
    const auto& c = GetParam();
    int n = parse_request_text(c.text);
    // Stops the case on a wrong count, so the loop below never indexes a pair that was not parsed.
    ASSERT_EQ(n, static_cast<int>(c.pairs.size()));
    for (size_t i = 0; i < c.pairs.size(); ++i) {
        EXPECT_EQ(current_request().params.names[i], c.pairs[i].first) << "pair " << i;
        EXPECT_EQ(current_request().params.values[i], c.pairs[i].second) << "pair " << i;
    }
}

// Only values are decoded: "a+b=1" keeps its name, while "a+b%2Bc" as a value gives "a b+c". Text
// after a second '=' joins the name, so "x=1=2" is x2 with value 1. Empty pieces around '&' count
// as pairs, broken escapes stay as typed, and %00 ends the value.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderCases,
    ::testing::Values(pair_case{"passwdchk", {{"passwdchk", ""}}},
                      pair_case{"", {{"", ""}}},
                      pair_case{"subject=a+b%2Bc", {{"subject", "a b+c"}}},
                      pair_case{"a+b=1", {{"a+b", "1"}}},
                      pair_case{"add%5Fdb=x", {{"add%5Fdb", "x"}}},
                      pair_case{"x=1=2", {{"x2", "1"}}},
                      pair_case{"a=b=c", {{"ac", "b"}}},
                      pair_case{"a=1&&b=2", {{"a", "1"}, {"", ""}, {"b", "2"}}},
                      pair_case{"a=1&", {{"a", "1"}, {"", ""}}},
                      pair_case{"&a=1", {{"", ""}, {"a", "1"}}},
                      pair_case{"v=ab%00cd", {{"v", "ab"}}},
                      pair_case{"v=%B0%A1", {{"v", "\xB0\xA1"}}},
                      pair_case{"v=50%", {{"v", "50%"}}},
                      pair_case{"v=%4", {{"v", "%4"}}},
                      pair_case{"v=%zz1", {{"v", "%zz1"}}},
                      pair_case{"v=%2", {{"v", "%2"}}},
                      pair_case{"x=", {{"x", ""}}},
                      pair_case{"=v", {{"", "v"}}},
                      pair_case{"+=%41", {{"+", "A"}}},
                      pair_case{"a=%2B+", {{"a", "+ "}}},
                      pair_case{"a=%%41", {{"a", "%A"}}},
                      pair_case{"a=%b0%a1%B0%A1", {{"a", "\xB0\xA1\xB0\xA1"}}},
                      pair_case{"a=%2b%3D%26", {{"a", "+=&"}}},
                      pair_case{"a%3Db=c", {{"a%3Db", "c"}}},
                      pair_case{"a==b", {{"ab", ""}}},
                      pair_case{"db=free&DB=x&db=", {{"db", "free"}, {"DB", "x"}, {"db", ""}}}));

TEST(Reader, LongValueStaysWholeAndIsNotTouchedByLaterPairs) {
    std::string body(3000, 'x');
    std::string text = "content=" + body + "&changepasswd=secret";
    ASSERT_EQ(parse_request_text(text), 2);
    // Checked after both pairs are parsed, so damage done to the first value by the second would
    // show.
    EXPECT_EQ(current_request().params.values[0], body);
    EXPECT_EQ(current_request().params.names[1], "changepasswd");
    EXPECT_EQ(current_request().params.values[1], "secret");
}

TEST(Reader, TooManyPairsAreRefusedNotOverflowed) {
    std::string text;
    for (int i = 0; i < 1100; ++i) text += "a=1&";
    EXPECT_EQ(parse_request_text(text), getinput_too_many_pairs);
    std::string ok;
    // The trailing '&' adds an empty pair: 1023 pieces make 1024 pairs, the largest count accepted
    // here.
    for (int i = 0; i < 1023; ++i) ok += "a=1&";
    EXPECT_EQ(parse_request_text(ok), 1024);
}

TEST(Text, LenientInteger) {
    EXPECT_EQ(to_int("  42abc"), 42);
    EXPECT_EQ(to_int("-7"), -7);
    EXPECT_EQ(to_int("+3"), 3);
    EXPECT_EQ(to_int("abc"), 0);
    EXPECT_EQ(to_int(""), 0);
    EXPECT_EQ(to_int("99999999999999999999"), 2147483647);
    // Out-of-range numbers clamp to the int limits; the minimum is written as a subtraction
    // because 2147483648 does not fit in an int.
    EXPECT_EQ(to_int("-99999999999999999999"), -2147483647 - 1);
}
}  // namespace
