// Fuzzes the settings loader: any settings file is loaded into the record,
// survives a save and a reload byte for byte, and every page that prints
// settings renders from it (over a small fixed board of three messages).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "admin/admin.hpp"
#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "pages/notice.hpp"
#include "pages/pages.hpp"
#include "request/context.hpp"
#include "settings/settings.hpp"
#include "store/store.hpp"

namespace {
// A data directory with messages 1 to 3 (2 a reply to 1), made once.
const std::string& data_dir() {
    static const std::string dir = [] {
        std::string d = fuzz::make_data_dir();
        std::string index;
        for (int n = 1; n <= 3; ++n) {
            list_rec r;
            // Clears the fields not set below, since the record is appended to the index as raw
            // bytes.
            std::memset(&r, 0, sizeof r);
            r.number = n;
            r.year = 124;
            r.month = 5;
            r.day = n;
            r.answer = n == 2 ? 1 : 0;
            set_field(r.subject, "<b>subject</b> www.example.com " + std::to_string(n));
            set_field(r.writer, "writer");
            set_field(r.email, "w@example.com");
            set_field(r.homepage, "http://example.com/");
            // Only message 3 names an attachment and a background picture, so showing it reaches
            // output that message 1 does not. Just names and lengths are recorded; no such files
            // are created here.
            if (n == 3) {
                set_field(r.file, "a.zip");
                r.file_length = 10;
                set_field(r.bgfile, "b.gif");
                r.bgfile_length = 20;
            }
            index.append(reinterpret_cast<const char*>(&r), sizeof r);
            fuzz::write_bytes(d + "/datamsg/" + std::to_string(n) + ".txt", "line one\nline <i>two</i>\n");
        }
        fuzz::write_bytes(d + "/board.dat", index);
        return d;
    }();
    return dir;
}

// Puts the state back to its start-up values before each input. The three sizes are set after
// reset_state() and are what remains when a settings file is too short to reach them.
void start_defaults() {
    reset_state();
    board.screen_cnt = 10;
    board.list_word_size = 2;
    board.read_word_size = 2;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::capture();
    // Must come before the first relative file name: data_dir() leads to work_dir(), which changes
    // into the private directory on its first call. Without it board.cfg would land wherever the
    // fuzzer was started.
    const std::string& dir = data_dir();
    std::string_view file(reinterpret_cast<const char*>(data), size);
    fuzz::write_bytes("board.cfg", file);

    start_defaults();
    board_rec before = board;
    fuzz::check(load_settings("board.cgi") == 0, "settings file loads");
    // The file's bytes replace the record's; the rest keeps the start-up
    // values; a colour named "tel" reads as "teal".
    size_t n = size < sizeof board ? size : sizeof board;
    // Builds the expected record apart from the loader: start-up values, then the first n bytes of
    // the input over them. A 10-byte file replaces 10 bytes and leaves the rest, an empty one
    // replaces nothing, and bytes beyond the record's size are ignored.
    board_rec want = before;
    std::memcpy(&want, data, n);
    mend_colour_names(want);
    fuzz::check(std::memcmp(&board, &want, sizeof board) == 0, "loaded bytes are the file's");

    // Save and load again: the same record, reserved areas included.
    fuzz::check(write_settings_file("copy.cfg", board), "settings file saved");
    board_rec again;
    // Starts from zeros and not from a copy of board, so that non-zero bytes lost in the save or
    // the reload show up in the comparison.
    std::memset(&again, 0, sizeof again);
    fuzz::check(read_settings_file("copy.cfg", again), "saved settings file loads");
    fuzz::check(std::memcmp(&again, &board, sizeof board) == 0, "settings survive a save");

    if (board.screen_cnt > 3) page_rows_minus_one = board.screen_cnt;
    // Each page starts from this copy, so a page that changes board cannot influence the next. The
    // data path is then replaced, because the loaded one consists of fuzzed bytes and the pages
    // need the fixed messages.
    const board_rec loaded = board;
    auto page = [&](auto&& f) {
        board = loaded;
        set_field(board.datapath, dir);
        // Both ways of finishing are accepted: -1 is a normal return, 0 a request_end thrown with
        // that status. The output is then dropped, so it does not pile up from page to page.
        int status = fuzz::run_step(f);
        fuzz::check(status == -1 || status == 0, "a page ends with status 0");
        (void)out_take();
    };
    page([] { out_settings_page(); });
    page([] { out_installation_page(); });
    page([] { out_sub_board_settings_page(); });
    // The list page in three parts, with no search key. Record and page counts come first because
    // the parts take them as arguments.
    page([] {
        int count = count_index_records(store_state().list);
        std::string key(kNoIndex);
        int pages = count_list_pages(store_state().list, key, 0, count);
        out_list_top(key, 1, pages, 0);
        out_list_rows(store_state().list, key, 0, count, count);
        out_list_bottom(0, pages, "", "");
    });
    page([] { show_live_message(store_state().list, 3, 0, read_direction::none, 3); });
    page([] { show_live_message(store_state().list, 1, 0, read_direction::forwards, 3); });
    page([] { out_write_form(field_text(board.topname), 0, 0); });
    page([] { out_write_form(field_text(board.topname), 1, 0); });
    page([] { out_write_form(field_text(board.topname), kAdministratorForm, 0); });
    page([] { show_delete_box(3); });
    page([] { show_edit_page(3); });
    page([] { out_settings_login_prompt(); });
    page([] { out_write_form_login_prompt(); });
    page([] { out_sub_board_creation_prompt("free"); });
    page([] { print_notice(notice_kind::notice, "text"); });
    return 0;
}
