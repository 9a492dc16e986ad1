// The read-ahead of a board's records and bodies: every position's record
// and body, in position order, to each consumer, whatever the number of
// readers; bodies longer than a batch holds handed over for the consumer to
// read; missing bodies and positions past the end of the index file; a
// consumer that stops lets the others go.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.hpp"
#include "cgi_runner.hpp"
#include "records.hpp"
#include "store/board_read_ahead.hpp"

namespace {

int64_t body_number(const list_rec& r, int64_t pos) { return r.number > 0 ? r.number : pos; }

TEST(BoardReadAhead, HandsEveryPositionOverInOrder) {
    temp_dir d;
    ASSERT_EQ(::mkdir((d / "datamsg").c_str(), 0755), 0);
    const int n = 600;  // more than the batches in flight hold
    std::vector<list_rec> recs;
    std::vector<std::string> bodies(n + 1);
    std::vector<bool> has(n + 1, false);
    for (int i = 1; i <= n; ++i) {
        recs.push_back(record_builder(i % 7 == 0 ? 0 : i).subject(std::to_string(i) + " s"));
        if (i % 11 == 0) continue;  // no body file
        bodies[i] = i % 50 == 0 ? std::string(40000, 'x') : std::string(static_cast<size_t>(i % 300), 'a' + i % 26);
        has[i] = true;
        std::ofstream(d / ("datamsg/" + std::to_string(i) + ".txt"), std::ios::binary) << bodies[i];
    }
    write_index(d / "board.dat", recs);
    unique_fd index(::open((d / "board.dat").c_str(), O_RDONLY));
    unique_fd dir(::open((d / "datamsg").c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(index.get(), 0);
    ASSERT_GE(dir.get(), 0);
    // Every item one consumer is handed, in order, checked; one that fails
    // stops the read-ahead, so that the others do not wait for it.
    auto check = [&](board_read_ahead& ahead, int c, bool& done) {
        for (int pos = 1; pos <= n + 3; ++pos) {
            SCOPED_TRACE(pos);
            const board_read_ahead::item* it = ahead.next(c);
            ASSERT_NE(it, nullptr);
            if (pos > n) {  // past the end: a record of zeros, and no body
                EXPECT_EQ(it->rec.number, 0);
                EXPECT_EQ(it->rec.subject[0], '\0');
                EXPECT_EQ(it->body, board_read_ahead::no_body);
                continue;
            }
            EXPECT_EQ(std::memcmp(&it->rec, &recs[pos - 1], sizeof(list_rec)), 0);
            if (!has[pos]) {
                EXPECT_EQ(it->body, board_read_ahead::no_body);
            } else if (bodies[pos].size() > 32 * 1024) {
                EXPECT_EQ(it->body, board_read_ahead::body_big);
            } else {
                ASSERT_EQ(it->body, board_read_ahead::body_text);
                EXPECT_EQ(it->text, bodies[pos]);
            }
        }
        EXPECT_EQ(ahead.next(c), nullptr);
        done = true;
    };
    auto consume = [&](board_read_ahead& ahead, int c) {
        bool done = false;
        check(ahead, c, done);
        if (!done) ahead.stop();
    };
    for (int readers : {0, 1, 5}) {
        for (int consumers : {1, 3}) {
            SCOPED_TRACE(std::to_string(readers) + " readers, consumers: " + std::to_string(consumers));
            board_read_ahead ahead(index.get(), dir.get(), n + 3, &body_number, readers, consumers);
            std::vector<std::thread> others;
            for (int c = 1; c < consumers; ++c) others.emplace_back([&, c] { consume(ahead, c); });
            consume(ahead, 0);
            for (std::thread& t : others) t.join();
        }
        // One of two consumers stops: the other comes to an end too, though
        // it cannot get further ahead than the batches in flight.
        board_read_ahead ahead(index.get(), dir.get(), n, &body_number, readers, 2);
        std::thread quitter([&] {
            for (int pos = 1; pos <= 20; ++pos) EXPECT_NE(ahead.next(1), nullptr);
            ahead.stop();
        });
        int got = 0;
        while (ahead.next(0)) ++got;
        quitter.join();
        EXPECT_LT(got, n);
    }
    // An index file that cannot be read: nothing is handed over.
    board_read_ahead broken(dir.get(), dir.get(), 5, &body_number, 2);
    EXPECT_EQ(broken.next(), nullptr);
}

}  // namespace
