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

void unmap(kept_mapping& m) {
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

}  // namespace

kept_mapping* kept_map(int fd, const index_identity& id, const std::string& path) {
    if (fd < 0 || id.size <= 0) return nullptr;
    kept_maps& k = store_process();
    index_identity file = id;
    // Only fstat's own identity names a file; ask it when the caller's has none.
    if (file.ino == 0 && !identity_of(fd, file)) return nullptr;
    const size_t size = static_cast<size_t>(id.size);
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
    store_process().granules_read = 0;
    store_process().unchecked = 0;
}

size_t kept_maps_held() { return store_process().maps.size(); }
