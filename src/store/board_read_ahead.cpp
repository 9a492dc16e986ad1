/*
 * Fills a ring of batches from an index and its body files and passes the items to consumers in
 * position order. Batch k uses slot k % kRing; claimed_ and consumed_ bound which batches are in
 * the ring, and m_ guards both. A batch is filled outside the lock, published through filled_, and
 * returned by its last holder through freed_. Without reader threads, next() does the claiming and
 * filling itself.
 */
#include "store/board_read_ahead.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/file_io.hpp"
#include "store/index_file.hpp"

namespace {
// A reader opens, reads and closes files: a small stack does.
constexpr size_t kReaderStack = 128 * 1024;
}  // namespace

// The batch count rounds up: 17 positions make (17 + 15) / 16 = 2 batches.
board_read_ahead::board_read_ahead(int index_fd, int dir_fd, int64_t count,
                                   int64_t (*body_number)(const list_rec&, int64_t), int readers, int consumers)
    : index_fd_(index_fd),
      dir_fd_(dir_fd),
      count_(std::max<int64_t>(count, 0)),
      batches_((count_ + kBatch - 1) / kBatch),
      body_number_(body_number),
      consumers_(std::clamp(consumers, 1, kConsumers)) {
    ring_.reserve(kRing);
    for (int i = 0; i < kRing; ++i) {
        ring_.push_back(std::make_unique<batch>());
        ring_.back()->bytes = std::make_unique_for_overwrite<char[]>(kBatchBytes);
    }
    // The index file is read from start to end, by several readers at once.
    (void)::posix_fadvise(index_fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    pthread_attr_t attr;
    if (readers <= 0 || pthread_attr_init(&attr) != 0) return;
    (void)pthread_attr_setstacksize(&attr, kReaderStack);
    for (int i = 0; i < readers; ++i) {
        pthread_t t;
        // A failed start is no error: the threads already running suffice, and with none next()
        // fills the batches.
        if (pthread_create(&t, &attr, &board_read_ahead::reader_main, this) != 0) break;
        threads_.push_back(t);
    }
    pthread_attr_destroy(&attr);
}

board_read_ahead::~board_read_ahead() {
    stop();
    for (pthread_t t : threads_) pthread_join(t, nullptr);
}

void board_read_ahead::stop() {
    {
        // Set under the lock, so a waiter between testing stop_ and sleeping cannot miss the
        // wakeup.
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
    }
    freed_.notify_all();
    filled_.notify_all();
}

board_read_ahead::batch& board_read_ahead::claim() {
    const int64_t k = claimed_++;
    // Batch 16 reuses slot 0, so callers first check that claimed_ < consumed_ + kRing, here that
    // batch 0 was handed back.
    batch& b = *ring_[static_cast<size_t>(k % kRing)];
    b.k = k;
    b.ready = false;
    b.holders = consumers_;
    return b;
}

void* board_read_ahead::reader_main(void* self) {
    static_cast<board_read_ahead*>(self)->work();
    return nullptr;
}

void board_read_ahead::work() {
    std::vector<unsigned char> raw(kBatch * kListRecSize);
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        // A batch is taken only while its place in the ring is free.
        freed_.wait(l, [this] { return stop_ || claimed_ >= batches_ || claimed_ < consumed_ + kRing; });
        if (stop_ || claimed_ >= batches_) return;
        batch& b = claim();
        // Until ready is set under the lock, the batch belongs to this reader alone, so the slow
        // reads need no lock.
        l.unlock();
        fill(b, b.k, raw);
        l.lock();
        b.ready = true;
        filled_.notify_all();
    }
}

void board_read_ahead::fill(batch& b, int64_t k, std::vector<unsigned char>& raw) {
    const int64_t first = k * kBatch + 1;
    // The last batch may be short: with count 20, batch 1 starts at position 17 and holds 4.
    b.n = static_cast<int>(std::min<int64_t>(kBatch, count_ - first + 1));
    b.failed = false;
    const ssize_t got = pread_up_to(index_fd_, raw.data(), static_cast<size_t>(b.n) * kListRecSize, record_offset(first));
    if (got < 0) {
        b.failed = true;
        return;
    }
    size_t used = 0;
    for (int i = 0; i < b.n; ++i) {
        item& it = b.items[i];
        const size_t off = static_cast<size_t>(i) * kListRecSize;
        // A record cut off by the end of the file keeps the bytes it has; the rest stay zero.
        const size_t len = static_cast<size_t>(got) > off ? std::min(kListRecSize, static_cast<size_t>(got) - off) : 0;
        std::memset(&it.rec, 0, sizeof it.rec);
        std::memcpy(&it.rec, raw.data() + off, len);
        it.body = no_body;
        it.text = {};
        if (dir_fd_ < 0) continue;
        const std::string name = std::to_string(body_number_(it.rec, first + i)) + ".txt";
        unique_fd body(::openat(dir_fd_, name.c_str(), O_RDONLY | O_CLOEXEC));
        if (body.get() < 0) continue;
        const size_t room = kBatchBytes - used;
        const size_t n = room > 0 ? read_up_to(body.get(), b.bytes.get() + used, room) : 0;
        // A body that exactly fills the room may have more behind it, so it counts as big; used
        // stays put, leaving the room to a later, smaller body.
        if (n < room) {
            it.body = body_text;
            it.text = std::string_view(b.bytes.get() + used, n);
            used += n;
        } else {
            // Longer than the room left: the consumer reads it, from the
            // page cache by then.
            it.body = body_big;
            (void)::posix_fadvise(body.get(), 0, 0, POSIX_FADV_WILLNEED);
        }
    }
}

const board_read_ahead::item* board_read_ahead::next(int ci) {
    consumer& c = c_[ci];
    // No lock is needed: the slot cannot be reused while this consumer still counts among its
    // holders.
    if (c.b && c.at < c.b->n) return &c.b->items[c.at++];
    std::unique_lock<std::mutex> l(m_);
    if (c.b) {
        // Past it: the last consumer to leave a batch hands it back.
        if (--c.b->holders == 0) {
            c.b->ready = false;
            // Consumers leave batches in order, so batches are also handed back in order and
            // consumed_ can be a plain count.
            ++consumed_;
            freed_.notify_one();
            // Without readers, consumers wait on filled_ for a free slot too.
            if (threads_.empty()) filled_.notify_all();
        }
        c.b = nullptr;
        ++c.k;
    }
    const int64_t k = c.k;
    if (k >= batches_) return nullptr;
    batch& b = *ring_[static_cast<size_t>(k % kRing)];
    for (;;) {
        if (stop_) return nullptr;
        // The slot may still hold batch k - kRing, so ready alone is not enough.
        if (b.k == k && b.ready) break;
        if (threads_.empty() && claimed_ == k && k < consumed_ + kRing) {
            // No readers: the first consumer to come to a batch reads it.
            claim();
            l.unlock();
            if (c.raw.empty()) c.raw.resize(kBatch * kListRecSize);
            fill(b, k, c.raw);
            l.lock();
            b.ready = true;
            filled_.notify_all();
            break;
        }
        filled_.wait(l);
    }
    // c.k stays on the failed batch, so later calls return nullptr too.
    if (b.failed) return nullptr;
    c.b = &b;
    c.at = 1;
    return &b.items[0];
}
