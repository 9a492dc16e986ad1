// Counting pages and finding where a page starts, against the walks of the
// list written out the plain way.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "request_list.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"

using namespace store_test;

namespace {

// The walks as the list defines them, one record at a time.
int plain_total_page(const std::vector<list_rec>& recs, std::string_view key, int type, int count) {
    if (count <= 0) return 0;
    int r = 0, p = 0;
    // Positions run from count down to 1, so the newest record comes first and the pages fill in
    // the order the list shows them.
    for (int pos = count; pos >= 1; --pos) {
        // A count larger than the vector would index past its end, so those positions are passed
        // over.
        if (pos > static_cast<int>(recs.size())) continue;
        if (!is_list_row(recs[static_cast<size_t>(pos - 1)], key, type)) continue;
        // r is the number of rows already on the open page, so at r == 10 this row is the 11th and
        // completes it. With 22 rows the walk ends with p = 2 and r = 0; a 23rd row leaves r = 1.
        if (r == page_rows_minus_one) {
            r = 0;
            ++p;
        } else {
            ++r;
        }
    }
    // A part-filled last page counts as well. A full one was counted in the loop, which is why 22
    // rows give 2 and not 3.
    if (r > 0) ++p;
    return p;
}

// Gives the position of the first row of a page, with the newest page numbered 0. p is raised
// before it is compared, so asking for page 0 gives 0, as does a page past the last row.
int plain_page_num(const std::vector<list_rec>& recs, std::string_view key, int type, int count, int page) {
    if (count < 1) return 0;
    int r = 0, p = 0;
    for (int pos = count; pos >= 1; --pos) {
        if (pos > static_cast<int>(recs.size())) continue;
        if (!is_list_row(recs[static_cast<size_t>(pos - 1)], key, type)) continue;
        // This walk acts on the row after a full page, not on the row that fills it: once 11 rows
        // have passed, the 12th opens page 1. If that is not the wanted page, the row still counts
        // as the first of its own page through ++r below.
        if (r > page_rows_minus_one) {
            r = 0;
            ++p;
            if (p == page) return pos;
        }
        ++r;
    }
    return 0;
}

class StorePaging : public StoreTest {
protected:
    // The record count is read anew on each call, so a test can call put() again and needs no
    // count of its own.
    int pages(std::string_view key = kNoIndex, int type = 0) { return count_list_pages(request_list(), key, type, count_index_records(request_list())); }
    int start(int page, std::string_view key = kNoIndex, int type = 0) {
        int count = count_index_records(request_list());
        return list_page_start(request_list(), key, type, count, page);
    }
};

// The rows split as 11 + 11 + 1. Page 1 starts at position 23 - 11 = 12 and page 2 at 12 - 11 = 1.
// As start() numbers from 0, the third page is page 2 and start(3) finds nothing.
TEST_F(StorePaging, TwentyThreeRecordsMakeThreePages) {
    put(live_records(23));
    EXPECT_EQ(count_index_records(request_list()), 23);
    EXPECT_EQ(pages(), 3);
    EXPECT_EQ(start(1), 12);  // the 12th newest
    EXPECT_EQ(start(2), 1);
    EXPECT_EQ(start(3), 0);
}

TEST_F(StorePaging, PagesHoldCutCntPlusOneRows) {
    const struct {
        int records;
        // The sizes sit on both sides of a page boundary: 11, 22 and 33 rows fill their pages
        // exactly, while 12 and 34 spill one row onto a further page.
        int pages;
    } cases[] = {{22, 2}, {11, 1}, {12, 2}, {1, 1}, {33, 3}, {34, 4}};
    for (const auto& c : cases) {
        put(live_records(c.records));
        EXPECT_EQ(pages(), c.pages) << c.records;
    }
}

TEST_F(StorePaging, EmptyAndDeletedOnlyBoards) {
    EXPECT_EQ(pages(), 0);  // no index file
    EXPECT_EQ(start(1), 0);
    // Number 0 marks a deleted record: the index now holds one record, yet it gives no row and so
    // no page.
    put({record_builder(0)});
    EXPECT_EQ(pages(), 0);
    put({record_builder(1)});
    EXPECT_EQ(pages(), 1);
    EXPECT_EQ(start(1), 0);
}

TEST_F(StorePaging, DeletedRecordsUseNoRows) {
    auto recs = live_records(20);
    // Even indexes hold the odd numbers, so the even-numbered messages stay: 10 of 20 here, 20 of
    // 40 below.
    for (size_t i = 0; i < recs.size(); i += 2) recs[i].number = 0;
    put(recs);
    EXPECT_EQ(pages(), 1);
    recs = live_records(40);
    for (size_t i = 0; i < recs.size(); i += 2) recs[i].number = 0;
    put(recs);
    EXPECT_EQ(pages(), 2);
    EXPECT_EQ(start(1), 18);  // row 12 of the live ones at 40, 38, ...
}

TEST_F(StorePaging, RepliesUseNoRowsInThreads) {
    std::vector<list_rec> recs{record_builder(1)};
    for (int i = 2; i <= 31; ++i) recs.push_back(record_builder(i, 1));
    put(recs);
    // The sort value changes without a new put(), so both counts run on the same list and must
    // follow the current value. Threads show just message 1; posting order shows all 31 records as
    // 11 + 11 + 9 rows.
    board.sort_process = 0;
    EXPECT_EQ(pages(), 1);
    board.sort_process = 1;
    EXPECT_EQ(pages(), 3);
}

TEST_F(StorePaging, OtherPageSizes) {
    put(live_records(23));
    page_rows_minus_one = 4;  // five rows a page
    EXPECT_EQ(pages(), 5);
    EXPECT_EQ(start(1), 18);
    // Page 4 begins at row 4 * 5 + 1 = 21, which is position 23 - 20 = 3. Page 5 would need a 26th
    // row.
    EXPECT_EQ(start(4), 3);
    EXPECT_EQ(start(5), 0);
}

TEST_F(StorePaging, SearchFiltersRows) {
    std::vector<list_rec> recs;
    // Multiples of 3 are apples, giving 10 apple rows and 20 banana rows, so the two keys need one
    // and two pages.
    for (int i = 1; i <= 30; ++i) recs.push_back(record_builder(i).subject(i % 3 == 0 ? "apple pie" : "banana"));
    put(recs);
    EXPECT_EQ(pages("apple", 1), 1);
    EXPECT_EQ(pages("banana", 1), 2);
    EXPECT_EQ(start(1, "banana", 1), 13);  // 12th newest banana: 29 28 26 25 23 22 20 19 17 16 14 | 13
    EXPECT_EQ(pages("cherry", 1), 0);
    EXPECT_EQ(pages("NOINDEX", 1), 3);
}

TEST_F(StorePaging, VanishedIndexIsReportedInThePage) {
    // No index was written, but a count of 5 is passed, as if the file had gone after it was
    // counted. The result is -1, apart from the 0 of an empty list, and the cause is left in the
    // walk status.
    auto c = capture([&] { EXPECT_EQ(count_list_pages(request_list(), kNoIndex, 0, 5), -1); });
    EXPECT_EQ(list_walk_status(request_list()), list_status::no_index);
    EXPECT_EQ(c.output, "");  // the list page says so
    c = capture([&] { EXPECT_EQ(list_page_start(request_list(), kNoIndex, 0, 5, 1), -1); });
    EXPECT_EQ(list_walk_status(request_list()), list_status::no_index);
    EXPECT_EQ(c.output, "");
    // A record count of 0 never opens the file.
    c = capture([&] {
        EXPECT_EQ(count_list_pages(request_list(), kNoIndex, 0, 0), 0);
        EXPECT_EQ(list_page_start(request_list(), kNoIndex, 0, 0, 1), 0);
    });
    EXPECT_EQ(c.output, "");
}

TEST_F(StorePaging, AgreesWithThePlainWalksOnMixedBoards) {
    ::mkdir(body_dir().c_str(), 0755);
    // The seed is fixed, so every run builds the same 40 boards and a failing round can be
    // repeated.
    uint64_t s = 12345;
    auto next = [&](uint64_t n) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The high bits are taken because the low bits of such a generator repeat after short
        // periods.
        return (s >> 33) % n;
    };
    for (int round = 0; round < 40; ++round) {
        int n = static_cast<int>(next(120));
        std::vector<list_rec> recs;
        for (int i = 1; i <= n; ++i) {
            // A reply answers some earlier number from 1 to i - 1. The test i > 1 also keeps
            // next() from a division by zero.
            int answer = i > 1 && next(3) == 0 ? static_cast<int>(1 + next(static_cast<uint64_t>(i - 1))) : 0;
            list_rec r = record_builder(next(5) == 0 ? 0 : i, answer)
                             .subject(next(2) ? "red apple" : "green pear")
                             .writer(next(2) ? "kim" : "lee")
                             .email("a@b.c");
            recs.push_back(r);
            if (next(2)) write_file(body_path(i), next(2) ? "a red\r\nline\r\n" : "plain\n");
        }
        put(recs);
        board.sort_process = static_cast<int>(next(2));
        page_rows_minus_one = next(2) ? 10 : static_cast<int>(4 + next(6));
        const struct {
            const char* key;
            int type;
        } searches[] = {{"NOINDEX", 0}, {"apple", 1}, {"red", 2}, {"ki", 3}, {"a@", 4}, {"1", 0}, {"10", 5}};
        for (const auto& q : searches) {
            SCOPED_TRACE(std::to_string(round) + " " + q.key);
            int count = count_index_records(request_list());
            EXPECT_EQ(count_list_pages(request_list(), q.key, q.type, count), plain_total_page(recs, q.key, q.type, count));
            // At 11 rows a page, 119 records fill at most 11 pages, so the later page numbers also
            // check the answer past the end.
            for (int page = 1; page <= 12; ++page)
                EXPECT_EQ(list_page_start(request_list(), q.key, q.type, count, page), plain_page_num(recs, q.key, q.type, count, page))
                    << page;
            // A record count below the file's (a post landing meanwhile).
            if (count > 3) {
                // The same list is asked again with a smaller count, so a result for the full
                // count must not be reused: the two newest positions have to drop out.
                EXPECT_EQ(count_list_pages(request_list(), q.key, q.type, count - 2), plain_total_page(recs, q.key, q.type, count - 2));
                EXPECT_EQ(list_page_start(request_list(), q.key, q.type, count - 2, 1), plain_page_num(recs, q.key, q.type, count - 2, 1));
            }
        }
    }
}

}  // namespace
