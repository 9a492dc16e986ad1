// Counting and paging of the message list.
//
// A list request asks for the record count, then where its page starts,
// then how many pages there are. One walk of the index answers the last
// two: it counts the rows and notes the position of the first row of every
// page. The result is remembered for the other calls of the same request,
// as long as they ask about the same file, key, search type, record count,
// rows per page and sorting.
#include <cstdint>
#include <string>
#include <vector>

#include "request/out.hpp"
#include "request/state.hpp"
#include "store/data.hpp"
#include "store/index_file.hpp"

namespace {
struct list_walk {
    bool valid = false;
    std::string path;
    index_identity id;
    std::string key;
    int type = 0;
    int count = 0;
    int cut = 0;
    int sort = 0;
    std::vector<int> page_starts;  // position of the first row of page 0, 1, ...
};

list_walk g_walk;

bool same_walk(const list_walk& w, const std::string& path, const index_identity& id, std::string_view key, int type,
               int count) {
    return w.valid && w.path == path && w.id == id && w.key == key && w.type == type && w.count == count &&
           w.cut == cut_cnt && w.sort == board.sort_process;
}

// The walk for this request's list, or nullptr (after the page's notice
// line) when the index file cannot be opened.
const list_walk* walk_rows(std::string_view key, int type, int count) {
    std::string path = index_path();
    index_reader idx;
    if (!idx.open(path)) {
        out(" # 자료가 없습니다.\n");
        return nullptr;
    }
    if (same_walk(g_walk, path, idx.identity(), key, type, count)) return &g_walk;

    list_walk w;
    w.path = path;
    w.id = idx.identity();
    w.key = std::string(key);
    w.type = type;
    w.count = count;
    w.cut = cut_cnt;
    w.sort = board.sort_process;
    // A page holds cut_cnt + 1 rows.
    const int64_t per_page = cut_cnt < 0 ? 1 : static_cast<int64_t>(cut_cnt) + 1;
    int64_t in_page = 0;  // rows of the current page seen so far
    // Positions past the end of the file hold no record and no row.
    int last = count < idx.count() ? count : idx.count();
    list_rec copy;
    for (int pos = last; pos >= 1; --pos) {
        const list_rec* rec = idx.at(pos);
        if (!rec) {
            if (!idx.read(pos, copy)) continue;
            rec = &copy;
        }
        if (!is_list_row(*rec, key, type)) continue;
        if (in_page == 0) w.page_starts.push_back(pos);
        if (++in_page == per_page) in_page = 0;
    }
    w.valid = true;
    g_walk = std::move(w);
    return &g_walk;
}
}  // namespace

void list_walk_forget() { g_walk = list_walk{}; }

int count_data() {
    // A new list request starts here: forget what an earlier one walked.
    list_walk_forget();
    index_reader idx;
    if (!idx.open(index_path())) return 0;
    return idx.count();
}

int total_page(std::string_view key, int type, int count) {
    if (count <= 0) return 0;
    const list_walk* w = walk_rows(key, type, count);
    if (!w) return -1;
    return static_cast<int>(w->page_starts.size());
}

int page_num_rtn(std::string_view key, int type, int count, int page) {
    if (count < 1) return 0;
    const list_walk* w = walk_rows(key, type, count);
    if (!w) return -1;
    if (page < 1 || static_cast<size_t>(page) >= w->page_starts.size()) return 0;
    return w->page_starts[static_cast<size_t>(page)];
}
