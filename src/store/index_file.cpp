#include "store/index_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

index_reader::~index_reader() { close(); }

bool index_reader::open(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        close();
        return false;
    }
    size_ = static_cast<size_t>(st.st_size);
    size_t n = (size_ + kListRecSize - 1) / kListRecSize;
    count_ = n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
    if (size_ > 0) {
        void* m = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
        if (m == MAP_FAILED) {
            map_ = nullptr;
        } else {
            map_ = static_cast<const unsigned char*>(m);
        }
    }
    return true;
}

bool index_reader::read(int pos, list_rec& rec) const {
    if (fd_ < 0 || pos < 1 || pos > count_) return false;
    size_t off = static_cast<size_t>(pos - 1) * kListRecSize;
    size_t n = size_ - off < kListRecSize ? size_ - off : kListRecSize;
    std::memset(&rec, 0, sizeof rec);
    if (map_) {
        std::memcpy(&rec, map_ + off, n);
        return true;
    }
    ssize_t r = ::pread(fd_, &rec, n, static_cast<off_t>(off));
    return r > 0;
}

void index_reader::close() {
    if (map_) ::munmap(const_cast<unsigned char*>(map_), size_);
    map_ = nullptr;
    size_ = 0;
    count_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
