// Posting a message: the data directories, the subject and e-mail checks,
// the new record and its body file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <string>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "settings/password.hpp"
#include "settings/served_board.hpp"
#include "store/body_file.hpp"
#include "store/clock.hpp"
#include "store/filebank.hpp"
#include "store/index_file.hpp"
#include "store/search_index.hpp"
#include "store/store.hpp"
#include "store/store_state.hpp"

namespace {
// A failure told to the operator's log (errno, or the text given, says
// why) before the dispatch shows its notice.
store_result create_failed(const std::string& path) {
    log_write_failed(dbname, path, errno);
    return {store_status::create_failed, 0, path};
}

store_result save_failed(const std::string& path, const std::string& error) {
    log_event(dbname, "write-failed", {{"file", path}, {"error", error}});
    return {store_status::save_failed, 0, path};
}

store_result save_failed(const std::string& path, int err) { return save_failed(path, log_error_text(err)); }

store_result refused(store_result r, std::string_view reason) {
    log_event(dbname, "posting-refused", {{"addr", log_client_address()}, {"reason", reason}});
    return r;
}

}  // namespace

int html_check(std::string_view text) {
    text = text.substr(0, text.find('\0'));  // a text ends at its first NUL byte
    enum { none, open, closing, attribute } state = none;
    for (char c : text) {
        if (c == '<') {
            state = open;
        } else if (c == '/' && state == open) {
            state = closing;
        } else if (c == '=' && state == open) {
            state = attribute;
        } else if (c == '>' && (state == attribute || state == closing)) {
            return -1;
        }
    }
    return 1;
}

int email_check(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    int marks = 0;
    for (char c : text)
        if (c == '@' || c == '.') ++marks;
    return marks >= 2 ? 1 : -1;
}

store_result store_message(message_list& list, const std::string& subject, const std::string& writer,
                           const std::string& email, const std::string& homepage, const std::string& file,
                           int file_length, const std::string& content, const std::string& pwd, int answer,
                           const std::string& bgfile, int bgfile_length, int repeat) {
    list_walk_forget(list);

    // The data directory: made for the main board, never for a sub-board
    // (of any name's length).
    const std::string datapath(field_text(board.datapath));
    if (!path_opens(datapath)) {
        if (!dbname.empty()) {
            log_event(dbname, "posting-refused",
                      {{"addr", log_client_address()}, {"reason", "no-data-directory"}, {"file", datapath}});
            return {store_status::bad_data_path, 0, datapath};
        }
        if (!make_directory(datapath)) return create_failed(datapath);
    }
    const std::string dir = body_dir();
    if (!path_opens(dir) && !make_directory(dir)) return create_failed(dir);

    if (board.htmlaccept == 1 && html_check(subject) == -1)
        return refused({store_status::html_refused}, "html-subject");
    if (board.emailcheck == 1 && email_check(email) == -1) return refused({store_status::email_refused}, "email");

    const std::string index = index_path();
    // The slow parts come before the lock: the body text, which waits in a
    // temporary file for its number and goes to disk while the password
    // digest is made; the local time zone for the date is loaded beside it.
    body_writer body;
    body.prepare(dir, content, &local_zone_load);
    std::string digest;
    try {
        digest = password_digest(pwd);
    } catch (const std::exception&) {
        body.discard();
        return save_failed(index, "cannot make the password digest");
    }
    if (!body.written()) return save_failed(dir, body.error());

    // From the record count to the end of the append no other writer of
    // this board runs, so every post gets a number of its own.
    locked_index idx;
    if (idx.open(index, true) != locked_index::ok) {
        const int err = errno;
        body.discard();
        return save_failed(index, err);
    }
    const int64_t count = idx.count();
    if (count >= INT_MAX) {
        body.discard();
        return save_failed(index, "no more numbers");
    }
    const int number = static_cast<int>(count) + 1;

    // Uploads waiting for this message take their names now, while no
    // other posting of the board can take one.
    const std::string stored_file = upload_staged(upload_slot::file) ? name_staged_upload(upload_slot::file) : file;
    const std::string stored_bgfile =
        upload_staged(upload_slot::bgfile) ? name_staged_upload(upload_slot::bgfile) : bgfile;

    list_rec rec;
    std::memset(&rec, 0, sizeof rec);
    rec.number = number;
    set_field(rec.subject, subject);
    set_field(rec.writer, writer);
    set_field(rec.email, email);
    set_field(rec.homepage, homepage);
    set_field(rec.file, stored_file);
    set_field(rec.bgfile, stored_bgfile);
    rec.file_length = file_length;
    rec.bgfile_length = bgfile_length;
    rec.repeat = repeat;
    rec.answer = answer;
    set_record_date(rec, local_now());
    rec.read_count = 0;
    set_field(rec.pwd, digest);

    // The body first, then the record that points to it.
    const std::string path = body_path(number);
    if (!body.commit(path)) {
        const int err = body.error();
        body.discard();
        return save_failed(path, err);
    }
    if (!idx.write(number, rec)) {
        const int err = errno;
        ::unlink(path.c_str());
        return save_failed(index, err);
    }
    search_index_posted(idx, number, rec, body);
    // The record is stored: its uploads may be fetched now.
    commit_uploads();
    // The list that follows counts the index through the same descriptor.
    const int fd = idx.unlock_and_release();
    if (fd >= 0) hand_on_index(list, index, fd);

    return {store_status::done, number};
}
