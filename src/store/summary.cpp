#include "store/summary.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "base/file_io.hpp"
#include "base/text.hpp"

namespace {

constexpr char kMagic[8] = {'B', 'D', 'S', 'U', 'M', '0', '3', '\n'};
const char* const* const kTextSuffix = kSummaryTextSuffixes;
// A summary is saved only when the index has not changed for this long:
// a change by another program within the same clock tick as the index's
// mtime would otherwise go unseen.
constexpr int64_t kSettleNs = 200 * 1000 * 1000;

struct summary_header {
    char magic[8];
    char boot[40];  // the boot id: page-cache contents do not survive a crash
    uint64_t dev;
    uint64_t ino;
    int64_t size;
    int64_t mtime_sec;
    int64_t mtime_nsec;
    int64_t count;
    int64_t text_bytes[3];
    int64_t block;
    int64_t live_total;    // the sums of the blocks' counts
    int64_t starts_total;
};
static_assert(sizeof(summary_header) == 144);

// Read once: it stays the same for as long as the process runs.
const char* boot_id() {
    struct boot_text {
        char id[40] = {};
    };
    static const boot_text text = [] {
        boot_text t;
        int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ssize_t n = ::read(fd, t.id, sizeof t.id - 1);
            (void)n;
            ::close(fd);
        }
        return t;
    }();
    return text.id;
}

int64_t blocks_for(int64_t count) { return (count + kSummaryBlock - 1) / kSummaryBlock; }

// The .bits file: per 64 records the live word and the head word.
int64_t bit_words_for(int64_t count) { return (count + 63) / 64; }
constexpr int64_t kBitPair = 2 * sizeof(uint64_t);

void set_flags(uint64_t (&pair)[2], int64_t pos, const summary_entry& e) {
    const uint64_t m = uint64_t{1} << ((pos - 1) % 64);
    pair[0] = e.number > 0 ? pair[0] | m : pair[0] & ~m;
    pair[1] = e.answer <= 0 ? pair[1] | m : pair[1] & ~m;
}

// A part of the summary opened with `flags`, when it holds the bytes its
// header gives it; -1 otherwise. Readers and writers alike use a part only
// when it has that size.
unique_fd open_part_sized(const std::string& path, int flags, int64_t size) {
    unique_fd f(::open(path.c_str(), flags | O_CLOEXEC));
    if (f.get() >= 0 && fd_size(f.get()) != size) f.reset();
    return f;
}

int64_t blocks_offset(int64_t block) {
    return static_cast<int64_t>(sizeof(summary_header)) + block * static_cast<int64_t>(sizeof(summary_block));
}

// The header describes the index in state id; which boot wrote it is
// left to header_matches.
bool header_describes(const summary_header& h, const index_identity& id) {
    return std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.dev == static_cast<uint64_t>(id.dev) && h.ino == static_cast<uint64_t>(id.ino) && h.size == id.size &&
           h.mtime_sec == id.mtime_sec && h.mtime_nsec == id.mtime_nsec && h.count == records_in(id.size) &&
           h.block == kSummaryBlock && h.count >= 0 && h.count <= INT32_MAX;
}

bool header_matches(const summary_header& h, const index_identity& id) {
    return header_describes(h, id) && std::memcmp(h.boot, boot_id(), sizeof h.boot) == 0;
}

// The header now describes the index in state id, of `count` records.
void stamp_header(summary_header& h, const index_identity& id, int64_t count) {
    h.dev = static_cast<uint64_t>(id.dev);
    h.ino = static_cast<uint64_t>(id.ino);
    h.size = id.size;
    h.mtime_sec = id.mtime_sec;
    h.mtime_nsec = id.mtime_nsec;
    h.count = count;
}

void fill_header(summary_header& h, const char* boot, const index_identity& id, int64_t count,
                 const int64_t (&text_bytes)[3]) {
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    std::memcpy(h.boot, boot, sizeof h.boot);
    stamp_header(h, id, count);
    for (int i = 0; i < 3; ++i) h.text_bytes[i] = text_bytes[i];
    h.block = kSummaryBlock;
}

// Adds sign to the counts of live records and of live thread starts that e
// belongs to.
template <class N>
void count_entry(N& live, N& starts, const summary_entry& e, int sign) {
    auto add = [sign](N& v) { v = static_cast<N>(static_cast<int64_t>(v) + sign); };
    if (e.number > 0) add(live);
    if (e.number > 0 && e.answer <= 0) add(starts);
}

void count_totals(summary_header& h, const summary_entry& e, int sign) {
    count_entry(h.live_total, h.starts_total, e, sign);
}

void count_into(summary_block& b, const summary_entry& e, int sign) {
    count_entry(b.live, b.starts, e, sign);
    if (sign > 0 && e.number > 0) {
        b.least_number = std::min(b.least_number, e.number);
        if (e.answer > 0) {
            b.least_answer = std::min(b.least_answer, e.answer);
            b.most_answer = std::max(b.most_answer, e.answer);
        }
    }
}

std::string_view text_of(const list_rec& r, int which) {
    switch (which) {
        case summary_subject: return field_text(r.subject);
        case summary_writer: return field_text(r.writer);
        default: return field_text(r.email);
    }
}

// Appends to a file through a buffer.
class file_out {
public:
    explicit file_out(int fd) : fd_(fd) { buf_.reserve(kSize); }
    bool put(const void* p, size_t n) {
        if (buf_.size() + n > kSize && !flush()) return false;
        buf_.append(static_cast<const char*>(p), n);
        bytes_ += static_cast<int64_t>(n);
        return true;
    }
    bool flush() {
        if (!write_all(fd_, buf_.data(), buf_.size())) return false;
        buf_.clear();
        return true;
    }
    int64_t bytes() const { return bytes_; }

private:
    static constexpr size_t kSize = 64 * 1024;
    int fd_;
    std::string buf_;
    int64_t bytes_ = 0;
};

int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void mark(std::vector<uint64_t>& bits, int64_t rec, int64_t count) {
    if (rec < count) bits[static_cast<size_t>(rec / 64)] |= uint64_t{1} << (rec % 64);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline int64_t byte_lane_sum(__m256i lanes) {
    const __m256i s = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    return static_cast<int64_t>(_mm256_extract_epi64(s, 0) + _mm256_extract_epi64(s, 1) + _mm256_extract_epi64(s, 2) +
                                _mm256_extract_epi64(s, 3));
}

// The same as the SSE2 loop of scan_texts below, thirty-two places at a time.
__attribute__((target("avx2"))) void scan_texts_avx2(const char*& p, const char* stop, int64_t& rec,
                                                     std::string_view key, std::vector<uint64_t>& bits,
                                                     int64_t count) {
    const size_t k = key.size();
    const __m256i first = _mm256_set1_epi8(key[0]);
    const __m256i second = _mm256_set1_epi8(key[1]);
    const __m256i lastb = _mm256_set1_epi8(key[k - 1]);
    const __m256i zero = _mm256_setzero_si256();
    __m256i lanes = zero;
    int64_t base = rec;
    int steps = 0;
    while (static_cast<size_t>(stop - p) >= 32 + k - 1) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k - 1));
        const __m256i nul = _mm256_cmpeq_epi8(a, zero);
        unsigned cand = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(a2, second)), _mm256_cmpeq_epi8(b, lastb))));
        while (cand != 0) {
            const int i = std::countr_zero(cand);
            if (k <= 3 || std::memcmp(p + i + 2, key.data() + 2, k - 3) == 0) {
                const uint64_t mask = (uint64_t{1} << i) - 1;
                const unsigned before = static_cast<unsigned>(_mm256_movemask_epi8(nul)) & static_cast<unsigned>(mask);
                mark(bits, base + byte_lane_sum(lanes) + std::popcount(before), count);
            }
            cand &= cand - 1;
        }
        lanes = _mm256_sub_epi8(lanes, nul);
        p += 32;
        if (++steps == 255) {
            base += byte_lane_sum(lanes);
            lanes = zero;
            steps = 0;
        }
    }
    rec = base + byte_lane_sum(lanes);
}

// Asked only when a search first needs it: the CPU's answer costs a trap
// under some hypervisors, which every request would pay at start-up.
bool has_avx2() {
    static const bool yes = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
        const bool osxsave = (c & bit_OSXSAVE) != 0, avx = (c & bit_AVX) != 0;
        if (!osxsave || !avx) return false;
        unsigned lo = 0, hi = 0;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        if ((lo & 0x6) != 0x6) return false;  // the system saves the vector registers
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        return (b & bit_AVX2) != 0;
    }();
    return yes;
}
#endif

// Marks the records whose texts in [p, stop) contain the key (at least 2
// bytes, no NUL byte, so a match never spans two texts); rec is the record
// of the text at p and ends as the record after the last text.
void scan_texts(const char* p, const char* stop, int64_t& rec, std::string_view key, std::vector<uint64_t>& bits,
                int64_t count) {
    const size_t k = key.size();
#if defined(__x86_64__)
    if (has_avx2()) scan_texts_avx2(p, stop, rec, key, bits, count);
#endif
#if defined(__SSE2__)
    // Sixteen places at a time: a candidate has the key's first two bytes
    // there and its last byte k - 1 further on. The NUL bytes, which end the
    // texts, are counted per lane and summed up only when needed.
    const __m128i first = _mm_set1_epi8(key[0]);
    const __m128i second = _mm_set1_epi8(key[1]);
    const __m128i lastb = _mm_set1_epi8(key[k - 1]);
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = zero;  // NUL bytes per lane since `base`
    int64_t base = rec;
    int steps = 0;
    auto lane_sum = [&] {
        const __m128i s = _mm_sad_epu8(lanes, zero);
        return static_cast<int64_t>(_mm_cvtsi128_si32(s)) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
    };
    while (static_cast<size_t>(stop - p) >= 16 + k - 1) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k - 1));
        const __m128i nul = _mm_cmpeq_epi8(a, zero);
        unsigned cand = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(a2, second)), _mm_cmpeq_epi8(b, lastb))));
        while (cand != 0) {
            const int i = std::countr_zero(cand);
            if (k <= 3 || std::memcmp(p + i + 2, key.data() + 2, k - 3) == 0) {
                const unsigned before = static_cast<unsigned>(_mm_movemask_epi8(nul)) & ((1u << i) - 1);
                mark(bits, base + lane_sum() + std::popcount(before), count);
            }
            cand &= cand - 1;
        }
        lanes = _mm_sub_epi8(lanes, nul);
        p += 16;
        if (++steps == 255) {  // before a lane can overflow
            base += lane_sum();
            lanes = zero;
            steps = 0;
        }
    }
    rec = base + lane_sum();
#endif
    for (; p < stop; ++p) {
        if (*p == '\0') {
            ++rec;
        } else if (static_cast<size_t>(stop - p) >= k && std::memcmp(p, key.data(), k) == 0) {
            mark(bits, rec, count);
        }
    }
}

}  // namespace

std::string summary_path(const std::string& index_path) { return index_path + ".sum"; }

bool identity_of(int fd, index_identity& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = static_cast<int64_t>(st.st_size);
    id.mtime_sec = static_cast<int64_t>(st.st_mtim.tv_sec);
    id.mtime_nsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
    id.ctime_sec = static_cast<int64_t>(st.st_ctim.tv_sec);
    id.ctime_nsec = static_cast<int64_t>(st.st_ctim.tv_nsec);
    return true;
}

bool settle_index_mtime(int fd, index_identity& after) {
    index_identity now;
    if (!identity_of(fd, now)) return false;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(now.mtime_sec);
    times[1].tv_nsec = static_cast<long>(now.mtime_nsec);
    if (times[1].tv_nsec > 0) {
        --times[1].tv_nsec;
    } else {
        --times[1].tv_sec;
        times[1].tv_nsec = 999999999;
    }
    return ::futimens(fd, times) == 0 && identity_of(fd, after);
}

void mark_texts_with_key(const char* p, const char* stop, int64_t& text, std::string_view key,
                         std::vector<uint64_t>& bits, int64_t count) {
    scan_texts(p, stop, text, key, bits, count);
}

// ---------------------------------------------------------------- reading

summary_view::~summary_view() { close(); }

void summary_view::close() {
    if (head_fd_ >= 0) ::close(head_fd_);
    head_fd_ = -1;
    if (rec_fd_ >= 0) ::close(rec_fd_);
    rec_fd_ = -1;
    if (bits_fd_ >= 0) ::close(bits_fd_);
    bits_fd_ = -1;
    for (int& f : text_fd_) {
        if (f >= 0) ::close(f);
        f = -1;
    }
    count_ = 0;
    rebuilt_ = false;
    live_total_ = starts_total_ = 0;
    base_.clear();
    blocks_.clear();
    blocks_first_ = 0;
    read_held_ = 0;
    read_first_ = 0;
    id_ = index_identity{};
}

bool summary_view::block(int64_t b, summary_block& out) const {
    const int64_t n = blocks_for(count_);
    if (b < 0 || b >= n) return false;
    if (b < blocks_first_ || blocks_.empty()) {
        if (head_fd_ < 0) return false;
        // The blocks from b up to those already read, and as many again
        // below b: the next question lies lower still.
        const int64_t have = blocks_.empty() ? 0 : n - blocks_first_;
        const int64_t first = std::max<int64_t>(0, b - std::max<int64_t>(have, 15));
        const int64_t upto = blocks_.empty() ? n : blocks_first_;
        std::vector<summary_block> more(static_cast<size_t>(upto - first));
        if (!pread_all(head_fd_, more.data(), more.size() * sizeof(summary_block), blocks_offset(first)))
            return false;
        more.insert(more.end(), blocks_.begin(), blocks_.end());
        blocks_ = std::move(more);
        blocks_first_ = first;
    }
    out = blocks_[static_cast<size_t>(b - blocks_first_)];
    return true;
}

bool summary_view::open(const std::string& index_path, int index_fd, const index_identity& id) {
    close();
    if (load(index_path, id)) return true;
    close();
    if (rebuild(index_path, index_fd, id)) return true;
    close();
    return false;
}

bool summary_view::open_existing(const std::string& index_path, const index_identity& id) {
    close();
    if (load(index_path, id)) return true;
    close();
    return false;
}

bool summary_view::load(const std::string& index_path, const index_identity& id) {
    const std::string base = summary_path(index_path);
    unique_fd head(::open(base.c_str(), O_RDONLY | O_CLOEXEC));
    if (head.get() < 0) return false;
    // The header now; the blocks when a list asks for them.
    summary_header h;
    if (!pread_all(head.get(), &h, sizeof h, 0) || !header_matches(h, id)) return false;
    if (fd_size(head.get()) != blocks_offset(blocks_for(h.count))) return false;
    // The entries, flags and texts are opened when a list needs them.
    for (int i = 0; i < 3; ++i) text_bytes_[i] = h.text_bytes[i];
    base_ = base;
    head_fd_ = head.release();
    count_ = h.count;
    live_total_ = h.live_total;
    starts_total_ = h.starts_total;
    id_ = id;
    return true;
}

bool summary_view::rebuild(const std::string& index_path, int index_fd, const index_identity& id) {
    const int64_t count = records_in(id.size);
    if (count > INT32_MAX) return false;
    // An index changed moments ago (or stamped in the future) is walked
    // as it is; its summary is made once it has settled.
    const int64_t mtime = id.mtime_sec * 1000000000 + id.mtime_nsec;
    if (now_ns() - mtime <= kSettleNs) return false;
    const std::string base = summary_path(index_path);
    staged_file head, rec, bits, text[3];
    if (!head.create(base) || !rec.create(base) || !bits.create(base)) return false;
    for (auto& t : text)
        if (!t.create(base)) return false;

    file_out rec_out(rec.fd.get());
    file_out bits_out(bits.fd.get());
    uint64_t pair[2] = {0, 0};
    file_out text_out[3] = {file_out(text[0].fd.get()), file_out(text[1].fd.get()), file_out(text[2].fd.get())};
    std::vector<summary_block> blocks(static_cast<size_t>(blocks_for(count)));

    constexpr size_t kChunk = 256;
    std::vector<unsigned char> buf(kChunk * kListRecSize);
    list_rec r;
    for (int64_t first = 1; first <= count; first += static_cast<int64_t>(kChunk)) {
        ssize_t got = pread_up_to(index_fd, buf.data(), buf.size(), record_offset(first));
        if (got < 0) return false;
        size_t n = std::min<size_t>(kChunk, static_cast<size_t>(count - first + 1));
        if (static_cast<size_t>(got) < std::min(buf.size(), static_cast<size_t>(id.size - record_offset(first))))
            return false;  // the file shrank under the lock: not ours to trust
        for (size_t i = 0; i < n; ++i) {
            size_t off = i * kListRecSize;
            size_t len = static_cast<size_t>(got) > off ? std::min(kListRecSize, static_cast<size_t>(got) - off) : 0;
            std::memset(&r, 0, sizeof r);
            std::memcpy(&r, buf.data() + off, len);
            summary_entry e{r.number, r.answer};
            if (!rec_out.put(&e, sizeof e)) return false;
            const int64_t pos = first + static_cast<int64_t>(i);
            set_flags(pair, pos, e);
            if (pos % 64 == 0 || pos == count) {
                if (!bits_out.put(pair, sizeof pair)) return false;
                pair[0] = pair[1] = 0;
            }
            count_into(blocks[static_cast<size_t>((first - 1 + static_cast<int64_t>(i)) / kSummaryBlock)], e, +1);
            for (int t = 0; t < 3; ++t) {
                std::string_view s = text_of(r, t);
                if (!text_out[t].put(s.data(), s.size()) || !text_out[t].put("", 1)) return false;
            }
        }
    }
    if (!rec_out.flush() || !bits_out.flush()) return false;
    int64_t text_bytes[3];
    for (int t = 0; t < 3; ++t) {
        if (!text_out[t].flush()) return false;
        text_bytes[t] = text_out[t].bytes();
    }
    summary_header h;
    fill_header(h, boot_id(), id, count, text_bytes);
    for (const summary_block& b : blocks) {
        h.live_total += b.live;
        h.starts_total += b.starts;
    }
    if (!pwrite_all(head.fd.get(), &h, sizeof h, 0)) return false;
    if (!blocks.empty() &&
        !pwrite_all(head.fd.get(), blocks.data(), blocks.size() * sizeof(summary_block), blocks_offset(0)))
        return false;

    bool kept = true;
    for (int t = 0; t < 3 && kept; ++t) kept = ::rename(text[t].path.c_str(), (base + kTextSuffix[t]).c_str()) == 0;
    kept = kept && ::rename(rec.path.c_str(), (base + ".rec").c_str()) == 0;
    kept = kept && ::rename(bits.path.c_str(), (base + ".bits").c_str()) == 0;
    // The header last: it is what makes the others count.
    kept = kept && ::rename(head.path.c_str(), base.c_str()) == 0;
    if (!kept) return false;
    for (auto* t : {&head, &rec, &bits, &text[0], &text[1], &text[2]}) t->path.clear();
    head_fd_ = head.fd.release();
    rec_fd_ = rec.fd.release();
    bits_fd_ = bits.fd.release();
    for (int t = 0; t < 3; ++t) {
        text_fd_[t] = text[t].fd.release();
        text_bytes_[t] = text_bytes[t];
    }
    blocks_ = std::move(blocks);
    blocks_first_ = 0;
    count_ = count;
    live_total_ = h.live_total;
    starts_total_ = h.starts_total;
    id_ = id;
    rebuilt_ = true;
    return true;
}

const summary_entry* summary_view::entries(int64_t first, size_t n) const {
    if (first < 1 || first - 1 + static_cast<int64_t>(n) > count_) return nullptr;
    static const summary_entry none{};
    if (n == 0) return &none;
    if (read_held_ > 0 && first >= read_first_ &&
        first + static_cast<int64_t>(n) <= read_first_ + static_cast<int64_t>(read_held_))
        return read_.get() + (first - read_first_);
    if (n > read_room_) {
        read_ = std::make_unique_for_overwrite<summary_entry[]>(n);
        read_room_ = n;
    }
    read_held_ = 0;
    const int64_t entry = static_cast<int64_t>(sizeof(summary_entry));
    if (open_part(rec_fd_, ".rec", count_ * entry) < 0 ||
        !pread_all(rec_fd_, read_.get(), n * sizeof(summary_entry), (first - 1) * entry))
        return nullptr;
    read_held_ = n;
    read_first_ = first;
    return read_.get();
}

int summary_view::open_part(int& fd, const char* suffix, int64_t size) const {
    if (fd < 0 && !base_.empty()) fd = open_part_sized(base_ + suffix, O_RDONLY, size).release();
    return fd;
}

bool summary_view::row_flags(std::vector<uint64_t>& live, std::vector<uint64_t>& head) const {
    const size_t words = static_cast<size_t>(bit_words_for(count_));
    if (open_part(bits_fd_, ".bits", static_cast<int64_t>(words) * kBitPair) < 0) return false;
    std::vector<uint64_t> pairs(2 * words);
    if (bits_fd_ < 0 || (words > 0 && !pread_all(bits_fd_, pairs.data(), pairs.size() * sizeof(uint64_t), 0)))
        return false;
    live.resize(words);
    head.resize(words);
    for (size_t w = 0; w < words; ++w) {
        live[w] = pairs[2 * w];
        head[w] = pairs[2 * w + 1];
    }
    return true;
}

bool summary_view::read_text(summary_text which, int64_t off, void* buf, size_t n) const {
    const int fd = open_part(text_fd_[which], kTextSuffix[which], text_bytes_[which]);
    return fd >= 0 && off >= 0 && off + static_cast<int64_t>(n) <= text_bytes_[which] && pread_all(fd, buf, n, off);
}

bool summary_view::match_text(summary_text which, std::string_view key, std::vector<uint64_t>& bits) const {
    const int fd = open_part(text_fd_[which], kTextSuffix[which], text_bytes_[which]);
    if (fd < 0) return false;
    key = key.substr(0, key.find('\0'));  // a key is text up to its first NUL, as for text_contains
    if (key.size() < 2) return false;     // which refuses such a key
    bits.assign(static_cast<size_t>((count_ + 63) / 64), 0);
    // The texts are mapped a window at a time: no copy, and no more of them
    // resident at once than one window.
    constexpr int64_t kWindow = 1 << 20;
    const int64_t page = ::sysconf(_SC_PAGESIZE);
    const int64_t total = text_bytes_[which];
    int64_t next = 0;  // byte where the next unscanned text starts
    int64_t rec = 0;   // its record, from 0
    while (next < total && rec < count_) {
        const int64_t map_off = next / page * page;
        const size_t map_len = static_cast<size_t>(std::min(kWindow, total - map_off));
        void* m = ::mmap(nullptr, map_len, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, static_cast<off_t>(map_off));
        if (m == MAP_FAILED) return false;
        const char* base = static_cast<const char*>(m);
        const char* begin = base + (next - map_off);
        // Whole texts only; the one cut by the window's end comes again.
        const char* last =
            static_cast<const char*>(::memrchr(begin, '\0', static_cast<size_t>(base + map_len - begin)));
        if (last) scan_texts(begin, last + 1, rec, key, bits, count_);
        ::munmap(m, map_len);
        if (!last) return false;  // every text ends with a NUL byte
        next = map_off + (last + 1 - base);
    }
    return true;
}

// ---------------------------------------------------------------- writing

summary_note summary_before_write(int index_fd, int64_t pos, const list_rec* old, const index_identity* state) {
    summary_note note;
    if (state) {
        note.before = *state;
    } else if (!identity_of(index_fd, note.before)) {
        return note;
    }
    note.ok = true;
    if (pos >= 1 && pos <= records_in(note.before.size)) {
        if (old) {
            note.old = *old;
            note.had_old = true;
        } else {
            std::memset(&note.old, 0, sizeof note.old);
            note.had_old = pread_up_to(index_fd, &note.old, sizeof note.old, record_offset(pos)) > 0;
        }
    }
    return note;
}

namespace {
// Spoils the header's magic before the writer changes any other part: the
// mtime alone does not keep an old header from matching changed parts,
// since the writer's move of the mtime can land on the very time that the
// old header holds (a write within the same clock tick as the board's
// previous one). A writer killed before it writes the whole header again,
// last, leaves a header that no reader uses and no writer keeps in step.
bool spoil_header(int head_fd) {
    static constexpr char kSpoilt[sizeof kMagic] = {};
    return pwrite_all(head_fd, kSpoilt, sizeof kSpoilt, 0);
}

// Brings the summary at base in step with the write; false when it cannot.
bool keep_in_step(const std::string& base, int head_fd, int index_fd, const summary_note& note, int64_t pos,
                  const list_rec& rec, index_identity& after, bool& settled) {
    // The boot id is not compared here: a summary written before the
    // last boot stays refused by every reader (header_matches), however it
    // is kept in step, and keeps its old boot id below.
    summary_header h;
    if (!note.ok || !pread_all(head_fd, &h, sizeof h, 0) || !header_describes(h, note.before)) return false;
    const summary_entry e{rec.number, rec.answer};
    int64_t count = h.count;
    if (pos >= 1 && pos <= count) {
        // A record rewritten in place: its texts must not have changed.
        if (!note.had_old) return false;
        for (int t = 0; t < 3; ++t)
            if (text_of(note.old, t) != text_of(rec, t)) return false;
        // The summary matched the index, so it holds the old record's entry.
        const summary_entry old{note.old.number, note.old.answer};
        const int64_t eoff = (pos - 1) * static_cast<int64_t>(sizeof e);
        if (old.number != e.number || old.answer != e.answer) {
            unique_fd rec_fd = open_part_sized(base + ".rec", O_RDWR, count * static_cast<int64_t>(sizeof e));
            if (rec_fd.get() < 0) return false;
            const int64_t b = (pos - 1) / kSummaryBlock;
            summary_block blk;
            if (!pread_all(head_fd, &blk, sizeof blk, blocks_offset(b))) return false;
            count_into(blk, old, -1);
            count_into(blk, e, +1);
            count_totals(h, old, -1);
            count_totals(h, e, +1);
            unique_fd bits_fd = open_part_sized(base + ".bits", O_RDWR, bit_words_for(count) * kBitPair);
            uint64_t pair[2];
            const int64_t boff = (pos - 1) / 64 * kBitPair;
            if (bits_fd.get() < 0 || !pread_all(bits_fd.get(), pair, sizeof pair, boff)) return false;
            set_flags(pair, pos, e);
            if (!spoil_header(head_fd) || !pwrite_all(rec_fd.get(), &e, sizeof e, eoff) ||
                !pwrite_all(bits_fd.get(), pair, sizeof pair, boff) ||
                !pwrite_all(head_fd, &blk, sizeof blk, blocks_offset(b)))
                return false;
        }
    } else if (pos == count + 1 && note.before.size == count * static_cast<int64_t>(kListRecSize)) {
        // An appended record. Every part must hold what the header says
        // before this one is added to it; each write then ends exactly at
        // the part's new size (no truncation needed, each would cost an
        // inode update).
        unique_fd rec_fd = open_part_sized(base + ".rec", O_RDWR, count * static_cast<int64_t>(sizeof e));
        if (rec_fd.get() < 0 || !spoil_header(head_fd) ||
            !pwrite_all(rec_fd.get(), &e, sizeof e, count * static_cast<int64_t>(sizeof e)))
            return false;
        unique_fd bits_fd = open_part_sized(base + ".bits", O_RDWR, bit_words_for(count) * kBitPair);
        uint64_t pair[2] = {0, 0};
        const int64_t boff = count / 64 * kBitPair;
        if (bits_fd.get() < 0 || (count % 64 != 0 && !pread_all(bits_fd.get(), pair, sizeof pair, boff))) return false;
        set_flags(pair, count + 1, e);
        static_assert(static_cast<int64_t>(sizeof pair) == kBitPair);
        if (!pwrite_all(bits_fd.get(), pair, sizeof pair, boff)) return false;
        for (int t = 0; t < 3; ++t) {
            unique_fd tf = open_part_sized(base + kTextSuffix[t], O_RDWR, h.text_bytes[t]);
            std::string s(text_of(rec, t));
            s.push_back('\0');
            if (tf.get() < 0 || !pwrite_all(tf.get(), s.data(), s.size(), h.text_bytes[t])) return false;
            h.text_bytes[t] += static_cast<int64_t>(s.size());
        }
        const int64_t b = count / kSummaryBlock;
        summary_block blk;
        if (b < blocks_for(count) && !pread_all(head_fd, &blk, sizeof blk, blocks_offset(b))) return false;
        count_into(blk, e, +1);
        count_totals(h, e, +1);
        if (!pwrite_all(head_fd, &blk, sizeof blk, blocks_offset(b))) return false;
        count += 1;
    } else {
        return false;
    }
    // Move the index's mtime one nanosecond before the stamp of this write
    // (settle_index_mtime), after the parts and before the header: every
    // later write, by this program or any other, stamps a later time.
    index_identity& now = after;
    if (!settle_index_mtime(index_fd, now)) return false;
    settled = true;
    if (now.size != count * static_cast<int64_t>(kListRecSize)) return false;
    // Its texts' sizes and row totals were kept in step above; the boot id
    // stays the one that wrote it; the magic comes back with the rest. (A
    // rewrite that changed no part spoilt nothing: killed before this
    // write, it leaves an old header that describes the parts as they are.)
    stamp_header(h, now, count);
    return pwrite_all(head_fd, &h, sizeof h, 0);
}
}  // namespace

void summary_after_write(const std::string& index_path, int index_fd, const summary_note& note, int64_t pos,
                         const list_rec& rec, index_identity& after, bool& settled) {
    settled = false;
    const std::string base = summary_path(index_path);
    // The header is read to be written back: no access time.
    unique_fd head(open_rewritten(base.c_str(), O_RDWR));
    if (head.get() < 0) return;  // no summary to keep
    if (!keep_in_step(base, head.get(), index_fd, note, pos, rec, after, settled)) {
        // Out of step for good: the next reader rebuilds it.
        ::unlink(base.c_str());
    }
}
