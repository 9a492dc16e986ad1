// The records of an index file and their body files, read ahead of one or
// more consumers by a few threads of their own and handed to each of them
// in position order: a rebuild that reads a million small body files from
// a cold disk one at a time waits on one read after another, while several
// readers keep the disk busy.
//
// What is in flight is bounded: a ring of batches of positions, each batch
// with its records and room for the texts of its bodies. A body that does
// not fit in what its batch has left is handed over as `big`: the consumer
// reads that file itself (it was asked into the page cache meanwhile).
//
// The threads start in the constructor and are stopped and joined by the
// destructor; where none can be started the consumers read each batch
// themselves when they come to it. Each batch stays until every consumer
// is past it. Nothing else of the process is touched, but a process that
// must stay single-threaded (one that goes on serving requests) must not
// make one.
#pragma once
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "store/list_rec.hpp"

class board_read_ahead {
public:
    enum body_kind { no_body, body_text, body_big };
    struct item {
        list_rec rec;           // zeros past the end of the index file
        body_kind body = no_body;
        std::string_view text;  // the whole body file, for body_text
    };

    // Positions 1..count of the index file index_fd; the body of position
    // pos is the file "<body_number(rec, pos)>.txt" in the directory
    // dir_fd (none at all when dir_fd < 0). `readers` threads at most, for
    // `consumers` consumers (numbered from 0; at most kConsumers).
    board_read_ahead(int index_fd, int dir_fd, int64_t count, int64_t (*body_number)(const list_rec&, int64_t),
                     int readers, int consumers = 1);
    board_read_ahead(const board_read_ahead&) = delete;
    board_read_ahead& operator=(const board_read_ahead&) = delete;
    ~board_read_ahead();

    // Consumer c's next position's item (valid until its next call),
    // nullptr past the last position, when the index file could not be
    // read or once stop() was called.
    const item* next(int c = 0);
    // Lets every consumer's next() come back with nullptr: a consumer that
    // gives up calls it, so that the others do not wait for it.
    void stop();

    static constexpr int kConsumers = 4;

private:
    static constexpr int kBatch = 16;                // positions per batch
    static constexpr int kRing = 16;                 // batches in flight
    static constexpr size_t kBatchBytes = 32 * 1024;  // body texts per batch

    struct batch {
        int64_t k = -1;  // the batch held, from when a reader takes it
        bool ready = false;
        bool failed = false;
        int holders = 0;  // consumers not yet past it
        int n = 0;
        item items[kBatch];
        std::unique_ptr<char[]> bytes;
    };

    // Reads batch k into b, its records through raw.
    void fill(batch& b, int64_t k, std::vector<unsigned char>& raw);
    // Under m_: takes batch claimed_ for filling.
    batch& claim();
    void work();
    static void* reader_main(void* self);

    int index_fd_;
    int dir_fd_;
    int64_t count_;
    int64_t batches_;
    int64_t (*body_number_)(const list_rec&, int64_t);
    std::vector<std::unique_ptr<batch>> ring_;
    int consumers_;

    std::mutex m_;
    std::condition_variable filled_;  // a batch is ready (the consumers wait)
    std::condition_variable freed_;   // a batch was handed back (the readers wait)
    int64_t claimed_ = 0;             // batches taken by readers
    int64_t consumed_ = 0;            // batches handed back by the consumer
    bool stop_ = false;
    std::vector<pthread_t> threads_;

    struct consumer {
        int64_t k = 0;         // the batch it is in or comes to next
        batch* b = nullptr;    // that batch, once ready
        int at = 0;            // its next item there
        std::vector<unsigned char> raw;  // its records, when it reads itself
    };
    consumer c_[kConsumers];
};
