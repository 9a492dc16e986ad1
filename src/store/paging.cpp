// Counting and paging of the message list.
#include <cstdint>

#include "request/out.hpp"
#include "request/state.hpp"
#include "store/data.hpp"
#include "store/index_file.hpp"

int count_data() {
    index_reader idx;
    if (!idx.open(index_path())) return 0;
    return idx.count();
}

int total_page(std::string_view key, int type, int count) {
    if (count <= 0) return 0;
    index_reader idx;
    if (!idx.open(index_path())) {
        out(" # 자료가 없습니다.\n");
        return -1;
    }
    int64_t rows = 0;
    list_rec rec;
    for (int pos = count; pos >= 1; --pos)
        if (idx.read(pos, rec) && is_list_row(rec, key, type)) ++rows;
    int64_t per_page = static_cast<int64_t>(cut_cnt) + 1;
    return static_cast<int>((rows + per_page - 1) / per_page);
}

int page_num_rtn(std::string_view key, int type, int count, int page) {
    if (count < 1) return 0;
    index_reader idx;
    if (!idx.open(index_path())) {
        out(" # 자료가 없습니다.\n");
        return -1;
    }
    int64_t per_page = static_cast<int64_t>(cut_cnt) + 1;
    int64_t want = static_cast<int64_t>(page) * per_page + 1;  // row number that starts the page
    int64_t row = 0;
    list_rec rec;
    for (int pos = count; pos >= 1; --pos) {
        if (idx.read(pos, rec) && is_list_row(rec, key, type) && ++row == want) return pos;
    }
    return 0;
}
