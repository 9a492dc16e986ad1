// Posting through the real board.cgi: directories, the record at its exact
// offsets, the body file, numbering, the subject and e-mail checks in both
// refusal forms, and how a posting ends.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "store_e2e.hpp"

using namespace store_e2e;

namespace {

// Fixture for postings sent to a main board whose settings are kept in b and whose data directory
// is, by default, the temporary directory itself, so board.dat and datamsg land directly under d.
// A test that changes b must call settings() before post(), because the program reads its settings
// from board.cfg and not from this object.
class StorePost : public ::testing::Test {
protected:
    temp_dir d;
    board_rec b;
    void SetUp() override {
        b = make_board(d.path(), "Title", "adminpw");
        write_board(d / "board.cfg", b);
    }
    void settings() { write_board(d / "board.cfg", b); }
    cgi_result post(const multipart& m) { return post_form(d.path(), m); }
    // Runs the program again after the post, so comparing a post's output with it shows that the
    // posting ended with the list as it stands with the new message in it.
    std::string list_page() { return cgi_get(d.path(), "").output; }
    // Counts record slots, not live messages: a deleted message keeps its slot with number 0.
    int records() { return static_cast<int>(read_index(d / "board.dat").size()); }
};

TEST_F(StorePost, FirstPostMakesTheDirectoriesAndRecordOne) {
    const std::string data = d / "data";
    // Only the path is put into the settings; the directory does not exist yet, so the post itself
    // has to make it.
    set_field(b.datapath, data);
    settings();
    multipart m;
    posting_fields(m);
    // The record holds whole seconds, so the posting time must lie between these two readings,
    // both ends included.
    std::time_t before = std::time(nullptr);
    auto r = post(m);
    std::time_t after = std::time(nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, list_page());  // a new message in the same window: the list follows

    EXPECT_EQ(mode_of(data), 0755u);
    EXPECT_EQ(mode_of(data + "/datamsg"), 0755u);
    EXPECT_EQ(mode_of(data + "/board.dat"), 0644u);
    EXPECT_EQ(mode_of(data + "/datamsg/1.txt"), 0644u);
    EXPECT_EQ(read_file(data + "/datamsg/1.txt"), "First line\r\nSecond line\n");

    const std::string rec = read_file(data + "/board.dat");
    // The offsets below add up to this size: seven ints for number and time take 0 to 27, answer
    // is at 28, and the texts start at 32. The subject at 816 is 256 wide, which puts the password
    // at 1072, and 1072 + 64 = 1136.
    ASSERT_EQ(rec.size(), 1136u);
    EXPECT_EQ(int_at(rec, 0), 1);
    std::tm tm{};
    // The year is stored as struct tm counts it, from 1900, so 124 would be 2024. The month is
    // stored from 1 and needs the subtraction on the next line.
    tm.tm_year = int_at(rec, 4);
    tm.tm_mon = int_at(rec, 8) - 1;
    tm.tm_mday = int_at(rec, 12);
    tm.tm_hour = int_at(rec, 16);
    tm.tm_min = int_at(rec, 20);
    tm.tm_sec = int_at(rec, 24);
    std::time_t posted = timegm(&tm);  // the program runs with TZ=UTC
    EXPECT_GE(posted, before);
    EXPECT_LE(posted, after);
    EXPECT_EQ(int_at(rec, 28), 0);  // answer
    EXPECT_EQ(text_at(rec, 32, 64), "kim");
    EXPECT_EQ(text_at(rec, 96, 64), "kim@example.com");
    EXPECT_EQ(text_at(rec, 160, 128), "http://example.com/");
    EXPECT_EQ(text_at(rec, 288, 256), "");
    EXPECT_EQ(int_at(rec, 544), 0);
    EXPECT_EQ(text_at(rec, 548, 256), "");
    EXPECT_EQ(int_at(rec, 804), 0);
    EXPECT_EQ(int_at(rec, 808), 0);
    EXPECT_EQ(int_at(rec, 812), 0);  // read count
    EXPECT_EQ(text_at(rec, 816, 256), "Hello board");
    const std::string pwd = rec.substr(1072, 64);
    const std::string digest = text_at(rec, 1072, 64);
    // A bcrypt hash is 60 characters and starts with its scheme mark, so the 64-byte field has
    // four bytes left, which must be zero.
    EXPECT_EQ(digest.size(), 60u);
    EXPECT_EQ(digest.substr(0, 4), "$2b$");
    EXPECT_EQ(pwd.substr(60), std::string(4, '\0'));
    EXPECT_TRUE(password_matches("secret", digest));
    EXPECT_FALSE(password_matches("secreT", digest));
    // Searches the whole record, so the typed password may not turn up in another field either.
    EXPECT_EQ(rec.find("secret"), std::string::npos);  // never in clear
    // After every text's NUL the field is zero.
    EXPECT_EQ(rec.substr(32 + 3, 61), std::string(61, '\0'));
    // "Hello board" is 11 bytes, which leaves 256 - 11 = 245. Anything else here would be stray
    // bytes written to disk with the record.
    EXPECT_EQ(rec.substr(816 + 11, 245), std::string(245, '\0'));
}

TEST_F(StorePost, NumbersAreNeverReused) {
    make_messages(d.path(), 5, "pw");
    auto recs = read_index(d / "board.dat");
    // Deletion clears the number and leaves the record in its slot, which is what the program
    // finds when it picks the next number.
    recs[4].number = 0;  // message 5 deleted
    write_index(d / "board.dat", recs);
    multipart m;
    posting(m, "sixth");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    const std::string idx = read_file(d / "board.dat");
    // Message n sits at (n - 1) * 1136. The next number follows from the count of slots, not of
    // live messages: five slots give number 6 at offset 5680, and the emptied fifth slot is left
    // alone.
    ASSERT_EQ(idx.size(), 6u * 1136);
    EXPECT_EQ(int_at(idx, 5 * 1136), 6);
    EXPECT_EQ(text_at(idx, 5 * 1136 + 816, 256), "sixth");
    EXPECT_EQ(int_at(idx, 4 * 1136), 0);
    EXPECT_EQ(text_at(idx, 4 * 1136 + 816, 256), "m5");
    // The CRLF inside the content is kept, and a single newline is added at the end.
    EXPECT_EQ(read_file(d / "datamsg/6.txt"), "Hello\r\nthere\n");
    EXPECT_EQ(read_file(d / "datamsg/5.txt"), "body 5\n");
}

TEST_F(StorePost, ShortLastPieceCountsAsARecord) {
    make_messages(d.path(), 1, "pw");
    std::string idx = read_file(d / "board.dat");
    // The length is rounded up to whole records, so 1137 bytes count as two. The new message
    // becomes number 3 at offset 2272, and the file ends at 3408.
    write_file(d / "board.dat", idx + "x");  // 1137 bytes: two records
    multipart m;
    posting(m, "third");
    post(m);
    idx = read_file(d / "board.dat");
    ASSERT_EQ(idx.size(), 3u * 1136);
    EXPECT_EQ(int_at(idx, 2 * 1136), 3);
    EXPECT_TRUE(file_exists(d / "datamsg/3.txt"));
    EXPECT_FALSE(file_exists(d / "datamsg/2.txt"));
}

// Only htmlaccept 1 turns the subject check on; 0 and 2 let the same subject through. With it on,
// a closed tag pair or a tag with an attribute is refused, while a lone "<b>" passes.
TEST_F(StorePost, SubjectHtmlCheck) {
    const struct {
        int htmlaccept;
        std::string subject;
        std::string content;
        bool stored;
    } cases[] = {
        {1, "<b>bold</b>", "text", false},
        {1, "<b>bold", "text", true},
        {1, "<font color=red>x", "text", false},
        {1, "plain", "<b>x</b><font color=red>y</font>", true},  // only the subject is tested
        {0, "<b>bold</b>", "text", true},
        {2, "<b>bold</b>", "text", true},
    };
    // Serves as both the record count and the number of the latest message, as nothing is deleted
    // here. A refused posting must therefore not use up a number.
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        b.htmlaccept = c.htmlaccept;
        settings();
        multipart m;
        posting(m, c.subject, c.content);
        auto r = post(m);
        EXPECT_EQ(r.status, 0);
        if (c.stored) {
            ++expected;
            EXPECT_EQ(r.output, list_page());
            EXPECT_EQ(read_file(d / ("datamsg/" + std::to_string(expected) + ".txt")), c.content + "\n");
        } else {
            EXPECT_EQ(r.output, page_start("Title") + notice_box("경고", "html문서는 전송 할수 없습니다."));
        }
        EXPECT_EQ(records(), expected);
    }
}

// With the check on, the accepted addresses are those with a dot: "a..b" passes without any @,
// while "kim@example" is refused. With emailcheck 0, even "xx" is stored.
TEST_F(StorePost, EmailCheck) {
    const struct {
        int emailcheck;
        std::string email;
        bool stored;
    } cases[] = {
        {1, "kim@example", false}, {1, "kim@example.com", true}, {1, "a..b", true},
        {1, "kimexample", false},  {0, "kim@example", true},     {0, "xx", true},
    };
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        b.emailcheck = c.emailcheck;
        settings();
        multipart m;
        posting(m, "subject", "content", c.email);
        auto r = post(m);
        if (c.stored) {
            ++expected;
            EXPECT_EQ(r.output, list_page());
        } else {
            EXPECT_EQ(r.output, page_start("Title") + notice_box("경고", "Email이 정상적으로 작성되지 않았습니다."));
        }
        EXPECT_EQ(records(), expected);
    }
}

TEST_F(StorePost, RefusalWithAnAttachmentIsAnAlertInTheUploadHead) {
    b.htmlaccept = 1;
    b.emailcheck = 1;
    settings();
    // With an attachment the upload report is already in the page, inside the still open head,
    // when the subject and e-mail are checked. A refusal therefore comes as a script alert after
    // it, not as a notice box, and with its own wording. The 5 is the length of "hello".
    const std::string upload_head = head_open() + "File Receive.........<br>\nFile Name  : (a.txt)File Size  : (5)" +
                                    "파일 전송이 끝났습니다.<br>\n<meta http-equiv=\"refresh\" content=\"2;url=board.cgi?db=\">"
                                    " <TITLE> Title </TITLE>\n";
    {
        multipart m;
        posting(m, "<b>x</b>").file("file", "a.txt", "hello", "text/plain");
        auto r = post(m);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, upload_head + "<script>\n alert('Html 태그는 작성할수 없습니다.'); \n</script>\n</head></html>\n");
    }
    {
        multipart m;
        // The subject is harmless here, so the e-mail alone causes the refusal; in the block above
        // the default e-mail is well formed and the subject is at fault.
        posting(m, "fine", "text", "nobody").file("file", "a.txt", "hello", "text/plain");
        auto r = post(m);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, upload_head +
                                "<script>\n alert('Email이 정상적으로 작성 되지 않았습니다'); \n</script>\n</head></html>\n");
    }
    EXPECT_EQ(records(), 0);
    EXPECT_FALSE(file_exists(d / "datamsg/1.txt"));
    EXPECT_TRUE(bank_names(d / "FileBank").empty());  // the uploads went with the refusals
}

TEST_F(StorePost, AttachmentNamesAndLengthsGoIntoTheRecord) {
    multipart m;
    posting(m, "with files").file("file", "a.txt", "hello", "text/plain").file("bgfile", "bg.gif", "GIF89a", "image/gif");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    auto recs = read_index(d / "board.dat");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(field_text(recs[0].file), "a.txt");
    EXPECT_EQ(recs[0].file_length, 5);
    EXPECT_EQ(field_text(recs[0].bgfile), "bg.gif");
    EXPECT_EQ(recs[0].bgfile_length, 6);
    // A posting with files ends inside the upload page instead of with the list, so only the tail
    // of the output is looked for.
    EXPECT_NE(r.output.find("자료가 등록 되었습니다.\n\n</head></html>\n"), std::string::npos);
}

TEST_F(StorePost, HowAPostingEnds) {
    make_messages(d.path(), 7, "pw");
    // A notice replaces the list when link_newscreen is 1 or when the posting answers a message.
    // The title names the answered message if answer is above 0; -1 counts as no reply but is
    // still stored as given.
    const struct {
        int newscreen;
        int answer;
        std::string title;
    } cases[] = {
        {0, 7, " <7>번에 대한 의견달기 "},
        {1, 0, "자료등록"},
        {1, 3, " <3>번에 대한 의견달기 "},
        {0, -1, ""},  // no reply: the list follows
    };
    // Seven messages exist already, so the first case is registered as 8 and the last as 11.
    int number = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        b.link_newscreen = c.newscreen;
        settings();
        multipart m;
        posting(m, "reply").field("answer", std::to_string(c.answer));
        auto r = post(m);
        ++number;
        EXPECT_EQ(r.status, 0);
        if (c.title.empty()) {
            EXPECT_EQ(r.output, list_page());
        } else {
            EXPECT_EQ(r.output, page_start("Title") +
                                    notice_box(c.title, " 게시물을 <" + std::to_string(number) + ">번으로 등록하였습니다."));
        }
        auto recs = read_index(d / "board.dat");
        ASSERT_EQ(static_cast<int>(recs.size()), number);
        EXPECT_EQ(recs.back().answer, c.answer);
    }
}

TEST_F(StorePost, SubBoardWithoutItsDataDirectoryIsRefused) {
    // A missing data directory is made for the main board but not for a sub-board: the post is
    // refused and the path stays absent.
    board_rec sub = make_board(d / "nowhere", "Sub", "subpw");
    write_board(d / "sub_board.cfg", sub);
    multipart m;
    posting_fields(m).field("db", "sub");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, page_start("Sub") + notice_box("경고", "잘못된 자료경로 입니다.(" + d / "nowhere" + ")"));
    EXPECT_FALSE(file_exists(d / "nowhere"));
    // Its own data directory in place, the sub-board takes posts.
    sub = make_board(d / "sub", "Sub", "subpw");
    write_board(d / "sub_board.cfg", sub);
    ::mkdir((d / "sub").c_str(), 0755);
    r = post(m);
    EXPECT_EQ(read_index(d / "sub/board.dat").size(), 1u);
    EXPECT_EQ(read_file(d / "sub/datamsg/1.txt"), "First line\r\nSecond line\n");
    // The main board's data directory is d itself, so an index here would mean that the post had
    // gone to the wrong board.
    EXPECT_FALSE(file_exists(d / "board.dat"));
}

TEST_F(StorePost, MainBoardDataDirectoryThatCannotBeMadeIsNamed) {
    // A directory cannot be made beneath a plain file, whatever rights the test runs with, so the
    // failure is certain.
    write_file(d / "blocker", "x");
    set_field(b.datapath, d / "blocker/data");
    settings();
    multipart m;
    posting_fields(m);
    auto r = post(m);
    EXPECT_EQ(r.output, page_start("Title") + notice_box("경고", "[" + d / "blocker/data" + "]생성 실패!!"));
}

// A plain file where the body directory should be opens for reading, so
// it is not made again; the body cannot be written into it and the post
// stops before its record.
TEST_F(StorePost, BodyDirectoryThatIsAFileStopsThePost) {
    write_file(d / "datamsg", "not a directory");
    multipart m;
    posting_fields(m);
    auto r = post(m);
    // The notice speaks of saving (저장), not of making (생성), which tells this failure from that of
    // a directory that cannot be made.
    EXPECT_EQ(r.output, page_start("Title") + notice_box("경고", "[" + d / "datamsg" + "]저장 실패!!"));
    EXPECT_FALSE(file_exists(d / "board.dat"));
    EXPECT_EQ(read_file(d / "datamsg"), "not a directory");
}

// A data directory that is a plain file opens for reading too: the body
// directory inside it is what cannot be made.
TEST_F(StorePost, DataDirectoryThatIsAFileNamesTheBodyDirectory) {
    write_file(d / "plain", "x");
    set_field(b.datapath, d / "plain");
    settings();
    multipart m;
    posting_fields(m);
    auto r = post(m);
    EXPECT_EQ(r.output, page_start("Title") + notice_box("경고", "[" + d / "plain/datamsg" + "]생성 실패!!"));
    EXPECT_EQ(read_file(d / "plain"), "x");
}

// Each text field keeps its last byte for the NUL, so a 256-byte subject holds 255 characters and
// a 64-byte writer 63. The first posting has subject and writer at exactly those limits, the
// second goes past them: 300 characters become 255, and 64 become 63.
TEST_F(StorePost, LongValuesAreCutToTheirFields) {
    multipart m;
    m.field("subject", std::string(255, 's'))
        .field("writer", std::string(63, 'w'))
        .field("email", std::string(70, 'e') + "@x.y")
        .field("homepage", std::string(200, 'h'))
        .field("content", "body")
        .field("pwd", "secret");
    post(m);
    multipart m2;
    m2.field("subject", std::string(300, 's'))
        .field("writer", std::string(64, 'w'))
        .field("email", "a@b.c")
        .field("homepage", "h")
        .field("content", "body")
        .field("pwd", "secret");
    post(m2);
    auto recs = read_index(d / "board.dat");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(field_text(recs[0].subject), std::string(255, 's'));
    EXPECT_EQ(field_text(recs[0].writer), std::string(63, 'w'));
    EXPECT_EQ(field_text(recs[0].email), std::string(63, 'e'));
    EXPECT_EQ(field_text(recs[0].homepage), std::string(127, 'h'));
    EXPECT_EQ(field_text(recs[1].subject), std::string(255, 's'));
    EXPECT_EQ(field_text(recs[1].writer), std::string(63, 'w'));
    EXPECT_EQ(recs[1].pwd[63], '\0');
}

}  // namespace
