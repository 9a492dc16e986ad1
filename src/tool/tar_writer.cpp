/*
 * Writes a GNU tar archive to a descriptor as a stream, without seeking back. Each member is a
 * 512-byte header, preceded by a long-name record if needed, then its data padded to whole blocks.
 * Every write goes through put(), which records the error text; after a false return the archive
 * is incomplete. finish() must come last.
 */
#include "tool/tar_writer.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/file_io.hpp"

namespace {
constexpr size_t kBlock = 512;

// A number in a field of `width` bytes: octal digits and a NUL when it
// fits, else base-256 (the top bit of the first byte set).
void number(char* field, size_t width, uint64_t v) {
    // Width 8 holds seven octal digits, up to 2097151; width 12 holds eleven, up to 8 GiB less one
    // byte. From 22 digits on any 64-bit value fits, and the shift would be too wide.
    const uint64_t octal_max = width - 1 >= 22 ? UINT64_MAX : (uint64_t{1} << (3 * (width - 1))) - 1;
    if (v <= octal_max) {
        std::memset(field, '0', width - 1);
        field[width - 1] = '\0';
        // Fills from the right; the digits not reached keep their leading '0'.
        for (size_t i = width - 1; i-- > 0 && v > 0; v >>= 3) field[i] = static_cast<char>('0' + (v & 7));
        return;
    }
    std::memset(field, 0, width);
    for (size_t i = width; i-- > 1 && v > 0; v >>= 8) field[i] = static_cast<char>(v & 0xff);
    field[0] = static_cast<char>(0x80);
}
}  // namespace

std::string tar_header(const std::string& name, char type, unsigned mode, uint64_t uid, uint64_t gid, int64_t size,
                       int64_t mtime) {
    std::string h(kBlock, '\0');
    char* p = h.data();
    // A name of exactly 100 bytes fills the field without a NUL, which the format allows. A longer
    // one is cut here, and header() has already written it in full.
    std::memcpy(p, name.data(), std::min<size_t>(name.size(), 100));
    number(p + 100, 8, mode & 07777);
    number(p + 108, 8, uid);
    number(p + 116, 8, gid);
    number(p + 124, 12, static_cast<uint64_t>(size < 0 ? 0 : size));
    number(p + 136, 12, static_cast<uint64_t>(mtime < 0 ? 0 : mtime));
    p[156] = type;
    std::memcpy(p + 257, "ustar  ", 8);  // GNU: "ustar", two blanks, NUL
    // The checksum counts its own field as eight blanks.
    std::memset(p + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    // Six digits always suffice: 512 bytes of 255 add up to 130560, octal 377000. snprintf puts
    // the NUL after them, and the blank completes the field.
    std::snprintf(p + 148, 8, "%06o", sum);
    p[155] = ' ';
    return h;
}

bool tar_writer::put(const void* p, size_t n) {
    if (write_all(fd_, p, n)) return true;
    error_ = std::string("cannot write the archive: ") + std::strerror(errno ? errno : EIO);
    return false;
}

bool tar_writer::pad(int64_t size) {
    static const char zeros[kBlock] = {};
    // For 1000 bytes the rest is 488, so 24 zeros follow; a whole number of blocks gets none.
    const size_t rest = static_cast<size_t>(size % static_cast<int64_t>(kBlock));
    return rest == 0 || put(zeros, kBlock - rest);
}

bool tar_writer::header(const std::string& name, char type, const struct stat& st, int64_t size) {
    if (name.size() > 100) {
        // GNU long name: a record "././@LongLink" whose data is the name.
        const std::string data = name + '\0';
        const std::string h = tar_header("././@LongLink", 'L', 0644, 0, 0, static_cast<int64_t>(data.size()), 0);
        if (!put(h.data(), h.size()) || !put(data.data(), data.size()) || !pad(static_cast<int64_t>(data.size())))
            return false;
    }
    const std::string h = tar_header(name, type, st.st_mode, st.st_uid, st.st_gid, size, st.st_mtime);
    return put(h.data(), h.size());
}

bool tar_writer::directory(const std::string& name, const struct stat& st) {
    // The slash counts towards the 100 bytes, so a 100-byte directory name takes a long-name
    // record.
    return header(name + "/", '5', st, 0);
}

bool tar_writer::file(const std::string& name, const struct stat& st, int fd) {
    // The header already promises this size, so exactly that many bytes must follow. What is
    // appended to the file meanwhile is left out, and a file that became shorter is an error.
    const int64_t size = static_cast<int64_t>(st.st_size);
    if (!header(name, '0', st, size)) return false;
    std::vector<char> buf(1 << 16);
    for (int64_t off = 0; off < size;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), size - off));
        const ssize_t got = pread_up_to(fd, buf.data(), want, off);
        if (got != static_cast<ssize_t>(want)) {
            error_ = name + (got < 0 ? std::string(": ") + std::strerror(errno)
                                     : std::string(" shrank while it was copied"));
            return false;
        }
        if (!put(buf.data(), want)) return false;
        off += static_cast<int64_t>(want);
    }
    ++files_;
    bytes_ += size;
    return pad(size);
}

bool tar_writer::finish() {
    // Two blocks of zeros mark the end of a tar archive.
    static const char zeros[2 * kBlock] = {};
    return put(zeros, sizeof zeros);
}
