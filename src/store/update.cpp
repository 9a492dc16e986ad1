// Changes to stored messages: the read counter, deletion and editing.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "base/log.hpp"
#include "base/text.hpp"
#include "settings/password_try.hpp"
#include "settings/served_board.hpp"
#include "store/body_file.hpp"
#include "store/index_file.hpp"
#include "store/search_index.hpp"
#include "store/store.hpp"
#include "store/store_state.hpp"

namespace {
// Where the live record of `number` is: the scan runs without the lock, so
// a long scan never holds the board's writers off. 0 when no live record
// has the number, -1 when the index file cannot be opened for reading.
int64_t locate(const std::string& index, int number) {
    index_reader ro;
    if (!ro.open(index)) return -1;
    return number > 0 ? ro.find_number(number) : 0;
}

// Under the lock, the record found at pos, read again: numbers never move,
// so it either still holds `number` or has been deleted meanwhile.
bool reread(const locked_index& idx, int64_t pos, int number, list_rec& rec) {
    return idx.read(pos, rec) && rec.number == number;
}

// The index could not be opened for writing or written (errno says why):
// the operator's log hears of it; the caller answers as it failed.
template <class R>
R write_failed(const std::string& index, R answer) {
    log_write_failed(dbname, index, errno);
    return answer;
}
}  // namespace

int add_read_count(message_list& list, int number) {
    list_walk_forget(list);
    const std::string index = index_path();
    // The record is read and written back under the lock, so no count is
    // lost and a message deleted meanwhile stays deleted. A live record
    // mostly sits at its own position, where one read under the lock finds
    // it; only elsewhere is the index scanned, without the lock.
    locked_index idx;
    list_rec rec;
    int64_t pos = number;
    if (number <= 0 || idx.open(index, false) != locked_index::ok || !reread(idx, pos, number, rec)) {
        idx.close();
        pos = locate(index, number);
        if (pos <= 0) return static_cast<int>(pos);
        if (idx.open(index, false) != locked_index::ok) return write_failed(index, -1);
        if (!reread(idx, pos, number, rec)) return 0;
    }
    if (rec.read_count < INT_MAX) ++rec.read_count;  // a count at its top stays there
    if (!idx.write(pos, rec)) return write_failed(index, -1);
    // The page that shows the message counts the index next, by the state
    // the write left under the lock (nothing of ours changes the index
    // after it: the summary's and the search index's headers are other
    // files), and starts at the message's own position. When that is where
    // the record lies, the page needs nothing else of the file: closing it
    // lets the lock go, and the page reads no record again.
    const index_identity after = idx.written_after();
    const index_identity* state = after.size >= 0 ? &after : nullptr;
    if (state && pos == number) {
        idx.close();
        hand_on_index(list, index, -1, &rec, pos, state);
        return 0;
    }
    const int fd = idx.unlock_and_release();
    if (fd >= 0) hand_on_index(list, index, fd, &rec, pos, state);
    return 0;
}

store_result delete_message(message_list& list, const std::string& main_pw, const std::string& board_pw,
                            const std::string& typed, int number) {
    list_walk_forget(list);
    if (number <= 0) return {store_status::no_message};
    const std::string index = index_path();
    store_result result;
    list_rec& rec = result.rec;
    int64_t pos = 0;
    {
        index_reader idx;
        if (!idx.open(index)) return {store_status::no_index};
        pos = idx.find_number(number);
        if (pos == 0) return {store_status::no_message};
        idx.read(static_cast<int>(pos), rec);
    }
    // A record's password never changes, so it is checked without the lock.
    // On the main board its administrator password is given twice: it is
    // compared once.
    if (password_try("delete", typed, {main_pw, board_pw, field_text(rec.pwd)}) < 0) {
        result.status = store_status::wrong_password;
        return result;
    }

    {
        locked_index idx;
        if (idx.open(index, false) != locked_index::ok)
            return write_failed(index, store_result{store_status::no_index});
        // Read again under the lock: the read count may have grown, or
        // another request may have deleted the message meanwhile.
        if (!reread(idx, pos, number, rec)) return {store_status::no_message};
        rec.number = 0;
        if (!idx.write(pos, rec)) return write_failed(index, store_result{store_status::no_index});
    }
    result.number = number;
    return result;
}

store_result save_message_body(message_list& list, int number, const std::string& typed, const std::string& content) {
    list_walk_forget(list);
    const std::string index = index_path();
    // The record at the message's position, live or not. Its password never
    // changes, so it is checked before any lock is taken.
    list_rec rec;
    bool found = false;
    {
        index_reader idx;
        if (!idx.open(index)) return {store_status::no_index};
        found = idx.read(number, rec);
    }
    // The posting form's password was kept to 63 bytes when its digest was
    // made; the edit form's may be longer, and is held to the same bytes.
    const std::string_view own = std::string_view(typed).substr(0, sizeof rec.pwd - 1);
    if (!found || password_try("edit", own, {field_text(rec.pwd)}) != 0) return {store_status::wrong_password};

    // The new text waits in a temporary file; it replaces the body while
    // the board's writers are held off.
    const std::string path = body_path(number);
    body_writer body;
    body.prepare(body_dir(), content);
    bool ok = false;
    std::string failed = path;  // what could not be written, for the log
    int err = 0;
    {
        locked_index w;
        if (w.open(index, false) == locked_index::ok) {
            ok = body.commit(path);
            if (ok) search_index_edited(w, number, body);
        } else {
            // An index that this process may read but not write: nothing
            // else of ours writes it either.
            index_reader ro;
            if (ro.open(index) && ro.lock_shared()) {
                ok = body.commit(path);
            } else {
                err = errno;
                failed = index;
            }
        }
        if (!ok && failed == path) err = body.error();
    }
    if (!ok) {
        log_write_failed(dbname, failed, err);
        body.discard();
        return {store_status::save_failed, 0, path};
    }
    return {store_status::done, number};
}
