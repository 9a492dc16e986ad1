// The board summary beside the index: the list it answers must be the list
// that the walk of the index gives, with a fresh, a missing, a stale or a
// damaged summary, and after the board's own writers changed the index.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "base/file_io.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "body_files.hpp"
#include "cgi_runner.hpp"
#include "pages/pages.hpp"
#include "request/context.hpp"
#include "request_list.hpp"
#include "settings/password.hpp"
#include "store/body_file.hpp"
#include "store/index_file.hpp"
#include "store/store.hpp"
#include "store/summary.hpp"
#include "store_fixture.hpp"

namespace {

const char* const kParts[] = {"", ".rec", ".bits", ".subject", ".writer", ".email"};

// Sets the index's mtime `secs` seconds from now: in the past the summary
// may be (re)built, in the future the index counts as just changed and the
// list walks the index, which is what the summary must agree with.
void set_mtime(const std::string& path, int secs) { ASSERT_TRUE(set_mtime_from_now(path, secs)); }

ino_t inode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct query {
    std::string key;
    int type;
    int page;
};

// One list request, as the dispatcher makes it.
struct list_result {
    int pages = 0;
    int first = 0;
    std::string rows;
    bool operator==(const list_result&) const = default;
};

class Summary : public ::testing::Test {
protected:
    temp_dir dir;
    std::string index;

    void SetUp() override {
        reset_state();
        runfile = "board.cgi";
        sysfile = "board.dat";
        set_field(board.datapath, dir.path());
        board.list_word_size = 2;
        index = dir / "board.dat";
        ::mkdir((dir / "datamsg").c_str(), 0755);
    }

    // A board of n records: threads and replies, some deleted, a few
    // texts, bodies for the content search.
    std::vector<list_rec> make_records(int n, unsigned seed) {
        static const char* const kSubjects[] = {"hello board", "리눅스 설치", "질문 있습니다", "kernel panic",
                                                "답변 드립니다", "HELLO", "게시판 hello"};
        static const char* const kWriters[] = {"kim", "lee", "홍길동", "park", "guest"};
        std::mt19937 rng(seed);
        std::vector<list_rec> recs;
        std::vector<int> starts;
        for (int i = 1; i <= n; ++i) {
            list_rec r{};
            r.number = rng() % 10 == 0 ? 0 : i;
            r.answer = !starts.empty() && rng() % 3 == 0 ? starts[rng() % starts.size()] : 0;
            if (r.answer == 0 && r.number > 0) starts.push_back(i);
            set_field(r.subject, kSubjects[rng() % 7]);
            set_field(r.writer, kWriters[rng() % 5]);
            set_field(r.email, std::string(kWriters[rng() % 5]) + "@example.com");
            r.year = 120;
            r.month = 1 + static_cast<int>(rng() % 12);
            r.day = 1 + static_cast<int>(rng() % 28);
            recs.push_back(r);
            if (i % 7 == 0) write_body_file(body_path(i), rng() % 2 ? "서버 문제\r\nkernel" : "nothing here");
        }
        return recs;
    }

    // `shorter` counts fewer records than the index holds, as when the
    // index grew between the count and the walk.
    list_result list(const query& q, int shorter = 0) {
        list_result r;
        int count = count_index_records(request_list()) - shorter;
        r.first = q.page > 0 ? list_page_start(request_list(), q.key, q.type, count, q.page) : count;
        if (count == 1) r.first = 1;
        r.pages = count_list_pages(request_list(), q.key, q.type, count);
        out_capture(true);
        out_list_rows(request_list(), q.key, q.type, r.first, count);
        r.rows = out_take();
        out_capture(false);
        return r;
    }

    std::vector<query> queries(int pages_hint) {
        std::vector<query> qs;
        for (int p : {0, 1, 2, 7, pages_hint - 1, pages_hint, pages_hint + 5}) qs.push_back({std::string(kNoIndex), 0, p});
        for (int p : {0, 1, 3, 40}) {
            qs.push_back({"hello", search_subject, p});
            qs.push_back({"리눅스", search_subject, p});
            qs.push_back({"홍길동", search_writer, p});
            qs.push_back({"ki", search_writer, p});
            qs.push_back({"ee@ex", search_email, p});
            qs.push_back({"12", search_num, p});
            qs.push_back({"서버", search_content, p});
        }
        qs.push_back({"nowhere", search_subject, 0});
        qs.push_back({std::string("he\0llo", 6), search_subject, 0});  // the key ends at its NUL
        qs.push_back({"hello", 0, 1});                     // a key without a field: no search
        qs.push_back({std::string(kNoIndex), search_subject, 2});  // a field without a key
        return qs;
    }

    // Makes recs the index of a threaded board with pages of 11 rows; the
    // queries of the given pages of its unsearched list.
    std::vector<query> threaded_list(const std::vector<list_rec>& recs, std::initializer_list<int> pages) {
        write_index(index, recs);
        board.sort_process = 0;
        page_rows_minus_one = 10;
        std::vector<query> qs;
        for (int p : pages) qs.push_back({std::string(kNoIndex), 0, p});
        return qs;
    }

    // The lists that the walk of the index gives.
    std::vector<list_result> walked(const std::vector<query>& qs) {
        set_mtime(index, 3600);
        std::vector<list_result> v;
        for (const auto& q : qs) v.push_back(list(q));
        return v;
    }
    std::vector<list_result> summarised(const std::vector<query>& qs, int age = -60) {
        set_mtime(index, age);
        std::vector<list_result> v;
        for (const auto& q : qs) v.push_back(list(q));
        return v;
    }
    void expect_same(const std::vector<query>& qs, const std::vector<list_result>& want,
                     const std::vector<list_result>& got) {
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < qs.size(); ++i) {
            EXPECT_EQ(want[i].pages, got[i].pages) << "key " << qs[i].key << " type " << qs[i].type << " page " << qs[i].page;
            EXPECT_EQ(want[i].first, got[i].first) << "key " << qs[i].key << " type " << qs[i].type << " page " << qs[i].page;
            EXPECT_TRUE(want[i].rows == got[i].rows) << "key " << qs[i].key << " type " << qs[i].type << " page " << qs[i].page;
        }
    }
};

TEST_F(Summary, ListsAgreeWithTheWalkOfTheIndex) {
    write_index(index, make_records(2600, 1));  // three blocks of records
    for (int sort : {0, 1}) {
        for (int cut : {10, 3}) {
            board.sort_process = sort;
            page_rows_minus_one = cut;
            auto qs = queries(2600 / (cut + 1) / (sort == 0 ? 2 : 1));
            auto want = walked(qs);
            EXPECT_FALSE(file_exists(summary_path(index))) << "an index changed moments ago is walked";
            auto got = summarised(qs);
            EXPECT_TRUE(file_exists(summary_path(index)));
            expect_same(qs, want, got);
            for (const char* part : kParts) ::unlink((summary_path(index) + part).c_str());
        }
    }
}

TEST_F(Summary, SmallBoardsAndEdges) {
    for (int n : {1, 2, 63, 64, 65, 1023, 1024, 1025}) {
        write_index(index, make_records(n, static_cast<unsigned>(n)));
        board.sort_process = n % 2;
        auto qs = queries(n / 11);
        auto want = walked(qs);
        auto got = summarised(qs, -60 - n);
        expect_same(qs, want, got);
    }
}

TEST_F(Summary, StaleOrDamagedSummaryNeverChangesAResult) {
    auto recs = make_records(1500, 2);
    write_index(index, recs);
    board.sort_process = 0;
    auto qs = queries(60);
    summarised(qs, -100);  // builds the summary of this state
    ASSERT_TRUE(file_exists(summary_path(index)));
    std::vector<std::string> saved;
    for (const char* part : kParts) saved.push_back(read_file(summary_path(index) + part));

    // Another program changes the index in place: same size, other rows.
    for (size_t i = 0; i < recs.size(); i += 5) recs[i].number = recs[i].number ? 0 : static_cast<int>(i + 1);
    for (size_t i = 3; i < recs.size(); i += 11) recs[i].answer = 0;
    for (size_t i = 1; i < recs.size(); i += 13) set_field(recs[i].subject, "hello again");
    write_index(index, recs);
    auto want = walked(qs);
    expect_same(qs, want, summarised(qs, -90));

    // The old summary put back beside the changed index.
    for (size_t i = 0; i < saved.size(); ++i) write_file(summary_path(index) + kParts[i], saved[i]);
    expect_same(qs, want, summarised(qs, -80));

    // Parts cut short, grown or missing.
    const std::string damaged[][2] = {{".rec", "x"}, {".bits", ""}, {".subject", "hello\0"}, {"", "BDSUM03\n"}};
    for (const auto& d : damaged) {
        summarised(qs, -70);  // a good summary first
        write_file(summary_path(index) + d[0], d[1]);
        expect_same(qs, want, summarised(qs, -60));
    }
    ::unlink((summary_path(index) + ".writer").c_str());
    expect_same(qs, want, summarised(qs, -50));
}

// A part of the summary cut short or grown, then written by the board's
// writers before any list reads it: the lists still equal the walk.
TEST_F(Summary, WritersNeverBuildOnADamagedPart) {
    const std::string damaged[][2] = {{".rec", "x"}, {".bits", ""}, {".subject", "hello\0"}, {".email", ""}};
    for (const auto& d : damaged) {
        write_index(index, make_records(1500, 4));
        board.sort_process = 0;
        auto qs = queries(60);
        summarised(qs, -100);
        write_file(summary_path(index) + d[0], d[1]);
        {
            locked_index idx;
            ASSERT_EQ(idx.open(index, false), locked_index::ok);
            list_rec r{};
            for (int i = 0; i < 3; ++i) {  // appends
                r = list_rec{};
                r.number = static_cast<int>(idx.count()) + 1;
                set_field(r.subject, "hello there");
                ASSERT_TRUE(idx.write(r.number, r));
            }
            ASSERT_TRUE(idx.read(700, r));
            r.number = r.number > 0 ? 0 : 700;  // a rewrite in place
            ASSERT_TRUE(idx.write(700, r));
        }
        SCOPED_TRACE(std::string("damaged ") + d[0]);
        std::vector<list_result> got;
        for (const auto& q : qs) got.push_back(list(q));  // whatever summary the writers left
        expect_same(qs, walked(qs), got);
    }
}

TEST_F(Summary, WritersKeepItInStep) {
    auto recs = make_records(1100, 3);
    write_index(index, recs);
    board.sort_process = 0;
    auto qs = queries(50);
    summarised(qs, -100);
    const ino_t built = inode_of(summary_path(index));
    ASSERT_NE(built, 0u);

    // Appends and rewrites through the locked writer, as posting, reading
    // and deleting do.
    {
        locked_index idx;
        ASSERT_EQ(idx.open(index, false), locked_index::ok);
        for (int i = 0; i < 70; ++i) {
            list_rec r{};
            r.number = static_cast<int>(idx.count()) + 1;
            r.answer = i % 3 == 0 ? 7 : 0;
            set_field(r.subject, i % 2 ? "new hello" : "새 글");
            set_field(r.writer, "kim");
            ASSERT_TRUE(idx.write(r.number, r));
        }
        list_rec r;
        for (int pos : {1100, 300, 301, 302}) {  // deletions, in the top block and below it
            ASSERT_TRUE(idx.read(pos, r));
            r.number = 0;
            ASSERT_TRUE(idx.write(pos, r));
        }
        ASSERT_TRUE(idx.read(40, r));
        r.number = 40;  // a deleted message back, as the number it had
        ASSERT_TRUE(idx.write(40, r));
        ASSERT_TRUE(idx.read(500, r));
        r.read_count += 1;  // a read
        ASSERT_TRUE(idx.write(500, r));
    }
    std::vector<list_result> got;
    for (const auto& q : qs) got.push_back(list(q));  // no change of mtime here
    EXPECT_EQ(inode_of(summary_path(index)), built) << "kept in step, not rebuilt";
    expect_same(qs, walked(qs), got);
}

// Replies that answer recent threads, as on most boards: the reply walk of
// a deep page passes over the blocks above it. Writers then put replies and
// low numbers where such a block is, and the walk must no longer pass it.
TEST_F(Summary, DeepPagesFindRepliesWrittenFarAboveTheirThreads) {
    std::mt19937 rng(11);
    std::vector<list_rec> recs;
    std::vector<int> starts;
    for (int i = 1; i <= 4000; ++i) {
        list_rec r{};
        r.number = rng() % 20 == 0 ? 0 : i;
        if (!starts.empty() && rng() % 3 == 0) r.answer = starts[starts.size() - 1 - rng() % std::min<size_t>(starts.size(), 20)];
        if (r.answer == 0 && r.number > 0) starts.push_back(i);
        set_field(r.subject, "s");
        recs.push_back(r);
    }
    const std::vector<query> qs = threaded_list(recs, {0, 3, 40, 90, 150, 200, 230, 240});
    auto want = walked(qs);
    expect_same(qs, want, summarised(qs, -100));
    const ino_t built = inode_of(summary_path(index));
    ASSERT_NE(built, 0u);
    {
        locked_index idx;
        ASSERT_EQ(idx.open(index, false), locked_index::ok);
        list_rec r{};
        r.number = static_cast<int>(idx.count()) + 1;
        r.answer = starts[10];  // a new reply to a thread of a deep page
        set_field(r.subject, "s");
        ASSERT_TRUE(idx.write(r.number, r));
        ASSERT_TRUE(idx.read(3900, r));
        r.number = 3900;
        r.answer = starts[200];  // an old record rewritten as a reply further down
        ASSERT_TRUE(idx.write(3900, r));
        ASSERT_TRUE(idx.read(3500, r));
        r.number = starts[400] - 1;  // a low number high up ends the walks of the threads above it
        r.answer = 0;
        ASSERT_TRUE(idx.write(3500, r));
        ASSERT_TRUE(idx.read(3100, r));
        r.number = 0;  // a deletion leaves the bounds as they were
        ASSERT_TRUE(idx.write(3100, r));
    }
    std::vector<list_result> got;
    for (const auto& q : qs) got.push_back(list(q));
    EXPECT_EQ(inode_of(summary_path(index)), built) << "kept in step, not rebuilt";
    want = walked(qs);
    expect_same(qs, want, got);
}

// The first pages come from the top of the index itself unless it holds
// too many replies before the page is full; either way they equal the walk.
TEST_F(Summary, TopPagesUnderManyRepliesEqualTheWalk) {
    for (int replies : {5, 100, 400}) {
        std::vector<list_rec> recs;
        for (int i = 1; i <= 3000; ++i) {
            list_rec r{};
            r.number = i % 17 == 0 ? 0 : i;
            // The newest records answer old threads; below them lie threads
            // and their replies.
            if (i > 3000 - replies) r.answer = 1 + i % 40;
            else if (i % 4 == 1 && i > 100) r.answer = i - 3;
            set_field(r.subject, "s");
            recs.push_back(r);
        }
        const std::vector<query> qs = threaded_list(recs, {0, 1, 2, 30});
        // Each board's own mtime: a rewrite of the same size within the
        // same second would look like the board before.
        expect_same(qs, walked(qs), summarised(qs, -100 - replies));
    }
}

TEST_F(Summary, ACountBelowTheIndexListsOnlyTheCountedRecords) {
    write_index(index, make_records(2600, 9));
    board.sort_process = 0;
    std::vector<query> qs;
    for (int p : {0, 1, 5, 40, 90}) qs.push_back({std::string(kNoIndex), 0, p});
    for (int shorter : {1, 300, 552}) {  // into the top block, and to a block's end
        set_mtime(index, 3600);
        std::vector<list_result> want, got;
        for (const auto& q : qs) want.push_back(list(q, shorter));
        set_mtime(index, -60);
        for (const auto& q : qs) got.push_back(list(q, shorter));
        ASSERT_TRUE(file_exists(summary_path(index)));
        expect_same(qs, want, got);
    }
}

TEST_F(Summary, RewrittenTextsRemoveItAndTheNextListRebuildsIt) {
    write_index(index, make_records(300, 4));
    auto qs = queries(20);
    summarised(qs, -100);
    ASSERT_TRUE(file_exists(summary_path(index)));
    {
        locked_index idx;
        ASSERT_EQ(idx.open(index, false), locked_index::ok);
        list_rec r;
        ASSERT_TRUE(idx.read(10, r));
        set_field(r.subject, "changed subject");
        ASSERT_TRUE(idx.write(10, r));
    }
    EXPECT_FALSE(file_exists(summary_path(index)));
    auto want = walked(qs);
    expect_same(qs, want, summarised(qs, -30));
    EXPECT_TRUE(file_exists(summary_path(index)));
}

TEST_F(Summary, RebuiltAfterAnOutOfBandChange) {
    auto recs = make_records(900, 5);
    write_index(index, recs);
    auto qs = queries(40);
    summarised(qs, -100);
    const ino_t first = inode_of(summary_path(index));
    recs[899].number = 0;
    recs.push_back(recs[0]);
    recs.back().number = 901;
    write_index(index, recs);
    // Moments after the change the index is walked and the summary left alone
    // (the change is stamped ahead of the clock, so a slow run cannot see
    // it settle before these lists).
    set_mtime(index, 3600);
    std::vector<list_result> now;
    for (const auto& q : qs) now.push_back(list(q));
    EXPECT_EQ(inode_of(summary_path(index)), first);
    auto want = walked(qs);
    expect_same(qs, want, now);
    // Once settled, the next list rebuilds it; the one after uses it as it is.
    expect_same(qs, want, summarised(qs, -20));
    const ino_t second = inode_of(summary_path(index));
    EXPECT_NE(second, first);
    std::vector<list_result> again;  // the index untouched since: no new stamp
    for (const auto& q : qs) again.push_back(list(q));
    expect_same(qs, want, again);
    EXPECT_EQ(inode_of(summary_path(index)), second);
}

TEST_F(Summary, ReplyWalkOfADamagedIndexIsKept) {
    // Numbers that are not their positions: the reply walk stops at the
    // first live record whose number is lower than the thread's.
    std::vector<list_rec> recs;
    const int specs[][2] = {{1, 0}, {2, 0}, {3, 1}, {4, 5}, {5, 0}, {0, 0}, {7, 6}, {8, 0}, {10, 8}, {2, 0}, {11, 8}};
    for (const auto& s : specs) {
        list_rec r{};
        r.number = s[0];
        r.answer = s[1];
        set_field(r.subject, "s");
        recs.push_back(r);
    }
    write_index(index, recs);
    board.sort_process = 0;
    std::vector<query> qs{{std::string(kNoIndex), 0, 0}, {"s", 0, 0}};
    expect_same(qs, walked(qs), summarised(qs));
}

// Records that no posting of this board writes: bytes after a text's NUL,
// texts that fill their field, negative numbers and answers, numbers away
// from their position, a short last record, and a sorting value other than
// 0 and 1.
TEST_F(Summary, OddRecordsGiveTheSameList) {
    page_rows_minus_one = 3;
    std::vector<query> qs;
    const struct {
        const char* key;
        int type;
    } keys[] = {{"NOINDEX", 0}, {"ab", search_subject}, {"zz", search_subject}, {"ab", search_writer},
                {"zz", search_email},  {"ab", search_email},  {"12", search_num},  {"ab", search_content}};
    for (const auto& k : keys)
        for (int page : {0, 1, 2, 5}) qs.push_back({k.key, k.type, page});

    std::mt19937 rng(7);
    const int n = 1500;
    std::vector<list_rec> recs;
    for (int i = 1; i <= n; ++i) {
        list_rec r{};
        switch (rng() % 8) {
            case 0: r.number = 0; break;
            case 1: r.number = -static_cast<int>(rng() % 50); break;
            case 2: r.number = 1 + static_cast<int>(rng() % n); break;  // away from its position
            default: r.number = i;
        }
        switch (rng() % 5) {
            case 0: r.answer = -static_cast<int>(rng() % 3); break;
            case 1: r.answer = 1 + static_cast<int>(rng() % i); break;
            default: r.answer = 0;
        }
        // Texts with bytes after their NUL, or filling the field.
        auto fill = [&](auto& f, const char* text) {
            const size_t w = sizeof f;
            for (size_t k = 0; k < w; ++k) f[k] = static_cast<char>('a' + rng() % 26);
            if (rng() % 4 != 0) {
                size_t len = std::strlen(text) < w ? std::strlen(text) : w - 1;
                std::memcpy(f, text, len);
                f[len] = '\0';
            }
        };
        fill(r.subject, rng() % 2 ? "x ab y" : "zz");
        fill(r.writer, rng() % 3 ? "kim" : "abba");
        fill(r.email, rng() % 2 ? "a@b.zz" : "ab@c.d");
        recs.push_back(r);
        if (i % 5 == 0) write_body_file(body_path(i), rng() % 2 ? "one\nab two" : "none");
    }
    write_index(index, recs);
    // A short last record: one more record by the count.
    {
        int fd = ::open(index.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const char tail[12] = {static_cast<char>(n + 1), 0, 0, 0};
        ASSERT_EQ(::write(fd, tail, sizeof tail), static_cast<ssize_t>(sizeof tail));
        ::close(fd);
    }
    for (int sort : {0, 1, 2}) {
        SCOPED_TRACE("sort " + std::to_string(sort));
        board.sort_process = sort;
        auto want = walked(qs);        // an index changed moments ago is walked
        auto got = summarised(qs);     // an older one is answered from its summary
        EXPECT_TRUE(file_exists(summary_path(index)));
        ASSERT_EQ(want.size(), got.size());
        EXPECT_GT(want[0].pages, 0);
        EXPECT_FALSE(want[0].rows.empty());
        expect_same(qs, want, got);
    }

    // The board's own writers after the odd records: a post past the short
    // last record, a reply, reads and deletions. Whether the summary kept
    // in step or is built again, its list is the walk's.
    board.sort_process = 0;
    summarised(qs);
    const std::string admin = password_digest("adminpw");
    board.link_newscreen = 0;
    EXPECT_EQ(store_message(request_list(), "new ab post", "abba", "ab@x.y", "", "", 0, "ab body", "pw1234", 0, "", 0, 0).status,
              store_status::done);
    // A reply is stored like a post; its notice is the dispatch's.
    EXPECT_EQ(store_message(request_list(), "re: ab", "kim", "k@x.y", "", "", 0, "text", "pw1234", n + 2, "", 0, 0).status,
              store_status::done);
    for (int pos = 1; pos <= n; pos += 97) {
        add_read_count(request_list(), pos);
        delete_message(request_list(), admin, admin, "adminpw", pos);
    }
    std::vector<list_result> got[2], want[2];
    for (int sort : {0, 1}) {
        board.sort_process = sort;
        got[sort] = summarised(qs, -30);
    }
    for (int sort : {0, 1}) {
        board.sort_process = sort;
        want[sort] = walked(qs);
    }
    EXPECT_EQ(read_index(index).size(), static_cast<size_t>(n + 3));
    for (int sort : {0, 1}) {
        SCOPED_TRACE("after the writers, sort " + std::to_string(sort));
        expect_same(qs, want[sort], got[sort]);
    }
}

// What the summary on disk says of the index as it is now: refused (the
// next list walks the index, or rebuilds it once settled), or else exactly
// what the index holds: count, totals, block counts, entries, flags, texts.
::testing::AssertionResult refused_or_exact(const std::string& index) {
    index_identity id;
    {
        unique_fd fd(::open(index.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0 || !identity_of(fd.get(), id)) return ::testing::AssertionFailure() << "no index";
    }
    summary_view v;
    if (!v.open_existing(index, id)) return ::testing::AssertionSuccess() << "refused";
    const std::vector<list_rec> recs = read_index(index);
    const int64_t n = static_cast<int64_t>(recs.size());
    if (v.count() != n) return ::testing::AssertionFailure() << "count " << v.count() << ", index " << n;
    std::vector<summary_block> blocks(static_cast<size_t>((n + kSummaryBlock - 1) / kSummaryBlock));
    std::vector<uint64_t> live((recs.size() + 63) / 64), head(live.size());
    std::string texts[3];
    int64_t live_total = 0, starts_total = 0;
    for (int64_t i = 0; i < n; ++i) {
        const list_rec& r = recs[static_cast<size_t>(i)];
        const bool is_live = r.number > 0, is_start = is_live && r.answer <= 0;
        summary_block& b = blocks[static_cast<size_t>(i / kSummaryBlock)];
        b.live += is_live;
        b.starts += is_start;
        live_total += is_live;
        starts_total += is_start;
        if (is_live) live[static_cast<size_t>(i / 64)] |= uint64_t{1} << (i % 64);
        if (r.answer <= 0) head[static_cast<size_t>(i / 64)] |= uint64_t{1} << (i % 64);
        const summary_entry* e = v.entries(i + 1, 1);
        if (!e || e->number != r.number || e->answer != r.answer)
            return ::testing::AssertionFailure() << "entry of record " << i + 1;
        (texts[0] += field_text(r.subject)) += '\0';
        (texts[1] += field_text(r.writer)) += '\0';
        (texts[2] += field_text(r.email)) += '\0';
    }
    if (v.live_total() != live_total || v.starts_total() != starts_total)
        return ::testing::AssertionFailure() << "totals " << v.live_total() << "/" << v.starts_total() << ", index "
                                             << live_total << "/" << starts_total;
    for (size_t b = 0; b < blocks.size(); ++b) {
        summary_block got;
        if (!v.block(static_cast<int64_t>(b), got) || got.live != blocks[b].live || got.starts != blocks[b].starts)
            return ::testing::AssertionFailure() << "counts of block " << b;
    }
    std::vector<uint64_t> got_live, got_head;
    if (!v.row_flags(got_live, got_head) || got_live != live || got_head != head)
        return ::testing::AssertionFailure() << "row flags";
    for (int t = 0; t < 3; ++t) {
        const auto which = static_cast<summary_text>(t);
        std::string got(static_cast<size_t>(v.text_bytes(which)), '\0');
        if (got.size() != texts[t].size() || !v.read_text(which, 0, got.data(), got.size()) || got != texts[t])
            return ::testing::AssertionFailure() << "texts " << kSummaryTextSuffixes[t];
    }
    return ::testing::AssertionSuccess() << "exact";
}

// System calls by which a process changes a file or its times.
bool changes_files(long nr) {
    switch (nr) {
        case SYS_write:
        case SYS_pwrite64:
        case SYS_writev:
        case SYS_pwritev:
        case SYS_pwritev2:
        case SYS_ftruncate:
        case SYS_utimensat:
        case SYS_unlinkat:
        case SYS_renameat:
        case SYS_renameat2:
#ifdef SYS_unlink
        case SYS_unlink:
        case SYS_rename:
#endif
            return true;
        default:
            return false;
    }
}

enum class run_end { killed, finished, failed, untraceable };

// Runs `write` in a child process traced with ptrace and kills the child
// right after the system call number `kill_at` (from 0) of those that
// change a file or its times, before it returns to the program. The first
// of them must be a pwrite (the record's own), and `after_record` runs here
// once it has returned.
template <class W, class A>
run_end run_killed_after(int kill_at, W write, A after_record) {
    const pid_t pid = ::fork();
    if (pid < 0) return run_end::failed;
    if (pid == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(4);
        ::raise(SIGSTOP);
        ::_exit(write() ? 0 : 2);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return run_end::failed;
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 4 ? run_end::untraceable : run_end::failed;
    run_end end = run_end::failed;
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0) {
        int seen = 0;
        long nr = -1;
        long signal = 0;
        while (::ptrace(PTRACE_SYSCALL, pid, nullptr, signal) == 0 && ::waitpid(pid, &status, 0) == pid) {
            signal = 0;
            if (!WIFSTOPPED(status)) {
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return run_end::finished;
                return run_end::failed;
            }
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                signal = WSTOPSIG(status);  // the child's own signal goes on to it
                continue;
            }
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) break;
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY) nr = static_cast<long>(info.entry.nr);
            if (info.op != PTRACE_SYSCALL_INFO_EXIT || !changes_files(nr)) continue;
            if (seen == 0) {
                if (nr != SYS_pwrite64) break;
                after_record();
            }
            if (seen++ == kill_at) {
                end = run_end::killed;
                break;
            }
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return end;
}

// Each write of the board's own writers that the summary follows, killed
// after each of its system calls that change a file (the record, the
// summary's parts, the index's mtime, the header) and run to its end.
// Whatever it leaves, the summary on disk is refused or exact, the next
// list is the walk's, and so is the list that rebuilds the summary once the
// index has settled. Each board sits where the write changes the number of
// pages. "Same tick": the record's write is stamped one nanosecond after
// the state the header describes, as a kernel that stamps file times at
// clock ticks stamps a write within the same tick as the board's previous
// one (which moved the mtime one nanosecond back); the writer's own move of
// the mtime then lands on the very time that the old header holds.
TEST_F(Summary, AWriterKilledAtAnyStepLeavesNoSummaryOutOfStep) {
    enum op_kind { deletion, posting, reading };
    const struct {
        op_kind op;
        const char* name;
        int records;  // 11 rows a page: 1034 rows fill 94 pages, 1035 need a 95th
    } ops[] = {{deletion, "deletion", 1035}, {posting, "posting", 1034}, {reading, "read count", 1035}};
    page_rows_minus_one = 10;
    std::vector<query> qs;
    for (int p : {0, 1, 90, 93, 94}) qs.push_back({std::string(kNoIndex), 0, p});
    qs.push_back({"hello", search_subject, 0});
    qs.push_back({"lee", search_writer, 2});
    for (const auto& o : ops) {
        for (bool same_tick : {false, true}) {
            int steps = 0;
            bool finished = false;
            for (int kill_at = 0; kill_at < 40 && !finished; ++kill_at) {
                SCOPED_TRACE(std::string(o.name) + (same_tick ? ", same tick" : ", next tick") +
                             ", killed after system call " + std::to_string(kill_at));
                board.sort_process = kill_at % 2;
                std::vector<list_rec> recs;
                for (int i = 1; i <= o.records; ++i)
                    recs.push_back(record_builder(i).subject(i % 3 ? "hello board" : "kernel").writer(i % 2 ? "kim" : "lee"));
                write_index(index, recs);
                summarised(qs, -100);  // the summary of this state
                list_walk_forget(request_list());    // and no lock left that the writer waits for
                {
                    // The board's previous write: a read, kept in step.
                    locked_index idx;
                    list_rec r;
                    ASSERT_EQ(idx.open(index, false), locked_index::ok);
                    ASSERT_TRUE(idx.read(5, r));
                    r.read_count += 1;
                    ASSERT_TRUE(idx.write(5, r));
                }
                ASSERT_TRUE(refused_or_exact(index));
                struct stat st {};
                ASSERT_EQ(::stat(index.c_str(), &st), 0);
                timespec stamp = st.st_mtim;  // the previous write's tick
                if (++stamp.tv_nsec == 1000000000) {
                    stamp.tv_nsec = 0;
                    ++stamp.tv_sec;
                }
                auto write = [&] {
                    locked_index idx;
                    list_rec r;
                    if (idx.open(index, false) != locked_index::ok) return false;
                    const int64_t pos = o.op == posting ? idx.count() + 1 : 700;
                    if (o.op == posting) {
                        r = record_builder(static_cast<int>(pos)).subject("hello there").writer("lee");
                    } else if (!idx.read(pos, r)) {
                        return false;
                    }
                    if (o.op == deletion) r.number = 0;
                    if (o.op == reading) r.read_count += 1;
                    return idx.write(pos, r);
                };
                bool stamped = true;
                auto after_record = [&] {
                    const timespec times[2] = {{0, UTIME_OMIT}, stamp};
                    if (same_tick) stamped = ::utimensat(AT_FDCWD, index.c_str(), times, 0) == 0;
                };
                const run_end end = run_killed_after(kill_at, write, after_record);
                if (end == run_end::untraceable) GTEST_SKIP() << "this system lets no process trace its child";
                ASSERT_TRUE(end == run_end::killed || end == run_end::finished);
                ASSERT_TRUE(stamped);
                EXPECT_EQ(read_index(index).size(), static_cast<size_t>(o.records + (o.op == posting)));
                const auto left = refused_or_exact(index);
                EXPECT_TRUE(left);
                finished = end == run_end::finished;
                if (finished) {
                    EXPECT_STREQ(left.message(), "exact") << "a write run to its end keeps it in step";
                }
                std::vector<list_result> next;
                for (const auto& q : qs) next.push_back(list(q));
                const auto want = walked(qs);
                expect_same(qs, want, next);
                expect_same(qs, want, summarised(qs, -50));
                steps += !finished;
            }
            EXPECT_TRUE(finished) << o.name;
            EXPECT_GE(steps, 3) << o.name << ": the writer's system calls were not all reached";
        }
    }
}

}  // namespace
