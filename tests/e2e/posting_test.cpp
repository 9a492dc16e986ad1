// Postings from the write form through the real board.cgi: the multipart
// form decoded, the sub-board chosen, the writer checks, the uploads, the
// posting checks, and the record and body file left on disk.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "multipart.hpp"
#include "settings/password.hpp"

namespace fs = std::filesystem;

namespace {

// Stands between the opening of the head and the title line when a posting has stored no file.
const std::string kCharset = "<META HTTP-EQUIV=\"Content-Type\" content=\"text/html; charset=euc-kr\">\n";

// The head of a posting that stored no file, on a board with that title.
std::string plain_head(const std::string& title = "Title") {
    return posting_head_open() + kCharset + "<TITLE> " + title + " </TITLE>\n";
}

// Seconds between a record's posting time and now (both UTC: the runner
// sets TZ=UTC).
long seconds_ago(const list_rec& rec) {
    // Zeroed first, so that the members not set below do not hold chance values.
    std::tm tm{};
    // Taken over as it is, because the record counts years the way std::tm does, from 1900. The
    // month is different: the record starts at 1 and std::tm at 0, so March is 3 in the record and
    // 2 here.
    tm.tm_year = rec.year;
    tm.tm_mon = rec.month - 1;
    tm.tm_mday = rec.day;
    tm.tm_hour = rec.hour;
    tm.tm_min = rec.minute;
    tm.tm_sec = rec.second;
    // timegm reads the fields as UTC whatever the time zone of the test process; mktime would
    // apply the local one and shift the result by hours.
    return static_cast<long>(std::time(nullptr) - ::timegm(&tm));
}

// Gives each test a new directory with a main board titled "Title" whose administrator password is
// "adminpw". Tests that need other settings change main_board and write it again.
class Posting : public ::testing::Test {
protected:
    temp_dir d;
    // Kept as a member so that a test can alter single settings. A change takes effect only after
    // another write_board(), since board.cgi reads the file and not this object.
    board_rec main_board;

    void SetUp() override {
        main_board = make_board(d.path(), "Title", "adminpw");
        write_board(d / "board.cfg", main_board);
    }

    cgi_result post(const multipart& m) { return post_form(d.path(), m); }
    // An empty dir means the main board. A sub-board keeps its index in its own directory, which
    // the test then passes.
    std::vector<list_rec> records(const std::string& dir = "") {
        return read_index((dir.empty() ? d.path() : dir) + "/board.dat");
    }
    // The body of a message lies in a file named after its number, next to the index of the same
    // board.
    std::string body_file(int number, const std::string& dir = "") {
        return read_file((dir.empty() ? d.path() : dir) + "/datamsg/" + std::to_string(number) + ".txt");
    }
};

// A complete form as the write form sends it.
multipart& write_form(multipart& m, const std::string& subject, const std::string& writer,
                      const std::string& content, const std::string& answer = "0") {
    // Sends an empty "db" first. A test that wants a sub-board adds its own "db" before calling
    // this, since the first of a repeated field counts. The form is returned so that file fields
    // can be chained on.
    return m.field("db", "")
        .field("answer", answer)
        .field("subject", subject)
        .field("writer", writer)
        .field("email", "kim@example.com")
        .field("homepage", "http://example.com/~kim/")
        .field("content", content)
        .field("pwd", "secret");
}

// Follows one posting through the page, the record, the stored password and the body file.
TEST_F(Posting, KoreanPostIsStoredAndTheListFollows) {
    const std::string subject = "안녕하세요, 첫 글입니다";
    // Hyphens inside a line and at the very end resemble a multipart boundary, and the blank line
    // resembles the end of a part's head. All of them must come through as text.
    const std::string content = "첫 줄입니다.\r\n둘째 줄 -- 끝\r\n\r\n--";
    multipart m;
    write_form(m, subject, "김철수", content).file("file", "", "").file("bgfile", "", "");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    // The same response goes on with the first list page, which now lists it.
    EXPECT_EQ(r.output, cgi_get(d.path(), "").output);
    // Pins the start of the page on its own, since the comparison above only shows that the two
    // answers are the same.
    EXPECT_EQ(r.output.compare(0, plain_head().size(), plain_head()), 0);
    EXPECT_NE(r.output.find(subject), std::string::npos);

    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    const list_rec& rec = recs[0];
    EXPECT_EQ(rec.number, 1);
    EXPECT_EQ(field_text(rec.subject), subject);
    EXPECT_EQ(field_text(rec.writer), "김철수");
    EXPECT_EQ(field_text(rec.email), "kim@example.com");
    EXPECT_EQ(field_text(rec.homepage), "http://example.com/~kim/");
    EXPECT_EQ(field_text(rec.file), "");
    EXPECT_EQ(rec.file_length, 0);
    EXPECT_EQ(field_text(rec.bgfile), "");
    EXPECT_EQ(rec.bgfile_length, 0);
    EXPECT_EQ(rec.repeat, 0);
    EXPECT_EQ(rec.answer, 0);
    EXPECT_EQ(rec.read_count, 0);
    // The password is stored in a form that has to be checked through password_matches(). The next
    // line makes sure that the typed text does not appear in the record.
    EXPECT_TRUE(password_matches("secret", field_text(rec.pwd)));
    EXPECT_EQ(field_text(rec.pwd).find("secret"), std::string::npos);
    long ago = seconds_ago(rec);
    // A negative value would mean a time in the future, for example from a wrong month or time
    // zone. Ten minutes leave room for a slow run.
    EXPECT_GE(ago, 0);
    EXPECT_LT(ago, 600);
    EXPECT_EQ(body_file(1), content + "\n");
    // Empty file fields must not even create the directory.
    EXPECT_FALSE(file_exists(d / "FileBank"));
}

// A reply is answered with a notice that names both numbers, not with the list page that follows a
// new message.
TEST_F(Posting, ReplyEndsWithItsNotice) {
    multipart first;
    write_form(first, "원글 제목", "kim", "원글 내용");
    // Asserted because the rest relies on it: without message 1 the reply would not become number
    // 2.
    ASSERT_EQ(post(first).status, 0);

    multipart reply;
    write_form(reply, "Re: 원글 제목", "lee", "답글 내용입니다", "1");
    auto r = post(reply);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, plain_head() + notice_box(" <1>번에 대한 의견달기 ", " 게시물을 <2>번으로 등록하였습니다."));
    auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].number, 2);
    EXPECT_EQ(recs[1].answer, 1);
    EXPECT_EQ(field_text(recs[1].subject), "Re: 원글 제목");
    EXPECT_EQ(field_text(recs[1].writer), "lee");
    EXPECT_EQ(body_file(2), "답글 내용입니다\n");
    EXPECT_EQ(body_file(1), "원글 내용\n");
}

TEST_F(Posting, AttachmentAndPictureAreStoredAndRecorded) {
    // The length is given because the data holds NUL bytes. It also holds a CRLF followed by "--",
    // like the start of a boundary. The same 13 is expected on the page and in the record.
    std::string doc("HWP\0\x01\x02\r\n--\0end", 13);
    std::string gif("GIF89a\x01\0\x01\0\0\xff\xff;", 14);
    multipart m;
    write_form(m, "사진 올립니다", "kim", "첨부 파일과 배경 그림")
        .file("file", "C:\\Users\\kim\\바탕 화면\\보고서 1.hwp", doc)
        .field("repeat", "yes")
        .file("bgfile", "sky.gif", gif, "image/gif");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    // Only the part of the path after the last backslash is left, with its space and Korean
    // letters.
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("보고서 1.hwp", "13") + picture_progress("14") +
                            upload_head_end() + upload_confirmation());
    EXPECT_EQ(read_file(d / "FileBank/보고서 1.hwp"), doc);
    EXPECT_EQ(read_file(d / "FileBank/sky.gif"), gif);

    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(field_text(recs[0].file), "보고서 1.hwp");
    EXPECT_EQ(recs[0].file_length, 13);
    EXPECT_EQ(field_text(recs[0].bgfile), "sky.gif");
    EXPECT_EQ(recs[0].bgfile_length, 14);
    EXPECT_EQ(recs[0].repeat, 1);
    EXPECT_EQ(body_file(1), "첨부 파일과 배경 그림\n");
}

// Four postings of the same file name, each with another value for the repeat field, on a board
// where that name is already taken.
TEST_F(Posting, RecordNamesTheNumberedFileAndRepeatNeedsExactlyYes) {
    fs::create_directory(d / "FileBank");
    write_file(d / "FileBank/photo.jpg", "old");
    // The null pointer stands for a form that does not send the field at all, as a browser does
    // for an unticked box.
    const char* repeats[] = {"yes", "Yes", "1", nullptr};
    for (const char* repeat : repeats) {
        multipart m;
        write_form(m, "photo", "kim", "a photo").file("file", "photo.jpg", "JPEG");
        if (repeat) m.field("repeat", repeat);
        ASSERT_EQ(post(m).status, 0);
    }
    auto recs = records();
    ASSERT_EQ(recs.size(), 4u);
    // The number in front goes up until a free name is found. "photo.jpg" is there from the start,
    // so the first posting gets 0 and the fourth gets 3.
    const char* stored[] = {"0photo.jpg", "1photo.jpg", "2photo.jpg", "3photo.jpg"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(field_text(recs[i].file), stored[i]);
        EXPECT_EQ(read_file(d / ("FileBank/" + std::string(stored[i]))), "JPEG");
        // Only the first posting sent exactly "yes"; "Yes", "1" and a missing field all give 0.
        EXPECT_EQ(recs[i].repeat, i == 0 ? 1 : 0);
    }
    // The file that was there first must not be overwritten.
    EXPECT_EQ(read_file(d / "FileBank/photo.jpg"), "old");
}

// The name sent has 204 bytes and is cut to 127, which also loses ".txt". That name is taken, so
// the file is stored with a 0 in front, 128 bytes in all, and the record must hold all of them.
TEST_F(Posting, LongFileNameIsCutAndItsNumberedNameIsRecordedWhole) {
    const std::string sent(200, 'n');
    const std::string cut_name(127, 'n');  // the name's width less one byte
    fs::create_directory(d / "FileBank");
    write_file(d / ("FileBank/" + cut_name), "old");
    multipart m;
    write_form(m, "long name", "kim", "body").file("file", sent + ".txt", "new");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    // The page shows the cut name without the number, while the disk and the record have the
    // numbered one.
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress(cut_name, "3") + upload_head_end() +
                            upload_confirmation());
    EXPECT_EQ(read_file(d / ("FileBank/0" + cut_name)), "new");
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(field_text(recs[0].file), "0" + cut_name);
}

// A file of a single byte keeps its name and length in the record, but nothing is written to
// FileBank.
TEST_F(Posting, OneByteAttachmentIsRecordedButNotStored) {
    multipart m;
    write_form(m, "one byte", "kim", "tiny file").file("file", "one.txt", "x");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    // As nothing was stored, the answer is the list page and not the upload confirmation.
    EXPECT_EQ(r.output, cgi_get(d.path(), "").output);
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(field_text(recs[0].file), "one.txt");
    EXPECT_EQ(recs[0].file_length, 1);
    EXPECT_FALSE(file_exists(d / "FileBank"));
}

// The first case fails every check and gets the password message, so that check comes first. The
// next ones break one field each. The password needs three bytes, although its message speaks of
// two: "ab" is refused and "abc" is taken.
TEST_F(Posting, ChecksOfThePostedFieldsInOrder) {
    struct check_case {
        const char *subject, *writer, *email, *content, *pwd, *text;
    };
    const check_case cases[] = {
        {"", "", "", "", "", "비밀번호는 2자이상 이어야 합니다.\n"},
        {"ok", "kim", "k@x.y", "body", "ab", "비밀번호는 2자이상 이어야 합니다.\n"},
        {"s", "kim", "k@x.y", "body", "abc", "제목은 2자이상 이어야 합니다.\n"},
        {"ok", "k", "k@x.y", "body", "abc", "ID는 2자이상 이어야 합니다.\n"},
        {"ok", "kim", "k", "body", "abc", "email은 2자이상 이어야 합니다.\n"},
        {"ok", "kim", "k@x.y", "b", "abc", "내용은 2자이상 이어야 합니다.\n"},
        // A Korean character is two bytes: enough for every text but the password.
        {"가", "나", "k@x.y", "다", "라", "비밀번호는 2자이상 이어야 합니다.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        multipart m;
        m.field("subject", c.subject).field("writer", c.writer).field("email", c.email).field("content", c.content);
        m.field("pwd", c.pwd);
        auto r = post(m);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, plain_head() + notice_box("경고", c.text));
    }
    // A form without any of the fields still counts as a posting.
    multipart empty;
    empty.field("other", "x");
    EXPECT_EQ(post(empty).output, plain_head() + notice_box("경고", "비밀번호는 2자이상 이어야 합니다.\n"));
    // None of the refused postings above may have left a record.
    EXPECT_TRUE(records().empty());

    multipart two_bytes;
    two_bytes.field("subject", "가").field("writer", "나").field("email", "다").field("content", "라").field("pwd", "abc");
    EXPECT_EQ(post(two_bytes).status, 0);
    // Status 0 is also returned for refusals, so the record is what shows that the posting was
    // accepted.
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(Posting, TextFieldsEndAtANulByteAndTheFirstOfARepeatedFieldCounts) {
    multipart m;
    // Twelve bytes: "first", a NUL and "hidden". Only the text before the NUL may reach the
    // record, and the second subject is ignored.
    m.field("subject", std::string("first\0hidden", 12)).field("subject", "second");
    m.field("writer", "kim").field("email", "k@x.y").field("content", std::string("body\0rest", 9)).field("pwd", "abc");
    ASSERT_EQ(post(m).status, 0);
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(field_text(recs[0].subject), "first");
    EXPECT_EQ(body_file(1), "body\n");
}

// A name that begins with the reserved one is refused too: "admin2" needs the administrator
// password, while the shorter "adm" does not.
TEST_F(Posting, ReservedWriterNameNeedsAnAdministratorPassword) {
    set_field(main_board.sysopname, "admin");
    write_board(d / "board.cfg", main_board);
    // The message names the reserved name, even when the writer was "admin2". It follows the
    // opening of the head directly, without the character set and title lines.
    const std::string refusal = posting_head_open() + notice_box("경고", " [admin]는 작성자로 쓰일수 없습니다.");
    for (const char* writer : {"admin", "admin2"}) {
        SCOPED_TRACE(writer);
        multipart m;
        m.field("subject", "hello").field("writer", writer).field("email", "a@b.c").field("content", "body");
        m.field("pwd", "secret").file("file", "kept.txt", "never stored");
        auto r = post(m);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, refusal);
    }
    // This check comes before the uploads are stored, so the refused forms have not even created
    // the directory.
    EXPECT_FALSE(file_exists(d / "FileBank"));
    multipart ok;
    ok.field("subject", "hello").field("writer", "admin2").field("email", "a@b.c").field("content", "body");
    ok.field("pwd", "adminpw");
    EXPECT_EQ(post(ok).status, 0);
    multipart other;
    other.field("subject", "hello").field("writer", "adm").field("email", "a@b.c").field("content", "body");
    other.field("pwd", "secret");
    EXPECT_EQ(post(other).status, 0);
    EXPECT_EQ(records().size(), 2u);
}

// The main board takes its own administrator password. The sub-board takes its own and also that
// of the main board.
TEST_F(Posting, AdministratorOnlyBoardTakesOnlyAnAdministratorPassword) {
    main_board.writer_level = 1;
    write_board(d / "board.cfg", main_board);
    fs::create_directory(d / "sub");
    // The settings file of a sub-board lies in the main directory as "sub_board.cfg", while its
    // messages go to the directory named in those settings.
    board_rec sub = make_board(d / "sub", "Sub", "subpw");
    sub.writer_level = 1;
    write_board(d / "sub_board.cfg", sub);
    struct pw_case {
        const char* db;
        const char* pwd;
        bool stored;
    };
    const pw_case cases[] = {
        {"", "secret", false}, {"", "adminpw", true}, {"sub", "secret", false},
        {"sub", "subpw", true}, {"sub", "adminpw", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.db) + "/" + c.pwd);
        multipart m;
        m.field("db", c.db).field("subject", "notice").field("writer", "kim").field("email", "a@b.c");
        m.field("content", "body").field("pwd", c.pwd);
        auto r = post(m);
        EXPECT_EQ(r.status, 0);
        if (!c.stored) {
            EXPECT_EQ(r.output, posting_head_open() + notice_box("경고", ".비밀번호가 틀렸습니다.<br>\n"));
        }
    }
    // One accepted case for the main board and two for the sub-board; the refused ones leave no
    // record.
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(records(d / "sub").size(), 2u);
}

// The name in the "db" field picks the settings file "<name>_board.cfg", and with it the directory
// that receives the record and the body file.
TEST_F(Posting, SubBoardIsChosenByTheDbField) {
    fs::create_directory(d / "s");
    write_board(d / "s_board.cfg", make_board(d / "s", "Short", "subpw"));
    fs::create_directory(d / "free");
    write_board(d / "free_board.cfg", make_board(d / "free", "Free board", "subpw"));

    // One character is enough in a posting.
    multipart one;
    // Added before write_form(), whose own empty "db" comes second and therefore does not count.
    one.field("db", "s");
    write_form(one, "sub post", "kim", "on a sub-board");
    ASSERT_EQ(post(one).status, 0);
    ASSERT_EQ(records(d / "s").size(), 1u);
    EXPECT_EQ(body_file(1, d / "s"), "on a sub-board\n");

    multipart m;
    m.field("db", "free");
    m.field("subject", "free post").field("writer", "kim").field("email", "a@b.c").field("content", "body");
    m.field("pwd", "secret");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    // The list page of the sub-board follows; unlike a plain request, the
    // title line already carries the sub-board's title.
    std::string list = cgi_get(d.path(), "db=free").output;
    // The list page opens with the main board's title. That head is cut off by its length and
    // replaced by one with the sub-board's title; the rest has to be identical.
    EXPECT_EQ(r.output, plain_head("Free board") + list.substr(plain_head().size()));
    EXPECT_EQ(records(d / "free").size(), 1u);
    EXPECT_TRUE(records().empty());
}

// Names with dots or slashes are not used as a board name. The posting is still accepted, but on
// the main board.
TEST_F(Posting, UnsafeDbFieldsLeaveTheMainBoardSelected) {
    fs::create_directory(d / "x");
    // A real board "x" exists, so a value such as "../x" or "x/" that did get through would leave
    // its record there and be noticed.
    write_board(d / "x_board.cfg", make_board(d / "x", "X", "subpw"));
    for (const char* db : {".", "..", "../x", "x/", "/x"}) {
        SCOPED_TRACE(db);
        multipart m;
        m.field("db", db);
        write_form(m, "hello", "kim", "body");
        EXPECT_EQ(post(m).status, 0);
    }
    // One record for each of the five values in the loop.
    EXPECT_EQ(records().size(), 5u);
    EXPECT_TRUE(records(d / "x").empty());
}

TEST_F(Posting, SubBoardWithoutSettingsFileShowsThePromptAfterTheUploads) {
    multipart m;
    m.field("db", "nosuch");
    write_form(m, "hello", "kim", "body");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, cgi_get(d.path(), "db=nosuch").output);
    EXPECT_TRUE(records().empty());

    // Uploads are received first (in the main board's FileBank) and taken
    // back with the refusal.
    multipart with_file;
    with_file.field("db", "nosuch").file("file", "left.txt", "left behind");
    auto u = post(with_file);
    EXPECT_EQ(u.status, 0);
    // Only the start and the middle of this page are checked; the upload progress lies between
    // them.
    EXPECT_EQ(u.output.compare(0, posting_head_open().size(), posting_head_open()), 0);
    EXPECT_NE(u.output.find(upload_head_end("nosuch")), std::string::npos);
    // The file had already been received when the missing settings were found, so it has to be
    // gone again.
    EXPECT_TRUE(bank_names(d / "FileBank").empty());
    EXPECT_TRUE(records().empty());
}

// With this setting a new message also ends with a notice, which gives its number, instead of the
// list page.
TEST_F(Posting, BoardThatOpensNewWindowsEndsEveryPostWithANotice) {
    main_board.link_newscreen = 1;
    write_board(d / "board.cfg", main_board);
    multipart m;
    write_form(m, "새 창", "kim", "body");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, plain_head() + notice_box("자료등록", " 게시물을 <1>번으로 등록하였습니다."));
    EXPECT_EQ(records().size(), 1u);
}

// The tag in the subject is found only after the file has been received. The page is then already
// past the upload progress, so the refusal is a script inside the head, which also closes the
// document.
TEST_F(Posting, RefusalAfterAnUploadIsAnAlertInTheHead) {
    main_board.htmlaccept = 1;
    write_board(d / "board.cfg", main_board);
    multipart m;
    write_form(m, "<b>bold</b>", "kim", "body").file("file", "a.txt", "abc");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("a.txt", "3") + upload_head_end() +
                            "<script>\n alert('Html 태그는 작성할수 없습니다.'); \n</script>\n</head></html>\n");
    // The refusal must leave neither a record nor the file that was already stored.
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(bank_names(d / "FileBank").empty());
}

}  // namespace
