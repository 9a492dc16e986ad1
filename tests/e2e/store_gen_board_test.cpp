// The board generator writes a board that board.cgi serves: numbering,
// threads, deletions, bodies, settings and passwords.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "store_e2e.hpp"

using namespace store_e2e;

namespace {

const std::string kGen = std::string(BOARD_BINARY_DIR) + "/gen_board";

// std::system returns a wait status, so the exit code has to be unpacked; -1 means there was no
// normal exit. The shell splits args at spaces, so a directory name containing one would break
// apart.
int gen(const std::string& args) {
    int st = std::system((kGen + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// GoogleTest builds a new fixture object for each test, so d is a fresh directory every time. A
// skip in SetUp keeps the test body from running.
class GenBoard : public ::testing::Test {
protected:
    temp_dir d;
    void SetUp() override {
        if (!file_exists(kGen)) GTEST_SKIP() << "gen_board not built";
    }
};

TEST_F(GenBoard, WritesAThreadedBoardInTheBoardsOwnFormats) {
    const int n = 600;
    ASSERT_EQ(gen("--dir " + d.path() + " --messages 600 --reply-ratio 0.4 --deleted-ratio 0.1 --seed 7"), 0);
    // The command did not ask for --settings, so no settings file may appear.
    EXPECT_FALSE(file_exists(d / "board.cfg"));
    const auto recs = read_index(d / "board.dat");
    ASSERT_EQ(static_cast<int>(recs.size()), n);
    EXPECT_EQ(read_file(d / "board.dat").size(), 600u * 1136);
    int deleted = 0, replies = 0;
    for (int i = 1; i <= n; ++i) {
        const list_rec& r = recs[static_cast<size_t>(i - 1)];
        SCOPED_TRACE(i);
        // A deleted message keeps its place in the index with number 0; a live one carries its
        // position, counted from 1.
        if (r.number == 0) ++deleted;
        else EXPECT_EQ(r.number, i);
        if (r.answer > 0) {
            ++replies;
            // This must stop the test before the next line uses answer as an index. It also means
            // that a reply comes after the message it answers.
            ASSERT_LT(r.answer, i);
            const list_rec& start = recs[static_cast<size_t>(r.answer - 1)];
            EXPECT_EQ(start.number, r.answer);  // a live thread start
            // Threads are one level deep: a reply names the thread start, not another reply.
            EXPECT_LE(start.answer, 0);
        }
        EXPECT_EQ(field_text(r.pwd), field_text(recs[0].pwd));  // one digest for all
        EXPECT_GE(r.month, 1);
        EXPECT_LE(r.month, 12);
        EXPECT_FALSE(field_text(r.subject).empty());
        const std::string body = read_file(d / ("datamsg/" + std::to_string(i) + ".txt"));
        // A body is 200 to 2000 bytes plus the final newline. The lower bound also guarantees that
        // back() has a byte to return.
        ASSERT_GE(body.size(), 201u);
        ASSERT_LE(body.size(), 2001u);
        EXPECT_EQ(body.back(), '\n');
    }
    // No --message-password was given, so this is the generator's default.
    EXPECT_TRUE(password_matches("msgpass", field_text(recs[0].pwd)));
    // At these ratios about 60 of 600 messages should be deleted and about 240 be replies; the
    // bounds leave wide room on both sides.
    EXPECT_GT(deleted, 20);
    EXPECT_LT(deleted, 120);
    EXPECT_GT(replies, 120);
    EXPECT_LT(replies, 360);
    // Korean and ASCII text in lines, some longer than 127 bytes.
    const std::string body = read_file(d / "datamsg/1.txt") + read_file(d / "datamsg/2.txt");
    EXPECT_NE(body.find("\r\n"), std::string::npos);
    bool korean = false, ascii = false;
    // The unsigned type is needed: as signed char, the lead bytes 0xB0 to 0xC8 of EUC-KR Hangul
    // would be negative and the range test would fail.
    for (unsigned char c : body) {
        if (c >= 0xB0 && c <= 0xC8) korean = true;
        if (c >= 'a' && c <= 'z') ascii = true;
    }
    EXPECT_TRUE(korean);
    EXPECT_TRUE(ascii);
}

TEST_F(GenBoard, SameSeedSameBoard) {
    temp_dir other;
    ASSERT_EQ(gen("--dir " + d.path() + " --messages 50 --seed 3"), 0);
    ASSERT_EQ(gen("--dir " + other.path() + " --messages 50 --seed 3"), 0);
    auto a = read_index(d / "board.dat");
    auto b = read_index(other / "board.dat");
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // A record has 1136 bytes, so the comparison leaves out the last 64.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[i]), 1072),
                  std::string(reinterpret_cast<const char*>(&b[i]), 1072));  // all but the salted digest
        std::string name = "datamsg/" + std::to_string(i + 1) + ".txt";
        EXPECT_EQ(read_file(d / name), read_file(other / name));
    }
}

TEST_F(GenBoard, BoardCgiServesTheGeneratedBoard) {
    ASSERT_EQ(gen("--dir " + d.path() +
                  " --messages 40 --settings --title Bench --admin-password adminpw --message-password mpw"
                  " --deleted-ratio 0 --reply-ratio 0"),
              0);
    auto list = cgi_get(d.path(), "");
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.output.rfind(page_start("Bench"), 0), 0u);
    EXPECT_NE(list.output.find("rboard=40"), std::string::npos);
    EXPECT_NE(list.output.find("rboard=30"), std::string::npos);
    // Newest first, the page runs from 40 down to 30.
    EXPECT_EQ(list.output.find("rboard=29\""), std::string::npos);  // 11 rows a page

    const int before = read_index(d / "board.dat")[9].read_count;
    cgi_get(d.path(), "rboard=10");
    EXPECT_EQ(read_index(d / "board.dat")[9].read_count, before + 1);
    // The message password and the administrator's both delete; a wrong one leaves message 12
    // alone. The index shows the outcome, so the responses are ignored.
    cgi_get(d.path(), "delete=10&msgpasswd=mpw");
    cgi_get(d.path(), "delete=11&msgpasswd=adminpw");
    cgi_get(d.path(), "delete=12&msgpasswd=wrong");
    auto recs = read_index(d / "board.dat");
    EXPECT_EQ(recs[9].number, 0);
    EXPECT_EQ(recs[10].number, 0);
    EXPECT_EQ(recs[11].number, 12);
    multipart m;
    posting(m, "after the generator");
    post_form(d.path(), m);
    // Deleted records still count: 40 places are taken, so the new posting becomes 41 and does not
    // fill a gap.
    EXPECT_EQ(read_index(d / "board.dat").back().number, 41);
}

// An exact 2 tells a refusal from a crash or from a failure of another kind.
TEST_F(GenBoard, RefusesBadArguments) {
    for (const char* args : {"", "--messages 5", "--dir /tmp/x", "--dir D --messages -1", "--dir D --messages x",
                             "--dir D --messages 5 --reply-ratio 2", "--dir D --messages 5 --bogus"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(gen(args), 2);
    }
}

}  // namespace
