// Helpers of the page tests: capturing what a printer writes, and a small
// board in a temporary directory whose records and bodies a test sets up.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/out.hpp"
#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "records.hpp"
#include "request/context.hpp"

namespace page_test {

// What `print` writes to the page.
inline std::string capture(const std::function<void()>& print) {
    out_capture(true);
    print();
    std::string s = out_take();
    out_capture(false);
    return s;
}

// What `print` writes before it ends the request; `ended` tells whether it did.
inline std::string capture_end(const std::function<void()>& print, bool& ended) {
    out_capture(true);
    ended = false;
    try {
        print();
    } catch (const request_end& e) {
        ended = e.status == 0;
    }
    std::string s = out_take();
    out_capture(false);
    return s;
}

// Number of times `needle` occurs in `hay`.
inline size_t occurrences(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
    return n;
}

// True when the pieces occur in `hay` in this order, none overlapping.
inline ::testing::AssertionResult in_order(const std::string& hay, const std::vector<std::string>& pieces) {
    size_t at = 0;
    for (const auto& p : pieces) {
        size_t f = hay.find(p, at);
        if (f == std::string::npos)
            return ::testing::AssertionFailure() << "missing (in order): [" << p << "]\nin:\n" << hay;
        at = f + p.size();
    }
    return ::testing::AssertionSuccess();
}

// A board in force for in-process page calls: main board, runfile
// "board.cgi", index file board.dat in a temporary data directory.
class board_fixture : public ::testing::Test {
protected:
    temp_dir dir;
    std::vector<list_rec> recs;

    void SetUp() override {
        reset_state();
        runfile = "board.cgi";
        sysfile = "board.dat";
        set_field(board.datapath, dir.path());
        board.list_word_size = 2;
        board.read_word_size = 2;
    }
    void save() { write_index(dir / "board.dat", recs); }
    void body(int number, const std::string& text) {
        std::filesystem::create_directories(dir / "datamsg");
        write_file(dir / ("datamsg/" + std::to_string(number) + ".txt"), text);
    }
};

}  // namespace page_test
