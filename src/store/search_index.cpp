#include "store/search_index.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <queue>
#include <type_traits>
#include <vector>

#include "base/file_io.hpp"
#include "base/text.hpp"
#include "store/board_read_ahead.hpp"
#include "store/body_pieces.hpp"
#include "store/body_file.hpp"
#include "store/kept_map.hpp"
#include "store/search_memo.hpp"
#include "store/summary.hpp"

namespace {

constexpr char kMagic[8] = {'B', 'D', 'S', 'R', 'C', 'H', '0', '3'};
constexpr uint32_t kEntryMagic = 0x544e4554;  // "TENT"
constexpr int kSections = 2 * kSearchFields;  // words and pairs of each field
constexpr int64_t kHeaderRoom = 4096;          // the header's place at the start of the file
// A rebuild starts only from a state that has not changed for this long:
// a change by another program within the same clock tick as the state it
// noted would otherwise go unseen.
constexpr int64_t kSettleNs = 200 * 1000 * 1000;
// What the builders hold in memory before they write a run out: the one of
// the content's words and the other fields, and each of those of the
// content's pairs (kPairShares of them).
constexpr size_t kOwnBudget = 1u << 20;
constexpr size_t kPairBudget = 3u << 19;
// Threads that read the records and bodies ahead of the builders: a cold
// disk answers several reads at once about as fast as one.
constexpr int kBuildReaders = 8;
// A builder of a share of the content's pairs keeps its lists on the
// heap: a small stack does.
constexpr size_t kBuilderStack = 256 * 1024;

int section_of(int field, int kind) { return field * 2 + kind; }
// The content's pairs: each posting also says where in the body the pair
// stands (its ordinal, see for_each_body_token).
constexpr int kPlaced = search_field_content * 2 + 1;

// What the index was built from: the index file and the body directory.
struct search_track {
    int64_t valid;
    int64_t ino;
    int64_t size;
    int64_t mtime_sec;
    int64_t mtime_nsec;
    int64_t ctime_sec;
    int64_t ctime_nsec;
    body_dir_times dir{};
};

struct search_section {
    int64_t texts_off;
    int64_t texts_len;
    int64_t entries;
    int64_t offs_off;  // entries + 1 offsets (uint64) into the lists
    int64_t post_off;
    int64_t post_len;
};

struct search_header {
    char magic[8];
    int64_t header_bytes;
    search_track cur;   // the state the index answers for
    search_track pend;  // the state a running rebuild started from
    int64_t count;      // records the dictionaries cover
    int64_t odd;        // some record's number is neither 0 nor its position
    int64_t tail_start;
    int64_t tail_end;
    int64_t pend_tail_start;  // the first tail entry a running rebuild takes over
    int64_t base_bytes;       // the dictionaries' size
    search_section sec[kSections];
    uint64_t check;  // over all bytes before it
};
static_assert(sizeof(search_header) < kHeaderRoom);

// One tail entry: this head, then per field of `fields` (ascending) the
// byte counts of its words and pairs and those texts, each ending with a
// NUL byte; padded to 8 bytes.
struct entry_head {
    uint32_t magic;
    uint32_t bytes;  // the whole entry
    int32_t pos;
    uint32_t fields;  // bit f: the entry holds field f
};

uint64_t fnv(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

uint64_t header_check(const search_header& h) { return fnv(&h, offsetof(search_header, check)); }

// Headers are compared byte for byte with the one this process checked
// last (store/search_memo.hpp): every byte of the header counts.
static_assert(std::has_unique_object_representations_v<search_header>);

// Remembers h, a header whose checksum is right, as the last one checked.
void remember_sealed(const search_header& h) {
    std::vector<unsigned char>& seen = search_process().sealed_header;
    seen.resize(sizeof h);
    std::memcpy(seen.data(), &h, sizeof h);
}

bool header_ok(const search_header& h) {
    const std::vector<unsigned char>& seen = search_process().sealed_header;
    if (seen.size() == sizeof h && std::memcmp(seen.data(), &h, sizeof h) == 0) return true;
    if (!(std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.header_bytes == static_cast<int64_t>(sizeof h) &&
          h.check == header_check(h)))
        return false;
    remember_sealed(h);
    return true;
}

bool track_index_is(const search_track& t, const index_identity& id) {
    return t.valid == 1 && t.ino == static_cast<int64_t>(id.ino) && t.size == id.size &&
           t.mtime_sec == id.mtime_sec && t.mtime_nsec == id.mtime_nsec && t.ctime_sec == id.ctime_sec &&
           t.ctime_nsec == id.ctime_nsec;
}

bool track_is(const search_track& t, const index_identity& id, const body_dir_times& dir) {
    return track_index_is(t, id) && t.dir == dir;
}

void set_track_index(search_track& t, const index_identity& id) {
    t.ino = static_cast<int64_t>(id.ino);
    t.size = id.size;
    t.mtime_sec = id.mtime_sec;
    t.mtime_nsec = id.mtime_nsec;
    t.ctime_sec = id.ctime_sec;
    t.ctime_nsec = id.ctime_nsec;
}

bool dir_stamp(const std::string& dir, body_dir_times& t) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return false;
    t.sec = static_cast<int64_t>(st.st_mtim.tv_sec);
    t.nsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
    t.csec = static_cast<int64_t>(st.st_ctim.tv_sec);
    t.cnsec = static_cast<int64_t>(st.st_ctim.tv_nsec);
    return true;
}

// Moves the directory's mtime one nanosecond back (see settle_index_mtime)
// and reads its times. Where this process may not set the times (the
// directory is another user's), they stay as the kernel stamped them.
bool settle_dir(const std::string& dir, body_dir_times& t) {
    if (!dir_stamp(dir, t)) return false;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(t.sec);
    times[1].tv_nsec = static_cast<long>(t.nsec);
    if (times[1].tv_nsec > 0) {
        --times[1].tv_nsec;
    } else {
        --times[1].tv_sec;
        times[1].tv_nsec = 999999999;
    }
    if (::utimensat(AT_FDCWD, dir.c_str(), times, 0) != 0) return true;
    return dir_stamp(dir, t);
}

body_dir_times before_rename(const body_writer& b) {
    body_dir_times t{};
    t.sec = b.dir_mtime_sec();
    t.nsec = b.dir_mtime_nsec();
    t.csec = b.dir_ctime_sec();
    t.cnsec = b.dir_ctime_nsec();
    return t;
}

int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---------------------------------------------------------------- tokens

// Calls f(text) for each piece of a body as the content search reads it.
template <class F>
void for_each_piece(std::string_view body, F&& f) {
    size_t pos = 0;
    while (pos < body.size()) {
        const char* p = body.data() + pos;
        const size_t limit = std::min(kBodyPiece, body.size() - pos);
        const void* nl = std::memchr(p, '\n', limit);
        const size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : limit;
        f(std::string_view(p, strnlen(p, len)));
        pos += len;
    }
}

// Calls word(token) for every non-empty token of a text and pair(view) for
// every two neighbouring tokens with their blank.
template <class W, class P>
void for_each_token(std::string_view text, W&& word, P&& pair) {
    size_t start = 0;
    size_t prev = std::string_view::npos;
    for (;;) {
        const size_t blank = text.find(' ', start);
        const size_t end = blank == std::string_view::npos ? text.size() : blank;
        if (end > start) word(text.substr(start, end - start));
        if (prev != std::string_view::npos) pair(text.substr(prev, end - prev));
        if (blank == std::string_view::npos) break;
        prev = start;
        start = blank + 1;
    }
}

// for_each_token over one piece of a body, with each pair's ordinal: that
// of its first token, counted through the body from `ord` on. One ordinal
// is left out after every piece, so two pairs stand side by side in one
// piece exactly when their ordinals follow each other.
template <class W, class P>
void for_each_body_token(std::string_view piece, int64_t& ord, W&& word, P&& pair) {
    int64_t i = 0;
    for_each_token(piece, word, [&](std::string_view t) { pair(t, ord + i++); });
    ord += i + 1;
}

uint64_t hash_bytes(std::string_view s) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (s.size() * 0xff51afd7ed558ccdull);
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
    }
    uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ w) * 0x94d049bb133111ebull;
    return h ^ (h >> 29);
}

// A set of distinct texts (views into texts that outlive it).
class distinct_views {
public:
    void clear() {
        items_.clear();
        std::fill(slots_.begin(), slots_.end(), 0u);
    }
    void add(std::string_view s) {
        if ((items_.size() + 1) * 2 > slots_.size()) grow();
        const uint64_t h = hash_bytes(s);
        size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            if (slots_[i] == 0) {
                items_.push_back(s);
                slots_[i] = static_cast<uint32_t>(items_.size());
                return;
            }
            if (items_[slots_[i] - 1] == s) return;
        }
    }
    const std::vector<std::string_view>& items() const { return items_; }

private:
    void grow() {
        std::vector<uint32_t> slots(std::max<size_t>(512, slots_.size() * 2), 0u);
        const size_t mask = slots.size() - 1;
        for (size_t k = 0; k < items_.size(); ++k)
            for (size_t i = hash_bytes(items_[k]) & mask;; i = (i + 1) & mask)
                if (slots[i] == 0) {
                    slots[i] = static_cast<uint32_t>(k + 1);
                    break;
                }
        slots_ = std::move(slots);
    }
    std::vector<uint32_t> slots_;
    std::vector<std::string_view> items_;
};

std::string_view field_of(const list_rec& r, int field) {
    switch (field) {
        case search_field_subject: return field_text(r.subject);
        case search_field_writer: return field_text(r.writer);
        default: return field_text(r.email);
    }
}

// The body text as the body file holds it: the text and one newline.
void body_file_text(std::string_view text, std::string& out) {
    out.assign(text.substr(0, text.find('\0')));
    out.push_back('\n');
}

// The tail entry of one message version: position pos, the fields of
// `fields`, the body (for the content) and the record (for the others).
std::string make_entry(int64_t pos, uint32_t fields, std::string_view body, const list_rec* rec) {
    std::string e(sizeof(entry_head), '\0');
    distinct_views words, pairs;
    for (int f = 0; f < kSearchFields; ++f) {
        if (!(fields & (1u << f))) continue;
        words.clear();
        pairs.clear();
        auto add_word = [&](std::string_view t) { words.add(t); };
        auto add_pair = [&](std::string_view t) { pairs.add(t); };
        if (f == search_field_content) {
            // The content as its pieces: what the content search compares.
            uint32_t sizes[2] = {0, 0};
            const size_t at = e.size();
            e.append(sizeof sizes, '\0');
            for_each_piece(body, [&](std::string_view piece) {
                e.append(piece);
                e.push_back('\0');
                sizes[0] += static_cast<uint32_t>(piece.size() + 1);
            });
            std::memcpy(e.data() + at, sizes, sizeof sizes);
            continue;
        }
        if (rec) {
            for_each_token(field_of(*rec, f), add_word, add_pair);
        }
        uint32_t sizes[2] = {0, 0};
        const size_t at = e.size();
        e.append(sizeof sizes, '\0');
        int kind = 0;
        for (const distinct_views* set : {&words, &pairs}) {
            for (std::string_view t : set->items()) {
                e.append(t);
                e.push_back('\0');
                sizes[kind] += static_cast<uint32_t>(t.size() + 1);
            }
            ++kind;
        }
        std::memcpy(e.data() + at, sizes, sizeof sizes);
    }
    e.append((8 - e.size() % 8) % 8, '\0');
    entry_head h{kEntryMagic, static_cast<uint32_t>(e.size()), static_cast<int32_t>(pos), fields};
    std::memcpy(e.data(), &h, sizeof h);
    return e;
}

// ---------------------------------------------------------------- LEB128

void put_varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// Reads one number from [p, end); false when it does not end there or
// exceeds 2^35.
bool get_varint(const unsigned char*& p, const unsigned char* end, uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        if (p == end) return false;
        const unsigned char b = *p++;
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

}  // namespace

std::string search_index_path(const std::string& index_path) { return index_path + ".search"; }
std::string search_lock_path(const std::string& index_path) { return index_path + ".search.lock"; }

void search_tokens_of(std::string_view text, bool pieces, std::vector<std::string>& words,
                      std::vector<std::string>& pairs) {
    distinct_views w, p;
    auto add_word = [&](std::string_view t) { w.add(t); };
    auto add_pair = [&](std::string_view t) { p.add(t); };
    if (pieces) {
        for_each_piece(text, [&](std::string_view piece) { for_each_token(piece, add_word, add_pair); });
    } else {
        for_each_token(text, add_word, add_pair);
    }
    words.assign(w.items().begin(), w.items().end());
    pairs.assign(p.items().begin(), p.items().end());
}

void search_index_reseal(unsigned char* data, size_t size) {
    if (size < sizeof(search_header)) return;
    search_header h;
    std::memcpy(&h, data, sizeof h);
    h.check = header_check(h);
    std::memcpy(data, &h, sizeof h);
}

// ---------------------------------------------------------------- reading

namespace {
const search_header& header_of(const unsigned char* data) { return *reinterpret_cast<const search_header*>(data); }

bool within(int64_t off, int64_t len, int64_t lo, int64_t hi) {
    return off >= lo && len >= 0 && off <= hi && len <= hi - off;
}

void set_bit(std::vector<uint64_t>& bits, int64_t pos) {
    bits[static_cast<size_t>((pos - 1) / 64)] |= uint64_t{1} << ((pos - 1) % 64);
}
void clear_bit(std::vector<uint64_t>& bits, int64_t pos) {
    bits[static_cast<size_t>((pos - 1) / 64)] &= ~(uint64_t{1} << ((pos - 1) % 64));
}

// One entry's list of positions (and ordinals, in the placed section):
// decoded step by step, checked against the records the index covers.
class list_cursor {
public:
    list_cursor(const unsigned char* p, const unsigned char* end, bool placed, int64_t count)
        : p_(p), end_(end), placed_(placed), count_(static_cast<uint64_t>(count)) {}
    // The next posting; false, and `done`, at the end of the list, and
    // `damaged` too when the list does not decode.
    bool next() {
        uint64_t d = 0;
        if (p_ == end_) {
            done = true;
        } else if (!get_varint(p_, end_, d) || (d == 0 && (!placed_ || pos == 0)) || d > count_ - pos ||
                   (placed_ && !get_varint(p_, end_, ord))) {
            done = damaged = true;
        } else {
            pos += d;
        }
        return !done;
    }
    uint64_t pos = 0;
    uint64_t ord = 0;
    bool done = false;
    bool damaged = false;

private:
    const unsigned char* p_;
    const unsigned char* end_;
    bool placed_;
    uint64_t count_;
};

// The list of entry id of a dictionary; false when its offsets are damaged.
bool entry_list(const unsigned char* data, const search_section& s, int64_t id, const unsigned char*& from,
                const unsigned char*& to) {
    uint64_t a, b;
    std::memcpy(&a, data + s.offs_off + id * 8, 8);
    std::memcpy(&b, data + s.offs_off + (id + 1) * 8, 8);
    if (a > b || b > static_cast<uint64_t>(s.post_len)) return false;
    from = data + s.post_off + a;
    to = data + s.post_off + b;
    return true;
}

// ORs into `bits` the positions of the entries of `ids`; false when a list
// is damaged.
bool positions_of(const unsigned char* data, const search_section& s, bool placed, int64_t count,
                  const std::vector<int64_t>& ids, std::vector<uint64_t>& bits, kept_mapping* reads) {
    for (const int64_t id : ids) {
        const unsigned char *from, *to;
        if (!entry_list(data, s, id, from, to)) return false;
        if (reads) {
            reads->note_read(static_cast<size_t>(s.offs_off + id * 8), 16);
            reads->note_read(static_cast<size_t>(from - data), static_cast<size_t>(to - from));
        }
        list_cursor c(from, to, placed, count);
        while (c.next()) set_bit(bits, static_cast<int64_t>(c.pos));
        if (c.damaged) return false;
    }
    return true;
}

// The ids of the entries of one dictionary that contain the key.
void entries_containing(const unsigned char* data, const search_section& s, std::string_view key,
                        std::vector<int64_t>& out, kept_mapping* reads) {
    out.clear();
    if (s.entries == 0) return;
    if (reads) reads->note_read(static_cast<size_t>(s.texts_off), static_cast<size_t>(s.texts_len));
    std::vector<uint64_t> ids(static_cast<size_t>((s.entries + 63) / 64), 0);
    const char* texts = reinterpret_cast<const char*>(data + s.texts_off);
    int64_t text = 0;
    mark_texts_with_key(texts, texts + s.texts_len, text, key, ids, s.entries);
    for (size_t w = 0; w < ids.size(); ++w)
        for (uint64_t m = ids[w]; m != 0; m &= m - 1) out.push_back(static_cast<int64_t>(w * 64) + std::countr_zero(m));
}

// How a part of a key must lie in a pair of the text (see find).
enum class part_at { end, whole, start };

// The ids of the pairs that hold `part` (one blank) as `at` says: ending
// with it, being it, or starting with it. A pair holds one blank, so it
// holds the part at most once.
void pairs_holding(const unsigned char* data, const search_section& s, std::string_view part, part_at at,
                   std::vector<int64_t>& out, kept_mapping* reads) {
    out.clear();
    if (reads) reads->note_read(static_cast<size_t>(s.texts_off), static_cast<size_t>(s.texts_len));
    const char* p = reinterpret_cast<const char*>(data + s.texts_off);
    const char* const stop = p + s.texts_len;
    const char* counted = p;  // texts before it: `id` of them
    int64_t id = 0;
    while (p < stop) {
        const void* hit = ::memmem(p, static_cast<size_t>(stop - p), part.data(), part.size());
        if (!hit) break;
        const char* h = static_cast<const char*>(hit);
        const void* before = ::memrchr(counted, '\0', static_cast<size_t>(h - counted));
        const char* start = before ? static_cast<const char*>(before) + 1 : counted;
        id += std::count(counted, start, '\0');
        const char* end = static_cast<const char*>(std::memchr(h, '\0', static_cast<size_t>(stop - h)));
        if (!end || id >= s.entries) break;  // parse() saw the last text end with a NUL
        const bool at_start = h == start, at_end = h + part.size() == end;
        if (at == part_at::end ? at_end : at == part_at::start ? at_start : at_start && at_end) out.push_back(id);
        counted = start;
        p = end + 1;
    }
}

// A parsed tail entry's texts of one field: its words and its pairs; for
// the content, its pieces (as `words`) and nothing else.
struct entry_field {
    std::string_view words, pairs;
};

// Finds field f in the entry at p (checked by the tail walk).
bool entry_texts(const unsigned char* p, int field, entry_field& out) {
    entry_head h;
    std::memcpy(&h, p, sizeof h);
    if (!(h.fields & (1u << field))) return false;
    size_t at = sizeof h;
    for (int f = 0; f < kSearchFields; ++f) {
        if (!(h.fields & (1u << f))) continue;
        uint32_t sizes[2];
        std::memcpy(sizes, p + at, sizeof sizes);
        at += sizeof sizes;
        if (f == field) {
            out.words = std::string_view(reinterpret_cast<const char*>(p + at), sizes[0]);
            out.pairs = std::string_view(reinterpret_cast<const char*>(p + at + sizes[0]), sizes[1]);
            return true;
        }
        at += static_cast<size_t>(sizes[0]) + sizes[1];
    }
    return false;
}

// True when a tail entry's field (already found) holds the key (with at
// most one blank, but in the content): within one of its pieces, words or
// pairs as its blanks say. Texts end with a NUL byte, which no key holds.
bool entry_holds(const entry_field& e, int field, std::string_view key, size_t blanks) {
    if (field == search_field_content || blanks == 0) return e.words.find(key) != std::string_view::npos;
    return e.pairs.find(key) != std::string_view::npos;
}

// Ordinals below 2^32; a posting's key in the search for a content key
// with more blanks.
constexpr uint64_t kOrdinals = uint64_t{1} << 32;
uint64_t placed_key(uint64_t pos, uint64_t ord) { return pos * kOrdinals + ord; }

// The positions of the placed dictionary (the content's pairs) where the
// key, with k >= 2 blanks, stands in one piece: the key's one-blank parts
// p_0 .. p_{k-1} (each two neighbouring tokens of the key) must be pairs at
// k following ordinals, the first ending with p_0, the last starting with
// p_{k-1} and those between being their part, since every inner token of
// the key is a whole token of the text. ORed into `bits`; false when the
// dictionary is damaged.
bool placed_find(const unsigned char* data, const search_section& s, int64_t count,
                 const std::vector<std::string_view>& parts, std::vector<uint64_t>& bits, kept_mapping* reads) {
    const size_t k = parts.size();
    std::vector<std::vector<int64_t>> ids(k);
    for (size_t i = 0; i < k; ++i) {
        pairs_holding(data, s, parts[i], i == 0 ? part_at::end : i + 1 == k ? part_at::start : part_at::whole, ids[i],
                      reads);
        if (ids[i].empty()) return true;
    }
    // The positions that hold every part anywhere, first.
    std::vector<uint64_t> cand(bits.size(), 0), one;
    for (size_t i = 0; i < k; ++i) {
        one.assign(bits.size(), 0);
        if (!positions_of(data, s, true, count, ids[i], i == 0 ? cand : one, reads)) return false;
        if (i > 0)
            for (size_t w = 0; w < cand.size(); ++w) cand[w] &= one[w];
    }
    // Then their ordinals, a span of positions at a time (the lists'
    // cursors go on from span to span): part i at ordinal o + i for some o.
    std::vector<std::vector<list_cursor>> cur(k);
    for (size_t i = 0; i < k; ++i) {
        for (const int64_t id : ids[i]) {
            const unsigned char *from, *to;
            if (!entry_list(data, s, id, from, to)) return false;
            cur[i].emplace_back(from, to, true, count);
            if (!cur[i].back().next() && cur[i].back().damaged) return false;
        }
    }
    uint64_t top = 0;  // the last candidate
    for (size_t w = cand.size(); w-- > 0 && top == 0;)
        if (cand[w] != 0) top = w * 64 + 64 - static_cast<uint64_t>(std::countl_zero(cand[w]));
    constexpr uint64_t kSpan = 1u << 16;
    std::vector<uint64_t> have, next, found;
    for (uint64_t lo = 1; lo <= top; lo += kSpan) {
        const uint64_t hi = lo + kSpan;  // positions [lo, hi)
        bool any = false;
        for (uint64_t w = (lo - 1) / 64; w < (std::min(hi - 1, static_cast<uint64_t>(count)) + 63) / 64 && !any; ++w)
            any = cand[static_cast<size_t>(w)] != 0;
        for (size_t i = 0; i < k; ++i) {
            next.clear();
            for (list_cursor& c : cur[i]) {
                for (; !c.done && c.pos < hi; c.next()) {
                    if (c.ord >= kOrdinals) return false;
                    const bool wanted = any && (cand[(c.pos - 1) / 64] >> ((c.pos - 1) % 64) & 1) && c.ord >= i;
                    if (wanted) next.push_back(placed_key(c.pos, c.ord - i));
                }
                if (c.damaged) return false;
            }
            if (!any) continue;
            std::sort(next.begin(), next.end());
            if (i == 0) {
                have.swap(next);
            } else {
                found.clear();
                std::set_intersection(have.begin(), have.end(), next.begin(), next.end(), std::back_inserter(found));
                have.swap(found);
            }
        }
        if (!any) continue;
        for (const uint64_t key : have) set_bit(bits, static_cast<int64_t>(key / kOrdinals));
        have.clear();
    }
    return true;
}

// Checks the walk of the tail: every entry whole and well formed.
bool entry_ok(const unsigned char* p, int64_t room) {
    if (room < static_cast<int64_t>(sizeof(entry_head))) return false;
    entry_head h;
    std::memcpy(&h, p, sizeof h);
    if (h.magic != kEntryMagic || h.bytes % 8 != 0 || h.bytes < sizeof h || h.bytes > room || h.pos < 1 ||
        h.fields == 0 || h.fields >= (1u << kSearchFields))
        return false;
    uint64_t at = sizeof h;
    for (int f = 0; f < kSearchFields; ++f) {
        if (!(h.fields & (1u << f))) continue;
        uint32_t sizes[2];
        if (at + sizeof sizes > h.bytes) return false;
        std::memcpy(sizes, p + at, sizeof sizes);
        at += sizeof sizes;
        for (uint32_t n : sizes) {
            if (n > h.bytes - at) return false;
            if (n > 0 && p[at + n - 1] != '\0') return false;
            at += n;
        }
    }
    return at <= h.bytes && h.bytes - at < 8;
}
}  // namespace

bool search_index_image::parse(const unsigned char* data, size_t size) {
    data_ = nullptr;
    size_ = 0;
    if (size < static_cast<size_t>(kHeaderRoom)) return false;
    if (reinterpret_cast<uintptr_t>(data) % alignof(search_header) != 0) return false;
    const search_header& h = header_of(data);
    if (!header_ok(h)) return false;
    const int64_t n = static_cast<int64_t>(size);
    if (h.count < 0 || h.count > INT32_MAX) return false;
    if (h.tail_start < kHeaderRoom || h.tail_end < h.tail_start || h.tail_end > n) return false;
    if (h.tail_start % 8 != 0) return false;
    for (const search_section& s : h.sec) {
        if (s.entries < 0 || s.entries > s.texts_len) return false;
        if (!within(s.texts_off, s.texts_len, kHeaderRoom, h.tail_start)) return false;
        if (s.texts_len > 0 && data[s.texts_off + s.texts_len - 1] != '\0') return false;
        if (s.entries > (h.tail_start - kHeaderRoom) / 8) return false;
        if (s.entries > 0 && !within(s.offs_off, (s.entries + 1) * 8, kHeaderRoom, h.tail_start)) return false;
        if (!within(s.post_off, s.post_len, kHeaderRoom, h.tail_start)) return false;
    }
    data_ = data;
    size_ = size;
    return true;
}

bool search_index_image::describes(const index_identity& id, const body_dir_times& dir) const {
    return data_ && track_is(header_of(data_).cur, id, dir) && header_of(data_).count == records_in(id.size);
}

int64_t search_index_image::count() const { return data_ ? header_of(data_).count : 0; }

bool search_index_image::tail_is_long() const {
    if (!data_) return false;
    // Every search reads the whole tail, about 0.1 ms a MiB of it (a tail
    // of 7.8 MiB made a subject search 0.9 ms, two CGI floors, slower):
    // past 512 KiB (some 400 postings) a rebuild pays, although on a
    // million messages one takes 9 to 25 s of a low-priority process.
    constexpr int64_t kLongTail = 512 << 10;
    const search_header& h = header_of(data_);
    return h.tail_end - h.tail_start > kLongTail;
}

bool search_index_image::odd() const { return !data_ || header_of(data_).odd != 0; }

bool search_index_image::find(search_field field, std::string_view key, std::vector<uint64_t>& bits,
                              bool& exact) const {
    if (!data_ || static_cast<int>(field) < 0 || static_cast<int>(field) >= kSearchFields) return false;
    const search_header& h = header_of(data_);
    key = key.substr(0, key.find('\0'));
    if (key.size() < 2) return false;
    const size_t blanks = static_cast<size_t>(std::count(key.begin(), key.end(), ' '));
    if (blanks >= 2 && field != search_field_content) return false;
    exact = true;
    const int64_t count = h.count;
    bits.assign(static_cast<size_t>((count + 63) / 64), 0);
    if (blanks < 2) {
        const int section = section_of(field, blanks == 0 ? 0 : 1);
        std::vector<int64_t> ids;
        entries_containing(data_, h.sec[section], key, ids, reads_);
        if (!positions_of(data_, h.sec[section], section == kPlaced, count, ids, bits, reads_)) return false;
    } else {
        // The one-blank parts: each two neighbouring tokens of the key.
        std::vector<std::string_view> parts;
        for (size_t from = 0, b = key.find(' '); b != std::string_view::npos;) {
            const size_t next = key.find(' ', b + 1);
            parts.push_back(key.substr(from, (next == std::string_view::npos ? key.size() : next) - from));
            from = b + 1;
            b = next;
        }
        if (!placed_find(data_, h.sec[kPlaced], count, parts, bits, reads_)) return false;
    }
    // The tail: the last entry of a position for this field is what that
    // position holds now.
    std::vector<std::pair<int32_t, int64_t>> last;  // position, entry offset
    if (reads_) reads_->note_read(static_cast<size_t>(h.tail_start), static_cast<size_t>(h.tail_end - h.tail_start));
    for (int64_t at = h.tail_start; at < h.tail_end;) {
        if (!entry_ok(data_ + at, h.tail_end - at)) return false;
        entry_head e;
        std::memcpy(&e, data_ + at, sizeof e);
        if (e.pos > count) return false;
        if (e.fields & (1u << field)) last.emplace_back(e.pos, at);
        at += e.bytes;
    }
    std::stable_sort(last.begin(), last.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < last.size(); ++i) {
        if (i + 1 < last.size() && last[i + 1].first == last[i].first) continue;
        entry_field ef;
        if (!entry_texts(data_ + last[i].second, field, ef)) return false;
        clear_bit(bits, last[i].first);
        if (entry_holds(ef, field, key, blanks)) set_bit(bits, last[i].first);
    }
    return true;
}

search_index_view::~search_index_view() { close(); }

void search_index_view::close() {
    size_ = 0;
    map_ = nullptr;
    image_ = search_index_image{};
}

namespace {
// The largest tail whose bytes a kept result holds to compare them anew;
// an index with a longer one answers every search itself.
constexpr int64_t kKeptTail = 64 << 10;
}  // namespace

bool search_index_view::open(const std::string& index_path, const std::string& body_dir, const index_identity& id) {
    close();
    const std::string path = search_index_path(index_path);
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    index_identity file;
    if (!identity_of(fd.get(), file) || file.size < kHeaderRoom) return false;
    // The header first: a stale index is not mapped at all. A process that
    // keeps a mapping of this very file reads the header there (the page
    // cache's bytes, as a read shows them).
    kept_mapping* m = kept_map_held(fd.get(), file);
    search_header h;
    if (m) {
        m->note_read(0, static_cast<size_t>(kHeaderRoom));
        std::memcpy(&h, m->base, sizeof h);
    } else if (!pread_all(fd.get(), &h, sizeof h, 0)) {
        return false;
    }
    body_dir_times dir{};
    if (!header_ok(h) || !dir_stamp(body_dir, dir) || !track_is(h.cur, id, dir) || file.size < h.tail_end)
        return false;
    // A process that serves many requests maps the file once, and again
    // only when it is replaced or grows past that mapping.
    if (!m) m = kept_map(fd.get(), file, path);
    if (!m) return false;
    size_ = static_cast<size_t>(file.size);
    m->note_read(0, static_cast<size_t>(std::min<int64_t>(kHeaderRoom, file.size)));
    if (!image_.parse(m->base, size_) || !image_.describes(id, dir)) {
        close();
        return false;
    }
    image_.reads_through(m);
    map_ = m;
    return true;
}

namespace {
// What a kept result of mapping m was computed from and is compared with
// anew: the search index's header and its tail (which writers append to
// and record in the header), then `more` of the caller's. The dictionaries
// are not: no writer changes them in place (a rebuild makes a new file:
// another inode, another mapping).
bool basis_is(const kept_result& r, const unsigned char* base, std::string_view more) {
    const search_header& h = header_of(base);
    const size_t tail = static_cast<size_t>(h.tail_end - h.tail_start);
    return r.basis.size() == sizeof h + tail + more.size() && std::memcmp(r.basis.data(), &h, sizeof h) == 0 &&
           std::memcmp(r.basis.data() + sizeof h, base + h.tail_start, tail) == 0 &&
           (more.empty() || std::memcmp(r.basis.data() + sizeof h + tail, more.data(), more.size()) == 0);
}

std::string basis_of(const unsigned char* base, std::string_view more) {
    const search_header& h = header_of(base);
    std::string b(reinterpret_cast<const char*>(base), sizeof h);
    b.append(reinterpret_cast<const char*>(base + h.tail_start), static_cast<size_t>(h.tail_end - h.tail_start));
    b.append(more);
    return b;
}
}  // namespace

bool search_index_view::recall(std::string_view question, std::string_view more, std::vector<uint64_t>& bits,
                               uint64_t& tally) const {
    if (!map_ || !store_process().keeps_results) return false;
    kept_result* r = kept_result_find(*map_, question);
    if (!r || !basis_is(*r, map_->base, more)) return false;
    const search_header& h = header_of(map_->base);
    map_->note_read(static_cast<size_t>(h.tail_start), static_cast<size_t>(h.tail_end - h.tail_start));
    bits = r->bits;
    tally = r->tally;
    return true;
}

void search_index_view::keep(std::string_view question, std::string_view more, const std::vector<uint64_t>& bits,
                             uint64_t tally) const {
    if (!map_ || !store_process().keeps_results) return;
    const search_header& h = header_of(map_->base);
    if (h.tail_end - h.tail_start > kKeptTail) return;
    kept_result_keep(*map_, question, basis_of(map_->base, more), bits, tally);
}

bool search_index_view::find(search_field field, std::string_view key, std::vector<uint64_t>& bits,
                             bool& exact) const {
    key = key.substr(0, key.find('\0'));
    std::string question(1, static_cast<char>('0' + static_cast<int>(field)));
    question.append(key);
    uint64_t tally = 0;
    if (recall(question, {}, bits, tally)) {
        exact = true;
        return true;
    }
    if (!image_.find(field, key, bits, exact)) return false;
    if (exact) keep(question, {}, bits, 0);
    return true;
}

// ---------------------------------------------------------------- writers

namespace {
// The live file opened for a writer, with its header; false when there is
// none or it is damaged.
bool open_live(const std::string& index_path, unique_fd& fd, search_header& h) {
    // Its header is read to be written back: no access time.
    fd.reset(open_rewritten(search_index_path(index_path).c_str(), O_RDWR));
    return fd.get() >= 0 && pread_all(fd.get(), &h, sizeof h, 0) && header_ok(h);
}

bool write_header(int fd, search_header& h) {
    h.check = header_check(h);
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.header_bytes == static_cast<int64_t>(sizeof h))
        remember_sealed(h);  // what the next request most likely reads back
    return pwrite_all(fd, &h, sizeof h, 0);
}

bool spoil_header(int fd) {
    static constexpr char kSpoilt[sizeof kMagic] = {};
    return pwrite_all(fd, kSpoilt, sizeof kSpoilt, 0);
}

// Appends a tail entry for the tracks in `which` (bit 0: current, bit 1:
// pending) that named the state before this change, then records the
// index's state `after` and the body directory's new time in them.
void append_entry(int fd, search_header& h, unsigned which, const std::string& entry, const index_identity& after,
                  const std::string& body_dir) {
    // The magic is spoilt first: the directory's mtime moved back may land
    // on the very time the header holds (a body renamed within the same
    // clock tick as the one before), so a writer killed before the header
    // is whole again must leave one that nobody uses.
    if (!spoil_header(fd)) return;
    if (!pwrite_all(fd, entry.data(), entry.size(), h.tail_end)) return;
    body_dir_times dir{};
    if (!settle_dir(body_dir, dir)) return;
    for (int t = 0; t < 2; ++t) {
        if (!(which & (1u << t))) continue;
        search_track& k = t == 0 ? h.cur : h.pend;
        set_track_index(k, after);
        k.dir = dir;
    }
    h.tail_end += static_cast<int64_t>(entry.size());
    h.count = records_in(after.size);
    (void)write_header(fd, h);
}

unsigned tracks_naming(const search_header& h, const index_identity& id, const body_dir_times& dir) {
    return (track_is(h.cur, id, dir) ? 1u : 0u) | (track_is(h.pend, id, dir) ? 2u : 0u);
}

int64_t content_number(const list_rec& r, int64_t pos) { return r.number > 0 ? r.number : pos; }
}  // namespace

void search_index_before_rewrite(const std::string& index_path, int64_t pos, const index_identity* before,
                                 const list_rec* old, const list_rec& rec) {
    // A read count: nothing the index holds changes, and nothing is read.
    if (before && old && old->number == rec.number) {
        bool same = true;
        for (int f = 1; same && f < kSearchFields; ++f) same = field_of(*old, f) == field_of(rec, f);
        if (same) return;
    }
    if (before && (pos < 1 || pos > records_in(before->size))) return;  // an append: the posting's
    unique_fd fd;
    search_header h;
    if (!open_live(index_path, fd, h)) return;
    bool same = before && old;
    for (int f = 1; same && f < kSearchFields; ++f) same = field_of(*old, f) == field_of(rec, f);
    if (same) same = !h.odd && content_number(*old, pos) == content_number(rec, pos);
    if (same) return;  // a deletion, or a message brought back: followed after the write
    (void)spoil_header(fd.get());
}

void search_index_rewrote(const std::string& index_path, const index_identity& before, const index_identity& after,
                          int64_t pos, const list_rec* old, const list_rec& rec) {
    // Appends are the posting's (search_index_posted); any other leaves the
    // index naming the old state.
    if (pos < 1 || pos > records_in(before.size)) return;
    unique_fd fd;
    search_header h;
    if (!open_live(index_path, fd, h)) return;
    // Only the read count or the number may have changed, and the number
    // only between the position and 0, unless the board has odd numbers.
    bool same = old != nullptr;
    for (int f = 1; same && f < kSearchFields; ++f) same = field_of(*old, f) == field_of(rec, f);
    if (same) same = h.odd ? old->number == rec.number : content_number(*old, pos) == content_number(rec, pos);
    bool changed = false;
    for (search_track* k : {&h.cur, &h.pend}) {
        if (!track_index_is(*k, before)) continue;
        if (same) {
            set_track_index(*k, after);
        } else {
            k->valid = 0;
        }
        changed = true;
    }
    if (changed) (void)write_header(fd.get(), h);
}

void search_index_posted(const locked_index& idx, int64_t pos, const list_rec& rec, const body_writer& body) {
    const index_identity& before = idx.written_before();
    const index_identity& after = idx.written_after();
    if (before.size < 0 || after.size < 0 || body.dir_mtime_nsec() < 0) return;
    unique_fd fd;
    search_header h;
    if (!open_live(idx.path(), fd, h)) return;
    const unsigned which = tracks_naming(h, before, before_rename(body));
    if (which == 0 || pos != records_in(before.size) + 1 || rec.number != pos) return;
    std::string text;
    body_file_text(body.text(), text);
    append_entry(fd.get(), h, which, make_entry(pos, 0xf, text, &rec), after, body.dir());
}

void search_index_edited(const locked_index& idx, int64_t pos, const body_writer& body) {
    index_identity now;
    if (body.dir_mtime_nsec() < 0 || !identity_of(idx.fd(), now)) return;
    unique_fd fd;
    search_header h;
    if (!open_live(idx.path(), fd, h)) return;
    const unsigned which = tracks_naming(h, now, before_rename(body));
    if (which == 0) return;
    if (h.odd || pos < 1 || pos > records_in(now.size)) {
        // The body of `pos` may be another position's content: stale.
        return;
    }
    std::string text;
    body_file_text(body.text(), text);
    append_entry(fd.get(), h, which, make_entry(pos, 1u << search_field_content, text, nullptr), now, body.dir());
}

// ---------------------------------------------------------------- building

namespace {

// Appends to a file through a buffer, counting where it is.
class appender {
public:
    appender(int fd, int64_t at) : fd_(fd), at_(at) { buf_.reserve(kSize); }
    bool put(const void* p, size_t n) {
        if (buf_.size() + n > kSize && !flush()) return false;
        if (n > kSize) {
            if (!pwrite_all(fd_, p, n, at_ + static_cast<int64_t>(buf_.size()))) return false;
            at_ += static_cast<int64_t>(n);
            return true;
        }
        buf_.append(static_cast<const char*>(p), n);
        return true;
    }
    bool put(std::string_view s) { return put(s.data(), s.size()); }
    bool flush() {
        if (!buf_.empty() && !pwrite_all(fd_, buf_.data(), buf_.size(), at_)) return false;
        at_ += static_cast<int64_t>(buf_.size());
        buf_.clear();
        return true;
    }
    int64_t at() const { return at_ + static_cast<int64_t>(buf_.size()); }
    int fd() const { return fd_; }

private:
    static constexpr size_t kSize = 64 * 1024;
    int fd_;
    int64_t at_;
    std::string buf_;
};

// Where one run wrote each section, in the file fd.
struct run_info {
    int fd;
    int64_t off[kSections];
    int64_t len[kSections];
};

// The lists of the positions read so far, per section and token, until
// they are written out as one sorted run.
class run_builder {
public:
    // What it holds in memory before it is full.
    explicit run_builder(size_t budget) : budget_(budget) {}
    // One posting of token at pos; `ord` is its ordinal in a placed
    // section (one posting for each ordinal), -1 in the others (one
    // posting for each position).
    void add(int section, std::string_view token, int32_t pos, int64_t ord = -1) {
        add_hashed(section, token, hash_bytes(token), pos, ord);
    }
    // The same, with the token's hash_bytes().
    void add_hashed(int section, std::string_view token, uint64_t hash, int32_t pos, int64_t ord) {
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        const uint64_t h = hash ^ static_cast<uint64_t>(section);
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            if (slots_[i] == 0) {
                entry e;
                e.hash = h;
                e.key_off = static_cast<uint32_t>(keys_.size());
                e.key_len = static_cast<uint32_t>(token.size());
                e.section = section;
                e.last = pos;
                put_varint(e.list, static_cast<uint64_t>(pos));
                if (ord >= 0) put_varint(e.list, static_cast<uint64_t>(ord));
                keys_.append(token);
                bytes_ += token.size() + sizeof(entry) + 2 * sizeof(uint32_t);
                entries_.push_back(std::move(e));
                slots_[i] = static_cast<uint32_t>(entries_.size());
                return;
            }
            entry& e = entries_[slots_[i] - 1];
            if (e.hash == h && e.section == section && key(e) == token) {
                if (e.last == pos && ord < 0) return;
                const size_t cap = e.list.capacity();
                put_varint(e.list, static_cast<uint64_t>(pos - e.last));
                if (ord >= 0) put_varint(e.list, static_cast<uint64_t>(ord));
                e.last = pos;
                bytes_ += e.list.capacity() - cap;
                return;
            }
        }
    }
    bool full() const { return bytes_ > budget_; }
    bool empty() const { return entries_.empty(); }

    // Writes the run at out (sections in order, entries by token) and
    // starts a new one.
    bool write(appender& out, run_info& info) {
        info.fd = out.fd();
        std::vector<uint32_t> order;
        std::string head;
        for (int s = 0; s < kSections; ++s) {
            order.clear();
            for (uint32_t i = 0; i < entries_.size(); ++i)
                if (entries_[i].section == s) order.push_back(i);
            std::sort(order.begin(), order.end(),
                      [this](uint32_t a, uint32_t b) { return key(entries_[a]) < key(entries_[b]); });
            info.off[s] = out.at();
            for (uint32_t i : order) {
                const entry& e = entries_[i];
                head.clear();
                put_varint(head, e.key_len);
                head.append(key(e));
                put_varint(head, static_cast<uint64_t>(e.last));
                put_varint(head, e.list.size());
                if (!out.put(head) || !out.put(e.list)) return false;
            }
            info.len[s] = out.at() - info.off[s];
        }
        entries_.clear();
        entries_.shrink_to_fit();
        keys_.clear();
        std::fill(slots_.begin(), slots_.end(), 0u);
        bytes_ = slots_.size() * sizeof(uint32_t);
        return true;
    }

private:
    struct entry {
        uint64_t hash = 0;
        uint32_t key_off = 0;
        uint32_t key_len = 0;
        int section = 0;
        int32_t last = 0;
        // The positions' differences, the first from 0, each followed by
        // its ordinal in a placed section (where 0 is the same position).
        std::string list;
    };
    std::string_view key(const entry& e) const { return std::string_view(keys_).substr(e.key_off, e.key_len); }
    void grow() {
        std::vector<uint32_t> slots(std::max<size_t>(4096, slots_.size() * 2), 0u);
        const size_t mask = slots.size() - 1;
        for (size_t k = 0; k < entries_.size(); ++k)
            for (size_t i = entries_[k].hash & mask;; i = (i + 1) & mask)
                if (slots[i] == 0) {
                    slots[i] = static_cast<uint32_t>(k + 1);
                    break;
                }
        bytes_ += (slots.size() - slots_.size()) * sizeof(uint32_t);
        slots_ = std::move(slots);
    }
    std::vector<entry> entries_;
    std::vector<uint32_t> slots_;
    std::string keys_;
    size_t budget_;
    size_t bytes_ = 0;
};

// What a merge reads of one run at a time: the merge reads every run at
// once.
constexpr uint64_t kCursorRead = 4 * 1024;

// Reads the entries of one section of one run, in order.
class run_cursor {
public:
    run_cursor(int fd, int64_t off, int64_t len) : fd_(fd), at_(off), end_(off + len) {}
    // The next entry; false at the end of the section or when damaged.
    bool next() {
        uint64_t n = 0, last = 0, bytes = 0;
        if (!fill(10) || !varint(n) || !fill(n + 20)) return false;
        key.assign(buf_.data() + pos_, n);
        pos_ += n;
        if (!varint(last) || !varint(bytes) || !fill(bytes)) return false;
        list.assign(buf_.data() + pos_, bytes);
        pos_ += bytes;
        this->last = last;
        return true;
    }
    std::string key;
    std::string list;
    uint64_t last = 0;

private:
    // At least n bytes buffered, or all that are left; false when none.
    bool fill(uint64_t n) {
        if (buf_.size() - pos_ >= n) return true;
        buf_.erase(0, pos_);
        pos_ = 0;
        while (buf_.size() < n && at_ < end_) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(end_ - at_, std::max<uint64_t>(n, kCursorRead)));
            const size_t had = buf_.size();
            buf_.resize(had + want);
            const ssize_t got = pread_up_to(fd_, buf_.data() + had, want, at_);
            if (got <= 0) {
                buf_.resize(had);
                return false;
            }
            buf_.resize(had + static_cast<size_t>(got));
            at_ += got;
        }
        return buf_.size() > pos_;
    }
    bool varint(uint64_t& v) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(buf_.data()) + pos_;
        const unsigned char* start = p;
        if (!get_varint(p, reinterpret_cast<const unsigned char*>(buf_.data()) + buf_.size(), v)) return false;
        pos_ += static_cast<size_t>(p - start);
        return true;
    }
    int fd_;
    int64_t at_;
    int64_t end_;
    std::string buf_;
    size_t pos_ = 0;
};

bool copy_range(int from, int64_t off, int64_t len, appender& to) {
    std::string buf(static_cast<size_t>(std::min<int64_t>(len, 64 * 1024)), '\0');
    while (len > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(len, static_cast<int64_t>(buf.size())));
        if (!pread_all(from, buf.data(), n, off) || !to.put(buf.data(), n)) return false;
        off += static_cast<int64_t>(n);
        len -= static_cast<int64_t>(n);
    }
    return true;
}

// Merges the runs' sections into the dictionaries of `out`, whose header
// is filled in (but for the tracks).
bool merge_runs(const std::vector<run_info>& runs, const std::string& base, staged_file& out,
                search_header& h) {
    staged_file texts, offs;
    if (!texts.create(base) || !offs.create(base)) return false;
    appender post(out.fd.get(), kHeaderRoom);
    appender tx(texts.fd.get(), 0), of(offs.fd.get(), 0);
    int64_t text_at[kSections], offs_at[kSections];
    std::string key, gap;
    for (int s = 0; s < kSections; ++s) {
        std::vector<run_cursor> cur;
        cur.reserve(runs.size());
        for (const run_info& r : runs) cur.emplace_back(r.fd, r.off[s], r.len[s]);
        auto later = [&cur](size_t a, size_t b) { return cur[a].key != cur[b].key ? cur[a].key > cur[b].key : a > b; };
        std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
        for (size_t i = 0; i < cur.size(); ++i)
            if (cur[i].next()) heap.push(i);
        h.sec[s].post_off = post.at();
        text_at[s] = tx.at();
        offs_at[s] = of.at();
        int64_t entries = 0;
        while (!heap.empty()) {
            size_t i = heap.top();
            heap.pop();
            key = cur[i].key;
            const uint64_t at = static_cast<uint64_t>(post.at() - h.sec[s].post_off);
            if (!of.put(&at, sizeof at) || !post.put(cur[i].list) || !tx.put(key.data(), key.size() + 1)) return false;
            uint64_t last = cur[i].last;
            if (cur[i].next()) heap.push(i);
            // The same token in later runs: their positions follow.
            while (!heap.empty() && cur[heap.top()].key == key) {
                i = heap.top();
                heap.pop();
                const unsigned char* p = reinterpret_cast<const unsigned char*>(cur[i].list.data());
                const unsigned char* end = p + cur[i].list.size();
                uint64_t first = 0;
                if (!get_varint(p, end, first) || first <= last) return false;
                gap.clear();
                put_varint(gap, first - last);
                if (!post.put(gap) || !post.put(p, static_cast<size_t>(end - p))) return false;
                last = cur[i].last;
                if (cur[i].next()) heap.push(i);
            }
            ++entries;
        }
        const uint64_t end = static_cast<uint64_t>(post.at() - h.sec[s].post_off);
        if (!of.put(&end, sizeof end)) return false;
        h.sec[s].entries = entries;
        h.sec[s].post_len = post.at() - h.sec[s].post_off;
    }
    if (!tx.flush() || !of.flush()) return false;
    const int64_t tx_end = tx.at(), of_end = of.at();
    for (int s = 0; s < kSections; ++s) {
        const int64_t tlen = (s + 1 < kSections ? text_at[s + 1] : tx_end) - text_at[s];
        const int64_t olen = (s + 1 < kSections ? offs_at[s + 1] : of_end) - offs_at[s];
        h.sec[s].texts_off = post.at();
        h.sec[s].texts_len = tlen;
        if (!copy_range(texts.fd.get(), text_at[s], tlen, post)) return false;
        h.sec[s].offs_off = post.at();
        if (!copy_range(offs.fd.get(), offs_at[s], olen, post)) return false;
    }
    static const char zeros[8] = {};
    if (!post.put(zeros, static_cast<size_t>((8 - post.at() % 8) % 8)) || !post.flush()) return false;
    h.tail_start = h.tail_end = post.at();
    h.base_bytes = h.tail_start - kHeaderRoom;
    return true;
}

// Calls f(piece) for each piece of an item's body as the content search
// reads it; a long body is read from its file, through buf.
template <class F>
void for_each_item_piece(const board_read_ahead::item& it, int dir, int64_t pos, std::vector<char>& buf, F&& f) {
    if (it.body == board_read_ahead::body_text) {
        for_each_piece(it.text, f);
        return;
    }
    if (it.body != board_read_ahead::body_big) return;
    const std::string name = std::to_string(content_number(it.rec, pos)) + ".txt";
    unique_fd body(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC));
    if (body.get() < 0) return;
    for_each_file_piece(body.get(), buf, [&](std::string_view piece) {
        f(piece);
        return true;
    });
}

// One builder's share of the sections: its runs, written to a file of its
// own.
class share_builder {
public:
    share_builder(int runs_fd, size_t budget) : b_(budget), out_(runs_fd, 0) {}
    run_builder& builder() { return b_; }
    // After each position: a full builder writes a run.
    bool position_done() { return !b_.full() || write_run(); }
    // After the last: what is left, and the buffered bytes.
    bool finish() { return (b_.empty() || write_run()) && out_.flush(); }
    std::vector<run_info>& runs() { return runs_; }

private:
    bool write_run() {
        runs_.emplace_back();
        return b_.write(out_, runs_.back());
    }
    run_builder b_;
    appender out_;
    std::vector<run_info> runs_;
};

// The content's pairs are most of a build's work: they are built in
// kPairShares shares by their hash, each in a thread of its own, from the
// positions the read-ahead hands to a consumer of its own. A token's lists
// are all in the runs of one share, in position order there, as the merge
// needs them.
constexpr int kPairShares = 2;
int share_of(uint64_t hash) { return static_cast<int>((hash >> 40) % kPairShares); }

struct pair_share {
    int index;
    share_builder share;
    board_read_ahead* ahead = nullptr;
    int dir = -1;
    int64_t count = 0;
    bool threaded = false;
    bool ok = true;
    pthread_t thread{};

    void work() {
        std::vector<char> buf(64 * 1024);
        run_builder& b = share.builder();
        auto no_word = [](std::string_view) {};
        for (int64_t pos = 1; ok && pos <= count; ++pos) {
            const board_read_ahead::item* it = ahead->next(1 + index);
            if (!it) {
                ok = false;
                break;
            }
            const int32_t p32 = static_cast<int32_t>(pos);
            auto add_pair = [&](std::string_view t, int64_t ord) {
                const uint64_t hash = hash_bytes(t);
                if (share_of(hash) == index) b.add_hashed(kPlaced, t, hash, p32, ord);
            };
            int64_t ord = 0;
            for_each_item_piece(*it, dir, pos, buf,
                                [&](std::string_view piece) { for_each_body_token(piece, ord, no_word, add_pair); });
            ok = share.position_done();
        }
        ok = ok && share.finish();
        // The other consumers are not left waiting for this one.
        if (!ok) ahead->stop();
    }
    static void* main(void* self) {
        static_cast<pair_share*>(self)->work();
        return nullptr;
    }
};

// Reads the board as it is and writes its dictionaries into `out`.
// With `threads` false, all in this thread, as where no thread can be
// started.
bool build_dictionaries(const std::string& index_path, const std::string& body_dir, int64_t count, bool threads,
                        staged_file& out, search_header& h) {
    unique_fd index(::open(index_path.c_str(), O_RDONLY | O_CLOEXEC));
    unique_fd dir(::open(body_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (index.get() < 0) return false;
    const std::string base = search_index_path(index_path);
    staged_file runs, pair_runs[kPairShares];
    if (!runs.create(base)) return false;
    for (staged_file& f : pair_runs)
        if (!f.create(base)) return false;
    std::vector<run_info> infos;
    bool odd = false;
    {
        // The bodies are read ahead, a little sooner than the builders take
        // them, but all after the build noted the board's state: a body
        // written since has its tail entry, which replaces what is read.
        board_read_ahead ahead(index.get(), dir.get(), count, &content_number, threads ? kBuildReaders : 0,
                               1 + kPairShares);
        share_builder own(runs.fd.get(), kOwnBudget);
        std::vector<pair_share> shares;
        shares.reserve(kPairShares);
        for (int t = 0; t < kPairShares; ++t) {
            shares.push_back(pair_share{t, share_builder(pair_runs[t].fd.get(), kPairBudget)});
            shares.back().ahead = &ahead;
            shares.back().dir = dir.get();
            shares.back().count = count;
        }
        // Whatever way this scope is left, the threads end before the
        // read-ahead they take their positions from.
        struct joiner {
            board_read_ahead& ahead;
            std::vector<pair_share>& shares;
            ~joiner() {
                ahead.stop();
                for (pair_share& p : shares)
                    if (p.threaded) pthread_join(p.thread, nullptr);
            }
        } join_shares{ahead, shares};
        bool all_threaded = true;
        pthread_attr_t attr;
        const bool attr_ok = pthread_attr_init(&attr) == 0;
        if (attr_ok) (void)pthread_attr_setstacksize(&attr, kBuilderStack);
        for (pair_share& p : shares) {
            p.threaded = threads && attr_ok && pthread_create(&p.thread, &attr, &pair_share::main, &p) == 0;
            all_threaded = all_threaded && p.threaded;
        }
        if (attr_ok) pthread_attr_destroy(&attr);
        run_builder& b = own.builder();
        std::vector<char> buf(64 * 1024);
        bool ok = true;
        for (int64_t pos = 1; ok && pos <= count; ++pos) {
            const board_read_ahead::item* it = ahead.next(0);
            // A share without a thread is built here, from this item.
            for (pair_share& p : shares)
                if (!p.threaded && !ahead.next(1 + p.index)) it = nullptr;
            if (!it) {
                ok = false;
                break;
            }
            const list_rec& r = it->rec;
            const int32_t p32 = static_cast<int32_t>(pos);
            if (r.number > 0 && r.number != pos) odd = true;
            for (int f = 1; f < kSearchFields; ++f)
                for_each_token(
                    field_of(r, f), [&](std::string_view t) { b.add(section_of(f, 0), t, p32); },
                    [&](std::string_view t) { b.add(section_of(f, 1), t, p32); });
            // The body, in the pieces the content search reads.
            auto add_word = [&](std::string_view t) { b.add(section_of(search_field_content, 0), t, p32); };
            auto add_pair = [&](std::string_view t, int64_t ord) {
                if (all_threaded) return;
                const uint64_t hash = hash_bytes(t);
                pair_share& p = shares[static_cast<size_t>(share_of(hash))];
                if (!p.threaded) p.share.builder().add_hashed(kPlaced, t, hash, p32, ord);
            };
            int64_t ord = 0;
            for_each_item_piece(*it, dir.get(), pos, buf,
                                [&](std::string_view piece) { for_each_body_token(piece, ord, add_word, add_pair); });
            ok = own.position_done();
            for (pair_share& p : shares)
                if (!p.threaded) ok = ok && p.share.position_done();
        }
        ok = ok && own.finish();
        if (!ok) ahead.stop();
        for (pair_share& p : shares) {
            if (p.threaded) {
                pthread_join(p.thread, nullptr);
                p.threaded = false;
            } else if (ok) {
                p.ok = p.share.finish();
            }
            ok = ok && p.ok;
        }
        if (!ok) return false;
        infos = std::move(own.runs());
        for (pair_share& p : shares) infos.insert(infos.end(), p.share.runs().begin(), p.share.runs().end());
    }
    h.odd = odd ? 1 : 0;
    return merge_runs(infos, base, out, h);
}

void blank_header(search_header& h) {
    h = search_header{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.header_bytes = sizeof h;
    for (search_section& s : h.sec) s.texts_off = s.offs_off = s.post_off = kHeaderRoom;
    h.tail_start = h.tail_end = kHeaderRoom;
}

search_track track_of(const index_identity& id, const body_dir_times& dir) {
    search_track t{};
    t.valid = 1;
    set_track_index(t, id);
    t.dir = dir;
    return t;
}

bool write_new_file(staged_file& f, search_header& h, const std::string& live) {
    if (!write_header(f.fd.get(), h)) return false;
    if (fd_size(f.fd.get()) < kHeaderRoom && ::ftruncate(f.fd.get(), kHeaderRoom) != 0) return false;
    if (::rename(f.path.c_str(), live.c_str()) != 0) return false;
    f.path.clear();
    return true;
}

// Under the index's exclusive lock: notes the board's state and makes it
// the pending track. 1 when the state is too fresh to start from, -1 on
// failure.
int begin_build(const std::string& index_path, const std::string& body_dir, index_identity& id, body_dir_times& dir) {
    locked_index li;
    if (li.open(index_path, false) != locked_index::ok) return -1;
    if (!identity_of(li.fd(), id) || !dir_stamp(body_dir, dir)) return -1;
    const int64_t newest = std::max({id.mtime_sec * 1000000000 + id.mtime_nsec, id.ctime_sec * 1000000000 + id.ctime_nsec,
                                     dir.sec * 1000000000 + dir.nsec, dir.csec * 1000000000 + dir.cnsec});
    if (now_ns() - newest <= kSettleNs) return 1;
    const std::string live = search_index_path(index_path);
    unique_fd fd;
    search_header h;
    if (open_live(index_path, fd, h)) {
        h.pend = track_of(id, dir);
        h.pend_tail_start = h.tail_end;
        return write_header(fd.get(), h) ? 0 : -1;
    }
    // No usable file: one that answers nothing but keeps the pending track.
    staged_file f;
    if (!f.create(live)) return -1;
    blank_header(h);
    h.pend = track_of(id, dir);
    h.pend_tail_start = h.tail_end;
    h.count = records_in(id.size);
    return write_new_file(f, h, live) ? 0 : -1;
}

// Under the lock again: the new dictionaries take over, with the tail
// entries written since the build began, when the pending track still
// names the board's state.
bool finish_build(const std::string& index_path, const std::string& body_dir, staged_file& out, search_header& nh) {
    locked_index li;
    if (li.open(index_path, false) != locked_index::ok) return false;
    unique_fd fd;
    search_header h;
    if (!open_live(index_path, fd, h)) return false;
    index_identity now;
    body_dir_times dir{};
    if (!identity_of(li.fd(), now) || !dir_stamp(body_dir, dir) || !track_is(h.pend, now, dir) || h.pend_tail_start < h.tail_start ||
        h.pend_tail_start > h.tail_end) {
        h.pend.valid = 0;
        (void)write_header(fd.get(), h);
        return false;
    }
    appender tail(out.fd.get(), nh.tail_start);
    if (!copy_range(fd.get(), h.pend_tail_start, h.tail_end - h.pend_tail_start, tail) || !tail.flush()) return false;
    nh.tail_end = tail.at();
    nh.cur = h.pend;
    nh.pend = search_track{};
    nh.pend_tail_start = nh.tail_end;
    nh.count = records_in(now.size);
    return write_new_file(out, nh, search_index_path(index_path));
}

// The rebuild under the rebuild lock, which the caller holds.
bool build_locked(const std::string& index_path, const std::string& body_dir, bool threads) {
    index_identity id;
    body_dir_times dir{};
    for (int tries = 0;; ++tries) {
        const int r = begin_build(index_path, body_dir, id, dir);
        if (r < 0) return false;
        if (r == 0) break;
        if (tries == 100) return false;
        const timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    staged_file out;
    if (!out.create(search_index_path(index_path))) return false;
    search_header h;
    blank_header(h);
    if (!build_dictionaries(index_path, body_dir, records_in(id.size), threads, out, h)) return false;
    return finish_build(index_path, body_dir, out, h);
}

bool lock_file(int fd, bool wait) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}
}  // namespace

bool search_index_build(const std::string& index_path, const std::string& body_dir, bool threads) {
    unique_fd lock(::open(search_lock_path(index_path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0 || !lock_file(lock.get(), true)) return false;
    return build_locked(index_path, body_dir, threads);
}

bool search_index_request_rebuild(const std::string& index_path, const std::string& body_dir, int64_t count) {
    if (count < kSearchAutoBuild) return false;
    unique_fd lock(::open(search_lock_path(index_path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0 || !lock_file(lock.get(), false)) return false;  // one runs already
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The rebuild runs in a grandchild of its own session, which the
        // web server neither waits for nor reaps; it holds the lock (the
        // same open file description) until it ends.
        if (::fork() != 0) ::_exit(0);
        ::setsid();
        // Signals as a new process has them: a persistent process blocks
        // and catches its stop signals, which must end a rebuild at once.
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) (void)::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
        int keep = lock.get();
        if (keep < 3) keep = ::fcntl(keep, F_DUPFD, 3);
        if (keep < 0) ::_exit(1);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            for (int std_fd = 0; std_fd < 3; ++std_fd) ::dup2(null, std_fd);
        }
        if (keep > 3) ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
        ::close_range(static_cast<unsigned>(keep) + 1, ~0u, 0);
        (void)::setpriority(PRIO_PROCESS, 0, 10);
        const bool ok = build_locked(index_path, body_dir, true);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}
