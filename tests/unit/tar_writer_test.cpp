// The archive writer of board-tool backup: header fields, long names and
// the padding of data, read back byte by byte.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cgi_runner.hpp"
#include "tool/tar_writer.hpp"

namespace {

// Compares tar output with expected bytes at fixed offsets in its 512-byte blocks. Two tests
// inspect what tar_header returns; the third archives a real file through tar_writer, calling
// file() and then finish(), and reads the result back. The checksum is recomputed here on a copy
// of the header, with its own eight bytes counted as spaces, as the tar format requires.
unsigned checksum_of(std::string h) {
    h.replace(148, 8, 8, ' ');
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    return sum;
}

TEST(TarHeader, FieldsInOctalAndTheChecksum) {
    std::string h = tar_header("datamsg/1.txt", '0', 0100644, 33, 34, 1136, 1700000000);
    ASSERT_EQ(h.size(), 512u);
    EXPECT_EQ(h.substr(0, 14), std::string("datamsg/1.txt\0", 14));
    // Only the permission bits of mode 0100644 are stored; the file type bits are dropped. The
    // explicit length makes the string include the NUL.
    EXPECT_EQ(h.substr(100, 8), std::string("0000644\0", 8));
    EXPECT_EQ(h.substr(108, 8), std::string("0000041\0", 8));
    // 1136 is 2160 in octal: 2*512 + 1*64 + 6*8.
    EXPECT_EQ(h.substr(124, 12), std::string("00000002160\0", 12));
    EXPECT_EQ(h.substr(136, 12), std::string("14524770400\0", 12));
    EXPECT_EQ(h[156], '0');
    EXPECT_EQ(h.substr(257, 8), std::string("ustar  \0", 8));
    EXPECT_EQ(std::strtoul(h.substr(148, 6).c_str(), nullptr, 8), checksum_of(h));
    EXPECT_EQ(h.substr(154, 2), std::string("\0 ", 2));
}

TEST(TarHeader, NumbersTooWideForOctalGoInBase256) {
    const int64_t big = int64_t{1} << 34;  // 16 GiB: more than eleven octal digits hold
    std::string h = tar_header("board.dat", '0', 0644, 3000000, 0, big, 0);
    EXPECT_EQ(static_cast<unsigned char>(h[124]), 0x80);
    // The low four bytes are zero, so the 4 stands for 4 * 2^32 = 2^34. Eleven octal digits end at
    // 2^33 - 1.
    EXPECT_EQ(h.substr(125, 11), std::string("\0\0\0\0\0\0\x04\0\0\0\0", 11));
    EXPECT_EQ(static_cast<unsigned char>(h[108]), 0x80);  // uid 3000000 > 07777777
    EXPECT_EQ(h.substr(109, 7), std::string("\0\0\0\0\x2d\xc6\xc0", 7));
}

TEST(TarWriter, LongNamesComeFirstAndDataIsPadded) {
    temp_dir d;
    const std::string path = d / "a.tar";
    const std::string src = d / "src";
    write_file(src, "hello");
    const std::string name = std::string(120, 'n');
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        tar_writer t(fileno(f));
        FILE* in = std::fopen(src.c_str(), "rb");
        struct stat st {};
        ASSERT_EQ(::fstat(fileno(in), &st), 0);
        ASSERT_TRUE(t.file(name, st, fileno(in)));
        ASSERT_TRUE(t.finish());
        EXPECT_EQ(t.files(), 1);
        // Counts file data only, without headers or padding.
        EXPECT_EQ(t.bytes(), 5);
        std::fclose(in);
        std::fclose(f);
    }
    const std::string a = read_file(path);
    ASSERT_EQ(a.size(), 512u * 6);  // long-name header and data, header, data, two end blocks
    EXPECT_EQ(a.substr(0, 13), "././@LongLink");
    EXPECT_EQ(a[156], 'L');
    EXPECT_EQ(a.substr(512, 121), name + std::string(1, '\0'));
    // The ordinary header holds just the first 100 characters, filling the name field with no NUL.
    EXPECT_EQ(a.substr(1024, 100), name.substr(0, 100));
    EXPECT_EQ(a.substr(1536, 5), "hello");
    EXPECT_EQ(a.substr(1541), std::string(512 - 5 + 1024, '\0'));
}

}  // namespace
