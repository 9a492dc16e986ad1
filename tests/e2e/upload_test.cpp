// Uploads through the real board.cgi: size limits, FileBank, stored-name
// numbering, progress lines, the end of the head, refusals and bounds.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "multipart.hpp"

namespace fs = std::filesystem;

namespace {

// Posts multipart forms to the real board.cgi and compares the page, the exit status and the files
// in FileBank, and in some cases the records in board.dat, with what is expected. The fixture
// gives a test a fresh data directory d; post sends a form there, bank names paths in its FileBank
// and read_index reads the records back. Expected pages are joined in the order the program writes
// them: the opening of the head, a progress line for a received file, then the end of the head
// with the confirmation, or a refusal. The last cases drive the decoder with empty, oversized and
// endless bodies, the endless one through a pipe of its own.
const std::string kTooLarge = "전송 하는 파일의 크기가 2Mbytes를 넘어 전송이 취소 됩니다.<br>\n";
const std::string kCharset = "<META HTTP-EQUIV=\"Content-Type\" content=\"text/html; charset=euc-kr\">\n";

// The end of a posting that stored a file: the end of the head and the
// confirmation.
std::string upload_end(const std::string& db = "", const std::string& title = "Title",
                       const std::string& program = "board.cgi") {
    // The arguments go into the page as they are given, so a caller with special characters passes
    // them already escaped, such as "a%26b%20c" for the board "a&b c".
    return upload_head_end(db, title, program) + upload_confirmation();
}

// Makes a pattern that can be recomputed and whose period is not a power of two. The i / 251 term
// shifts it slowly: byte 0 is 0, but byte 256 is (1792 + 1) & 0xFF = 1, so a block of 256 bytes
// that was lost, repeated or swapped would show in the comparison.
std::string bytes_of(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// Temporary files are counted too, since bank_names also lists names that begin with a dot.
size_t count_files(const std::string& dir) { return bank_names(dir).size(); }

class Upload : public ::testing::Test {
protected:
    temp_dir d;
    // Only the settings are written. FileBank does not exist yet, so the first stored upload has
    // to make it, unless a test puts something at that path beforehand.
    void SetUp() override { write_board(d / "board.cfg", make_board(d.path(), "Title", "adminpw")); }

    // argv0 is the name the program is started under. It decides which settings file is read and
    // which program the refresh line links to.
    cgi_result post(const multipart& m, const std::string& argv0 = "board.cgi") {
        return post_form(d.path(), m, argv0);
    }
    // Without a name this is the directory itself, and bank("a.txt") is FileBank/a.txt inside d.
    std::string bank(const std::string& name = "") { return d / ("FileBank" + (name.empty() ? "" : "/" + name)); }
    // The list page as a plain request shows it.
    std::string list_page() { return cgi_get(d.path(), "").output; }
};

TEST_F(Upload, AttachmentIsStoredAndThePageEndsWithTheConfirmation) {
    multipart m;
    posting_fields(m).file("file", "a.txt", "hello", "text/plain");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("a.txt", "5") + upload_end());
    // The charset line is part of the list page, so its absence shows that a posting with a stored
    // file ends in the confirmation and does not go on to the list.
    EXPECT_EQ(r.output.find(kCharset), std::string::npos);
    EXPECT_EQ(read_file(bank("a.txt")), "hello");
    // Only the file: no temporary file is left.
    EXPECT_EQ(bank_names(bank()), std::vector<std::string>{"a.txt"});
}

TEST_F(Upload, SizesAtTheLimits) {
    struct size_case {
        size_t length;
        bool stored;
        bool refused;
    };
    // The largest file stored is 1024000 bytes, and one byte more is refused with a notice. At the
    // lower end 2 bytes are stored, while 1 byte and 0 bytes are passed over without a message
    // about the file.
    const size_case cases[] = {
        {1024001, false, true}, {1024000, true, false}, {1023999, true, false},
        {2, true, false},       {1, false, false},      {0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Frees the name blob.bin again. With the previous file still there the next one would be
        // stored as 0blob.bin, and the checks would look at the wrong file.
        fs::remove_all(bank());
        std::string bytes = bytes_of(c.length);
        multipart m;
        posting_fields(m).file("file", "blob.bin", bytes);
        auto r = post(m);
        EXPECT_EQ(r.status, 0);
        if (c.refused) {
            EXPECT_EQ(r.output, posting_head_open() + notice_box("경고", kTooLarge));
        } else if (c.stored) {
            EXPECT_EQ(r.output, posting_head_open() + attachment_progress("blob.bin", std::to_string(c.length)) + upload_end());
        } else {
            // Nothing stored, no progress line: the charset line, then the list.
            EXPECT_EQ(r.output, list_page());
        }
        EXPECT_EQ(file_exists(bank("blob.bin")), c.stored);
        if (c.stored) {
            EXPECT_EQ(read_file(bank("blob.bin")), bytes);
        }
    }
}

TEST_F(Upload, BinaryBytesAreStoredExactly) {
    std::string bytes;
    // Gives 64 * 256 = 16384 bytes in which each byte value occurs, including zero, CR and LF,
    // which text handling might cut off or translate.
    for (int round = 0; round < 64; ++round)
        for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
    // Trailing zero bytes would be lost if the length were ever taken from a C string.
    bytes += std::string(5, '\0');
    multipart m;
    posting_fields(m).file("file", "all.bin", bytes);
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(bank("all.bin")), bytes);
}

TEST_F(Upload, FilesAreNeverExecutableAndTheDirectoryIs0755) {
    // The child process inherits the umask. With 0 nothing is masked out, so the modes checked
    // below are the ones the program asks for itself.
    mode_t old = ::umask(0);
    multipart m;
    posting_fields(m).file("file", "run.sh", "#!/bin/sh\necho hi\n").file("bgfile", "bg.gif", "GIF89a");
    auto r = post(m);
    ::umask(old);
    EXPECT_EQ(r.status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(bank().c_str(), &st), 0);
    // The mask 07777 also takes in the setuid, setgid and sticky bits, so these have to be clear
    // as well.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat(bank("run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(bank("bg.gif").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(Upload, AStricterUmaskStillApplies) {
    // With this umask a file asked for as 0644 becomes 0644 & ~077 = 0600. The program must not
    // widen that again with a chmod.
    mode_t old = ::umask(077);
    multipart m;
    posting_fields(m).file("file", "private.txt", "abc");
    auto r = post(m);
    ::umask(old);
    EXPECT_EQ(r.status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(bank("private.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(Upload, NameClashesTakeTheFirstFreeNumber) {
    fs::create_directory(bank());
    write_file(bank("photo.jpg"), "old");
    // The plain name and the one numbered 0 are both taken, so the new file has to become
    // 1photo.jpg and the two old ones must keep their contents.
    write_file(bank("0photo.jpg"), "old0");
    multipart m;
    posting_fields(m).file("file", "photo.jpg", "new!");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    // The progress line shows the name as it was sent, not the numbered name it is stored under.
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("photo.jpg", "4") + upload_end());
    EXPECT_EQ(read_file(bank("photo.jpg")), "old");
    EXPECT_EQ(read_file(bank("0photo.jpg")), "old0");
    EXPECT_EQ(read_file(bank("1photo.jpg")), "new!");
}

// Past 99 the numbers go on: no name can be used up, so nobody can block
// a common name for everybody.
TEST_F(Upload, AfterTheHundredVariantsTheNextNumbersFollow) {
    fs::create_directory(bank());
    write_file(bank("photo.jpg"), "old");
    // Takes the numbers 0 to 98, which with the plain name makes 100 files and leaves 99 as the
    // first free number.
    for (int k = 0; k < 99; ++k) write_file(bank(std::to_string(k) + "photo.jpg"), "old");
    multipart m;
    posting_fields(m).file("file", "photo.jpg", "new!");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(bank("99photo.jpg")), "new!");

    // Now the name and all hundred numbered names exist.
    for (const char* expected : {"100photo.jpg", "101photo.jpg"}) {
        auto next = post(m);
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(next.output, posting_head_open() + attachment_progress("photo.jpg", "4") + upload_end());
        EXPECT_EQ(read_file(bank(expected)), "new!");
        // The record has to hold the stored name, 100photo.jpg and not photo.jpg; otherwise the
        // message would link to somebody else's file.
        EXPECT_EQ(field_text(read_index(d / "board.dat").back().file), expected);
    }
    // The 100 files made by hand, then numbers 99, 100 and 101: 103 in all, with no temporary file
    // among them.
    EXPECT_EQ(count_files(bank()), 103u);
}

TEST_F(Upload, AttachmentAndPictureWithOneName) {
    multipart m;
    // The attachment comes first and gets the plain name. The picture then meets a clash within
    // its own request and takes the number 0.
    posting_fields(m).file("file", "a.jpg", "ATT").field("repeat", "yes").file("bgfile", "a.jpg", "PICT", "image/jpeg");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("a.jpg", "3") + picture_progress("4") + upload_end());
    EXPECT_EQ(read_file(bank("a.jpg")), "ATT");
    EXPECT_EQ(read_file(bank("0a.jpg")), "PICT");
}

// Only the exact text "yes" tiles the picture.
TEST_F(Upload, RepeatFlagIsSetOnlyByYes) {
    // An empty value sends the field with no text, while nullptr leaves it out of the form; both
    // have to give 0. The value "yes " checks that a trailing space is not trimmed away.
    const struct {
        const char* value;  // nullptr: no such field
        int repeat;
    } cases[] = {{"yes", 1}, {"Yes", 0}, {"1", 0}, {"yes ", 0}, {"", 0}, {nullptr, 0}};
    int n = 0;
    for (const auto& c : cases) {
        multipart m;
        posting_fields(m);
        if (c.value) m.field("repeat", c.value);
        post(m);
        auto recs = read_index(d / "board.dat");
        // Each posting has to add exactly one record. That makes the last record the one of this
        // round.
        ASSERT_EQ(static_cast<int>(recs.size()), ++n);
        EXPECT_EQ(recs.back().repeat, c.repeat) << (c.value ? c.value : "(none)");
    }
}

TEST_F(Upload, PictureAlone) {
    multipart m;
    // The empty file part is what a browser sends when no attachment was chosen, and it gives no
    // progress line. The picture's name carries a whole client path, of which only the part after
    // the last backslash is kept.
    posting_fields(m).file("file", "", "").file("bgfile", "C:\\My Pictures\\sky.gif", "GIF89a...");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, posting_head_open() + picture_progress("9") + upload_end());
    EXPECT_EQ(read_file(bank("sky.gif")), "GIF89a...");
}

TEST_F(Upload, TooLargePictureAfterAStoredAttachment) {
    multipart m;
    posting_fields(m).file("file", "a.txt", "kept").file("bgfile", "big.gif", bytes_of(1024001));
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("a.txt", "4") + notice_box("경고", kTooLarge));
    // The attachment received before the refusal goes with it.
    EXPECT_TRUE(bank_names(bank()).empty());
}

TEST_F(Upload, TooLargeAttachmentStoresNothing) {
    multipart m;
    posting_fields(m).file("file", "big.bin", bytes_of(1024001)).file("bgfile", "bg.gif", "GIF");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, posting_head_open() + notice_box("경고", kTooLarge));
    // The size is refused before anything is written: not even the directory is made, and the
    // picture after it gets no progress line.
    EXPECT_FALSE(file_exists(bank()));
}

TEST_F(Upload, UploadDirectoryThatCannotBeMade) {
    // The data directory itself does not exist. Creating FileBank in it fails, because mkdir makes
    // only one level.
    std::string missing = d / "missing";
    write_board(d / "board.cfg", make_board(missing, "Title", "adminpw"));
    {
        multipart m;
        posting_fields(m).file("file", "a.txt", "abc");
        auto r = post(m);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, posting_head_open() + attachment_progress("a.txt", "3") + "</HEAD>\n ERROR : " + missing +
                                "/FileBank make error\n</HTML>\n");
    }
    {
        multipart m;
        posting_fields(m).file("bgfile", "bg.gif", "GIF");
        auto r = post(m);
        EXPECT_EQ(r.status, 0);
        // For the picture the same failure is reported in a notice box, while for the attachment
        // it is a plain error line that names the path.
        EXPECT_EQ(r.output, posting_head_open() + picture_progress("3") + notice_box("경고", "디렉토리 생성 실패"));
    }
    EXPECT_FALSE(file_exists(missing));
}

TEST_F(Upload, UploadDirectoryThatIsALinkToNowhereCannotBeMade) {
    // A lookup through the link says that nothing is there, yet mkdir fails because the name is
    // taken. The program has to report that and must not create the link's target.
    fs::create_symlink(d / "nowhere", bank());
    multipart m;
    posting_fields(m).file("file", "a.txt", "abc");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("a.txt", "3") + "</HEAD>\n ERROR : " + bank() +
                            " make error\n</HTML>\n");
    EXPECT_FALSE(file_exists(d / "nowhere"));
}

// The posting goes on, without the file: its record names no attachment
// (a name there would link to nothing, or to another posting's file).
TEST_F(Upload, FileThatCannotBeCreatedIsReportedAndThePostingGoesOn) {
    // A plain file sits where the directory belongs. The path exists, so the directory is not
    // made, and the failure only comes when a.txt is created below it.
    write_file(bank(), "not a directory");
    multipart m;
    posting_fields(m).file("file", "a.txt", "abc");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("a.txt", "3") + "File creation(" + bank("a.txt") + ") fail." +
                            upload_end());
    auto recs = read_index(d / "board.dat");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(field_text(recs[0].file), "");
    // Name and length have to be empty together; a length alone would describe a file that does
    // not exist.
    EXPECT_EQ(recs[0].file_length, 0);
}

TEST_F(Upload, DanglingLinkInFileBankTakesItsNameAndIsNotFollowed) {
    // A free-looking name that is a link to a place outside the directory.
    fs::create_directory(bank());
    std::string outside = d / "outside.txt";
    // A test that follows links would call this name free, and creating the file through it would
    // write to outside.txt. The link therefore has to count as taken, which gives 0link.txt.
    fs::create_symlink(outside, bank("link.txt"));
    multipart m;
    posting_fields(m).file("file", "link.txt", "abc");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("link.txt", "3") + upload_end());
    EXPECT_EQ(read_file(bank("0link.txt")), "abc");
    EXPECT_FALSE(file_exists(outside));
}

TEST_F(Upload, SubBoardFilesGoToItsOwnFileBank) {
    fs::create_directory(d / "free");
    write_board(d / "free_board.cfg", make_board(d / "free", "Free board", "subpw"));
    multipart m;
    m.field("db", "free");
    // The form goes to the same program and directory as for the main board; only the db field
    // selects the sub-board, whose title then shows in the head.
    posting_fields(m).file("file", "a.txt", "sub!");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("a.txt", "4") + upload_end("free", "Free board"));
    EXPECT_EQ(read_file(d / "free/FileBank/a.txt"), "sub!");
    EXPECT_FALSE(file_exists(bank()));
}

TEST_F(Upload, RefreshLineAndProgressAreEscaped) {
    write_board(d / "bo'ard.cfg", make_board(d.path(), "Title", "adminpw"));
    fs::create_directory(d / "x");
    // A sub-board's settings file is named after the board and the program: "a&b c", an
    // underscore, then "bo'ard.cfg", because the program is started as bo'ard.cgi below.
    write_board(d / "a&b c_bo'ard.cfg", make_board(d / "x", "X", "subpw"));
    multipart m;
    m.field("db", "a&b c");
    posting_fields(m).file("file", "<b>&x'.txt", "abc");
    auto r = post(m, "bo'ard.cgi");
    EXPECT_EQ(r.status, 0);
    // Two kinds of escaping meet here. In the refresh line the board name is URL-encoded and the
    // quote in the program's name becomes &#39;, since it stands in an attribute. In the progress
    // line only <, > and & are replaced, and the quote stays.
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("&lt;b&gt;&amp;x'.txt", "3") +
                            upload_end("a%26b%20c", "X", "bo&#39;ard.cgi"));
    // Escaping is for the page alone; the file on disk keeps its raw name.
    EXPECT_EQ(read_file(d / "x/FileBank/<b>&x'.txt"), "abc");
}

// Files are received before the posting checks; a request that then
// stores no message takes them back, whatever ends it: a refusal of the
// posting step, of the store, of the sub-board, or a form that holds
// nothing but files.
TEST_F(Upload, FilesOfARequestThatStoresNoMessageAreRemoved) {
    board_rec strict = make_board(d.path(), "Title", "adminpw");
    // With these two settings on, the posting with tags in its subject and the one with a bad
    // e-mail address are refused. The password and subject cases are refused for their length.
    strict.htmlaccept = 1;
    strict.emailcheck = 1;
    write_board(d / "board.cfg", strict);
    const std::string upload_head = "파일 전송이 끝났습니다.<br>\n<meta http-equiv=\"refresh\" content=\"2;url=board.cgi?db=\"> "
                                    "<TITLE> Title </TITLE>\n";
    struct refusal {
        const char* what;
        const char* field;  // replaced in the posting's fields; nullptr: none at all
        const char* value;
        std::string tail;   // after the upload head
    };
    const refusal cases[] = {
        {"short password", "pwd", "ab", notice_box("경고", "비밀번호는 2자이상 이어야 합니다.\n")},
        {"short subject", "subject", "x", notice_box("경고", "제목은 2자이상 이어야 합니다.\n")},
        {"tags in the subject", "subject", "<b>x</b>",
         "<script>\n alert('Html 태그는 작성할수 없습니다.'); \n</script>\n</head></html>\n"},
        {"bad e-mail", "email", "nobody",
         "<script>\n alert('Email이 정상적으로 작성 되지 않았습니다'); \n</script>\n</head></html>\n"},
        {"only files", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        multipart m;
        if (c.field) {
            for (auto [name, value] : {std::pair{"subject", "Hello"}, {"writer", "kim"}, {"email", "k@example.com"},
                                       {"content", "Body"}, {"pwd", "secret"}})
                m.field(name, std::string_view(name) == c.field ? c.value : value);
        }
        m.file("file", "early.txt", "not kept").file("bgfile", "early.gif", "GIF89a");
        auto r = post(m);
        EXPECT_EQ(r.status, 0);
        // Both files were received and reported before the refusal, so their progress lines and
        // the upload's end of head come first in the page.
        const std::string head = posting_head_open() + attachment_progress("early.txt", "8") + picture_progress("6") + upload_head;
        if (c.field) {
            EXPECT_EQ(r.output, head + c.tail);
        } else {
            // A form without message fields goes on to the list.
            EXPECT_EQ(r.output.compare(0, head.size(), head), 0) << r.output;
        }
        // bank_names also shows names with a leading dot, so an upload left under its temporary
        // name would fail this as well.
        EXPECT_TRUE(bank_names(bank()).empty());
        EXPECT_FALSE(file_exists(d / "board.dat"));
    }
}

// What killed postings left (a body or an upload that never got its name)
// goes with the next posting that writes there, once it is an hour old;
// a page that writes nothing leaves it.
TEST_F(Upload, TheNextPostingRemovesStaleTemporaryFiles) {
    fs::create_directory(bank());
    fs::create_directory(d / "datamsg");
    const std::string stale[] = {bank(".upload-Old123"), d / "datamsg/.body-Old123"};
    const std::string fresh[] = {bank(".upload-New123"), d / "datamsg/.body-New123"};
    for (const auto& p : stale) {
        write_file(p, "killed");
        // Two hours is beyond the limit of one hour, while the fresh files below keep the time of
        // their making.
        ASSERT_TRUE(set_mtime_from_now(p, -2 * 3600));
    }
    for (const auto& p : fresh) write_file(p, "running");
    EXPECT_EQ(list_page().find("Hello board"), std::string::npos);
    for (const auto& p : stale) EXPECT_TRUE(file_exists(p)) << p;

    multipart m;
    // The form has a body and an attachment, so the posting writes in both datamsg and FileBank
    // and has to clear up in both.
    posting_fields(m).file("file", "a.txt", "abc");
    EXPECT_EQ(post(m).output, posting_head_open() + attachment_progress("a.txt", "3") + upload_end());
    for (const auto& p : stale) EXPECT_FALSE(file_exists(p)) << p;
    for (const auto& p : fresh) EXPECT_TRUE(file_exists(p)) << p;
    EXPECT_EQ(bank_names(bank()), (std::vector<std::string>{".upload-New123", "a.txt"}));
}

// A sub-board of two characters keeps its files in its own directory, and
// its pages link them there (not in the main board's FileBank, where another
// file of the same name may be).
TEST_F(Upload, TwoCharacterSubBoardLinksItsOwnFiles) {
    fs::create_directory(d / "ab");
    board_rec ab = make_board(d / "ab", "AB board", "subpw");
    ab.file_icon = 1;  // the list links attachments too
    write_board(d / "ab_board.cfg", ab);
    fs::create_directory(bank());
    // A decoy with the same name in the main board's FileBank. A link without the "ab/" part would
    // still find a file, only the wrong one.
    write_file(bank("a.txt"), "the main board's file");
    multipart m;
    m.field("db", "ab");
    posting_fields(m).file("file", "a.txt", "sub!").field("repeat", "yes").file("bgfile", "bg.gif", "GIF89a");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(d / "ab/FileBank/a.txt"), "sub!");
    EXPECT_EQ(read_file(bank("a.txt")), "the main board's file");
    const std::string list = cgi_get(d.path(), "db=ab").output;
    EXPECT_NE(list.find("<a href='ab/FileBank/a.txt'"), std::string::npos) << list;
    // The opening quote is part of the search, so the correct link 'ab/FileBank/a.txt' does not
    // match and only a link into the main board's directory would.
    EXPECT_EQ(list.find("'FileBank/a.txt'"), std::string::npos);
    const std::string read = cgi_get(d.path(), "db=ab&rboard=1").output;
    EXPECT_NE(read.find("<a href='ab/FileBank/a.txt'>a.txt(4 bytes)</a>"), std::string::npos) << read;
    EXPECT_NE(read.find("background-image:url('ab/FileBank/bg.gif')"), std::string::npos);
    EXPECT_EQ(read.find("'FileBank/"), std::string::npos);
}

TEST_F(Upload, HiddenAndPathNamesAreRefused) {
    // The second name shows that a client path does not hide a leading dot: what is left after the
    // last backslash is .htaccess, and it is refused like the first one.
    for (const char* name : {".htaccess", "C:\\site\\.htaccess", "../board.cfg", "..", "sub/a.txt"}) {
        SCOPED_TRACE(name);
        multipart m;
        posting_fields(m).file("file", name, "Options +ExecCGI\n");
        auto r = post(m);
        // The decoder ends the program with status 1, unlike the refusals of size or fields above,
        // which end with 0. Nothing has been stored by then, so FileBank does not exist.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, posting_head_open() + decoder_error_page("_parse_multipart() : String format invalid."));
        EXPECT_FALSE(file_exists(bank()));
    }
}

TEST_F(Upload, TextFieldsPosingAsFileCompanionsCannotEscapeFileBank) {
    std::string settings = read_file(d / "board.cfg");
    for (const char* name : {"../board.cfg", ".htaccess", "../../x"}) {
        SCOPED_TRACE(name);
        multipart m;
        // Three text fields imitate what the decoder records for a file part: the name, the length
        // and the bytes. The rules for names have to hold on this way in as well.
        posting_fields(m).field("file.filename", name).field("file.length", "10").field("file", "0123456789");
        auto r = post(m);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, posting_head_open() + decoder_error_page("_parse_multipart() : String format invalid."));
    }
    EXPECT_EQ(read_file(d / "board.cfg"), settings);
    EXPECT_FALSE(file_exists(bank()));
}

// The recorded length is the size of the file as stored, whatever length
// text the form carries, before the file's part or instead of it.
TEST_F(Upload, TheRecordedLengthIsTheStoredSize) {
    // The data is the five bytes "abcde" in all four cases, and only the claimed length differs.
    // The claim of 5000000 is above the size limit, yet the file is stored, as the limit applies
    // to the bytes received.
    struct length_case {
        const char* what;
        const char* claimed;
        bool real_part;  // a file part, or text fields posing as one
    } cases[] = {
        {"more than was sent", "100", false},
        {"less than was sent", "1", false},
        {"over the limit", "5000000", false},
        {"before a real part", "7", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Frees the name x.txt again, so the stored name is the same in each round. board.dat
        // stays, which is why the records are counted up.
        fs::remove_all(bank());
        multipart m;
        posting_fields(m).field("file.length", c.claimed);
        if (c.real_part)
            m.file("file", "x.txt", "abcde");
        else
            m.field("file.filename", "x.txt").field("file", "abcde");
        auto r = post(m);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, posting_head_open() + attachment_progress("x.txt", "5") + upload_end());
        EXPECT_EQ(read_file(bank("x.txt")), "abcde");
        auto recs = read_index(d / "board.dat");
        ASSERT_EQ(static_cast<int>(recs.size()), ++n);
        EXPECT_EQ(recs.back().file_length, 5);
        EXPECT_EQ(field_text(recs.back().file), "x.txt");
    }
}

TEST_F(Upload, EmptyStoredNameBecomesANumber) {
    // Only a hand-made form reaches this: a name entry that is empty.
    multipart m;
    // The empty name cannot be used as it is, since the path would be FileBank itself. Numbering
    // puts 0 in front of it, so the file is stored as "0", while the progress line still shows the
    // empty name.
    posting_fields(m).field("file.filename", "").field("file.length", "3").field("file", "abc");
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("", "3") + upload_end());
    EXPECT_EQ(read_file(bank("0")), "abc");
}

TEST_F(Upload, NoFileFieldsStoreNothing) {
    multipart m;
    posting_fields(m);
    auto r = post(m);
    EXPECT_EQ(r.status, 0);
    // A posting without any file goes straight to the list, without the progress head. The list
    // requested here already includes the new message.
    EXPECT_EQ(r.output, list_page());
    EXPECT_FALSE(file_exists(bank()));
}

// ---- Bounds on the body ---------------------------------------------------

TEST_F(Upload, EmptyBodyShowsTheErrorPageOnce) {
    // The content type is valid and names a boundary, but no body is given, so the failure comes
    // from reading the body and not from the header.
    cgi_request q;
    q.method = "POST";
    q.content_type = "multipart/form-data; boundary=abc";
    auto r = run_cgi(d.path(), q);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output,
              posting_head_open() + decoder_error_page("_parse_multipart() : Your browser sent a non-HTTP compliant message."));
    // If the first and the last place of the header are the same, it was printed once. The error
    // page must not start a second response after the head that was already sent.
    EXPECT_EQ(r.output.find("Content-type"), r.output.rfind("Content-type"));
}

TEST_F(Upload, BodyPastTheLimitIsRefusedWhateverContentLengthSays) {
    multipart m;
    // 9 << 20 is 9437184 bytes, above the limit of 8 MiB or 8388608, so the body is too long by
    // its real size.
    posting_fields(m).file("file", "big.bin", std::string(9u << 20, 'x'));
    for (const char* length : {"", "100", "-1"}) {
        SCOPED_TRACE(length);
        cgi_request q;
        q.method = "POST";
        q.content_type = m.content_type();
        q.body = m.finish();
        // The empty string leaves content_length untouched; the other two values claim far too
        // little or a negative size. The limit has to be applied to the bytes read in all three
        // cases.
        if (*length) q.content_length = length;
        auto r = run_cgi(d.path(), q);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, posting_head_open() + decoder_error_page("_parse_multipart() : Request body too large."));
    }
    EXPECT_FALSE(file_exists(bank()));
}

// Runs board.cgi with an endless body on a pipe; returns its exit status and
// output, and how many bytes it took before it stopped reading.
struct piped_result {
    // Stays -1 when the program could not be started or did not exit by itself, for instance when
    // a signal ended it.
    int status = -1;
    std::string output;
    size_t written = 0;
    long max_rss_kib = 0;  // the program's peak resident memory
    // The kernel counts the test process's own peak, which the forked
    // child carried until its exec, into the child's.
    long inherited_rss_kib = 0;
};

// The body is written from this process while the program reads it, so the number of bytes
// accepted shows where reading stopped. cap ends the loop if the program goes on reading.
piped_result run_with_endless_body(const std::string& dir, const std::string& content_type, size_t cap) {
    // Once the program closes its end, a write to the pipe would raise SIGPIPE and end the test
    // process. Ignored, the write returns -1 instead and the loop below can stop. The setting
    // stays in force for the rest of the process.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    char out_name[] = "/tmp/board-pipe-out-XXXXXX";
    int outfd = ::mkstemp(out_name);
    // No CONTENT_LENGTH: the body simply does not end.
    piped_result res;
    {
        // Taken before the child is started, since the peak it inherits is the one this process
        // had reached by then.
        struct rusage self {};
        ::getrusage(RUSAGE_SELF, &self);
        res.inherited_rss_kib = self.ru_maxrss;
    }
    // This process has to close its own copy of the reading end right after. While that copy was
    // open, writes would not fail when the program stops, and the loop would block on a full pipe.
    pid_t pid = spawn_cgi(dir, {"REQUEST_METHOD=POST", "CONTENT_TYPE=" + content_type}, fds[0], outfd);
    ::close(fds[0]);
    multipart m;
    std::string chunk = m.field("subject", "endless").unfinished();
    // Opens a file part by hand after the unfinished form. The blank line ends the part's header,
    // so the filler that follows is file content without a closing boundary.
    chunk += "\r\n--" + m.boundary() + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"z.bin\"\r\n\r\n";
    std::string filler(1 << 16, 'z');
    while (res.written < cap) {
        // The form's opening is sent once, while nothing has been written, and filler from then
        // on. A partial write of filler does no harm, because its bytes are all the same.
        const std::string& piece = res.written == 0 ? chunk : filler;
        ssize_t w = ::write(fds[1], piece.data(), piece.size());
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;  // the program stopped reading
        res.written += static_cast<size_t>(w);
    }
    ::close(fds[1]);
    // The writing end is closed before the wait, so a program that is still reading at the cap
    // meets the end of its input and can exit.
    int st = 0;
    struct rusage ru {};
    // wait4 reports the resource use of this one child. RUSAGE_CHILDREN would give the largest
    // peak among all children waited for so far.
    while (::wait4(pid, &st, 0, &ru) < 0 && errno == EINTR) {
    }
    res.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    res.max_rss_kib = ru.ru_maxrss;
    ::close(outfd);
    res.output = read_file(out_name);
    ::unlink(out_name);
    return res;
}

TEST_F(Upload, EndlessBodyStopsAtTheLimit) {
    const size_t one_gib = size_t{1} << 30;
    multipart m;
    piped_result r = run_with_endless_body(d.path(), m.content_type(), one_gib);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, posting_head_open() + decoder_error_page("_parse_multipart() : Request body too large."));
    // The program may take more than the 8 MiB it keeps, as the pipe buffers data too, but 64 MiB
    // is far below the gigabyte on offer.
    EXPECT_LT(r.written, size_t{64} << 20);
    // The refused gigabyte never got into memory (the limit's buffer is 8 MiB).
    EXPECT_LT(r.max_rss_kib, std::max(r.inherited_rss_kib, 128L * 1024) + 1024);
    EXPECT_FALSE(file_exists(bank()));
}

}  // namespace
