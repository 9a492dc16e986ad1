// The list that the board's summary answers equals the walk of the index
// also for records that no posting of this board writes: bytes after a
// text's NUL, texts that fill their field, negative numbers and answers,
// numbers away from their position, a short last record, and a sorting
// value other than 0 and 1.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "cgi_runner.hpp"
#include "store_fixture.hpp"
#include "pages/pages.hpp"
#include "request/out.hpp"
#include "request/state.hpp"
#include "request/text.hpp"
#include "store/body_file.hpp"
#include "store/data.hpp"
#include "settings/password.hpp"
#include "store/summary.hpp"

namespace {

struct listing {
    int first = 0;
    int pages = 0;
    std::string rows;
    bool operator==(const listing&) const = default;
};

class StoreSummaryOdd : public ::testing::Test {
protected:
    temp_dir dir;
    std::string index;

    void SetUp() override {
        reset_state();
        runfile = "board.cgi";
        sysfile = "board.dat";
        set_field(board.datapath, dir.path());
        board.list_word_size = 2;
        cut_cnt = 3;
        index = dir / "board.dat";
        ::mkdir((dir / "datamsg").c_str(), 0755);
    }

    listing list(const std::string& key, int type, int page) {
        listing l;
        int count = count_data();
        l.first = page > 0 ? page_num_rtn(key, type, count, page) : count;
        l.pages = total_page(key, type, count);
        out_capture(true);
        if (l.first > 0) data_prt(key, type, l.first, count);
        l.rows = out_take();
        out_capture(false);
        return l;
    }

    std::vector<listing> all(int age) {
        EXPECT_TRUE(set_mtime_from_now(index, age));
        std::vector<listing> v;
        const struct {
            const char* key;
            int type;
        } qs[] = {{"NOINDEX", 0}, {"ab", search_subject}, {"zz", search_subject}, {"ab", search_writer},
                  {"zz", search_email},  {"ab", search_email},  {"1", search_num} /* short: refused */,
                  {"12", search_num},    {"ab", search_content}};
        for (const auto& q : qs) {
            if (std::string(q.key).size() < 2) continue;
            for (int page : {0, 1, 2, 5}) v.push_back(list(q.key, q.type, page));
        }
        return v;
    }
};

TEST_F(StoreSummaryOdd, OddRecordsGiveTheSameList) {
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
        board.sort_process = sort;
        auto want = all(3600);  // an index changed moments ago is walked
        auto got = all(-60);    // an older one is answered from its summary
        EXPECT_TRUE(file_exists(summary_path(index)));
        ASSERT_EQ(want.size(), got.size());
        EXPECT_GT(want[0].pages, 0);
        EXPECT_FALSE(want[0].rows.empty());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(want[i].first, got[i].first) << "sort " << sort << " query " << i;
            EXPECT_EQ(want[i].pages, got[i].pages) << "sort " << sort << " query " << i;
            EXPECT_TRUE(want[i].rows == got[i].rows) << "sort " << sort << " query " << i;
        }
    }

    // The board's own writers after the odd records: a post past the short
    // last record, a reply, reads and deletions. Whether the summary kept
    // in step or is built again, its list is the walk's.
    board.sort_process = 0;
    all(-60);
    const std::string admin = password_digest("adminpw");
    board.link_newscreen = 0;
    EXPECT_EQ(write_data("new ab post", "abba", "ab@x.y", "", "", 0, "ab body", "pw1234", 0, "", 0, 0), 0);
    auto replied = store_test::capture([&] {
        write_data("re: ab", "kim", "k@x.y", "", "", 0, "text", "pw1234", n + 2, "", 0, 0);
    });
    EXPECT_TRUE(replied.ended);
    for (int pos = 1; pos <= n; pos += 97) {
        read_count_plus(pos);
        delete_data(admin, admin, "adminpw", pos);
    }
    std::vector<listing> got;
    for (int sort : {0, 1}) {
        board.sort_process = sort;
        auto v = all(-30);
        got.insert(got.end(), v.begin(), v.end());
    }
    std::vector<listing> want;
    for (int sort : {0, 1}) {
        board.sort_process = sort;
        auto v = all(3600);
        want.insert(want.end(), v.begin(), v.end());
    }
    ASSERT_EQ(want.size(), got.size());
    EXPECT_EQ(read_index(index).size(), static_cast<size_t>(n + 3));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].first, got[i].first) << "after the writers, query " << i;
        EXPECT_EQ(want[i].pages, got[i].pages) << "after the writers, query " << i;
        EXPECT_TRUE(want[i].rows == got[i].rows) << "after the writers, query " << i;
    }
}

}  // namespace
