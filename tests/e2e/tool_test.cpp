// board-tool on installations that the real board.cgi wrote: the check
// finds each planted fault, the repair mends what is garbage and nothing
// else, and a backup unpacked in place of the installation checks clean
// and serves the same board.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "multipart.hpp"
#include "settings/throttle.hpp"
#include "store/list_rec.hpp"
#include "tool_runner.hpp"

namespace fs = std::filesystem;

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// An upload name whose path in the archive is longer than a tar header's
// name field: EUC-KR bytes, as the board stores them.
const std::string kLongName = std::string(40, 'a') + "\xb0\xa1\xb3\xaa" + std::string(70, 'b') + ".txt";

// An empty db or file leaves that part out of the form altogether. The password is fixed to
// "secret", which the deletion in SetUp depends on.
cgi_result post(const std::string& dir, const std::string& subject, const std::string& db = "",
                const std::string& file = "", const std::string& bytes = "") {
    multipart m;
    if (!db.empty()) m.field("db", db);
    m.field("subject", subject)
        .field("writer", "kim")
        .field("email", "kim@example.com")
        .field("homepage", "http://example.com/")
        .field("content", "Body of " + subject + "\r\nSecond line")
        .field("pwd", "secret");
    if (!file.empty()) m.file("file", file, bytes);
    return post_form(dir, m);
}

// The offset is negated, so 7200 puts the file two hours into the past, well beyond the hour that
// separates young files from stale ones. A failed ASSERT_TRUE returns from this helper only; the
// caller goes on.
void age(const std::string& path, int secs = 7200) { ASSERT_TRUE(set_mtime_from_now(path, -secs)); }

// An installation with a main board of three messages (the first with an
// attachment, the second deleted with its attachment kept) and a sub-board
// "free" of one message with an attachment; both lists have been shown,
// so both summaries exist.
class Installation : public ::testing::Test {
public:
    temp_dir d;
    std::string free_dir;

    void SetUp() override {
        free_dir = d / "free";
        write_board(d / "board.cfg", make_board(d.path(), "Main", "adminpw"));
        write_board(d / "free_board.cfg", make_board(free_dir, "Free", "adminpw"));
        // The sub-board's data directory has to exist before the posting to "free" below, which
        // puts its index, body and upload there.
        ASSERT_EQ(::mkdir(free_dir.c_str(), 0755), 0);
        ASSERT_EQ(post(d.path(), "one", "", "a.txt", "attached").status, 0);
        ASSERT_EQ(post(d.path(), "two", "", "kept.bin", "deleted message's").status, 0);
        ASSERT_EQ(post(d.path(), "three").status, 0);
        ASSERT_EQ(post(d.path(), "four", "free", kLongName, "long name").status, 0);
        // Message 2 is deleted with the password it was posted with. Its record stays in the
        // index, which is why the clean check counts 3 records but 2 live ones.
        ASSERT_EQ(cgi_post(d.path(), "delete=2&msgpasswd=secret").status, 0);
        settle();
    }

    // Every file older than an hour: only what a case makes is young. The
    // lists then make the summaries of the settled indexes.
    void settle() {
        // The walk covers directories as well as files. It has to come before the two list
        // requests: setting the time of board.dat after its summary was made would turn that
        // summary into one of another state of the index.
        for (const auto& e : fs::recursive_directory_iterator(d.path())) age(e.path().string());
        ASSERT_EQ(cgi_get(d.path(), "").status, 0);
        ASSERT_EQ(cgi_get(d.path(), "db=free").status, 0);
        ASSERT_TRUE(file_exists(d / "board.dat.sum"));
        ASSERT_TRUE(file_exists(free_dir + "/board.dat.sum"));
    }

    tool_result check() { return run_tool({"check", d.path()}); }
    tool_result repair() { return run_tool({"repair", d.path()}); }
};

TEST_F(Installation, AWellKeptInstallationChecksClean) {
    auto r = check();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The whole output is compared, so an extra note fails this too. The main board has three
    // records with one deleted, and the sub-board's single record checks the singular "1 record".
    EXPECT_EQ(r.out,
              "-: checked: 3 records, 2 live, 0 problems\n"
              "free: checked: 1 record, 1 live, 0 problems\n"
              "check: 2 boards, 0 problems\n");
    // Repair then finds nothing to do, and keeps the deleted message's upload.
    r = repair();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(has(r.out, "removed")) << r.out;
    EXPECT_FALSE(has(r.out, "rebuilt")) << r.out;
    // kept.bin is two hours old, so it would be removed if no record named it. The record of the
    // deleted message still does, and that keeps the file.
    EXPECT_TRUE(file_exists(d / "FileBank/kept.bin"));
}

TEST_F(Installation, EachPlantedFaultIsFoundAndOnlyGarbageIsMended) {
    struct fault_case {
        const char* what;
        // Takes the fixture as a parameter, so that the lambdas in the table can reach d and
        // free_dir without capturing anything.
        std::function<void(Installation&)> plant;
        const char* line;   // the check's line for it
        bool mended;        // repair removes or rebuilds it
        // Read only when mended is true, so the cases that repair leaves alone hold nullptr here.
        const char* after;  // the repair's line for it
    };
    // Overwrites bytes in place: without O_TRUNC the rest of the file stays, and pwrite changes
    // only b.size() bytes from off. The length of the file is unchanged as long as the range lies
    // inside it.
    auto bytes_at = [](const std::string& path, off_t off, const std::string& b) {
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, b.data(), b.size(), off), static_cast<ssize_t>(b.size()));
        ::close(fd);
    };
    // The four-byte strings give their length explicitly, because "\x07\0\0\0" taken as a C string
    // would end after one byte; read as a little-endian integer they are the number 7. The offset
    // 2 * kListRecSize is the start of the third record, hence "record 3 holds the number 7". The
    // check's lines are matched as parts of the output, so they may stop before the end of the
    // printed line.
    const std::vector<fault_case> cases = {
        {"missing body", [](Installation& t) { ::unlink((t.d / "datamsg/3.txt").c_str()); },
         "-: problem: message 3 has no body: datamsg/3.txt is missing", false, nullptr},
        {"body without record", [](Installation& t) { write_file(t.d / "datamsg/9.txt", "stray\n"); },
         "-: problem: datamsg/9.txt is the body of no record", false, nullptr},
        {"damaged body", [](Installation& t) { write_file(t.d / "datamsg/1.txt", "no newline"); },
         "-: problem: the body of message 1, datamsg/1.txt, is damaged", false, nullptr},
        {"summary out of step",
         [&](Installation& t) { bytes_at(t.d / "board.dat.sum.rec", 16, std::string("\x07\0\0\0", 4)); },
         "-: problem: the summary board.dat.sum is out of step with the index: its entry of record 3 differs", true,
         "-: rebuilt: the summary board.dat.sum"},
        {"summary texts out of step", [&](Installation& t) { bytes_at(t.d / "board.dat.sum.subject", 0, "X"); },
         "-: problem: the summary board.dat.sum is out of step with the index: its subject texts differ", true,
         "-: rebuilt: the summary board.dat.sum"},
        {"short record",
         [](Installation& t) {
             // Three whole records are in the index, so ten appended bytes begin a fourth one, and
             // the check counts them as "10 bytes into it".
             int fd = ::open((t.d / "board.dat").c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(fd, "0123456789", 10), 10);
             ::close(fd);
         },
         "-: problem: record 4 is short: board.dat ends 10 bytes into it", false, nullptr},
        {"record off its position",
         [&](Installation& t) { bytes_at(t.d / "board.dat", 2 * kListRecSize, std::string("\x07\0\0\0", 4)); },
         "-: problem: record 3 holds the number 7", false, nullptr},
        {"missing attachment", [](Installation& t) { ::unlink((t.d / "FileBank/a.txt").c_str()); },
         "-: problem: message 1 names the attachment FileBank/a.txt, which is missing", false, nullptr},
        {"orphan upload",
         [](Installation& t) {
             write_file(t.d / "FileBank/stray.bin", "x");
             // Without this the file would be minutes young at most and would count as a posting
             // in progress, which gives a note and not a problem.
             age(t.d / "FileBank/stray.bin");
         },
         "-: problem: FileBank/stray.bin is an upload that no record names", true,
         "-: removed: FileBank/stray.bin (an upload that no record names)"},
        {"sub-board orphan upload",
         [](Installation& t) {
             // The prefix of the report names the board, while the path is given relative to the
             // installation: "free: ... free/FileBank/stray.bin".
             write_file(t.free_dir + "/FileBank/stray.bin", "x");
             age(t.free_dir + "/FileBank/stray.bin");
         },
         "free: problem: free/FileBank/stray.bin is an upload that no record names", true,
         "free: removed: free/FileBank/stray.bin"},
        {"stale body temporary file",
         [](Installation& t) {
             write_file(t.d / "datamsg/.body-Ab12Cd", "half");
             age(t.d / "datamsg/.body-Ab12Cd");
         },
         "-: problem: datamsg/.body-Ab12Cd is a stale temporary file", true,
         "-: removed: datamsg/.body-Ab12Cd (stale temporary file)"},
        {"stale upload that never got its name",
         [](Installation& t) {
             write_file(t.d / "FileBank/.upload-Ab12Cd", "killed posting");
             age(t.d / "FileBank/.upload-Ab12Cd");
         },
         "-: problem: FileBank/.upload-Ab12Cd is a stale temporary file", true,
         "-: removed: FileBank/.upload-Ab12Cd (stale temporary file)"},
        {"stale body temporary file beside datamsg",
         [](Installation& t) {
             write_file(t.d / ".body-Ef56Gh.dat", "half");
             age(t.d / ".body-Ef56Gh.dat");
         },
         "-: problem: .body-Ef56Gh.dat is a stale temporary file", true,
         "-: removed: .body-Ef56Gh.dat (stale temporary file)"},
        {"stale search index temporary file",
         [](Installation& t) {
             write_file(t.free_dir + "/board.dat.search.Qr78St", "half");
             age(t.free_dir + "/board.dat.search.Qr78St");
         },
         "free: problem: free/board.dat.search.Qr78St is a stale temporary file", true,
         "free: removed: free/board.dat.search.Qr78St"},
        {"stale summary temporary file",
         [](Installation& t) {
             write_file(t.free_dir + "/board.dat.sum.Xy34Zw", "half");
             age(t.free_dir + "/board.dat.sum.Xy34Zw");
         },
         "free: problem: free/board.dat.sum.Xy34Zw is a stale temporary file", true,
         "free: removed: free/board.dat.sum.Xy34Zw"},
        {"stale settings temporary file",
         [](Installation& t) {
             // This file lies in the installation's own directory, yet it is reported under
             // "free:", because its name starts with that board's settings file.
             write_file(t.d / "free_board.cfg.tmpQ1w2E3", "half");
             age(t.d / "free_board.cfg.tmpQ1w2E3");
         },
         "free: problem: free_board.cfg.tmpQ1w2E3 is a stale temporary file", true,
         "free: removed: free_board.cfg.tmpQ1w2E3"},
        {"short settings file", [](Installation& t) { ASSERT_EQ(::truncate((t.d / "free_board.cfg").c_str(), 1200), 0); },
         "free: problem: settings file free_board.cfg holds 1200 bytes, not 2864", false, nullptr},
        {"missing sub-board directory", [](Installation& t) { fs::remove_all(t.free_dir); },
         "free: problem: the data directory free is missing", false, nullptr},
        {"shared data directory",
         [](Installation& t) { write_board(t.d / "other_board.cfg", make_board(t.free_dir, "Other", "adminpw")); },
         "other: problem: its data directory free is also board free's", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir saved;
        // The snapshot is taken before the fault is planted, so that the cases do not build on one
        // another's damage.
        fs::copy(d.path(), saved.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // A failed ASSERT inside a plant leaves only that lambda; the steps below still run.
        c.plant(*this);
        // The repair never touches an index or a body.
        const std::vector<std::string> kept = {"board.dat", "free/board.dat", "datamsg/1.txt", "datamsg/9.txt"};
        std::vector<std::string> planted;
        // The contents are taken after planting, since some faults change these very files and
        // repair has to leave even the damaged state as it is. "(none)" stands for an absent file,
        // so a body that repair created or deleted would show up as well.
        for (const auto& rel : kept) planted.push_back(file_exists(d / rel) ? read_file(d / rel) : "(none)");
        auto r = check();
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, c.line)) << r.out;
        r = repair();
        if (c.mended) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(has(r.out, c.after)) << r.out;
            // The second check is a separate run, so the mending is confirmed from the files and
            // not just from what repair printed.
            r = check();
            EXPECT_EQ(r.status, 0) << r.out;
        } else {
            // For a fault it does not mend, repair has to report the same problem line as check
            // and must not claim success.
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_TRUE(has(r.out, c.line)) << r.out;
        }
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(file_exists(d / kept[i]) ? read_file(d / kept[i]) : "(none)", planted[i]) << kept[i];
        // Removing the directory first gets rid of files the fault added, which copying over it
        // would leave. The restore goes to the same path because the settings were made with that
        // path as the data directory.
        fs::remove_all(d.path());
        fs::copy(saved.path(), d.path(), fs::copy_options::recursive);
        // The copied files carry new times, so they are aged again and the lists requested again;
        // otherwise the next case would start with young files and stale summaries.
        settle();
    }
}

TEST_F(Installation, YoungFilesMayBelongToAWriteInProgress) {
    // Neither file is aged, so both are younger than an hour. That is the only difference from the
    // orphan and temporary files that repair removes in the fault table.
    write_file(d / "FileBank/new.bin", "x");
    write_file(d / "datamsg/.body-Zz99Yy", "half");
    auto r = repair();
    // Notes are not problems, so the status stays 0 although two files are unaccounted for.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "-: note: FileBank/new.bin is named by no record yet")) << r.out;
    EXPECT_TRUE(has(r.out, "-: note: datamsg/.body-Zz99Yy is the temporary file of a write in progress")) << r.out;
    EXPECT_TRUE(file_exists(d / "FileBank/new.bin"));
    EXPECT_TRUE(file_exists(d / "datamsg/.body-Zz99Yy"));
}

TEST_F(Installation, AStaleSummaryIsANoteAndRepairRebuildsIt) {
    // Another program changed the index: the header no longer describes it.
    ASSERT_TRUE(set_mtime_from_now(d / "board.dat", -30));
    auto r = check();
    // A summary of another state of the index is expected in normal use and leaves the status at
    // 0. A summary that claims to fit the index but differs from it is a problem, as in the fault
    // table.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "-: note: the summary board.dat.sum describes another state of the index")) << r.out;
    r = repair();
    EXPECT_TRUE(has(r.out, "-: rebuilt: the summary board.dat.sum")) << r.out;
    r = check();
    // No note of any kind may be left, so the rebuilt summary has to describe the index with the
    // time set above.
    EXPECT_EQ(r.out.find("note"), std::string::npos) << r.out;
    // The list uses the rebuilt summary as it is.
    struct stat before {}, after {};
    ASSERT_EQ(::stat((d / "board.dat.sum").c_str(), &before), 0);
    ASSERT_EQ(cgi_get(d.path(), "").status, 0);
    ASSERT_EQ(::stat((d / "board.dat.sum").c_str(), &after), 0);
    // A summary replaced by a newly made file would normally have another inode number, so an
    // equal number shows that the list request kept the one repair built.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(Installation, CheckAndBackupWaitForAWriterOfTheBoard) {
    // A writer's exclusive lock, as a posting holds it.
    int fd = ::open((d / "free/board.dat").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Zeroing leaves l_start and l_len at 0, which together with SEEK_SET covers the whole file,
    // and l_pid at 0, which locks on an open file description require.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    temp_dir out;
    const std::string log = out / "out.txt";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", d.path()}, {"backup", d.path(), out / "b.tar"}}) {
        SCOPED_TRACE(args[0]);
        // On the first pass this repeats the lock already held, which changes nothing as it is the
        // same open file description. The second pass needs it, because the first one ended by
        // unlocking.
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
        int pid = spawn_tool(args, log);
        int status = -1;
        // False means the tool was still running when the wait ran out, so it is held up by the
        // lock on the sub-board's index.
        EXPECT_FALSE(wait_tool_for(pid, 400, status));
        // The main board was done meanwhile: it does not wait for the other.
        if (args[0] == "check") {
            // The line has to be in the log while the tool is still blocked, so its output must be
            // flushed before it waits for the next board.
            EXPECT_TRUE(has(read_file(log), "-: checked:")) << read_file(log);
        }
        // Works on a copy, so fl stays a write lock for the next pass.
        struct flock un = fl;
        un.l_type = F_UNLCK;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &un), 0);
        EXPECT_EQ(wait_tool(pid), 0) << read_file(log);
    }
    ::close(fd);
}

TEST_F(Installation, ABackupRestoredInPlaceChecksCleanAndServesTheSameBoard) {
    write_file(d / "datamsg/.body-Tt11Uu", "in progress");  // left out
    write_file(d / "FileBank/.upload-Tt11Uu", "in progress");  // left out
    temp_dir out;
    const std::string tar = out / "board.tar";
    // Through the script an operator runs.
    const std::string said = out / "said.txt";
    // The environment variable tells the script which binary to run. The paths are put in single
    // quotes for the shell, so they must not contain one themselves.
    const std::string script = std::string("BOARD_TOOL='") + BOARD_TOOL_PATH + "' bash '" + BOARD_SOURCE_DIR +
                               "/tools/backup.sh' '" + d.path() + "' '" + tar + "' >'" + said + "'";
    ASSERT_EQ(std::system(script.c_str()), 0);
    EXPECT_TRUE(has(read_file(said), "backup: " + tar + ": 2 boards,")) << read_file(said);
    struct stat st {};
    ASSERT_EQ(::stat(tar.c_str(), &st), 0);
    // The archive holds the settings and messages of both boards, so only its owner may read or
    // write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string list_before = cgi_get(d.path(), "").output;
    const std::string free_before = cgi_get(d.path(), "db=free").output;
    const std::string orig = d.path() + ".orig";
    // The original is moved aside and an empty directory takes its path, so the absolute data
    // directories in the restored settings still point to the right place. The original stays at
    // hand for the comparison below.
    ASSERT_EQ(::rename(d.path().c_str(), orig.c_str()), 0);
    ASSERT_EQ(::mkdir(d.path().c_str(), 0755), 0);
    std::string cmd = "tar -xf '" + tar + "' -C '" + d.path() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    // The data, byte for byte; no summary, no temporary file and no marker
    // of the writers' sweep.
    std::vector<std::string> want;
    // The walk yields directories as well, so the archive has to bring those back too, not only
    // the files in them.
    for (const auto& e : fs::recursive_directory_iterator(orig)) {
        std::string rel = fs::relative(e.path(), orig).string();
        // Nor the password throttle's counts, which a restored board starts without.
        if (has(rel, ".sum") || has(rel, ".body-") || rel == kThrottleFile) continue;
        // Nor uploads waiting for their record, nor the writers' sweep marker.
        if (has(rel, ".upload-") || e.path().filename() == ".sweep") continue;
        want.push_back(rel);
        if (e.is_regular_file()) {
            EXPECT_EQ(read_file(d / rel), read_file(e.path().string())) << rel;
        }
    }
    std::vector<std::string> got;
    for (const auto& e : fs::recursive_directory_iterator(d.path())) got.push_back(fs::relative(e.path(), d.path()).string());
    // Directory iteration has no fixed order, so both lists are sorted before they are compared.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    // The name has 40 + 4 + 70 + 4 = 118 bytes, while the name field of a tar header holds 100. It
    // has to come back whole, including its EUC-KR bytes.
    EXPECT_TRUE(file_exists(d / ("free/FileBank/" + kLongName)));

    // The restored directory has no summaries yet, as the comparison above showed, and their
    // absence must not count as a problem.
    auto r = check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(cgi_get(d.path(), "").output, list_before);
    EXPECT_EQ(cgi_get(d.path(), "db=free").output, free_before);
    fs::remove_all(orig);
}

TEST(BoardTool, RefusesWhatItCannotWorkOn) {
    temp_dir d;
    struct bad_case {
        std::vector<std::string> args;
        const char* err;
    };
    // Gives the directory a file that is not a board's settings, so the last two cases meet an
    // existing directory without a board.
    write_file(d / "note.txt", "no board here");
    const std::vector<bad_case> cases = {
        {{}, "usage: board-tool check DIR"},
        {{"check"}, "usage:"},
        {{"verify", d.path()}, "usage:"},
        {{"backup", d.path()}, "usage:"},
        {{"check", d / "missing"}, "No such file or directory"},
        {{"check", d.path()}, "no board's settings file here"},
        {{"backup", d.path(), d / "x.tar"}, "no board's settings file here"},
    };
    for (const auto& c : cases) {
        auto r = run_tool(c.args);
        // Status 2 keeps a request that cannot be carried out apart from status 1, an installation
        // with problems.
        EXPECT_EQ(r.status, 2) << c.args.size();
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
    }
    EXPECT_FALSE(file_exists(d / "x.tar"));
}

TEST(BoardTool, ABackupThatCannotBeWrittenLeavesNothing) {
    temp_dir d;
    write_board(d / "board.cfg", make_board(d.path(), "Main", "adminpw"));
    ASSERT_EQ(post(d.path(), "one").status, 0);
    // The installation itself is sound here; only the directory for the archive does not exist.
    auto r = run_tool({"backup", d.path(), d / "no/such/dir/b.tar"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "board-tool:")) << r.err;
    // A data directory outside the installation cannot be restored with it.
    temp_dir elsewhere;
    // Replaces the settings so that the data directory is a second temporary directory, and the
    // next posting goes there.
    write_board(d / "board.cfg", make_board(elsewhere.path(), "Main", "adminpw"));
    ASSERT_EQ(post(d.path(), "two").status, 0);
    temp_dir out;
    r = run_tool({"backup", d.path(), out / "b.tar"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "lies outside")) << r.err;
    // The whole directory must be empty, so neither a partial archive nor a temporary file under
    // another name may remain.
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST(BoardTool, FindsTheProgramsBoardsBesideOthersSettings) {
    // board.new.cgi reads board.cfg; my_board.cfg is sub-board "my".
    temp_dir d;
    write_board(d / "board.cfg", make_board(d.path(), "Main", "adminpw"));
    write_board(d / "my_board.cfg", make_board(d / "my", "My", "adminpw"));
    ASSERT_EQ(::mkdir((d / "my").c_str(), 0755), 0);
    auto r = run_tool({"check", d.path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "my: checked: 0 records")) << r.out;
    // With a program my_board.cgi beside them, my_board.cfg is its main board.
    fs::copy_file(BOARD_CGI_PATH, d / "my_board.cgi");
    r = run_tool({"check", d.path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "-: checked: 0 records")) << r.out;
    // my_board.cfg is still there, but the copied program has turned it from sub-board "my" into a
    // main board, so no line may start with the old name.
    EXPECT_FALSE(has(r.out, "my:")) << r.out;
}

}  // namespace
