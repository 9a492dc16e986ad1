// In-process fixture for the message store: a board whose data directory
// is a fresh temporary directory, and small record builders.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/out.hpp"
#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "records.hpp"
#include "request/context.hpp"
#include "request_list.hpp"
#include "store/list_rec.hpp"
#include "store/store.hpp"

namespace store_test {

// n live thread starts, numbered 1..n.
inline std::vector<list_rec> live_records(int n) {
    std::vector<list_rec> v;
    for (int i = 1; i <= n; ++i) v.push_back(record_builder(i).subject("subject").writer("writer").email("a@b.c"));
    return v;
}

// Runs f with the response captured; the captured bytes, and whether the
// request was ended (by a notice).
struct captured {
    std::string output;
    bool ended = false;
};

template <class F>
captured capture(F f) {
    captured c;
    out_capture(true);
    try {
        f();
    } catch (const request_end&) {
        c.ended = true;
    }
    c.output = out_take();
    out_capture(false);
    return c;
}

class StoreTest : public ::testing::Test {
protected:
    temp_dir d;
    void SetUp() override {
        reset_state();
        set_field(board.datapath, d.path());
        sysfile = "board.dat";
        page_rows_minus_one = 10;
        board.sort_process = 1;
        list_walk_forget(request_list());
    }
    void TearDown() override {
        list_walk_forget(request_list());
        reset_state();
    }
    std::string index() const { return d / "board.dat"; }
    // Replaces the index and starts a new list, as a new request would.
    void put(const std::vector<list_rec>& recs) {
        write_index(index(), recs);
        list_walk_forget(request_list());
    }
};

}  // namespace store_test
