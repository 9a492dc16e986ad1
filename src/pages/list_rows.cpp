// The rows of the list page: list rows, the replies of each thread and
// the attachment icons.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "pages/list_reference.hpp"
#include "pages/page_parts.hpp"
#include "pages/pages.hpp"
#include "settings/served_board.hpp"
#include "store/index_file.hpp"
#include "store/store.hpp"
#include "store/summary.hpp"

namespace {

using pages::escaped_field;

// The pieces of markup that every row repeats, made once per page from
// the board's background, font size and colour and the program's address.
struct row_style {
    std::string right_font;   // a right-aligned cell and its font
    std::string center_font;  // a centred cell and its font
    std::string right_cell;   // cells that hold more than one text
    std::string center_cell;
    std::string left_cell;
    std::string mail_cell;    // a centred cell that opens a mailto link
    std::string font;         // the font of a cell's text
    std::string link_open;    // a message link up to its number
    std::string_view link_close;

    row_style() {
        const std::string bg = escaped_field(board.list_background_word_color);
        font = "<font size=\"" + std::to_string(board.list_word_size) + "\" color=\"" +
               escaped_field(board.list_word_color) + "\">";
        auto cell = [&bg](const char* align) {
            return std::string("        <td align=\"") + align + "\" bgcolor=\"" + bg + "\"><p>";
        };
        right_font = cell("right") + font;
        center_font = cell("center") + font;
        right_cell = cell("right") + "\n";
        center_cell = cell("center") + "\n";
        left_cell = cell("left") + "\n";
        mail_cell = cell("center") + "<a href=\"mailto:";
        const std::string address = std::string(runfile.c_str()) + "?db=" + pages::db_query() + "&rboard=";
        if (board.link_newscreen == 1) {
            link_open = "<a href=\"javascript:makeWin('" + address;
            link_close = "')\">\n";
        } else {
            link_open = "<a href=\"" + address;
            link_close = "\">\n";
        }
    }
};

void out_download_link(const list_rec& r) {
    std::string_view name = field_text(r.file);
    out("<a href='");
    out_attr(pages::file_address(name));
    out("' onMouseOver=\"window.status=('Download : ");
    out_attr(js_escape(name));
    outf(" (%d bytes)'); return true;\">\n", r.file_length);
}

void out_message_link(const row_style& st, const list_rec& r) {
    out(st.link_open);
    out_int(r.number, 2);
    out(st.link_close);
}

void out_writer_cell(const row_style& st, const list_rec& r, bool reply) {
    if (board.writertomail == 1) {
        out(st.mail_cell);
        out_attr(field_text(r.email));
        out("\">");
        out(st.font);
        out_html(field_text(r.writer));
        out(reply ? " </font></a></td>\n" : "</font></a></td>\n");
    } else {
        out(st.center_font);
        out_html(field_text(r.writer));
        out(" </font></td>\n");
    }
}

void out_date_and_reads(const row_style& st, const list_rec& r) {
    out(st.center_font);
    pages::out_date(r);
    out("        </font></td>\n");
    out(st.right_font);
    out_int(r.read_count);
    out(" </font></td>\n");
}

void out_list_row(const row_style& st, const list_rec& r) {
    out("\n\n    <tr>\n");
    if (board.number_prt == 1) {
        out(st.right_font);
        out_int(r.number);
        out(" </font></td>\n");
    }
    if (board.file_icon == 1) {
        out(st.center_cell);
        if (r.file_length > 0) {
            out_download_link(r);
            out_file_icon(field_text(r.file), r.file_length);
            out("          </a>\n");
        }
        out("       </td>\n");
    }
    out(st.left_cell);
    out_message_link(st, r);
    out("        ");
    out(st.font);
    pages::out_subject(field_text(r.subject));
    out(board.htmlaccept == 1 ? "\n" : " \n");
    out("        </font></a></td>\n");
    out_writer_cell(st, r, false);
    out_date_and_reads(st, r);
    out("    </tr>\n\n");
}

void out_reply_row(const row_style& st, const list_rec& r) {
    out("\n\n    <tr>\n");
    if (board.number_prt == 1) {
        out(st.right_cell);
        out("           <font size=\"2\" color=\"gray\">◆</font></td>\n");
    }
    if (board.file_icon == 1) {
        out(st.center_cell);
        if (r.file_length > 0) {
            out_download_link(r);
            out("          <img src=\"menu.gif\" width=\"14\"\n");
            out("             height=\"14\" border=\"0\" alt=\"download ");
            out_attr(field_text(r.file));
            outf("(%d Bytes)\">\n", r.file_length);
            out("          </a>\n");
        }
        out("            </td>\n");
    }
    out(st.left_cell);
    out_message_link(st, r);
    out("        ");
    out(st.font);
    out("          <img src=\"ICON/re.gif\" width=\"20\" ");
    out("             height=\"12\" border=\"0\" alt=\"의견달기\"> ");
    pages::out_subject(field_text(r.subject));
    out(" \n");
    out("        </font></a></td>\n");
    out_writer_cell(st, r, true);
    out_date_and_reads(st, r);
    out("    </tr>\n\n");
}

// The replies of several threads, gathered in one backward pass over the
// index. For each thread the pass gives what its own walk from the last
// record down would: the live records that answer it, newest first, up to
// the first live record whose number is lower than the thread's.
std::vector<std::vector<int>> gather_replies(const index_reader& idx, const std::vector<int>& threads, int count) {
    std::vector<std::vector<int>> replies(threads.size());
    // Threads by number, highest first: a thread's walk ends at the first
    // live number below it, so the highest threads end first and the ones
    // still walking are always a tail of this order.
    std::vector<std::pair<int, size_t>> order;
    order.reserve(threads.size());
    for (size_t i = 0; i < threads.size(); ++i) order.emplace_back(threads[i], i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    size_t ended = 0;
    list_rec copy;
    for (int pos = count; pos >= 1 && ended < order.size(); --pos) {
        const list_rec* rec = idx.at(pos);
        if (!rec) {
            if (!idx.read(pos, copy)) continue;
            rec = &copy;
        }
        if (rec->number <= 0) continue;
        while (ended < order.size() && order[ended].first > rec->number) ++ended;
        if (rec->answer <= 0) continue;
        auto range = std::equal_range(order.begin() + static_cast<std::ptrdiff_t>(ended), order.end(),
                                      std::pair<int, size_t>(rec->answer, 0),
                                      [](const auto& a, const auto& b) { return a.first > b.first; });
        for (auto it = range.first; it != range.second; ++it) replies[it->second].push_back(pos);
    }
    return replies;
}

// The record at pos; nullptr when it cannot be read. While the index is
// locked it cannot shrink, and the record is read in place from the mapped
// file; otherwise it is copied.
const list_rec* record_at(const index_reader& idx, int pos, list_rec& copy, bool locked) {
    if (locked)
        if (const list_rec* r = idx.at(pos)) return r;
    return idx.read(pos, copy) ? &copy : nullptr;
}

// The record at pos, or a blank one (no number: no row) when it cannot be
// read.
const list_rec& record_or_blank(const index_reader& idx, int pos, list_rec& copy, bool locked) {
    if (const list_rec* r = record_at(idx, pos, copy, locked)) return *r;
    std::memset(&copy, 0, sizeof copy);
    return copy;
}

void out_replies(const row_style& st, const index_reader& idx, const std::vector<int>& positions, bool locked) {
    list_rec copy;
    for (int pos : positions)
        if (const list_rec* r = record_at(idx, pos, copy, locked)) out_reply_row(st, *r);
}

void out_no_rows(bool examined) {
    out("<tr bgcolor=\"Linen\" onmouseover=\"this.style.background = '#ffffff'\"\n"
        "onmouseout=\"this.style.background = 'Linen'\" bgcolor=\"Linen\" \n"
        ">");
    out("<td width=\"100%\" align=\"left\">\n"
        "<font color=\"#000000\" face=\"굴림\" size=\"2\">\n");
    if (!examined) {
        out("<center>자료가 없습니다.</center>\n"
            "</font></td></tr>\n");
    } else {
        out("<center>해당자료가 없습니다.\n"
            "</font>\n"
            "<font size=2 color=red>\n"
            "<a href='javascript:history.back()'>BACK</a>\n"
            "</font>\n"
            "</center>\n"
            "</td></tr>\n");
    }
}

// The page's rows found by walking the index down from start, as a reader
// without the summary does: `numbers` gets their records' numbers. False
// when `budget` positions (when not negative) were passed before the page
// was full.
bool walk_page_rows(const index_reader& idx, std::string_view key, int type, int start, size_t per_page, bool locked,
                    int budget, std::vector<int>& rows, std::vector<int>& numbers, bool& examined) {
    rows.clear();
    numbers.clear();
    examined = false;
    list_rec copy;
    for (int pos = start; pos >= 1 && rows.size() < per_page; --pos) {
        if (budget >= 0 && budget-- == 0) return false;
        const list_rec& rec = record_or_blank(idx, pos, copy, locked);
        if (board.sort_process == 0 && rec.answer > 0) continue;  // a reply: shown under its thread
        examined = true;
        if (is_list_row(rec, key, type)) {
            rows.push_back(pos);
            numbers.push_back(rec.number);
        }
    }
    return true;
}
}  // namespace

void pages::out_date(const list_rec& r) {
    if (r.year > INT_MAX - 1900) {
        out(date_text(r));
        return;
    }
    out_int(r.year + 1900, 4);
    out("-");
    out_int(r.month, 2);
    out("-");
    out_int(r.day, 2);
}

int out_list_rows(message_list& list, std::string_view key, int type, int start, int count) {
    if (start <= 0) {
        list_walk_release(list);
        out(" 더이상 없습니다.\n");
        return 0;
    }
    index_reader idx;
    const std::string path = index_path();
    if (!list_walk_lend(list, idx, path) && !idx.open(path)) {
        list_walk_release(list);
        out(" # 자료가 없습니다.\n");
        return -1;
    }
    const size_t per_page = static_cast<size_t>(page_rows_minus_one) + 1;
    std::vector<int> rows;  // positions of the page's rows, in walking order
    std::vector<int> numbers;  // their records' numbers, where already known
    bool examined = false;
    list_rec rec;
    // A page at the top of an unsearched list is found in the index itself,
    // read in place under the walk's lock: its records are printed anyway,
    // and the summary's entries would cost more to open. Further down, or
    // when the top holds many replies, the board's summary answers as this
    // walk would, when it can.
    const int budget = static_cast<int>(std::min<size_t>(per_page, 1024)) * 2 + 128;
    const bool top = list_walk_locked(list) && key == kNoIndex && count >= start && count - start < budget &&
                     walk_page_rows(idx, key, type, start, per_page, true, budget, rows, numbers, examined);
    if (!top && !summary_page_rows(list, idx, key, type, start, per_page, rows, numbers, examined))
        walk_page_rows(idx, key, type, start, per_page, list_walk_locked(list), -1, rows, numbers, examined);

    std::vector<std::vector<int>> replies;
    if (board.sort_process == 0 && !rows.empty()) {
        std::vector<int> threads;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i < numbers.size() && numbers[i] > 0) {
                threads.push_back(numbers[i]);
                continue;
            }
            threads.push_back(record_or_blank(idx, rows[i], rec, list_walk_locked(list)).number);
        }
        if (top || !summary_replies(list, idx, threads, count, replies)) replies = gather_replies(idx, threads, count);
    }
    // The rows are printed under the lock that the walk took, if it still
    // holds one: the page shows the index as the walk found it.
    const bool locked = list_walk_locked(list);
    const row_style st;
    for (size_t i = 0; i < rows.size(); ++i) {
        out_list_row(st, record_or_blank(idx, rows[i], rec, locked));
        if (!replies.empty()) out_replies(st, idx, replies[i], locked);
    }
    list_walk_release(list);
    if (rows.empty()) out_no_rows(examined);
    return static_cast<int>(rows.size());
}

void out_walked_replies(int number, int count) {
    index_reader idx;
    if (!idx.open(index_path())) {
        out(" # 자료가 없습니다.\n");
        return;
    }
    out_replies(row_style(), idx, gather_replies(idx, {number}, count)[0], false);
}

void out_file_icon(std::string_view name, int length) {
    struct group {
        const char* picture;
        std::vector<std::string_view> extensions;
    };
    static const group kGroups[] = {
        {"exe.gif", {"exe", "com", "bat", "pl", "cgi", "java", "c", "asm", "sh"}},
        {"sound.gif", {"mp3", "wav", "mp2", "vqf", "aif", "mid", "wrk", "vox", "voc"}},
        {"mov.gif", {"mpeg", "avi", "mpg", "ra", "rm", "dat", "swf", "mov", "flc"}},
        {"gra.gif", {"gif", "jpg", "pcx", "bmp", "ico", "jpeg", "tif", "png"}},
        {"txt.gif", {"txt", "hwp", "doc", "diz", "cap", "htm", "html", "rtf", "xls", "nfo"}},
        {"ext.gif", {"zip", "lzh", "rar", "ace", "001", "arj", "tar", "z"}},
    };
    std::string ext;
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        for (char c : name.substr(dot + 1)) ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const char* picture = "etc.gif";
    if (!ext.empty()) {
        for (const auto& g : kGroups) {
            if (std::find(g.extensions.begin(), g.extensions.end(), ext) != g.extensions.end()) {
                picture = g.picture;
                break;
            }
        }
    }
    outf("          <img src=\"ICON/%s\" ", picture);
    out("              border=\"0\" alt=\"download ");
    out_attr(name);
    outf("(%d Bytes)\"> ", length);
}
