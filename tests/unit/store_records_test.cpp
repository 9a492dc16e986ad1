// Index records on disk: the record count, reading by position, scanning by
// number, writing in place and at the end, and fields filled to the brim.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "request_list.hpp"
#include "store/index_file.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"

using namespace store_test;

namespace {

// Sizes round up to whole records of 1136 bytes, so 1137 bytes make 2 records, and a negative size
// makes none. Positions count from 1, which puts record 6 at byte 5 * 1136 = 5680.
TEST(StoreRecords, RecordsInAFileOfEverySize) {
    const struct {
        int64_t size;
        int64_t records;
    } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {1135, 1}, {1136, 1}, {1137, 2}, {2271, 2}, {2272, 2}, {2273, 3},
                 {1136LL * 1000000, 1000000}};
    for (const auto& c : cases) EXPECT_EQ(records_in(c.size), c.records) << c.size;
    EXPECT_EQ(record_offset(1), 0);
    EXPECT_EQ(record_offset(6), 5 * 1136);
}

class StoreCount : public StoreTest {};

TEST_F(StoreCount, ShortLastPieceCountsAndMissingFileIsEmpty) {
    EXPECT_EQ(count_index_records(request_list()), 0);  // no index file at all
    const struct {
        size_t bytes;
        int count;
    } cases[] = {{0, 0}, {1, 1}, {1136, 1}, {1137, 2}, {3 * 1136, 3}, {3 * 1136 + 500, 4}};
    for (const auto& c : cases) {
        // The file is rewritten without starting a new list, so the count has to come from the
        // file's present size. The filler bytes are no real records, which shows that the content
        // plays no part.
        write_file(index(), std::string(c.bytes, '\x01'));
        EXPECT_EQ(count_index_records(request_list()), c.count) << c.bytes;
    }
}

TEST_F(StoreCount, ReaderGivesWholeRecordsAndAZeroPaddedShortPiece) {
    auto recs = live_records(2);
    std::string bytes;
    // The records go in as their raw memory image, which is the form the index has on disk.
    for (auto& r : recs) bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    list_rec third = record_builder(3).subject("third").writer("writer");
    bytes.append(reinterpret_cast<const char*>(&third), 40);  // number .. writer's first 8 bytes
    write_file(index(), bytes);

    index_reader idx;
    ASSERT_TRUE(idx.open(index()));
    EXPECT_EQ(idx.count(), 3);
    list_rec r;
    ASSERT_TRUE(idx.read(2, r));
    EXPECT_EQ(r.number, 2);
    ASSERT_TRUE(idx.read(3, r));
    EXPECT_EQ(r.number, 3);
    // Six letters and their NUL fit into the 8 writer bytes that were kept, so the text survives
    // the cut whole.
    EXPECT_EQ(field_text(r.writer), "writer");
    EXPECT_EQ(r.subject[0], '\0');  // past the piece: zero
    // at() hands out a record just where all its bytes exist, while read() fills a copy and can
    // pad it. Code that must see the short last piece therefore has to use read().
    EXPECT_EQ(idx.at(3), nullptr);  // not a whole record
    ASSERT_NE(idx.at(2), nullptr);
    // Valid positions run from 1 to count(), here 3; the neighbours on both sides are refused.
    EXPECT_FALSE(idx.read(0, r));
    EXPECT_FALSE(idx.read(4, r));
}

TEST_F(StoreCount, ScanByNumberFindsOnlyLiveRecordsWithThatNumber) {
    auto recs = live_records(6);
    recs[3].number = 0;  // message 4 deleted
    put(recs);
    index_reader idx;
    ASSERT_TRUE(idx.open(index()));
    EXPECT_EQ(idx.find_number(1), 1);
    EXPECT_EQ(idx.find_number(6), 6);
    EXPECT_EQ(idx.find_number(4), 0);
    // Deleted records carry number 0, so a plain comparison would match message 4's record here.
    // Zero and negative numbers must give "not found", which is position 0.
    EXPECT_EQ(idx.find_number(0), 0);
    EXPECT_EQ(idx.find_number(-3), 0);
    EXPECT_EQ(idx.find_number(7), 0);
}

TEST_F(StoreCount, ScanFindsARecordAwayFromItsPosition) {
    // A file whose records do not sit at their own positions (written by
    // hand): the scan from the first record still finds them.
    std::vector<list_rec> recs{record_builder(0), record_builder(7), record_builder(0)};
    put(recs);
    index_reader idx;
    ASSERT_TRUE(idx.open(index()));
    EXPECT_EQ(idx.find_number(7), 2);
    // Position 2 exists but holds number 7, so looking for 2 fails: the position is no substitute
    // for the number.
    EXPECT_EQ(idx.find_number(2), 0);
    // The read counter and the deletion go by the same scan.
    EXPECT_EQ(add_read_count(request_list(), 7), 0);
    list_rec r;
    // A new reader is opened so that the check sees the file as the update left it.
    index_reader again;
    ASSERT_TRUE(again.open(index()));
    ASSERT_TRUE(again.read(2, r));
    EXPECT_EQ(r.read_count, 1);
}

TEST_F(StoreCount, WritesLandAtTheirOffsetsAndNeverShrinkTheFile) {
    put(live_records(5));
    locked_index w;
    ASSERT_EQ(w.open(index(), false), locked_index::ok);
    EXPECT_EQ(w.count(), 5);
    list_rec six = record_builder(6).subject("six");
    ASSERT_TRUE(w.write(6, six));
    // Writing one past the end raises the count of the open index at once, without reopening it.
    EXPECT_EQ(w.count(), 6);
    list_rec two;
    ASSERT_TRUE(w.read(2, two));
    // Deleting means reading the whole record, setting its number to 0 and writing it back in
    // place, so its texts remain and later records keep their positions.
    two.number = 0;
    ASSERT_TRUE(w.write(2, two));
    w.close();

    std::string bytes = read_file(index());
    ASSERT_EQ(bytes.size(), 6u * 1136);
    // The start value -1 differs from both expected numbers. The bytes are copied out because the
    // buffer gives no promise of int alignment.
    int32_t n = -1;
    std::memcpy(&n, bytes.data() + 5 * 1136, 4);
    EXPECT_EQ(n, 6);
    // The subject starts 816 bytes into a record, and the string built from there ends at the
    // field's NUL.
    EXPECT_EQ(std::string(bytes.data() + 5 * 1136 + 816), "six");
    std::memcpy(&n, bytes.data() + 1136, 4);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(std::string(bytes.data() + 1136 + 816), "subject");  // the rest stays
}

TEST_F(StoreCount, AppendAfterAShortPieceLeavesItsPositionBehind) {
    write_file(index(), std::string(1137, '\0'));
    locked_index w;
    ASSERT_EQ(w.open(index(), false), locked_index::ok);
    ASSERT_EQ(w.count(), 2);
    // The 1137 bytes count as 2 records, so the new one goes to position 3 at byte 2272, not to
    // byte 1137. Written straight after the short piece, it would be out of step with the
    // 1136-byte grid.
    ASSERT_TRUE(w.write(3, record_builder(3)));
    w.close();
    EXPECT_EQ(read_file(index()).size(), 3u * 1136);
}

TEST_F(StoreCount, LockedOpenCreatesOnlyWhenAsked) {
    locked_index w;
    // A refused open must leave no empty file behind. The same object can then be opened again,
    // this time creating the index with 0 records.
    EXPECT_EQ(w.open(index(), false), locked_index::cannot_open);
    EXPECT_FALSE(file_exists(index()));
    EXPECT_EQ(w.open(index(), true), locked_index::ok);
    EXPECT_EQ(w.count(), 0);
    w.close();
    EXPECT_TRUE(file_exists(index()));
}

TEST(StoreFields, TextsFilledToTheirWidthLessOneAreKeptWholeAndLongerOnesCut) {
    list_rec r;
    // Filling the record with a non-zero byte first means a terminating NUL can come just from
    // set_field, and a write past a field shows in its neighbour.
    std::memset(&r, 0xAB, sizeof r);
    set_field(r.writer, std::string(63, 'w'));
    set_field(r.subject, std::string(255, 's'));
    // 300 letters do not fit a 128-byte field, so 127 are kept and the last byte holds the NUL.
    set_field(r.homepage, std::string(300, 'h'));
    EXPECT_EQ(field_text(r.writer), std::string(63, 'w'));
    EXPECT_EQ(field_text(r.subject), std::string(255, 's'));
    EXPECT_EQ(field_text(r.homepage), std::string(127, 'h'));
    EXPECT_EQ(r.writer[63], '\0');
    // The neighbours are untouched.
    EXPECT_EQ(static_cast<unsigned char>(r.email[0]), 0xABu);
    EXPECT_EQ(static_cast<unsigned char>(r.pwd[0]), 0xABu);
}

}  // namespace
