// Fuzzes the index readers: any index file (whole records, a short last
// piece, any field values) must count, page and list consistently and
// render the list, read, delete and edit pages.
//
// Input: four control bytes, then the index file's bytes.
//   byte 0  flags: 1 sort_process, 2 htmlaccept, 4 number_prt, 8 file_icon,
//           16 link_newscreen, 32 writertomail
//   byte 1  rows per page (page_rows_minus_one) 4..35, or 10 when below 4
//   byte 2  search type 0..5 (value mod 6) and key (value / 6 mod 4)
//   byte 3  the message number asked for by the read and edit pages
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "pages/list_reference.hpp"
#include "pages/pages.hpp"
#include "request/context.hpp"
#include "store/index_file.hpp"
#include "store/store.hpp"

namespace {
const std::string& data_dir() {
    static const std::string dir = [] {
        std::string d = fuzz::make_data_dir();
        for (int n = 1; n <= 4; ++n)
            fuzz::write_bytes(d + "/datamsg/" + std::to_string(n) + ".txt", "ab line\n12 www.x.org <b>cd</b>\n");
        return d;
    }();
    return dir;
}

constexpr const char* kKeys[] = {"NOINDEX", "ab", "12", "\xb0\xa1"};

// The record at pos (from 1) of the raw image, a short last piece zero-padded.
list_rec record_at(std::string_view image, size_t pos) {
    list_rec r;
    std::memset(&r, 0, sizeof r);
    size_t off = (pos - 1) * kListRecSize;
    size_t n = image.size() - off < kListRecSize ? image.size() - off : kListRecSize;
    std::memcpy(&r, image.data() + off, n);
    return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    fuzz::capture();
    const std::string& dir = data_dir();
    std::string_view image(reinterpret_cast<const char*>(data) + 4, size - 4);
    fuzz::write_bytes(dir + "/board.dat", image);

    reset_state();
    sysfile = "board.dat";
    runfile = "board.cgi";
    set_field(board.datapath, dir);
    set_field(board.topname, "fuzz");
    board.list_word_size = 2;
    board.read_word_size = 2;
    const uint8_t flags = data[0];
    board.sort_process = flags & 1;
    board.htmlaccept = (flags >> 1) & 1;
    board.number_prt = (flags >> 2) & 1;
    board.file_icon = (flags >> 3) & 1;
    board.link_newscreen = (flags >> 4) & 1;
    board.writertomail = (flags >> 5) & 1;
    board.screen_cnt = data[1] % 36;
    page_rows_minus_one = board.screen_cnt > 3 ? board.screen_cnt : 10;
    const int type = data[2] % 6;
    const std::string key = kKeys[(data[2] / 6) % 4];
    const int asked = data[3];

    int count = -1;
    int status = fuzz::run_step([&] { count = count_index_records(store_state().list); });
    fuzz::check(status == -1, "count_index_records returns");
    fuzz::check(count == static_cast<int>(records_in(static_cast<int64_t>(image.size()))), "record count");

    // The rows as the row rule picks them, walking the raw image backwards.
    std::vector<int> rows;
    status = fuzz::run_step([&] {
        for (int pos = count; pos >= 1; --pos)
            if (is_list_row(record_at(image, static_cast<size_t>(pos)), key, type)) rows.push_back(pos);
    });
    fuzz::check(status == -1, "row rule returns");
    const size_t per_page = static_cast<size_t>(page_rows_minus_one) + 1;

    int pages = -2;
    status = fuzz::run_step([&] { pages = count_list_pages(store_state().list, key, type, count); });
    fuzz::check(status == -1, "count_list_pages returns");
    fuzz::check(static_cast<size_t>(pages) == (rows.size() + per_page - 1) / per_page, "page count");
    for (int p = 1; p <= pages; ++p) {
        int first = -2;
        status = fuzz::run_step([&] { first = list_page_start(store_state().list, key, type, count, p); });
        fuzz::check(status == -1, "list_page_start returns");
        if (p < pages)
            fuzz::check(first == rows[static_cast<size_t>(p) * per_page], "page start");
        else
            fuzz::check(first == 0, "no page past the last");
    }
    (void)out_take();

    // The list pages: first, second and last.
    for (int p : {0, 1, pages - 1}) {
        if (p < 0) continue;
        int shown = -1;
        status = fuzz::run_step([&] {
            int first = p > 0 ? list_page_start(store_state().list, key, type, count, p) : count;
            if (count == 1) first = 1;
            out_list_top(key, p + 1, pages, type);
            shown = out_list_rows(store_state().list, key, type, first, count);
            out_list_bottom(p, pages, "subject", key);
        });
        fuzz::check(status == -1, "list page returns");
        fuzz::check(shown >= 0 && static_cast<size_t>(shown) <= per_page, "rows on a page");
        if (p < pages && p >= 0) {
            size_t expect = rows.size() - static_cast<size_t>(p) * per_page;
            if (expect > per_page) expect = per_page;
            if (count != 1) fuzz::check(static_cast<size_t>(shown) == expect, "rows shown on the page");
        }
        (void)out_take();
    }

    // The pages of one message, by position and by the first record's number.
    std::vector<int> numbers = {asked, count};
    if (count >= 1) numbers.push_back(record_at(image, 1).number);
    for (int number : numbers) {
        for (read_direction direction : {read_direction::none, read_direction::backwards, read_direction::forwards}) {
            status = fuzz::run_step([&] { show_live_message(store_state().list, number, 0, direction, count); });
            fuzz::check(status == -1 || status == 0, "read page ends with status 0");
        }
        status = fuzz::run_step([&] { show_delete_box(number); });
        fuzz::check(status == -1 || status == 0, "delete page ends with status 0");
        status = fuzz::run_step([&] { show_edit_page(number); });
        fuzz::check(status == -1 || status == 0, "edit page ends with status 0");
        status = fuzz::run_step([&] { out_walked_replies(number, count); });
        fuzz::check(status == -1, "replies return");
        (void)out_take();
    }

    // A read count update changes at most that one field of one record.
    status = fuzz::run_step([&] { add_read_count(store_state().list, asked); });
    fuzz::check(status == -1, "add_read_count returns");
    std::string after;
    {
        std::FILE* f = std::fopen((dir + "/board.dat").c_str(), "rb");
        if (!f) fuzz::fail("index reopened");
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) after.append(buf, got);
        std::fclose(f);
    }
    fuzz::check(after.size() == image.size() || (image.size() % kListRecSize != 0 &&
                                                 after.size() == records_in(static_cast<int64_t>(image.size())) * kListRecSize),
                "read count update keeps the file's records");
    size_t differ = 0;
    for (size_t i = 0; i < image.size(); ++i)
        if (after[i] != image[i]) ++differ;
    fuzz::check(differ <= 4, "read count update touches one field");
    (void)out_take();
    return 0;
}
