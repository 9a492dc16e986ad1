// Regression tests for faults that the fuzz targets in fuzz/ found; each
// input also lives in the target's corpus.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "records.hpp"
#include "request/context.hpp"
#include "request_list.hpp"
#include "store/store.hpp"

namespace {

class StoreOnDisk : public ::testing::Test {
protected:
    temp_dir d;
    void SetUp() override {
        reset_state();
        sysfile = "board.dat";
        runfile = "board.cgi";
        set_field(board.datapath, d.path());
    }
    std::string index() const { return d / "board.dat"; }
};

// fuzz_index: a read count at the top of the int range overflowed.
TEST_F(StoreOnDisk, ReadCountAtItsTopStaysThere) {
    std::vector<list_rec> recs{record_builder(1).date(124, 5, 1).subject("subject"),
                              record_builder(2).date(124, 5, 1).subject("subject")};
    recs[0].read_count = INT_MAX;
    recs[1].read_count = INT_MAX - 1;
    write_index(index(), recs);
    EXPECT_EQ(add_read_count(request_list(), 1), 0);
    EXPECT_EQ(add_read_count(request_list(), 2), 0);
    EXPECT_EQ(add_read_count(request_list(), 2), 0);
    auto after = read_index(index());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].read_count, INT_MAX);
    EXPECT_EQ(after[1].read_count, INT_MAX);
    EXPECT_EQ(after[0].number, 1);
    EXPECT_EQ(after[1].number, 2);
}

}  // namespace
