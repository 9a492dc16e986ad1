#include "store/kept_map.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "store/summary.hpp"

namespace {

// File systems whose page cache the kernel keeps as the file is, for every
// mapping, without being asked: local ones. Any other (NFS, FUSE, ...) has
// a mapping taken over read through the descriptor first.
bool page_cache_is_the_files(int fd) {
    struct statfs s {};
    if (::fstatfs(fd, &s) != 0) return false;
    switch (static_cast<unsigned long>(s.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

// Lets go of a mapping and of the results computed from it: once it is
// gone, its inode's number may name another file.
void unmap(kept_mapping& m) {
    auto& results = store_process().results;
    std::erase_if(results, [&](const kept_result& r) { return r.serial == m.serial; });
    if (m.base) ::munmap(m.base, m.len);
    m.base = nullptr;
}

size_t page_size() {
    static const size_t n = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return n;
}

// The process's resident memory (its program, heap and the pages of its
// mappings), from /proc/self/statm; 0 when it cannot be read.
size_t resident_bytes() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    // "size resident shared text lib data dt", in pages.
    const char* sp = std::strchr(text, ' ');
    return sp ? static_cast<size_t>(std::strtoull(sp + 1, nullptr, 10)) * page_size() : 0;
}

// Drops the pages of every kept mapping from the process (they stay in the
// page cache): a mapping of a file, shared and read-only, reads the same
// bytes afterwards, faulting them in again.
void drop_read_pages(kept_maps& k) {
    for (auto& m : k.maps) {
        if (m->base) (void)::madvise(m->base, m->len, MADV_DONTNEED);
        std::fill(m->read.begin(), m->read.end(), 0);
        m->granules_read = 0;
    }
    k.granules_read = 0;
}

// The kept mapping of the file open at fd, whose fstat identity is `file`,
// when one covers its size; older ones of that file, or of the name `path`,
// are retired on the way.
kept_mapping* held_mapping(kept_maps& k, int fd, const index_identity& file, const std::string& path) {
    const size_t size = static_cast<size_t>(file.size);
    for (auto& m : k.maps) {
        if (m->retired) continue;
        if (m->dev == file.dev && m->ino == file.ino) {
            if (m->len >= size) {
                if (m->coherent < 0) m->coherent = page_cache_is_the_files(fd) ? 1 : 0;
                if (m->coherent == 0) {
                    unsigned char byte;
                    (void)::pread(fd, &byte, 1, 0);
                }
                m->last_used = k.request;
                if (m->path.empty()) m->path = path;
                return m.get();
            }
            m->retired = true;  // the file grew past it: a larger one follows
        } else if (!path.empty() && m->path == path) {
            m->retired = true;  // the name is another file's now
        }
    }
    return nullptr;
}

}  // namespace

kept_mapping* kept_map_held(int fd, const index_identity& id) {
    if (fd < 0 || id.size <= 0 || id.ino == 0) return nullptr;
    return held_mapping(store_process(), fd, id, {});
}

kept_mapping* kept_map(int fd, const index_identity& id, const std::string& path) {
    if (fd < 0 || id.size <= 0) return nullptr;
    kept_maps& k = store_process();
    index_identity file = id;
    // Only fstat's own identity names a file; ask it when the caller's has none.
    if (file.ino == 0 && !identity_of(fd, file)) return nullptr;
    if (kept_mapping* m = held_mapping(k, fd, file, path)) return m;
    const size_t size = static_cast<size_t>(id.size);
    // Room for the file to grow (postings append to the index, and their
    // entries to the search index's tail), so that it is mapped again only
    // now and then. Nothing past the size is ever read.
    const size_t slack = std::max<size_t>(size / 16, size_t{1} << 20);
    const size_t len = (size + slack + page_size() - 1) / page_size() * page_size();
    void* p = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    // Mapped in pages, never in huge pages of the page cache: a request
    // reads here and there, and each huge page counts whole towards the
    // process's memory.
    (void)::madvise(p, len, MADV_NOHUGEPAGE);
    // Room for it: the one least recently used by an earlier request goes
    // (nothing of this request reads through it).
    if (k.maps.size() >= kKeptMaps) {
        auto lru = k.maps.end();
        for (auto it = k.maps.begin(); it != k.maps.end(); ++it)
            if ((*it)->last_used != k.request && (lru == k.maps.end() || (*it)->last_used < (*lru)->last_used))
                lru = it;
        if (lru != k.maps.end()) {
            unmap(**lru);
            k.maps.erase(lru);
        }
    }
    auto m = std::make_unique<kept_mapping>();
    m->dev = file.dev;
    m->ino = file.ino;
    m->serial = k.next_serial++;
    m->path = path;
    m->base = static_cast<unsigned char*>(p);
    m->len = len;
    m->last_used = k.request;
    m->read.assign(((len >> kept_mapping::kGranuleShift) >> 6) + 1, 0);
    k.maps.push_back(std::move(m));
    return k.maps.back().get();
}

void kept_maps_request_end() {
    kept_maps& k = store_process();
    size_t granules = 0;
    for (auto it = k.maps.begin(); it != k.maps.end();) {
        kept_mapping& m = **it;
        if (m.retired || k.request - m.last_used >= kKeptIdleRequests) {
            unmap(m);
            it = k.maps.erase(it);
            continue;
        }
        granules += m.granules_read;
        ++it;
    }
    // The pages read stay mapped (and count towards the process's memory)
    // until dropped: past the budget they are, and the next request faults
    // in again what it reads.
    k.granules_read = granules;
    if (granules * kKeptGranule > kKeptReadBudget || (k.unchecked > 0 && resident_bytes() > kKeptReadBudget))
        drop_read_pages(k);
    k.unchecked = 0;
    ++k.request;
}

void kept_granule_read() {
    kept_maps& k = store_process();
    ++k.granules_read;
    // The kernel maps a large folio of the page cache whole on one fault, so
    // the granules noted can be fewer than the pages held: the process's
    // own count is asked now and then.
    if (k.granules_read * kKeptGranule > kKeptReadBudget ||
        (++k.unchecked % kKeptCheckEvery == 0 && resident_bytes() > kKeptReadBudget))
        drop_read_pages(k);
}

void kept_maps_drop() {
    for (auto& m : store_process().maps) unmap(*m);
    store_process().maps.clear();
    store_process().results.clear();
    store_process().granules_read = 0;
    store_process().unchecked = 0;
}

size_t kept_maps_held() { return store_process().maps.size(); }

void kept_results_set(bool keep) {
    store_process().keeps_results = keep;
    if (!keep) store_process().results.clear();
}

kept_result* kept_result_find(const kept_mapping& m, std::string_view question) {
    kept_maps& k = store_process();
    for (kept_result& r : k.results) {
        if (r.serial == m.serial && r.question == question) {
            r.last_used = k.request;
            return &r;
        }
    }
    return nullptr;
}

void kept_result_keep(const kept_mapping& m, std::string_view question, std::string basis,
                      const std::vector<uint64_t>& bits, uint64_t tally) {
    kept_maps& k = store_process();
    if (!k.keeps_results || m.serial == 0) return;
    auto bytes = [](const kept_result& r) { return r.question.size() + r.basis.size() + r.bits.size() * 8; };
    const size_t need = question.size() + basis.size() + bits.size() * 8;
    // One result takes at most a quarter of the room: several questions
    // asked in turn all stay.
    if (need > kKeptResultBytes / 4) return;
    std::erase_if(k.results, [&](const kept_result& r) { return r.serial == m.serial && r.question == question; });
    size_t held = 0;
    for (const kept_result& r : k.results) held += bytes(r);
    while (!k.results.empty() && (k.results.size() >= kKeptResults || held + need > kKeptResultBytes)) {
        auto lru = std::min_element(k.results.begin(), k.results.end(),
                                    [](const kept_result& a, const kept_result& b) { return a.last_used < b.last_used; });
        held -= bytes(*lru);
        k.results.erase(lru);
    }
    kept_result r;
    r.serial = m.serial;
    r.question = std::string(question);
    r.basis = std::move(basis);
    r.bits = bits;
    r.tally = tally;
    r.last_used = k.request;
    k.results.push_back(std::move(r));
}
