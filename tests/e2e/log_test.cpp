// The operator's log, as board.cgi writes it to standard error (the web
// server's error log): one line per failed write, refused posting and
// rebuilt summary, and nothing at all for requests that went well.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_support.hpp"
#include "base/text.hpp"
#include "request/upload.hpp"
#include "settings/throttle.hpp"

namespace fs = std::filesystem;
using fault::well_formed;

namespace {

// Fixture for the tests that compare r.err, the captured log text. Most of them compare it whole,
// so an extra line fails a test just as a missing one does.
class Log : public fault::installation {
protected:
    // Sends a multipart posting whose writer, homepage, body and password are fixed, so that a
    // refusal can only come from the arguments. The address travels as REMOTE_ADDR in the
    // program's environment. An empty db leaves the field out, and the log then shows "-" where it
    // would show the board's name.
    cgi_result post_from(const std::string& addr, const std::string& subject, const std::string& email,
                         const std::string& db = "") {
        multipart m;
        if (!db.empty()) m.field("db", db);
        m.field("subject", subject)
            .field("writer", "kim")
            .field("email", email)
            .field("homepage", "http://example.com/")
            .field("content", "Body")
            .field("pwd", "secret");
        cgi_request q;
        q.method = "POST";
        q.content_type = m.content_type();
        q.body = m.finish();
        q.extra_env["REMOTE_ADDR"] = addr;
        return run_cgi(root, q);
    }
};

TEST_F(Log, RequestsThatGoWellSayNothing) {
    install_here();
    post_messages(3);
    // Moves the index's modification time a minute back. Straight after three postings the index
    // would be too fresh to count as settled, and the summary-rebuilt line expected below depends
    // on that.
    ASSERT_TRUE(set_mtime_from_now(index(), -60));
    // The first list makes the summary of the settled index, and says so.
    auto r = get("");
    EXPECT_TRUE(well_formed(r));
    EXPECT_EQ(r.err, "board.cgi: - summary-rebuilt file=" + index() + ".sum records=3\n");
    for (const std::string& q : {std::string(""), std::string("rboard=2"), std::string("page=0&wboard=1")}) {
        r = get(q);
        EXPECT_TRUE(well_formed(r));
        EXPECT_EQ(r.err, "") << q;
    }
    r = post("Fourth", "Fourth body");
    EXPECT_EQ(r.err, "");
    // A wrong password would log a line of its own, so the silence here and after the delete also
    // shows that both passwords were accepted.
    r = post_form("changenumber=1&changepasswd=secret&content=Replaced");
    EXPECT_EQ(r.err, "");
    r = post_form("delete=2&msgpasswd=secret");
    EXPECT_EQ(r.err, "");
}

TEST_F(Log, ARebuildOfTheSearchIndexIsTold) {
    install_here();
    // The single quotes keep a path with blanks in one piece for the shell that std::system
    // starts.
    std::string cmd = std::string("'") + BOARD_BINARY_DIR + "/gen_board' --dir '" + data +
                      "' --messages 1000 --seed 5 --message-password msgpass";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(set_mtime_from_now(index(), -60));
    auto r = get("keyfield=content&searchkey=hello");
    EXPECT_TRUE(well_formed(r));
    // Searches for the line instead of comparing the whole log, so that another line beside it
    // does no harm.
    EXPECT_NE(r.err.find("board.cgi: - search-index-rebuilding file=" + index() + ".search records=1000\n"),
              std::string::npos)
        << r.err;
    // The rebuild runs on its own; the board's directory goes once it is done.
    for (int i = 0; i < 200 && !file_exists(index() + ".search"); ++i) ::usleep(50 * 1000);
}

TEST_F(Log, AFullFileSystemLogsEachFailedWrite) {
    // One megabyte keeps the filling below short. Mounting needs root, so elsewhere the test is
    // skipped, not failed.
    if (!install_on_tmpfs("size=1m,mode=0755")) GTEST_SKIP() << "needs root to mount a tmpfs";
    post_messages(1);
    const std::string filler = root + "/filler";
    {
        int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string page(4096, 'x');
        // Writes whole pages until one fails or comes back short, which takes at most 256 rounds
        // of 4096 bytes for 1 MiB. After that no further page of data fits.
        while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
        }
        ::close(fd);
    }
    // Values in the log are percent-encoded, so that the system's message "No space left on
    // device" stays one word after "error=".
    const std::string enospc = " error=No%20space%20left%20on%20device\n";
    // A password compared is counted in the throttle's file, which cannot
    // be written either: the password is compared all the same.
    const std::string tries = "board.cgi: - write-failed file=" + data + "/" + kThrottleFile + enospc;
    auto r = post("Second", "Second body");
    // Comparing for equality shows that the posting stops at datamsg: no line for the index
    // follows, and none for the throttle's file, as no password is compared here.
    EXPECT_EQ(r.err, "board.cgi: - write-failed file=" + data + "/datamsg" + enospc);
    // An attachment that cannot be stored is told, and the posting goes on.
    multipart m;
    posting_fields(m).file("file", "a.txt", std::string(8192, 'a'));
    // The qualified name picks the free helper that takes a multipart form. Unqualified, the
    // fixture's own post_form, used below with a plain string, would hide it.
    r = ::post_form(root, m);
    EXPECT_EQ(r.err, "board.cgi: - write-failed file=" + data + "/FileBank/a.txt" + enospc +
                         "board.cgi: - write-failed file=" + data + "/datamsg" + enospc);
    r = post_form("changenumber=1&changepasswd=secret&content=Replaced");
    // The order of the two lines is the order of the work: the password is compared and counted
    // first, and only then is the body written.
    EXPECT_EQ(r.err, tries + "board.cgi: - write-failed file=" + body(1) + enospc);
    r = post_form("resaved=1&bbspasswd=adminpw&topname=T&adminhomepage=http://localhost/&cgipath=" + root +
                  "&datapath=" + data);
    // This line names board.cfg without a directory, while the other failures give the full path.
    EXPECT_EQ(r.err, tries + "board.cgi: - write-failed file=board.cfg" + enospc);
}

TEST_F(Log, AReadOnlyStoreLogsTheIndexItCannotWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to remount a tmpfs read-only";
    if (!install_on_tmpfs("size=1m,mode=0755")) GTEST_SKIP() << "cannot mount a tmpfs";
    post_messages(2);
    if (!remount_read_only()) GTEST_SKIP() << "cannot remount read-only";
    const std::string erofs = " error=Read-only%20file%20system\n";
    // Reading a message counts it: that write fails.
    auto r = get("rboard=2");
    // The count of the read cannot be stored, yet the visitor still gets a complete page.
    EXPECT_TRUE(well_formed(r));
    EXPECT_EQ(r.err, "board.cgi: - write-failed file=" + index() + erofs);
    r = post_form("delete=1&msgpasswd=secret");
    EXPECT_EQ(r.err, "board.cgi: - write-failed file=" + data + "/" + kThrottleFile + erofs +
                         "board.cgi: - write-failed file=" + index() + erofs);
    r = post("Third", "Third body");
    EXPECT_EQ(r.err, "board.cgi: - write-failed file=" + data + "/datamsg" + erofs);
}

TEST_F(Log, RefusedPostingsNameTheReasonAndTheAddress) {
    install_here();
    board_rec b = make_board(data, "Title", "adminpw");
    // These two settings are on for the html-subject and email refusals expected below. Both
    // boards get them, since the same record is written twice with only datapath changed.
    b.htmlaccept = 1;
    b.emailcheck = 1;
    write_board(root + "/board.cfg", b);
    set_field(b.datapath, root + "/free");
    write_board(root + "/free_board.cfg", b);
    fs::create_directory(root + "/free");

    auto r = post_from("192.0.2.7", "<b>bold</b>", "kim@example.com");
    EXPECT_EQ(r.err, "board.cgi: - posting-refused addr=192.0.2.7 reason=html-subject\n");
    r = post_from("192.0.2.7", "x", "kim@example.com");
    EXPECT_EQ(r.err, "board.cgi: - posting-refused addr=192.0.2.7 reason=short-subject\n");
    multipart big;
    // One byte over the limit is the smallest upload that must be refused. The blank in the file
    // name shows up as %20 in the log line.
    posting_fields(big).file("bgfile", "big picture.gif", std::string(kUploadLimit + 1, 'x'));
    cgi_request q;
    q.method = "POST";
    q.content_type = big.content_type();
    q.body = big.finish();
    q.extra_env["REMOTE_ADDR"] = "192.0.2.7";
    r = run_cgi(root, q);
    EXPECT_EQ(r.err, "board.cgi: - upload-refused addr=192.0.2.7 reason=too-large field=bgfile name=big%20picture.gif\n");
    r = post_from("2001:db8::7", "Plain", "nobody", "free");
    EXPECT_EQ(r.err, "board.cgi: free posting-refused addr=2001:db8::7 reason=email\n");
    // The configuration file stays and only the data directory goes, so the board is still found
    // by name but has nowhere to store a posting.
    fs::remove_all(root + "/free");
    r = post_from("192.0.2.8", "Plain", "kim@example.com", "free");
    EXPECT_EQ(r.err, "board.cgi: free posting-refused addr=192.0.2.8 reason=no-data-directory file=" + root +
                         "/free\n");
    // The refusals above left no record in the main board's index.
    EXPECT_TRUE(read_index(index()).empty());
}

TEST_F(Log, WrongPasswordsNameTheKindAndTheAddressNeverThePassword) {
    install_here();
    post_messages(1);
    board_rec b = make_board(root + "/free", "Free", "adminpw");
    // Makes this board ask for the administrator's password on postings, which the last check of
    // this test relies on.
    b.writer_level = 1;
    write_board(root + "/free_board.cfg", b);
    fs::create_directory(root + "/free");
    // Each from an address of its own: five wrong ones from one address
    // close it (below).
    struct wrong_case {
        std::string form;
        std::string line;
    };
    const std::vector<wrong_case> cases = {
        {"inpasswd=wrong1&login=log_in", "board.cgi: - wrong-password addr=192.0.2.9 kind=admin\n"},
        {"winpasswd=wrong1", "board.cgi: - wrong-password addr=192.0.2.9 kind=write-form\n"},
        {"bbspasswd=wrong1", "board.cgi: - wrong-password addr=192.0.2.9 kind=list\n"},
        {"add_db=other&add_db_passwd=wrong1", "board.cgi: - wrong-password addr=192.0.2.9 kind=sub-board\n"},
        {"resaved=1&bbspasswd=wrong1&cgipath=" + root + "&datapath=" + data,
         "board.cgi: - wrong-password addr=192.0.2.9 kind=settings\n"},
        {"delete=1&msgpasswd=wrong1", "board.cgi: - wrong-password addr=192.0.2.9 kind=delete\n"},
        {"changenumber=1&changepasswd=wrong1&content=x", "board.cgi: - wrong-password addr=192.0.2.9 kind=edit\n"},
        {"db=free&inpasswd=wrong1&login=log_in", "board.cgi: free wrong-password addr=192.0.2.9 kind=admin\n"},
        // The right ones say no such thing (the list after an edit may
        // still say that it made its summary).
        {"inpasswd=adminpw&login=log_in", ""},
        {"changenumber=1&changepasswd=secret&content=x", ""},
    };
    auto from = [&](const std::string& addr, const std::string& form) {
        cgi_request q;
        q.method = "POST";
        q.content_type = "application/x-www-form-urlencoded";
        q.body = form;
        q.extra_env["REMOTE_ADDR"] = addr;
        return run_cgi(root, q);
    };
    int n = 10;
    for (const auto& c : cases) {
        const std::string addr = "192.0.2." + std::to_string(++n);
        std::string line = c.line;
        if (size_t at = line.find("192.0.2.9"); at != std::string::npos) line.replace(at, 9, addr);
        auto r = from(addr, c.form);
        EXPECT_TRUE(well_formed(r)) << c.form;
        if (c.line.empty()) {
            EXPECT_EQ(r.err.find("wrong-password"), std::string::npos) << c.form << "\n" << r.err;
        } else {
            EXPECT_EQ(r.err, line) << c.form;
        }
    }
    // An address with five wrong tries is refused from then on: "throttled".
    for (int i = 0; i < 5; ++i) from("198.51.100.1", "inpasswd=wrong1&login=log_in");
    auto refused = from("198.51.100.1", "delete=1&msgpasswd=wrong1");
    EXPECT_EQ(refused.err, "board.cgi: - throttled addr=198.51.100.1 kind=delete\n");
    // The posting password of a board where only the administrator writes.
    auto r = post_from("192.0.2.9", "Plain", "kim@example.com", "free");
    EXPECT_EQ(r.err, "board.cgi: free wrong-password addr=192.0.2.9 kind=posting\n");
}

}  // namespace
