// rebuild INDEX: builds the search index of the board whose index file is
// INDEX (its body directory is the datamsg/ directory beside it) in this
// process, waiting for the rebuild lock, and prints the seconds it took
// and the peak memory of the process.
#include <sys/resource.h>

#include <ctime>
#include <cstdio>
#include <string>

#include "store/search_index.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: rebuild INDEX\n", stderr);
        return 2;
    }
    const std::string index = argv[1];
    const size_t slash = index.rfind('/');
    const std::string dir = (slash == std::string::npos ? std::string(".") : index.substr(0, slash)) + "/datamsg";
    timespec a{}, b{};
    clock_gettime(CLOCK_MONOTONIC, &a);
    const bool ok = search_index_build(index, dir);
    clock_gettime(CLOCK_MONOTONIC, &b);
    const double secs = static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%s %.3f %ld\n", ok ? "built" : "failed", secs, ru.ru_maxrss);
    return ok ? 0 : 1;
}
