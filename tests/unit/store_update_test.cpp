// The read counter and the deletion against another writer that holds the
// board's lock: they wait for it, and then work on the record as that
// writer left it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <thread>

#include "request_list.hpp"
#include "settings/password.hpp"
#include "store/index_file.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"

using namespace store_test;

namespace {

// True once some process waits for a lock on the file (a blocked entry of
// /proc/locks names its inode).
bool someone_waits(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    std::string inode(1, ':');
    inode += std::to_string(st.st_ino);
    inode += ' ';
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
    return false;
}

class StoreLocked : public StoreTest {
protected:
    // Runs f in a thread while this test holds the lock; once f waits for
    // it, change() runs on the locked index, then the lock is let go.
    template <class F, class G>
    void while_locked(F f, G change) {
        locked_index w;
        ASSERT_EQ(w.open(index(), false), locked_index::ok);
        std::thread t(f);
        bool waited = false;
        for (int i = 0; i < 20000 && !(waited = someone_waits(index())); ++i)
            ::usleep(1000);
        change(w);
        w.close();
        t.join();
        if (!waited) GTEST_SKIP() << "no waiter seen in /proc/locks";
    }
    list_rec at(int pos) {
        index_reader r;
        list_rec rec{};
        EXPECT_TRUE(r.open(index()));
        EXPECT_TRUE(r.read(pos, rec));
        return rec;
    }
};

TEST_F(StoreLocked, ReadCountAfterADeletionLeavesItDeleted) {
    put(live_records(5));
    int result = 99;
    while_locked([&] { result = add_read_count(request_list(), 3); },
                 [&](locked_index& w) {
                     list_rec r;
                     ASSERT_TRUE(w.read(3, r));
                     r.number = 0;
                     ASSERT_TRUE(w.write(3, r));
                 });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(at(3).number, 0);
    EXPECT_EQ(at(3).read_count, 0);
}

TEST_F(StoreLocked, ReadCountsAreNotLost) {
    put(live_records(5));
    int result = 99;
    while_locked([&] { result = add_read_count(request_list(), 2); },
                 [&](locked_index& w) {
                     list_rec r;
                     ASSERT_TRUE(w.read(2, r));
                     r.read_count += 5;  // counted by others meanwhile
                     ASSERT_TRUE(w.write(2, r));
                 });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(at(2).number, 2);
    EXPECT_EQ(at(2).read_count, 6);
}

TEST_F(StoreLocked, DeletionKeepsWhatOthersWroteMeanwhile) {
    auto recs = live_records(5);
    const std::string digest = password_digest("pw");
    for (auto& r : recs) set_field(r.pwd, digest);
    put(recs);
    store_status result = store_status::html_refused;
    while_locked([&] { result = delete_message(request_list(), "", "", "pw", 4).status; },
                 [&](locked_index& w) {
                     list_rec r;
                     ASSERT_TRUE(w.read(4, r));
                     r.read_count = 7;
                     ASSERT_TRUE(w.write(4, r));
                 });
    EXPECT_EQ(result, store_status::done);
    EXPECT_EQ(at(4).number, 0);
    EXPECT_EQ(at(4).read_count, 7);
    EXPECT_EQ(field_text(at(4).subject), "subject");
}

TEST_F(StoreLocked, DeletionOfAMessageDeletedMeanwhileIsNoDeletion) {
    auto recs = live_records(5);
    const std::string digest = password_digest("pw");
    for (auto& r : recs) set_field(r.pwd, digest);
    put(recs);
    store_status result = store_status::html_refused;
    while_locked([&] { result = delete_message(request_list(), "", "", "pw", 5).status; },
                 [&](locked_index& w) {
                     list_rec r;
                     ASSERT_TRUE(w.read(5, r));
                     r.number = 0;
                     ASSERT_TRUE(w.write(5, r));
                 });
    EXPECT_EQ(result, store_status::no_message);
    EXPECT_EQ(at(5).number, 0);
}

TEST_F(StoreLocked, ReturnsForMissingIndexAndNumbers) {
    EXPECT_EQ(add_read_count(request_list(), 1), -1);  // no index file
    EXPECT_EQ(delete_message(request_list(), "", "", "pw", 1).status, store_status::no_index);
    EXPECT_EQ(delete_message(request_list(), "", "", "pw", 0).status, store_status::no_message);
    put(live_records(3));
    EXPECT_EQ(add_read_count(request_list(), 0), 0);
    EXPECT_EQ(add_read_count(request_list(), 4), 0);
    EXPECT_EQ(delete_message(request_list(), "", "", "pw", 4).status, store_status::no_message);
    EXPECT_EQ(delete_message(request_list(), "", "", "pw", -1).status, store_status::no_message);
    ::chmod(index().c_str(), 0444);
    if (::access(index().c_str(), W_OK) != 0) {  // not when running with rights to write anything
        EXPECT_EQ(add_read_count(request_list(), 2), -1);        // readable, not writable
        EXPECT_EQ(add_read_count(request_list(), 9), 0);
    }
}

// A count at the top of its range stays there instead of wrapping round.
TEST_F(StoreLocked, ReadCountStopsAtItsTop) {
    auto recs = live_records(2);
    recs[0].read_count = INT_MAX - 1;
    put(recs);
    EXPECT_EQ(add_read_count(request_list(), 1), 0);
    EXPECT_EQ(at(1).read_count, INT_MAX);
    EXPECT_EQ(add_read_count(request_list(), 1), 0);
    EXPECT_EQ(at(1).read_count, INT_MAX);
    EXPECT_EQ(at(1).number, 1);
}

}  // namespace
