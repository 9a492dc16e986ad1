// The search index beside a board's index file: for the content, subject,
// writer and e-mail fields, which records hold a search key, without
// reading every body file or every text.
//
// A field's text is cut into tokens at every blank (0x20) byte: a body in
// the pieces that the content search reads (each ends after a newline or
// after 127 bytes, and is text up to its first NUL byte), a record's field
// whole (up to its NUL). Per field the index keeps two dictionaries, each
// entry with the ascending list of the positions whose text holds it:
//
//   words  every non-empty token
//   pairs  every two neighbouring tokens with the blank between them
//          ("tok1 tok2"), including empty tokens of doubled blanks; for
//          the content each posting also carries the pair's ordinal in
//          its body (tokens counted through the pieces, one ordinal left
//          out after each piece)
//
// A key without a blank occurs in a piece exactly when it lies within one
// of the piece's tokens, and a key with one blank exactly when it lies
// within one of its pairs with the blanks aligned (a pair holds one blank).
// So for such keys the positions of the dictionary entries that contain
// the key are the answer itself. A content key with k >= 2 blanks occurs
// in a piece exactly when its one-blank parts stand as pairs at k
// following ordinals: the first pair ending with the first part, the last
// starting with the last part, those between being their parts. So it is
// answered exactly too, without a body read. Subject, writer and e-mail
// keys with more blanks are left to the summary's scan.
//
// One file, <index>.search:
//   header        what the index was built from (see search_track), where
//                 the parts lie; rewritten in place, one write
//   dictionaries  per field and kind: the entries' texts (each ending with
//                 a NUL byte), the offsets of their lists, the lists
//                 (differences of positions as LEB128 numbers)
//   tail          one entry per posting or edit made since the build: its
//                 position and its tokens (for the content: the pieces
//                 themselves), which replace what the dictionaries hold
//                 for that position and field
//
// The index is used only while its header names the present state of the
// index file (inode, size, mtime to the nanosecond) and of the body
// directory (mtime: every body written is renamed into it), and the change
// times of both (which no program can set back), compared in O(1) by every
// search. No host's identity is part of it, so web servers
// that share a board over NFS share its search index. The board's writers
// keep it in step under the index's exclusive lock: a posting or an edit
// appends its tail entry, then moves the body directory's mtime one
// nanosecond back (as the index's, see settle_index_mtime) and rewrites the
// header; read counts and deletions rewrite the header only. A writer that
// finds the header naming another state leaves it so: the index is stale.
//
// A stale or missing index is answered by the scan (the reference path),
// and the request starts one rebuild in a process of its own, under the
// lock of <index>.search.lock, that nobody waits for. The rebuild notes the
// state it starts from in the header's pending track, which the writers
// keep in step beside the current one; when it is done it takes the tail
// entries written meanwhile into the new file and renames it into place,
// provided the pending track still names the present state.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/index_file.hpp"
#include "store/list_rec.hpp"

class body_writer;
struct kept_mapping;

enum search_field { search_field_content = 0, search_field_subject = 1, search_field_writer = 2,
                    search_field_email = 3 };
inline constexpr int kSearchFields = 4;

// Boards with fewer records are not indexed automatically: their scan is
// cheap. An index that exists is used and kept in step whatever the size.
inline constexpr int64_t kSearchAutoBuild = 1000;

std::string search_index_path(const std::string& index_path);  // <index>.search
std::string search_lock_path(const std::string& index_path);   // <index>.search.lock

// The times of a board's body directory: mtime and change time.
struct body_dir_times {
    int64_t sec, nsec;
    int64_t csec, cnsec;
    bool operator==(const body_dir_times&) const = default;
};

// A parsed image of a search index file (for the view and the fuzzer): the
// header and every part are checked against the image's size before use.
class search_index_image {
public:
    // False when the bytes are not a search index.
    bool parse(const unsigned char* data, size_t size);
    // True when its header says it describes the index in state `id` with
    // its body directory's times `dir`.
    bool describes(const index_identity& id, const body_dir_times& dir) const;
    // Records the index covers.
    int64_t count() const;
    // True when its tail has grown long enough to be worth a rebuild.
    bool tail_is_long() const;
    // False when every live record's number is its position (the board's
    // writers keep it so): a row's body is then the file of its position.
    bool odd() const;
    // Sets bit pos - 1 of `bits` (sized for count()) for the records whose
    // field holds the key: every such record and no other when `exact`
    // comes back true (as this index always answers), else every such
    // record among others. False when the index cannot answer that key
    // (more than one blank in a field other than the content) or turns out
    // to be damaged.
    bool find(search_field field, std::string_view key, std::vector<uint64_t>& bits, bool& exact) const;
    // The bytes are those of a kept mapping: find() notes there what it reads.
    void reads_through(kept_mapping* m) { reads_ = m; }

private:
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    kept_mapping* reads_ = nullptr;
};

// The search index of a board, opened for one search under the index's
// shared lock, or not at all when it does not match.
class search_index_view {
public:
    search_index_view() = default;
    search_index_view(const search_index_view&) = delete;
    search_index_view& operator=(const search_index_view&) = delete;
    ~search_index_view();

    // Opens the index of the index file at index_path, whose present state
    // (read under the caller's lock) is id; body_dir is the board's body
    // directory. False when it is missing, damaged or not built from that
    // state.
    bool open(const std::string& index_path, const std::string& body_dir, const index_identity& id);
    const search_index_image& image() const { return image_; }
    // image().find(), answered from the process's kept result of the same
    // question when that was computed from these very bytes (a process that
    // serves many requests asks the same questions again and again).
    bool find(search_field field, std::string_view key, std::vector<uint64_t>& bits, bool& exact) const;
    // A result that the caller computed from this index and from `more`
    // (bytes that say what else it was computed from), kept by keep() in a
    // process that serves many requests; recall() gives it back only while
    // the index's bytes and `more` are as they were then.
    bool recall(std::string_view question, std::string_view more, std::vector<uint64_t>& bits,
                uint64_t& tally) const;
    void keep(std::string_view question, std::string_view more, const std::vector<uint64_t>& bits,
              uint64_t tally) const;
    void close();

private:
    size_t size_ = 0;  // of the file; its mapping is the process's (store/kept_map.hpp)
    kept_mapping* map_ = nullptr;
    search_index_image image_;
};

// Starts a rebuild of the search index in a process of its own and returns
// at once; nothing when one runs already or the board has fewer than
// kSearchAutoBuild records. True when a rebuild was started.
bool search_index_request_rebuild(const std::string& index_path, const std::string& body_dir, int64_t count);
// Builds the search index in this process, waiting for the rebuild lock;
// false when it could not be built or the board changed under it in a way
// its writers did not record. The build reads and sorts in threads of its
// own, all ended before it returns; with `threads` false all in this
// thread, as where no thread can be started. For tools and tests.
bool search_index_build(const std::string& index_path, const std::string& body_dir, bool threads = true);

// The writers' side, each under the index's exclusive lock.
// Before locked_index::write rewrites a record in place: a change the
// index cannot follow (a text, a number other than between its position
// and 0) spoils the index's header first. `before` is the index's state,
// `old` the record there (nullptr when unknown).
void search_index_before_rewrite(const std::string& index_path, int64_t pos, const index_identity* before,
                                 const list_rec* old, const list_rec& rec);
// A record rewritten in place by locked_index::write (read count, deletion).
void search_index_rewrote(const std::string& index_path, const index_identity& before, const index_identity& after,
                          int64_t pos, const list_rec* old, const list_rec& rec);
// A new message: its record was just appended by idx.write() and its body
// committed by body.
void search_index_posted(const locked_index& idx, int64_t pos, const list_rec& rec, const body_writer& body);
// An edit: the body of the message at pos was just committed by body.
void search_index_edited(const locked_index& idx, int64_t pos, const body_writer& body);

// Writes the header checksum of an index file's image anew (nothing when
// the image is shorter than a header), so that a fuzzer's or a test's
// changes to the header reach the checks behind it.
void search_index_reseal(unsigned char* data, size_t size);

// The tokens of a text as the index cuts it, for tests: every distinct
// word and pair, in the order of first occurrence. `pieces` cuts it as a
// body file first.
void search_tokens_of(std::string_view text, bool pieces, std::vector<std::string>& words,
                      std::vector<std::string>& pairs);
