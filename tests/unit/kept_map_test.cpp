// The mappings a persistent process keeps from one request to the next:
// taken over only for the same file covering its size, showing what is
// written to it meanwhile, let go when replaced, unused or too much read.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cgi_runner.hpp"
#include "store/kept_map.hpp"
#include "store/summary.hpp"

namespace {

// The file-backed part of this process's memory, in KiB.
long rss_file_kib() {
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("RssFile:", 0) == 0) return std::atol(line.c_str() + 8);
    return -1;
}

class KeptMap : public ::testing::Test {
protected:
    temp_dir d;
    std::string path = d / "board.dat";
    void SetUp() override { kept_maps_drop(); }
    void TearDown() override { kept_maps_drop(); }
    // Opens the file by its name, as a request does, and asks for a mapping.
    kept_mapping* map_now(int& fd) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        index_identity id;
        if (fd < 0 || !identity_of(fd, id)) return nullptr;
        return kept_map(fd, id, path);
    }
};

TEST_F(KeptMap, TakesOverOnlyTheSameFileCoveringItsSize) {
    write_file(path, std::string(5000, 'a'));
    int fd1 = -1, fd2 = -1;
    kept_mapping* m = map_now(fd1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->base[4999], 'a');
    ::close(fd1);
    kept_maps_request_end();

    // Written in place by another descriptor: the next request reads it
    // through the same mapping.
    int w = ::open(path.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(w, "b", 1, 4999), 1);
    ::close(w);
    EXPECT_EQ(map_now(fd2), m);
    EXPECT_EQ(m->base[4999], 'b');
    ::close(fd2);
    kept_maps_request_end();

    // Grown past the mapping: a new one; the old goes when its request ends.
    const size_t old_len = m->len;
    write_file(path, std::string(old_len + 1, 'c'));
    kept_mapping* grown = map_now(fd1);
    ASSERT_NE(grown, nullptr);
    EXPECT_GE(grown->len, old_len + 1);
    EXPECT_EQ(grown->base[old_len], 'c');
    ::close(fd1);
    EXPECT_EQ(kept_maps_held(), 2u);
    kept_maps_request_end();
    EXPECT_EQ(kept_maps_held(), 1u);

    // Another file renamed over the name: its own mapping, and the old one
    // (a deleted file it would keep on the disk) is let go.
    write_file(d / "new", "d");
    std::filesystem::rename(d / "new", path);
    kept_mapping* other = map_now(fd2);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->base[0], 'd');
    ::close(fd2);
    kept_maps_request_end();
    EXPECT_EQ(kept_maps_held(), 1u);
}

TEST_F(KeptMap, LetsGoOfWhatIsUnusedOrReadTooMuch) {
    write_file(path, std::string(kKeptReadBudget + 2 * kKeptGranule, 'x'));
    int fd = -1;
    kept_mapping* m = map_now(fd);
    ASSERT_NE(m, nullptr);
    ::close(fd);
    // The granules read are counted, each once.
    m->note_read(0, 10 * kKeptGranule);
    m->note_read(kKeptGranule, 1);
    EXPECT_EQ(m->granules_read, 10u);
    // Past the budget, the pages read are dropped (the mapping stays).
    m->note_read(0, kKeptReadBudget + kKeptGranule);
    kept_maps_request_end();
    for (uint64_t w : m->read) EXPECT_EQ(w, 0u);
    EXPECT_EQ(m->granules_read, 0u);
    EXPECT_EQ(kept_maps_held(), 1u);
    EXPECT_EQ(m->base[kKeptReadBudget], 'x');
    // Not taken for a while: let go.
    for (uint64_t i = 0; i < kKeptIdleRequests; ++i) kept_maps_request_end();
    EXPECT_EQ(kept_maps_held(), 0u);
}

// A walk over a file larger than the budget within one request (a record
// looked for through a whole index) holds no more of it at once than the
// budget, and reads the same bytes through pages dropped behind it.
TEST_F(KeptMap, OneRequestHoldsNoMoreThanTheBudget) {
    const size_t size = 3 * kKeptReadBudget;
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i += 4096) bytes[i] = static_cast<char>('a' + i / kKeptGranule % 26);
    write_file(path, bytes);
    int fd = -1;
    kept_mapping* m = map_now(fd);
    ASSERT_NE(m, nullptr);
    ::close(fd);
    const unsigned char* first = m->base;  // taken before any drop
    const long before = rss_file_kib();
    long most = before;
    size_t wrong = 0;
    for (size_t off = 0; off < size; off += 4096) {
        m->note_read(off, 1);
        if (m->base[off] != static_cast<unsigned char>(bytes[off])) ++wrong;
        if (off % kKeptGranule == 0) most = std::max(most, rss_file_kib());
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(first[0], 'a');
    EXPECT_LE((most - before) * 1024, static_cast<long>(kKeptReadBudget + 4 * kKeptGranule));
    kept_maps_request_end();
}

}  // namespace
