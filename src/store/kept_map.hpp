// Read-only mappings of a board's large files (the index, the search
// index) that a process serving one request after another keeps from one
// request to the next (request/fastcgi.hpp).
//
// Mapping a large file, faulting in the few pages a list reads and tearing
// the mapping down again costs a persistent process more than the list's
// own walk. So a mapping outlives the request that made it, and the next
// request that maps the same file takes it over.
//
// What a request reads through it is what a fresh mapping would show:
// - A mapping is taken over only for the very file that the request has
//   itself just opened by its name and examined (fstat): the same device
//   and inode (an inode cannot be freed, nor its number given to another
//   file, while a mapping holds it), and only when it covers the size that
//   fstat gave. A file replaced under its name (a rebuilt search index, a
//   restored index) is another inode and gets a mapping of its own.
// - The bytes are the page cache's of that inode, as through any mapping.
//   Where the kernel alone does not keep the page cache coherent with the
//   file (NFS: the client drops what changed only when a read or a new
//   mapping asks it to), a mapping taken over is first read through the
//   request's own descriptor, after its open and lock: the client then
//   drops the changed pages of every mapping, as a new mapping would.
//
// Nothing else of a request is kept: a request holds no descriptor, lock or
// mapping of its own past its end. The kept mappings are the process's
// (at most kKeptMaps files), and they are let go when not used for a while,
// when the process is idle, and when the pages read through them since they
// were last dropped could make the process's memory large.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/index_file.hpp"

// Counts one granule newly read through a kept mapping. Past the budget of
// pages read, the pages of every kept mapping are dropped there and then,
// in the middle of a request: a walk over a large index holds no more of
// it at once than the budget. The mappings stay, and what is read through
// them afterwards (pointers taken before included) is faulted in again from
// the page cache.
void kept_granule_read();

// One kept mapping, with the parts of it read since its pages were last
// dropped (in granules of kKeptGranule bytes).
struct kept_mapping {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string path;            // the name it was opened by; empty when not known
    uint64_t serial = 0;         // which mapping of the process this is (its results, kept_result)
    unsigned char* base = nullptr;
    size_t len = 0;
    int coherent = -1;           // the page cache is the file's by itself: 1, not: 0, not asked yet: -1
    uint64_t last_used = 0;      // the request that last took it
    bool retired = false;        // replaced; unmapped when its request ends
    std::vector<uint64_t> read;  // bit g: granule g was read
    size_t granules_read = 0;    // bits set in `read`

    // Notes that bytes [off, off + n) are about to be read.
    void note_read(size_t off, size_t n) {
        if (n == 0) return;
        for (size_t g = off >> kGranuleShift, last = (off + n - 1) >> kGranuleShift; g <= last; ++g) {
            uint64_t& w = read[g >> 6];
            const uint64_t bit = uint64_t{1} << (g & 63);
            if (!(w & bit)) {
                w |= bit;
                ++granules_read;
                kept_granule_read();
            }
        }
    }
    static constexpr unsigned kGranuleShift = 16;
};

inline constexpr size_t kKeptGranule = size_t{1} << kept_mapping::kGranuleShift;
inline constexpr size_t kKeptMaps = 8;
// The pages read through kept mappings that the process may hold, during a
// request and past its end. With the program and a request's largest body
// (the 8 MiB of the form decoder's limit) it keeps the process under 16 MiB.
inline constexpr size_t kKeptReadBudget = size_t{6} << 20;
// The same budget holds for the process's whole resident memory, asked
// after every kKeptCheckEvery granules newly read and at the end of a
// request that read any.
inline constexpr size_t kKeptCheckEvery = 16;
// Requests after which a mapping nobody took is let go.
inline constexpr uint64_t kKeptIdleRequests = 256;

// A result computed from the bytes of one kept mapping, for the next
// request that asks the same question of the same bytes. It is valid only
// while that very mapping is held (which keeps the file's inode from being
// freed and its number from going to another file), and only for a caller
// that has found the bytes it was computed from as they were then: those
// that writers change in place are kept in `basis` and compared anew; the
// rest of the file is never written in place. A mapping let go takes its
// results with it.
struct kept_result {
    uint64_t serial = 0;         // of the mapping
    std::string question;        // what was asked
    std::string basis;           // the bytes compared anew before the result is used
    std::vector<uint64_t> bits;  // the answer
    uint64_t tally = 0;          // a number that goes with it
    uint64_t last_used = 0;      // the request that last took it
};
// Results kept at most, and the bytes of them all together (basis and
// answer): within the kKeptReadBudget that the process's memory is held to.
inline constexpr size_t kKeptResults = 8;
inline constexpr size_t kKeptResultBytes = size_t{512} << 10;

// What the process keeps: the store's part of the process context
// (request/context.hpp), which alone defines store_process().
struct kept_maps {
    std::vector<std::unique_ptr<kept_mapping>> maps;
    std::vector<kept_result> results;
    bool keeps_results = false;  // a process that serves one request after another
    uint64_t next_serial = 1;
    uint64_t request = 1;  // the request being served, counted from 1
    size_t granules_read = 0;  // granules read through them since their pages were last dropped
    size_t unchecked = 0;      // granules newly read since the process's memory was last asked
};
kept_maps& store_process();

// Whether results are kept (the FastCGI loop says so): a process that ends
// with its request has no use for them. Turning it off lets go of them.
void kept_results_set(bool keep);
// The result of `question` computed from mapping m, or nullptr; the caller
// still compares its basis with the bytes as they are now.
kept_result* kept_result_find(const kept_mapping& m, std::string_view question);
// Keeps a result of mapping m (nothing when the process keeps none, or the
// result would take too much of the room); the least recently used ones
// make room for it.
void kept_result_keep(const kept_mapping& m, std::string_view question, std::string basis,
                      const std::vector<uint64_t>& bits, uint64_t tally);

// A read-only shared mapping of the file open at `fd`, whose device, inode
// and size `id` holds as fstat gave them just now (after the caller's lock,
// when it takes one), covering at least id.size bytes; nullptr when the
// file is empty or cannot be mapped. `path` is the name the file was opened
// by (empty when not known): a kept mapping of an older file of that name
// is let go at the end of the request. The mapping stays valid until the
// request ends.
kept_mapping* kept_map(int fd, const index_identity& id, const std::string& path = {});
// The same, but only a mapping that is kept already: nullptr where
// kept_map() would map the file anew.
kept_mapping* kept_map_held(int fd, const index_identity& id);

// Ends a request's use of the kept mappings: those replaced meanwhile, not
// used for kKeptIdleRequests requests, or beyond the budget of pages read
// are let go.
void kept_maps_request_end();
// Lets go of every kept mapping (an idle process; tests).
void kept_maps_drop();
// The mappings kept now (tests).
size_t kept_maps_held();
