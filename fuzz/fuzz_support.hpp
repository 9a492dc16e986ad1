// Shared pieces of the fuzz targets: a private working directory for the
// whole run, the response captured in memory, and requests that end by
// throwing request_end caught so the next input can run.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/out.hpp"

namespace fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    __builtin_trap();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// A directory under TMPDIR made once per process, the working directory
// from then on, and removed when the fuzzer exits.
inline const std::string& work_dir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/board-fuzz-XXXXXX";
        if (!::mkdtemp(t.data())) fail("mkdtemp");
        if (::chdir(t.c_str()) != 0) fail("chdir");
        static std::string removal = "rm -rf '" + t + "'";
        std::atexit([] { (void)std::system(removal.c_str()); });
        return t;
    }();
    return dir;
}

// The data directory work_dir()/data with its body directory.
inline std::string make_data_dir() {
    std::string d = work_dir() + "/data";
    ::mkdir(d.c_str(), 0755);
    ::mkdir((d + "/datamsg").c_str(), 0755);
    return d;
}

inline void write_bytes(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fail("fopen for writing");
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) fail("fwrite");
    std::fclose(f);
}

// Runs one step of a request; returns the exit status it ended with, or -1
// when it returned normally.
template <class F>
int run_step(F&& f) {
    try {
        f();
    } catch (const request_end& e) {
        return e.status;
    }
    return -1;
}

// Starts capturing the response (once) and drops what was captured so far.
inline void capture() {
    static bool on = [] {
        out_capture(true);
        return true;
    }();
    (void)on;
    (void)out_take();
}

}  // namespace fuzz
