// The rows of the list page: list rows, the replies of each thread and
// the attachment icons.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pages/page_parts.hpp"
#include "pages/pages.hpp"
#include "request/html.hpp"
#include "request/out.hpp"
#include "request/state.hpp"
#include "request/text.hpp"
#include "store/data.hpp"
#include "store/index_file.hpp"
#include "store/summary.hpp"

namespace {

using pages::fs;

// Background, font size and colour shared by every row cell.
struct cell_style {
    // These defaults are read from the board's settings whenever a cell_style is built. Each row
    // builds its own, so the settings must be loaded before the first row is printed.
    std::string bg = fs(board.list_background_word_color);
    std::string color = fs(board.list_word_color);
    int size = board.list_word_size;
};

// Opens the link but does not close it; the caller prints the icon and then the closing tag.
void out_download_link(const list_rec& r) {
    std::string_view name = field_text(r.file);
    out("<a href='");
    out_attr(pages::file_address(name));
    out("' onMouseOver=\"window.status=('Download : ");
    // The name stands in a script string inside an HTML attribute, so it is escaped twice. The
    // browser undoes the attribute escaping first and the script escaping second, hence js_escape
    // runs before out_attr.
    out_attr(js_escape(name));
    outf(" (%d bytes)'); return true;\">\n", r.file_length);
}

// Leaves the link open, to be closed by the row after the subject. The number is padded to at
// least two digits: 7 gives rboard=07 and 123 gives rboard=123. The makeWin function that the
// first form calls comes from the script in the list page's head.
void out_message_link(const list_rec& r) {
    std::string db = pages::db_query();
    if (board.link_newscreen == 1)
        outf("<a href=\"javascript:makeWin('%s?db=%s&rboard=%02d')\">\n", runfile.c_str(), db.c_str(), r.number);
    else
        outf("<a href=\"%s?db=%s&rboard=%02d\">\n", runfile.c_str(), db.c_str(), r.number);
}

// The reply flag changes nothing but a space before the closing font tag, and only in the mailto
// form.
void out_writer_cell(const cell_style& st, const list_rec& r, bool reply) {
    if (board.writertomail == 1) {
        outf("        <td align=\"center\" bgcolor=\"%s\"><p><a href=\"mailto:", st.bg.c_str());
        out_attr(field_text(r.email));
        outf("\"><font size=\"%d\" color=\"%s\">", st.size, st.color.c_str());
        pages::out_visitor_text(field_text(r.writer));
        out(reply ? " </font></a></td>\n" : "</font></a></td>\n");
    } else {
        outf("        <td align=\"center\" bgcolor=\"%s\"><p><font size=\"%d\" color=\"%s\">", st.bg.c_str(), st.size,
             st.color.c_str());
        pages::out_visitor_text(field_text(r.writer));
        out(" </font></td>\n");
    }
}

void out_date_and_reads(const cell_style& st, const list_rec& r) {
    outf("        <td align=\"center\" bgcolor=\"%s\"><p><font size=\"%d\" color=\"%s\">", st.bg.c_str(), st.size,
         st.color.c_str());
    // Each part is padded to at least two digits, so month 3 and day 7 print as 03-07.
    outf("%02d-%02d-%02d", r.year, r.month, r.day);
    out("        </font></td>\n");
    outf("        <td align=\"right\" bgcolor=\"%s\"><p><font size=\"%d\" color=\"%s\">%d </font></td>\n", st.bg.c_str(),
         st.size, st.color.c_str(), r.read_count);
}

// The cells must come in the same number and order as the header cells of out_list_top. Both test
// number_prt and file_icon for the two optional columns, so a change to one needs the same change
// in the other.
void out_list_row(const list_rec& r) {
    cell_style st;
    out("\n\n    <tr>\n");
    if (board.number_prt == 1)
        outf("        <td align=\"right\" bgcolor=\"%s\"><p><font size=\"%d\" color=\"%s\">%d </font></td>\n",
             st.bg.c_str(), st.size, st.color.c_str(), r.number);
    if (board.file_icon == 1) {
        outf("        <td align=\"center\" bgcolor=\"%s\"><p>\n", st.bg.c_str());
        // Only the contents depend on an attachment. The cell itself is printed either way, or the
        // cells after it would shift one column to the left.
        if (r.file_length > 0) {
            out_download_link(r);
            file_icon(field_text(r.file), r.file_length);
            out("          </a>\n");
        }
        out("       </td>\n");
    }
    outf("        <td align=\"left\" bgcolor=\"%s\"><p>\n", st.bg.c_str());
    out_message_link(r);
    outf("        <font size=\"%d\" color=\"%s\">", st.size, st.color.c_str());
    // html_prt ends its output with a line break of its own, so only the other branch prints one.
    if (board.htmlaccept == 1) {
        html_prt(field_text(r.subject));
    } else {
        out(field_text(r.subject));
        out(" \n");
    }
    out("        </font></a></td>\n");
    out_writer_cell(st, r, false);
    out_date_and_reads(st, r);
    out("    </tr>\n\n");
}

// Has the same columns as out_list_row, with a mark in place of the number and one fixed picture
// instead of the icon chosen by file_icon. The message link still carries the reply's own number.
void out_reply_row(const list_rec& r) {
    cell_style st;
    out("\n\n    <tr>\n");
    if (board.number_prt == 1) {
        outf("        <td align=\"right\" bgcolor=\"%s\"><p>\n", st.bg.c_str());
        out("           <font size=\"2\" color=\"gray\">◆</font></td>\n");
    }
    if (board.file_icon == 1) {
        outf("        <td align=\"center\" bgcolor=\"%s\"><p>\n", st.bg.c_str());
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
    outf("        <td align=\"left\" bgcolor=\"%s\"><p>\n", st.bg.c_str());
    out_message_link(r);
    outf("        <font size=\"%d\" color=\"%s\">", st.size, st.color.c_str());
    out("          <img src=\"ICON/re.gif\" width=\"20\" ");
    out("             height=\"12\" border=\"0\" alt=\"의견달기\"> ");
    out(field_text(r.subject));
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
    // Holds one list per thread in the caller's order: replies[i] belongs to threads[i], and stays
    // empty when nothing answers it.
    std::vector<std::vector<int>> replies(threads.size());
    // Threads by number, highest first: a thread's walk ends at the first
    // live number below it, so the highest threads end first and the ones
    // still walking are always a tail of this order.
    std::vector<std::pair<int, size_t>> order;
    order.reserve(threads.size());
    // The second member keeps the thread's place in the caller's list through the sort. Threads
    // {5, 9, 7} become (9,1), (7,2), (5,0).
    for (size_t i = 0; i < threads.size(); ++i) order.emplace_back(threads[i], i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The entries of order before this index have finished their walk and receive nothing more.
    size_t ended = 0;
    list_rec copy;
    for (int pos = count; pos >= 1 && ended < order.size(); --pos) {
        const list_rec* rec = idx.at(pos);
        // A record that cannot be had in place is read into copy instead; if that fails too, the
        // position is skipped and ends no thread's walk.
        if (!rec) {
            if (!idx.read(pos, copy)) continue;
            rec = &copy;
        }
        // A record without a positive number must be passed over before the next step, since its
        // low number would otherwise end the walk of every thread. With threads 9, 7 and 5 still
        // walking, a live record numbered 6 ends 9 and 7 and leaves 5.
        if (rec->number <= 0) continue;
        while (ended < order.size() && order[ended].first > rec->number) ++ended;
        // A record with no positive answer replies to nothing, but it has already done its part in
        // ending walks above.
        if (rec->answer <= 0) continue;
        // The comparison looks at the thread number alone, so the 0 in the sought pair has no
        // effect, and it must match the sort order above. The search begins at ended, so a reply
        // to a finished thread finds an empty range. A thread listed twice gets the reply in both
        // of its lists.
        auto range = std::equal_range(order.begin() + static_cast<std::ptrdiff_t>(ended), order.end(),
                                      std::pair<int, size_t>(rec->answer, 0),
                                      [](const auto& a, const auto& b) { return a.first > b.first; });
        for (auto it = range.first; it != range.second; ++it) replies[it->second].push_back(pos);
    }
    return replies;
}

void out_replies(const index_reader& idx, const std::vector<int>& positions) {
    list_rec rec;
    // A reply that can no longer be read is left out, without a blank row in its place.
    for (int pos : positions)
        if (idx.read(pos, rec)) out_reply_row(rec);
}

void out_no_rows(bool examined) {
    out("<tr bgcolor=\"Linen\" onmouseover=\"this.style.background = '#ffffff'\"\n"
        "onmouseout=\"this.style.background = 'Linen'\" bgcolor=\"Linen\" \n"
        ">");
    out("<td width=\"100%\" align=\"left\">\n"
        "<font color=\"#000000\" face=\"굴림\" size=\"2\">\n");
    // Two cases are told apart: no record was looked at, or records were looked at and none
    // fitted. Only the second offers a link back.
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

}  // namespace

// Prints one page of rows, walking down from position start, and returns how many. Replies are
// printed but not counted. It returns 0 when start is not positive and -1 when the index cannot be
// opened. Each way out calls list_walk_release first, and a new early return must do so too.
int data_prt(std::string_view key, int type, int start, int count) {
    if (start <= 0) {
        list_walk_release();
        out(" 더이상 없습니다.\n");
        return 0;
    }
    index_reader idx;
    const std::string path = index_path();
    // The descriptor from the list walk is tried first; the path is opened only when that one
    // cannot be adopted.
    if (!idx.adopt(list_walk_descriptor(path)) && !idx.open(path)) {
        list_walk_release();
        out(" # 자료가 없습니다.\n");
        return -1;
    }
    // cut_cnt is one less than the number of rows on a page: 19 means 20 rows.
    const size_t per_page = static_cast<size_t>(cut_cnt) + 1;
    std::vector<int> rows;  // positions of the page's rows, in walking order
    std::vector<int> numbers;  // their records' numbers, where already known
    bool examined = false;
    list_rec rec;
    // The board's summary answers as this walk would, when it can.
    if (!summary_page_rows(idx, key, type, start, per_page, rows, numbers, examined)) {
        // The attempt above may have left something in these, so the walk starts from empty lists.
        // Because numbers then stays empty, the thread numbers are read from the index further
        // down.
        rows.clear();
        numbers.clear();
        examined = false;
        for (int pos = start; pos >= 1 && rows.size() < per_page; --pos) {
            // Zeroing keeps an unreadable position from being judged by the record read just
            // before it.
            if (!idx.read(pos, rec)) std::memset(&rec, 0, sizeof rec);
            // Comes before examined is set, so a stretch that holds nothing but replies still
            // counts as not examined.
            if (board.sort_process == 0 && rec.answer > 0) continue;  // a reply: shown under its thread
            examined = true;
            if (is_list_row(rec, key, type)) rows.push_back(pos);
        }
    }

    std::vector<std::vector<int>> replies;
    if (board.sort_process == 0 && !rows.empty()) {
        std::vector<int> threads;
        for (size_t i = 0; i < rows.size(); ++i) {
            // numbers may be shorter than rows or hold a value that is not positive; such a row
            // has its number read from its record.
            if (i < numbers.size() && numbers[i] > 0) {
                threads.push_back(numbers[i]);
                continue;
            }
            idx.read(rows[i], rec);
            threads.push_back(rec.number);
        }
        // The search for replies starts at count, not at start, because a reply can lie above the
        // page's first position. On a page that starts at 80 of 100 records, replies at 81 to 100
        // belong to it as well.
        if (!summary_replies(idx, threads, count, replies)) replies = gather_replies(idx, threads, count);
    }
    list_walk_release();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!idx.read(rows[i], rec)) std::memset(&rec, 0, sizeof rec);
        out_list_row(rec);
        // replies is empty when sort_process is not 0, as replies then stand in the walk as rows
        // of their own. Otherwise it must hold one list per row, in the order of rows.
        if (!replies.empty()) out_replies(idx, replies[i]);
    }
    if (rows.empty()) out_no_rows(examined);
    return static_cast<int>(rows.size());
}

void answer_data_prt(int number, int count) {
    index_reader idx;
    if (!idx.open(index_path())) {
        out(" # 자료가 없습니다.\n");
        return;
    }
    // One thread is asked for, so the result has exactly one list.
    out_replies(idx, gather_replies(idx, {number}, count)[0]);
}

// Chooses the picture by the file name's extension and falls back to etc.gif when the name has
// none or an unlisted one.
void file_icon(std::string_view name, int length) {
    struct group {
        const char* picture;
        std::vector<std::string_view> extensions;
    };
    // Built once, on the first call, and kept. The extensions must be written in lower case, since
    // the name's own is lowered before an exact comparison.
    static const group kGroups[] = {
        {"exe.gif", {"exe", "com", "bat", "pl", "cgi", "java", "c", "asm", "sh"}},
        {"sound.gif", {"mp3", "wav", "mp2", "vqf", "aif", "mid", "wrk", "vox", "voc"}},
        {"mov.gif", {"mpeg", "avi", "mpg", "ra", "rm", "dat", "swf", "mov", "flc"}},
        {"gra.gif", {"gif", "jpg", "pcx", "bmp", "ico", "jpeg", "tif", "png"}},
        {"txt.gif", {"txt", "hwp", "doc", "diz", "cap", "htm", "html", "rtf", "xls", "nfo"}},
        {"ext.gif", {"zip", "lzh", "rar", "ace", "001", "arj", "tar", "z"}},
    };
    std::string ext;
    // Only the part after the last dot counts: "a.tar.gz" gives "gz", which no group lists, so it
    // gets etc.gif. A name that ends in a dot leaves ext empty, as a name without one does.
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
