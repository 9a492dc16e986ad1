// revive INDEX N: makes message N live again (number = N), written under
// the index's lock like every other change of the board.
#include <cstdio>
#include <cstdlib>

#include "store/index_file.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: revive INDEX N\n", stderr);
        return 2;
    }
    long n = std::strtol(argv[2], nullptr, 10);
    locked_index idx;
    list_rec rec;
    if (n < 1 || idx.open(argv[1], false) != locked_index::ok || !idx.read(n, rec)) {
        std::fprintf(stderr, "revive: cannot read record %ld of %s\n", n, argv[1]);
        return 1;
    }
    rec.number = static_cast<int32_t>(n);
    if (!idx.write(n, rec)) {
        std::fprintf(stderr, "revive: cannot write record %ld of %s\n", n, argv[1]);
        return 1;
    }
    return 0;
}
