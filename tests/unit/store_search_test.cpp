// The subject and e-mail checks of a posting, the substring matcher, the
// body-file search in line pieces, and the row rule of the list.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "store/store.hpp"
#include "store_fixture.hpp"

using namespace store_test;

namespace {

// The cases fit a scan for three things in order: a "<", then a "/" or "=", then a ">", with
// anything between them. In "<a=<b>" the second "<" drops the "=" already seen, so the final ">"
// completes nothing and the text passes.
TEST(StoreChecks, HtmlCheck) {
    const struct {
        const char* text;
        int result;
    } cases[] = {
        {"plain subject", 1},
        {"<b>bold</b>", -1},            // closing tag
        {"<b>bold", 1},                 // a lone tag without attribute
        {"line<br>break", 1},
        {"<font color=red>x", -1},      // attribute
        {"a < b = c > d", -1},          // plain text of the same shape
        {"a > b = c", 1},               // no "<" first
        {"x=1 / y>2", 1},
        {"<a=<b>", 1},                  // "<" restarts the state
        {"<a=b", 1},                    // never closed
        {"</", 1},
        {"<//>", -1},
        {"<=>", -1},
        {"< / = >", -1},
        {"", 1},
        {"한글 <제목>", 1},
        {"한글 </제목>", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(html_check(c.text), c.result) << c.text;
    // The text ends at its first NUL byte.
    EXPECT_EQ(html_check(std::string("ok\0<b>x</b>", 12)), 1);
    // The closing tag stands before the NUL here, so it still counts; in the text above it stands
    // behind the NUL and is ignored.
    EXPECT_EQ(html_check(std::string("<b>x</b>\0", 9)), -1);
}

// The rule amounts to at least two characters out of "@" and ".", in any mix. So "a..b" and "@@"
// pass, while "kim@example" has just one and fails.
TEST(StoreChecks, EmailCheck) {
    const struct {
        const char* text;
        int result;
    } cases[] = {
        {"kim@example.com", 1}, {"kim@example", -1}, {"a..b", 1}, {"@@", 1}, {"@", -1},
        {".", -1},              {"", -1},            {"kim", -1}, {"k.i.m", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(email_check(c.text), c.result) << c.text;
    // Both marks come after the NUL and are not counted, leaving "kim" with none.
    EXPECT_EQ(email_check(std::string("kim\0@x.y", 8)), -1);
    EXPECT_EQ(email_check(std::string("k@x.y\0", 6)), 1);
}

TEST(StoreSearch, TextContainsIsAPlainByteSubstring) {
    // Matching goes byte by byte, so a key may hit the second half of one character and the first
    // half of the next. The cases below fix that as expected behaviour.
    const std::string kor = "가나";  // EUC-KR B0 A1 B3 AA
    const struct {
        std::string key;
        std::string text;
        // Here 0 stands for found and -1 for not found; the loop turns this into the bool that
        // text_contains gives.
        int result;
    } cases[] = {
        {"kim", "kim", 0},
        {"im", "kim", 0},
        {"ki", "kim", 0},
        {"Kim", "kim", -1},                   // case-sensitive
        {"kimm", "kim", -1},                  // longer than the text
        {"ab", "", -1},
        {"가", "가나다", 0},
        {"나다", "가나다", 0},
        {kor.substr(1, 2), kor, 0},           // across two characters
        {"\xA1\xB3", kor, 0},
        {"ab", "xxab", 0},                    // at the very end
        {"ab", "a b", -1},
        {std::string("ab\0zz", 5), "xab", 0},     // the key ends at its NUL
        {"zz", std::string("ab\0zz", 5), -1},     // and so does the text
    };
    for (const auto& c : cases) EXPECT_EQ(text_contains(c.key, c.text), c.result == 0) << c.key << " in " << c.text;
}

TEST(StoreSearch, RowRuleRefusesAKeyShorterThanTwoBytes) {
    const list_rec rec = record_builder(1).subject("abc");
    // The length is taken up to the first NUL, so the three bytes "a", NUL, "b" count as one. A
    // single byte of a two-byte character is too short as well.
    for (std::string key : {std::string(), std::string("a"), std::string("\xB0"), std::string("a\0b", 3)}) {
        EXPECT_TRUE(search_key_too_short(key));
        // A refused key has its own result, so a caller can tell it from a row that merely does
        // not match.
        EXPECT_EQ(check_list_row(rec, key, search_subject), row_check::key_refused);
    }
    // Two bytes are enough: one Hangul character.
    EXPECT_TRUE(text_contains("가", "가"));
}

class StoreStory : public StoreTest {
protected:
    // The body is tied to a record by its number alone, so record_builder(n) with the same n is
    // what a content search will look up.
    void body(int n, const std::string& text) {
        ::mkdir(body_dir().c_str(), 0755);
        write_file(body_path(n), text);
    }
};

// The body is searched in pieces that end at a newline or after 127 bytes, whichever comes first,
// and a key lying across two pieces is missed. With 126 letters before it, "K" is byte 127 and
// "EY" falls into the next piece; with 124 letters, "KEY" ends exactly at byte 127 and is found.
TEST_F(StoreStory, KeyIsFoundOnlyWithinOnePiece) {
    const std::string a126(126, 'a');
    const std::string a127(127, 'a');
    const struct {
        const char* what;
        std::string text;
        // Here 1 means found and 0 not found, unlike the table for text_contains.
        int result;
    } cases[] = {
        {"within a line", "first line\r\nsecond KEY line\r\n", 1},
        {"on the last line without newline", "one\r\ntwo KEY", 1},
        {"split by a line break", "half K\r\nEY half\n", 0},
        {"split by a bare newline", "K\nEY\n", 0},
        {"straddling byte 127", a126 + "KEY", 0},
        {"ending at byte 127", std::string(124, 'a') + "KEY" + "bbb", 1},
        {"starting the second piece", a127 + "KEY", 1},
        {"in the third piece", a127 + a127 + "xKEYx", 1},
        {"after a short line, straddling", "x\n" + a126 + "KEY", 0},
        {"after a short line, within", "x\n" + std::string(124, 'a') + "KEY", 1},
        {"absent", "nothing here\n", 0},
        {"after a NUL in the piece", std::string("abc\0KEY\n", 8), 0},
        {"on the line after a NUL", std::string("abc\0x\nKEY\n", 10), 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a body number of its own, so no case can find text left by an earlier
        // one.
        ++n;
        body(n, c.text);
        EXPECT_EQ(body_contains("KEY", n), c.result == 1) << c.what;
    }
    EXPECT_FALSE(body_contains("KEY", 999));  // no body file
}

TEST_F(StoreStory, LongBodiesAreReadToTheEnd) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of a long body\r\n";
    text += "the END\n";
    body(1, text);
    EXPECT_TRUE(body_contains("END", 1));
    EXPECT_TRUE(body_contains("line 4999 ", 1));
    EXPECT_FALSE(body_contains("line 5000 ", 1));
}

class StoreRows : public StoreStory {};

TEST_F(StoreRows, RowRule) {
    // Message 12 is the one with a body; record 13 below has none, and its content search must
    // simply miss.
    body(12, "body twelve\n");
    const struct {
        const char* what;
        // 0 lists threads, where a record with a positive answer is hidden; 1 lists in posting
        // order, where replies are rows too. A negative answer counts as a thread start.
        int sort;
        list_rec rec;
        std::string key;
        // The cases use 1 for the subject, 2 for the body, 3 for the writer, 4 for the e-mail and
        // 5 for the number. A number is matched as decimal text, so key "12" hits 112, 120 and
        // 1212 but not 21. Type 0 and the unknown type 6 let each live row through.
        int type;
        bool row;
    } cases[] = {
        {"live thread start", 1, record_builder(3), "NOINDEX", 0, true},
        {"deleted", 1, record_builder(0), "NOINDEX", 0, false},
        {"reply in posting order", 1, record_builder(4, 2), "NOINDEX", 0, true},
        {"reply in threads", 0, record_builder(4, 2), "NOINDEX", 0, false},
        {"negative answer in threads", 0, record_builder(4, -1), "NOINDEX", 0, true},
        {"deleted thread start in threads", 0, record_builder(0), "NOINDEX", 0, false},
        {"NOINDEX filters nothing", 1, record_builder(3).subject("abc"), "NOINDEX", 1, true},
        {"type 0 filters nothing", 1, record_builder(3).subject("abc"), "zz", 0, true},
        {"unknown type filters nothing", 1, record_builder(3).subject("abc"), "zz", 6, true},
        {"subject hit", 1, record_builder(3).subject("hello board"), "lo b", 1, true},
        {"subject miss by case", 1, record_builder(3).subject("hello board"), "Hello", 1, false},
        {"subject key in the writer only", 1, record_builder(3).subject("s").writer("kim"), "kim", 1, false},
        {"writer hit", 1, record_builder(3).subject("s").writer("kim"), "ki", 3, true},
        {"writer miss", 1, record_builder(3).subject("s").writer("kim"), "lee", 3, false},
        {"email hit", 1, record_builder(3).subject("s").writer("w").email("kim@x.org"), "x.o", 4, true},
        {"email miss", 1, record_builder(3).subject("s").writer("w").email("kim@x.org"), "y.o", 4, false},
        {"content hit", 1, record_builder(12), "twelve", 2, true},
        {"content miss", 1, record_builder(12), "thirteen", 2, false},
        {"content without body file", 1, record_builder(13), "body", 2, false},
        {"hidden reply is not searched", 0, record_builder(12, 1), "twelve", 2, false},
        {"deleted is not searched", 1, record_builder(0).subject("hello"), "hello", 1, false},
        {"number 12 for key 12", 1, record_builder(12), "12", 5, true},
        {"number 112", 1, record_builder(112), "12", 5, true},
        {"number 120", 1, record_builder(120), "12", 5, true},
        {"number 1212", 1, record_builder(1212), "12", 5, true},
        {"number 21", 1, record_builder(21), "12", 5, false},
        {"number 1", 1, record_builder(1), "12", 5, false},
    };
    for (const auto& c : cases) {
        // The sort value is shared board state, so it is set before each check. Whether a record
        // is live and shown decides first: the hidden reply has number 12, whose body does contain
        // "twelve", and is still no row.
        board.sort_process = c.sort;
        EXPECT_EQ(is_list_row(c.rec, c.key, c.type), c.row) << c.what;
    }
}

}  // namespace
