// Read counts, deletion and editing through the real board.cgi, checked in
// the index file byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "store_e2e.hpp"

using namespace store_e2e;

namespace {

// Bytes in one index record. Message n starts at (n - 1) * kRec: message 7 at 6816, with its read
// count 812 bytes further on, at 7628.
constexpr size_t kRec = 1136;

// Fixture for tests that change existing messages: a main board with the administrator password
// "adminpw" and nine messages, numbered 1 to 9 with subjects such as "m4", bodies such as "body
// 6\n" and the password "pw". The helpers read the index file anew on every call, so a copy of its
// bytes taken before a request can be compared with the bytes after it.
class StoreUpdate : public ::testing::Test {
protected:
    temp_dir d;
    board_rec b;
    void SetUp() override {
        b = make_board(d.path(), "Title", "adminpw");
        write_board(d / "board.cfg", b);
        make_messages(d.path(), 9, "pw");
    }
    void settings() { write_board(d / "board.cfg", b); }
    std::string index() { return read_file(d / "board.dat"); }
    // n counts from 1. One past the last record gives an empty string; 0 or anything further out
    // makes substr throw.
    std::string record(int n) { return index().substr(static_cast<size_t>(n - 1) * kRec, kRec); }
    int read_count(int n) { return int_at(record(n), 812); }
    std::string list_page() { return cgi_get(d.path(), "").output; }
};

TEST_F(StoreUpdate, ReadPageAndDeleteBoxEachCountOnce) {
    const int start = read_count(7);
    cgi_get(d.path(), "rboard=7");
    cgi_get(d.path(), "rboard=7");
    EXPECT_EQ(read_count(7), start + 2);
    // Without msgpasswd the request only shows the box that asks for the password, and showing it
    // counts as a read.
    cgi_get(d.path(), "delete=7");
    EXPECT_EQ(read_count(7), start + 3);
    // Nothing else of the record, nor any other record, changed.
    std::string before = index();
    cgi_get(d.path(), "rboard=3");
    std::string after = index();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(int_at(after, 2 * kRec + 812), int_at(before, 2 * kRec + 812) + 1);
    std::string expected = before;
    // Takes only the four count bytes of message 3, at 2 * 1136 + 812 = 3084, from the new file.
    // Equality with the whole file then proves that no other byte changed.
    expected.replace(2 * kRec + 812, 4, after, 2 * kRec + 812, 4);
    EXPECT_EQ(after, expected);
}

TEST_F(StoreUpdate, ReadCountLeavesDeletedAndMissingMessagesAlone) {
    auto recs = read_index(d / "board.dat");
    recs[6].number = 0;
    write_index(d / "board.dat", recs);
    const std::string before = index();
    // Message 7 is deleted, 10 is one past the nine records, and 0 and -2 are no positions at all.
    // None may be counted, and none may make the file grow.
    for (const char* q : {"rboard=7", "rboard=10", "rboard=0", "rboard=-2", "delete=7"}) cgi_get(d.path(), q);
    EXPECT_EQ(index(), before);
    EXPECT_EQ(int_at(index(), 6 * kRec), 0);
}

TEST_F(StoreUpdate, DeletionZeroesOnlyTheNumber) {
    multipart m;
    posting(m, "with file", "text", "kim@example.com", "pw10").file("file", "a.txt", "hello", "text/plain");
    post_form(d.path(), m);  // message 10, with an attachment
    // Taken after the post and before the deletion, so that any difference comes from the deletion
    // alone.
    const std::string before = record(10);
    ASSERT_EQ(int_at(before, 0), 10);

    auto r = cgi_get(d.path(), "delete=10&msgpasswd=pw10");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, list_page());
    const std::string after = record(10);
    EXPECT_EQ(int_at(after, 0), 0);
    // The number is the first four bytes, so everything from byte 4 on must be the same as before.
    EXPECT_EQ(after.substr(4), before.substr(4));  // subject, writer, digest, read count ...
    EXPECT_TRUE(file_exists(d / "datamsg/10.txt"));
    EXPECT_EQ(read_file(d / "FileBank/a.txt"), "hello");
    EXPECT_EQ(list_page().find("with file"), std::string::npos);

    // Again, or a number above the last record: nothing happens, no notice.
    const std::string idx = index();
    // One already deleted, one past the end and one below the first: each gets the plain list even
    // though a password is given.
    for (const char* q : {"delete=10&msgpasswd=pw10", "delete=11&msgpasswd=pw10", "delete=0&msgpasswd=pw"}) {
        SCOPED_TRACE(q);
        r = cgi_get(d.path(), q);
        EXPECT_EQ(r.output, list_page());
        EXPECT_EQ(index(), idx);
    }
    // The next post still gets the next number.
    multipart next;
    posting(next, "eleventh");
    post_form(d.path(), next);
    // The zeroed record 10 still holds its place, so the new message becomes record 11 and the
    // file grows to 11 * 1136 = 12496 bytes.
    EXPECT_EQ(int_at(record(11), 0), 11);
    EXPECT_EQ(index().size(), 11 * kRec);
}

TEST_F(StoreUpdate, WrongPasswordShowsTheDeletePageAgain) {
    const std::string before = index();
    auto r = cgi_get(d.path(), "delete=4&msgpasswd=wrong");
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the start, so this tests that the output begins with
    // the page head.
    EXPECT_EQ(r.output.rfind(page_start("Title"), 0), 0u);
    EXPECT_NE(r.output.find("비밀번호가 틀립니다"), std::string::npos);
    EXPECT_NE(r.output.find("m4"), std::string::npos);  // the message's subject
    // The list page starts with the same head, so the head is cut off before looking for the rest
    // of the list in the output.
    EXPECT_EQ(r.output.find(list_page().substr(page_start("Title").size())), std::string::npos);
    // The read count of message 4 is part of these bytes: the page shown again after a wrong
    // password does not count as a read, unlike the first showing of the box.
    EXPECT_EQ(index(), before);
}

// The message's own password and the board's administrator password delete, and the main board's
// administrator password works on the sub-board too. The reverse does not hold: "subpw" deletes
// nothing on the main board.
TEST_F(StoreUpdate, WhichPasswordsDelete) {
    // A sub-board with its own administrator password and messages.
    board_rec sub = make_board(d / "sub", "Sub", "subpw");
    write_board(d / "sub_board.cfg", sub);
    make_messages(d / "sub", 5, "pw");
    const struct {
        const char* db;
        const char* password;
        int number;
        bool deleted;
    } cases[] = {
        {"", "wrong", 1, false},   {"", "pw", 1, true},        {"", "adminpw", 2, true},
        {"", "subpw", 3, false},   {"sub", "adminpw", 1, true}, {"sub", "subpw", 2, true},
        {"sub", "wrong", 3, false}, {"sub", "pw", 4, true},
    };
    for (const auto& c : cases) {
        std::string q = "delete=" + std::to_string(c.number) + "&msgpasswd=" + c.password;
        // For the main board db is left out of the query altogether, not sent empty.
        if (*c.db) q += std::string("&db=") + c.db;
        SCOPED_TRACE(q);
        cgi_get(d.path(), q);
        std::string dir = *c.db ? d / c.db : d.path();
        auto recs = read_index(dir + "/board.dat");
        // No case uses a message that an earlier one deleted, so a zero here comes from this
        // request.
        EXPECT_EQ(recs[static_cast<size_t>(c.number - 1)].number, c.deleted ? 0 : c.number);
    }
}

TEST_F(StoreUpdate, DeletionInANewWindowEndsWithANotice) {
    b.link_newscreen = 1;
    settings();
    auto r = cgi_get(d.path(), "delete=7&msgpasswd=pw");
    EXPECT_EQ(r.output, page_start("Title") + notice_box("알림", " <7>번을 삭제 하였습니다.\n"));
    EXPECT_EQ(int_at(record(7), 0), 0);
}

TEST_F(StoreUpdate, EditReplacesOnlyTheBody) {
    const std::string before = index();
    // Form encoding: + stands for a space and %0D%0A for the line break, which is kept as CR LF in
    // the body file.
    auto r = cgi_post(d.path(), "changenumber=7&changepasswd=pw&content=new+text%0D%0Asecond+line");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, list_page());
    EXPECT_EQ(read_file(d / "datamsg/7.txt"), "new text\r\nsecond line\n");
    EXPECT_EQ(mode_of(d / "datamsg/7.txt"), 0644u);
    // Editing writes the body file alone, so it does not count as a read either.
    EXPECT_EQ(index(), before);  // subject, read count, everything
    EXPECT_EQ(read_file(d / "datamsg/6.txt"), "body 6\n");
}

TEST_F(StoreUpdate, EditRefusals) {
    b.link_newscreen = 0;
    settings();
    const std::string wrong = page_start("Title") + notice_box("경고", "비밀번호가 틀립니다");
    // The administrator password deletes messages but does not edit them, and case matters in a
    // password. Number 10, past the last record, gets the same notice as a wrong password, and no
    // body file is made for it.
    for (const char* q : {"changenumber=7&changepasswd=adminpw&content=x1", "changenumber=7&changepasswd=pW&content=x2",
                          "changenumber=10&changepasswd=pw&content=x3"}) {
        SCOPED_TRACE(q);
        auto r = cgi_post(d.path(), q);
        EXPECT_EQ(r.output, wrong);
    }
    EXPECT_EQ(read_file(d / "datamsg/7.txt"), "body 7\n");
    EXPECT_FALSE(file_exists(d / "datamsg/10.txt"));

    ::unlink((d / "board.dat").c_str());
    // Without the index there is no digest to test the password against, so the right password
    // gets a different notice and the body stays as it was.
    auto r = cgi_post(d.path(), "changenumber=7&changepasswd=pw&content=x4");
    EXPECT_EQ(r.output, page_start("Title") + notice_box("경고", "error:file not found!"));
    EXPECT_EQ(read_file(d / "datamsg/7.txt"), "body 7\n");
}

TEST_F(StoreUpdate, ALongMessagePasswordEditsAndDeletes) {
    // The posting form's password is kept to 63 bytes, the edit form's to
    // 127: the one typed at the posting opens the message in both forms.
    const std::string pw(100, 'p');
    multipart m;
    posting(m, "tenth", "first", "kim@example.com", pw);
    ASSERT_EQ(post_form(d.path(), m).status, 0);
    ASSERT_EQ(int_at(record(10), 0), 10);
    // The digest was made from the first 63 of the 100 bytes, while this form keeps all 100.
    // bcrypt reads up to 72, so the password has to be cut to 63 here as well or the two would not
    // match.
    cgi_post(d.path(), "changenumber=10&changepasswd=" + pw + "&content=changed");
    EXPECT_EQ(read_file(d / "datamsg/10.txt"), "changed\n");
    cgi_get(d.path(), "delete=10&msgpasswd=" + pw);
    EXPECT_EQ(int_at(record(10), 0), 0);
}

// A deletion clears only the number and leaves the digest in the record. Editing finds the record
// by position and does not look at the number, so "pw" still changes the body of deleted message
// 5.
TEST_F(StoreUpdate, EditWorksOnTheRecordAtItsPositionLiveOrNot) {
    auto recs = read_index(d / "board.dat");
    recs[4].number = 0;
    write_index(d / "board.dat", recs);
    cgi_post(d.path(), "changenumber=5&changepasswd=pw&content=kept+apart");
    EXPECT_EQ(read_file(d / "datamsg/5.txt"), "kept apart\n");
}

TEST_F(StoreUpdate, EditInANewWindowEndsWithANotice) {
    b.link_newscreen = 1;
    settings();
    auto r = cgi_post(d.path(), "changenumber=2&changepasswd=pw&content=changed");
    EXPECT_EQ(r.output, page_start("Title") + notice_box("알림", "내용을 변경 저장하였습니다."));
    EXPECT_EQ(read_file(d / "datamsg/2.txt"), "changed\n");
}

}  // namespace
