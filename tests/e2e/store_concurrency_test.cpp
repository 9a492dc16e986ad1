// Many board.cgi processes at once on one board: postings, read counts,
// deletions and edits interleaved. Every posting gets a number of its own
// with its own body, no read count is lost and no deleted message returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store_e2e.hpp"

using namespace store_e2e;

namespace {

constexpr int kOld = 40;          // messages on the board before the run
constexpr int kPosters = 16;
constexpr int kPostsEach = 20;
constexpr int kReaders = 8;
constexpr int kReadsEach = 25;    // spread over messages 21..40
constexpr int kDeleters = 4;      // each deletes 5 of messages 1..20
constexpr int kHammers = 4;       // read messages 1..20 while they are deleted
constexpr int kHammerReads = 30;

std::string tag(int poster, int post) { return "w" + std::to_string(poster) + "p" + std::to_string(post); }

TEST(StoreConcurrency, ManyProcessesOnOneBoard) {
    temp_dir d;
    write_board(d / "board.cfg", make_board(d.path(), "Title", "adminpw"));
    make_messages(d.path(), kOld, "pw");
    const auto start = read_index(d / "board.dat");

    std::vector<std::thread> workers;
    std::vector<int> failures(kPosters + kReaders + kDeleters + kHammers, 0);
    int slot = 0;
    for (int w = 0; w < kPosters; ++w, ++slot) {
        workers.emplace_back([&, w, slot] {
            for (int p = 0; p < kPostsEach; ++p) {
                multipart m;
                posting(m, tag(w, p), "body of " + tag(w, p) + "\r\nend");
                if (post_form(d.path(), m).status != 0) ++failures[static_cast<size_t>(slot)];
            }
        });
    }
    for (int w = 0; w < kReaders; ++w, ++slot) {
        workers.emplace_back([&, w, slot] {
            for (int k = 0; k < kReadsEach; ++k) {
                int n = 21 + (w * kReadsEach + k) % 20;
                const char* what = k % 2 ? "rboard=" : "delete=";  // both count as a read
                if (cgi_get(d.path(), what + std::to_string(n)).status != 0) ++failures[static_cast<size_t>(slot)];
            }
        });
    }
    for (int w = 0; w < kDeleters; ++w, ++slot) {
        workers.emplace_back([&, w, slot] {
            for (int k = 0; k < 5; ++k) {
                int n = 1 + w * 5 + k;
                if (cgi_get(d.path(), "delete=" + std::to_string(n) + "&msgpasswd=pw").status != 0)
                    ++failures[static_cast<size_t>(slot)];
            }
        });
    }
    for (int w = 0; w < kHammers; ++w, ++slot) {
        workers.emplace_back([&, w, slot] {
            for (int k = 0; k < kHammerReads; ++k) {
                int n = 1 + (w * 7 + k) % 20;
                if (cgi_get(d.path(), "rboard=" + std::to_string(n)).status != 0) ++failures[static_cast<size_t>(slot)];
            }
        });
    }
    for (auto& t : workers) t.join();
    for (size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(failures[i], 0) << "worker " << i;

    const auto recs = read_index(d / "board.dat");
    const int total = kOld + kPosters * kPostsEach;
    ASSERT_EQ(static_cast<int>(recs.size()), total);
    EXPECT_EQ(read_file(d / "board.dat").size(), static_cast<size_t>(total) * 1136);

    // Distinct numbers, each at its own position, each with its own body.
    std::set<std::string> seen;
    for (int n = kOld + 1; n <= total; ++n) {
        const list_rec& r = recs[static_cast<size_t>(n - 1)];
        EXPECT_EQ(r.number, n);
        std::string subject(field_text(r.subject));
        EXPECT_TRUE(seen.insert(subject).second) << subject << " twice";
        EXPECT_EQ(read_file(d / ("datamsg/" + std::to_string(n) + ".txt")), "body of " + subject + "\r\nend\n") << n;
        EXPECT_EQ(r.read_count, 0);
    }
    for (int w = 0; w < kPosters; ++w)
        for (int p = 0; p < kPostsEach; ++p) EXPECT_TRUE(seen.count(tag(w, p))) << tag(w, p) << " lost";

    // Deleted messages stay deleted, whatever reads ran meanwhile; the rest
    // of their records is what it was, but for reads counted before the
    // deletion.
    for (int n = 1; n <= 20; ++n) {
        const list_rec& r = recs[static_cast<size_t>(n - 1)];
        EXPECT_EQ(r.number, 0) << n << " came back";
        EXPECT_EQ(field_text(r.subject), "m" + std::to_string(n));
        EXPECT_GE(r.read_count, start[static_cast<size_t>(n - 1)].read_count);
    }
    // Every read of a live message was counted.
    std::map<int, int> reads;
    for (int w = 0; w < kReaders; ++w)
        for (int k = 0; k < kReadsEach; ++k) ++reads[21 + (w * kReadsEach + k) % 20];
    for (int n = 21; n <= kOld; ++n) {
        const list_rec& r = recs[static_cast<size_t>(n - 1)];
        EXPECT_EQ(r.number, n);
        EXPECT_EQ(r.read_count, start[static_cast<size_t>(n - 1)].read_count + reads[n]) << n;
    }
    // No temporary body file is left behind.
    for (int n = 1; n <= total; ++n) EXPECT_TRUE(file_exists(d / ("datamsg/" + std::to_string(n) + ".txt"))) << n;
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(d / "datamsg"))
        if (e.path().filename() != ".sweep") ++files;
    EXPECT_EQ(files, static_cast<size_t>(total));
}

TEST(StoreConcurrency, FirstPostsOnAFreshBoardAllLand) {
    // The data and body directories do not exist yet: every process may
    // try to make them at the same moment.
    temp_dir d;
    write_board(d / "board.cfg", make_board(d / "data", "Title", "adminpw"));
    constexpr int kAtOnce = 16;
    std::vector<std::thread> workers;
    std::vector<std::string> outputs(kAtOnce);
    for (int w = 0; w < kAtOnce; ++w) {
        workers.emplace_back([&, w] {
            multipart m;
            posting(m, "first " + std::to_string(w), "body " + std::to_string(w));
            outputs[static_cast<size_t>(w)] = post_form(d.path(), m).output;
        });
    }
    for (auto& t : workers) t.join();
    for (const auto& o : outputs) EXPECT_EQ(o.find("생성 실패"), std::string::npos);
    auto recs = read_index(d / "data/board.dat");
    ASSERT_EQ(recs.size(), static_cast<size_t>(kAtOnce));
    std::set<std::string> subjects;
    for (int n = 1; n <= kAtOnce; ++n) {
        const list_rec& r = recs[static_cast<size_t>(n - 1)];
        EXPECT_EQ(r.number, n);
        std::string s(field_text(r.subject));
        subjects.insert(s);
        EXPECT_EQ(read_file(d / ("data/datamsg/" + std::to_string(n) + ".txt")), "body " + s.substr(6) + "\n");
    }
    EXPECT_EQ(subjects.size(), static_cast<size_t>(kAtOnce));
}

TEST(StoreConcurrency, EditsAndReadsOfOneMessage) {
    // Edits replace the body whole: a reader never sees a mix of two texts,
    // and the index is untouched by them.
    temp_dir d;
    write_board(d / "board.cfg", make_board(d.path(), "Title", "adminpw"));
    make_messages(d.path(), 3, "pw");
    const std::string a(5000, 'a'), b(5000, 'b');
    std::vector<std::thread> workers;
    std::vector<int> mixed(4, 0);
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int k = 0; k < 10; ++k)
                cgi_post(d.path(), "changenumber=2&changepasswd=pw&content=" + ((w + k) % 2 ? a : b));
        });
    }
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int k = 0; k < 200; ++k) {
                std::string s = read_file(d / "datamsg/2.txt");
                if (s != "body 2\n" && s != a + "\n" && s != b + "\n") ++mixed[static_cast<size_t>(w)];
            }
        });
    }
    const std::string index = read_file(d / "board.dat");
    for (auto& t : workers) t.join();
    for (int m : mixed) EXPECT_EQ(m, 0);
    EXPECT_EQ(read_file(d / "board.dat"), index);
}

}  // namespace
