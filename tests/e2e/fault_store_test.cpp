// The store under faults: a full file system, a read-only one, an index
// file that vanishes, truncated settings and index files, a missing body.
// Every request still ends with a well-formed page and status 0, nothing is
// left half-written and the data that was there stays intact.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_support.hpp"

namespace fs = std::filesystem;
using fault::contains;
using fault::well_formed;

namespace {

const std::string kNoBody = "(!)내용이 저장되어 있지 않습니다.<br>\n";
// The settings save's failure boxes, which name the cause.
const std::string kNoRight = " Error: 쓰기권한이 없습니다\n";
const std::string kNoRoom = " Error: 저장 공간이 없습니다\n";

// Fills the file system that holds `dir` with one file; returns its path.
std::string fill(const std::string& dir) {
    std::string path = dir + "/filler";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    std::string page(4096, 'x');
    while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
    return path;
}

std::string settings_save_form(const std::string& root, const std::string& data) {
    return "resaved=1&bbspasswd=adminpw&topname=Renamed&adminhomepage=http://localhost/&cgipath=" + root +
           "&datapath=" + data;
}

class Faults : public fault::installation {};

TEST_F(Faults, FullFileSystemRefusesWritesAndKeepsWhatWasThere) {
    if (!install_on_tmpfs("size=1m,mode=0755")) GTEST_SKIP() << "needs root to mount a tmpfs";
    post_messages(2);
    const std::string index_before = read_file(index());
    const std::string body1 = read_file(body(1));
    const std::string cfg = read_file(root + "/board.cfg");
    const std::string filler = fill(root);

    auto r = post("Third", "Third body");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, "저장 실패!!")) << r.output;
    EXPECT_EQ(read_file(index()), index_before);
    EXPECT_FALSE(file_exists(body(3)));
    EXPECT_TRUE(fault::names_starting(data + "/datamsg", ".body-").empty());
    EXPECT_TRUE(fault::names_starting(data, ".body-").empty());

    r = post_form("changenumber=1&changepasswd=secret&content=Replaced");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, "저장 실패!!")) << r.output;
    EXPECT_EQ(read_file(body(1)), body1);
    EXPECT_TRUE(fault::names_starting(data + "/datamsg", ".body-").empty());
    EXPECT_TRUE(fault::names_starting(data, ".body-").empty());

    // Only the failure box, naming the cause; no word of a save.
    r = post_form(settings_save_form(root, data));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, page_start("Title") + notice_box("경고", kNoRoom));
    EXPECT_EQ(read_file(root + "/board.cfg"), cfg);
    EXPECT_TRUE(fault::names_starting(root, "board.cfg.").empty());

    // What needs no new space still works: reading, counting, deleting.
    r = get("rboard=1");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, "Message 1"));
    r = post_form("delete=2&msgpasswd=secret");
    EXPECT_TRUE(well_formed(r));
    auto recs = read_index(index());
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].read_count, 1);
    EXPECT_EQ(recs[1].number, 0);

    // With room again the next posting takes the next number.
    fs::remove(filler);
    EXPECT_TRUE(well_formed(post("Third", "Third body")));
    recs = read_index(index());
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[2].number, 3);
    EXPECT_EQ(read_file(body(3)), "Third body\n");
}

// The body fits, the index record does not: the body is taken back, so no
// record ever points to a body that belongs to no record, and the index
// keeps its size.
TEST_F(Faults, FullFileSystemAtTheIndexAppendTakesTheBodyBack) {
    if (!install_on_tmpfs("size=1m,mode=0755")) GTEST_SKIP() << "needs root to mount a tmpfs";
    post_messages(3);  // 3408 bytes: the fourth record needs a second page
    const std::string index_before = read_file(index());
    const std::string filler = fill(root);
    // Room for the body file's one page, none for the index's second page.
    ASSERT_EQ(::truncate(filler.c_str(), static_cast<off_t>(fs::file_size(filler) - 4096)), 0);

    auto r = post("Fourth", "Fourth body");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, "저장 실패!!")) << r.output;
    EXPECT_EQ(read_file(index()), index_before);
    EXPECT_FALSE(file_exists(body(4)));
    EXPECT_TRUE(fault::names_starting(data + "/datamsg", ".body-").empty());
    EXPECT_TRUE(fault::names_starting(data, ".body-").empty());

    fs::remove(filler);
    EXPECT_TRUE(well_formed(post("Fourth", "Fourth body")));
    auto recs = read_index(index());
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[3].number, 4);
    EXPECT_STREQ(recs[3].subject, "Fourth");
}

// An index that cannot be opened for writing (here a directory stands in
// its place): the body already written for the post is taken back.
TEST_F(Faults, IndexThatCannotBeOpenedLeavesNoBodyBehind) {
    install_here();
    post_messages(1);
    fs::remove(index());
    fs::create_directory(index());

    auto r = post("Second", "Second body");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, "저장 실패!!")) << r.output;
    EXPECT_TRUE(fault::names_starting(data + "/datamsg", ".body-").empty());
    EXPECT_TRUE(fault::names_starting(data, ".body-").empty());
    EXPECT_FALSE(file_exists(body(2)));
    EXPECT_EQ(read_file(body(1)), "Body of message 1\n");
}

// Unwritable: by permissions for an ordinary user; root writes through
// those, so as root the installation is a tmpfs remounted read-only.
TEST_F(Faults, ReadOnlyStoreRefusesChangesAndStillShowsItsPages) {
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        if (!install_on_tmpfs("size=1m,mode=0755")) GTEST_SKIP() << "cannot mount a tmpfs";
    } else {
        install_here();
    }
    post_messages(2);
    // Read once while the board can count: the count is 1 from here on.
    const std::string read_page = get("rboard=2").output;
    const std::string index_before = read_file(index());
    const std::string cfg = read_file(root + "/board.cfg");
    const std::vector<std::string> dirs = {root, data, data + "/datamsg"};
    if (as_root) {
        if (!remount_read_only()) GTEST_SKIP() << "cannot remount read-only";
    } else {
        for (const auto& p : dirs) fs::permissions(p, fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(index(), fs::perms::owner_read);
    }

    auto r = get("");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, "Message 1") && contains(r.output, "Message 2"));
    // A count that cannot be written is skipped: the page as usual.
    r = get("rboard=2");
    EXPECT_TRUE(well_formed(r));
    EXPECT_EQ(r.output, read_page);
    r = post("Third", "Third body");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, "저장 실패!!")) << r.output;
    r = post_form("changenumber=1&changepasswd=secret&content=Replaced");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, "저장 실패!!")) << r.output;
    // A deletion that cannot be written says so.
    r = post_form("delete=1&msgpasswd=secret");
    EXPECT_EQ(r.output, page_start("Title") + notice_box("경고", "삭제하지 못했습니다.<br>\n"));
    r = get("delete=1");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, "Message 1"));
    r = post_form(settings_save_form(root, data));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, page_start("Title") + notice_box("경고", kNoRight));

    EXPECT_EQ(read_file(index()), index_before);
    EXPECT_EQ(read_file(root + "/board.cfg"), cfg);
    EXPECT_EQ(read_file(body(1)), "Body of message 1\n");
    if (!as_root)
        for (const auto& p : dirs) fs::permissions(p, fs::perms::owner_all);
}

TEST_F(Faults, IndexFileThatVanishedBetweenRequests) {
    install_here();
    post_messages(3);
    fs::remove(index());

    auto r = get("");
    EXPECT_TRUE(well_formed(r));
    EXPECT_FALSE(contains(r.output, "Message 1"));
    for (const char* q : {"rboard=2", "rboard=2&nextread=1", "delete=2", "editmsg=2", "page=1"}) {
        r = get(q);
        EXPECT_TRUE(well_formed(r)) << q;
        EXPECT_FALSE(contains(r.output, "Message 2")) << q;
    }
    r = post_form("delete=2&msgpasswd=secret");
    EXPECT_TRUE(well_formed(r));
    r = post_form("changenumber=2&changepasswd=secret&content=Replaced");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, "error:file not found!"));
    EXPECT_EQ(read_file(body(2)), "Body of message 2\n");
    EXPECT_FALSE(file_exists(index()));

    // The board starts again from number 1.
    EXPECT_TRUE(well_formed(post("Anew", "A new first message")));
    auto recs = read_index(index());
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].number, 1);
    EXPECT_EQ(read_file(body(1)), "A new first message\n");
}

// A settings file cut short keeps the start-up values past its end: here
// the data directory is lost, so the board shows no messages and refuses
// postings, and the messages on disk stay as they were.
TEST_F(Faults, TruncatedSettingsFile) {
    install_here();
    post_messages(2);
    const std::string index_before = read_file(index());
    const std::string cfg = read_file(root + "/board.cfg");
    for (size_t size : {size_t{0}, size_t{100}, size_t{1000}}) {
        SCOPED_TRACE(size);
        write_file(root + "/board.cfg", cfg.substr(0, size));
        auto r = get("");
        EXPECT_TRUE(well_formed(r));
        r = get("rboard=1");
        EXPECT_TRUE(well_formed(r));
        r = post("Third", "Third body");
        EXPECT_TRUE(well_formed(r));
        EXPECT_TRUE(contains(r.output, "생성 실패!!")) << r.output;
        EXPECT_EQ(read_file(index()), index_before);
        EXPECT_EQ(read_file(root + "/board.cfg"), cfg.substr(0, size));
    }
}

TEST_F(Faults, TruncatedIndexRecord) {
    install_here();
    post_messages(3);
    const std::string whole = read_file(index());
    // Record 3 keeps its number and loses its subject and the rest.
    write_file(index(), whole.substr(0, 2 * sizeof(list_rec) + 600));

    auto r = get("");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, "Message 1") && contains(r.output, "Message 2"));
    for (const char* q : {"rboard=3", "rboard=3&backread=1", "delete=3", "editmsg=3", "searchkey=Message&keyfield=subject"}) {
        r = get(q);
        EXPECT_TRUE(well_formed(r)) << q;
    }
    // Two read pages and the delete box counted; the short record came
    // back whole with its count.
    auto recs = read_index(index());
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[2].number, 3);
    EXPECT_EQ(recs[2].read_count, 3);

    // The next posting takes number 4 at its own place; 1 and 2 are intact.
    EXPECT_TRUE(well_formed(post("Fourth", "Fourth body")));
    std::string after = read_file(index());
    ASSERT_EQ(after.size(), 4 * sizeof(list_rec));
    EXPECT_EQ(after.substr(0, 2 * sizeof(list_rec)), whole.substr(0, 2 * sizeof(list_rec)));
    recs = read_index(index());
    EXPECT_EQ(recs[2].number, 3);
    EXPECT_EQ(recs[3].number, 4);
    EXPECT_EQ(read_file(body(4)), "Fourth body\n");
}

TEST_F(Faults, MissingBodyFile) {
    install_here();
    post_messages(2);
    fs::remove(body(1));

    auto r = get("rboard=1");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, kNoBody));
    r = get("editmsg=1");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, kNoBody));
    r = get("searchkey=Body&keyfield=content");
    EXPECT_TRUE(well_formed(r));
    EXPECT_TRUE(contains(r.output, "Message 2"));
    EXPECT_FALSE(contains(r.output, "Message 1"));

    // An edit under the message's password writes the body again.
    r = post_form("changenumber=1&changepasswd=secret&content=Written+again");
    EXPECT_TRUE(well_formed(r));
    EXPECT_EQ(read_file(body(1)), "Written again\n");
}

}  // namespace

namespace {

// An attachment that does not fit is not kept half-written.
TEST_F(Faults, FullFileSystemDuringAnUploadKeepsNoHalfFile) {
    if (!install_on_tmpfs("size=1m,mode=0755")) GTEST_SKIP() << "needs root to mount a tmpfs";
    post_messages(1);
    fs::create_directory(data + "/FileBank");
    const std::string index_before = read_file(index());
    const std::string filler = fill(root);
    // Two pages free: the upload of sixteen pages cannot fit.
    ASSERT_EQ(::truncate(filler.c_str(), static_cast<off_t>(fs::file_size(filler) - 2 * 4096)), 0);

    multipart m;
    posting_fields(m).file("file", "big.bin", std::string(16 * 4096, 'z'));
    cgi_request q;
    q.method = "POST";
    q.content_type = m.content_type();
    q.body = m.finish();
    auto r = run_cgi(root, q);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.output, "File creation(" + data + "/FileBank/big.bin) fail.")) << r.output;
    EXPECT_FALSE(file_exists(data + "/FileBank/big.bin"));
    // The posting goes on, as when the file cannot be created at all; the
    // message before it is untouched and every record has its body.
    std::string after = read_file(index());
    EXPECT_EQ(after.substr(0, index_before.size()), index_before);
    auto recs = read_index(index());
    for (const auto& rec : recs) EXPECT_TRUE(rec.number == 0 || file_exists(body(rec.number)));
}

}  // namespace
