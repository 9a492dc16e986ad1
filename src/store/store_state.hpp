// What the store keeps for one request: the list (its walk of the index,
// with the descriptor, lock and mapping the walk holds, and the descriptor
// that one step of a request hands to the next), the uploads waiting for
// their message and the buffer of body searches. Part of the request context
// (request/context.hpp), which alone defines store_state(); every request
// starts with a fresh one, and what it holds is released with it.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/file_io.hpp"
#include "store/index_file.hpp"
#include "store/list_rec.hpp"
#include "store/store.hpp"
#include "store/summary.hpp"

// The index opened for reading under a shared lock, released on close.
class shared_index {
public:
    shared_index() = default;
    shared_index(const shared_index&) = delete;
    shared_index& operator=(const shared_index&) = delete;
    ~shared_index() { close(); }

    // Opens the index at path, or takes over `fd` when it is one already
    // opened there for reading, and waits for the lock.
    bool open(const std::string& path, int fd = -1) {
        close();
        fd_ = fd >= 0 ? fd : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return fd_ >= 0 && lock();
    }
    // (Re)takes the lock and reads the file's present state.
    bool lock() {
        if (!lock_whole_file(fd_, F_RDLCK)) return false;
        locked_ = true;
        return identity_of(fd_, id_);
    }
    void unlock() {
        if (!locked_) return;
        (void)lock_whole_file(fd_, F_UNLCK);
        locked_ = false;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        locked_ = false;
    }
    int fd() const { return fd_; }
    bool locked() const { return locked_; }
    const index_identity& identity() const { return id_; }

private:
    int fd_ = -1;
    bool locked_ = false;
    index_identity id_;
};

// One walk of the index for a list: the answers to its questions (how many
// pages, where a page starts), remembered for the other questions of the
// same list as long as they ask about the same file, key, search type,
// record count, rows per page and sorting.
struct list_walk {
    bool valid = false;
    std::string path;
    index_identity id;
    std::string key;
    int type = 0;
    int count = 0;
    int cut = 0;
    int sort = 0;
    int64_t per_page = 1;
    // Without a summary: the position of the first row of page 0, 1, ...
    std::vector<int> page_starts;
    // With one:
    bool fast = false;
    int last = 0;         // positions 1..last are walked
    int64_t rows = 0;     // rows among them
    bool searched = false;
    std::vector<uint64_t> row_bits;  // searched: bit pos - 1 set for each row
    std::unique_ptr<summary_view> view;
    std::unique_ptr<shared_index> lock;
};

// The descriptor of the index that one step of a request opened (a read
// count, a posting, the count of a list) and the next one reads through:
// the index file is never replaced, so it stays the board's.
struct handed_index {
    std::string path;
    unique_fd fd;
    index_identity id;  // as the count, or the writer, found it; size -1 when unknown
    bool id_from_writer = false;  // `id` is the writer's, not yet counted
    int64_t written_pos = 0;  // `written` is the record there; 0 when none
    list_rec written{};
};

// The list of one request (store/store.hpp), passed from step to step.
struct message_list {
    list_walk walk;
    list_status status = list_status::ok;  // of the last question of the list
    handed_index index;
};

// An upload written under a temporary name, waiting for its message.
struct staged_upload {
    bool staged = false;
    std::string dir;
    std::string tmp;    // dir/.upload-XXXXXX
    std::string name;   // the client's name
    std::string final;  // chosen by name_staged_upload; empty until then
};

// A writer's descriptor of the index at path, left in `list` for the next
// step (the count that follows, or the read page, with the record `rec`
// written at `pos`). With `id`, the file's state as the writer left it
// under its lock, which the count then takes; fd may then be -1 (the
// writer closed the file): the next step opens it again if it must read.
void hand_on_index(message_list& list, const std::string& path, int fd, const list_rec* rec = nullptr,
                   int64_t pos = 0, const index_identity* id = nullptr);

struct store_request_state {
    message_list list;
    staged_upload uploads[2];       // by upload_slot
    std::vector<char> body_scan;    // read buffer of body searches
};

// The request context's part of the store.
store_request_state& store_state();
