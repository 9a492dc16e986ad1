// A request starts from a fresh context, and its end lets go of what it
// held: a process serving one request after another starts each from
// nothing.
#include <fcntl.h>

#include <gtest/gtest.h>

#include "base/out.hpp"
#include "request/context.hpp"

namespace {

// Every part of the context as a request leaves it.
void fill_every_part() {
    // Values differ from those of a fresh context, such as 4 where a reset gives 10, so a field
    // that is not cleared shows up.
    request_context& c = current_request();
    dbname = "free";
    runfile = "board.cgi";
    sysfile = "board.dat";
    in_passwd = "typed";
    page_rows_minus_one = 4;
    board.screen_cnt = 7;
    c.settings.seen.valid = true;
    c.settings.seen.bytes = "settings";
    c.settings.tries.address = "192.0.2.1";
    c.settings.tries.keyed = true;
    c.settings.digests = 3;
    c.store.list.index.path = "board.dat";
    // A real descriptor, so that its release is visible as a negative value afterwards.
    c.store.list.index.fd.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    c.store.list.walk.valid = true;
    c.store.list.status = list_status::no_index;
    c.store.uploads[0].staged = true;
    c.store.body_scan.resize(16);
    c.form.entries.push_back({"subject", "text"});
    c.form.body_bytes = 10;
    c.params.names.push_back("page");
    c.params.values.push_back("2");
    // Leaves bytes in the response buffer and, below, a hook in its list; the reset test checks
    // that both are gone.
    out("buffered");
    at_request_end(+[] {});
}

// Holds what reset_state() and release_state() have in common. The globals are left to the
// callers, since the two calls treat them differently.
void expect_nothing_held() {
    const request_context& c = current_request();
    EXPECT_FALSE(c.settings.seen.valid);
    EXPECT_TRUE(c.settings.seen.bytes.empty());
    EXPECT_TRUE(c.settings.tries.address.empty());
    EXPECT_FALSE(c.settings.tries.keyed);
    EXPECT_EQ(c.settings.digests, 0u);
    EXPECT_TRUE(c.store.list.index.path.empty());
    EXPECT_LT(c.store.list.index.fd.get(), 0);
    EXPECT_FALSE(c.store.list.walk.valid);
    EXPECT_EQ(c.store.list.status, list_status::ok);
    EXPECT_FALSE(c.store.uploads[0].staged);
    EXPECT_TRUE(c.store.body_scan.empty());
    EXPECT_TRUE(c.form.entries.empty());
    EXPECT_EQ(c.form.body_bytes, 0u);
    EXPECT_TRUE(c.params.names.empty());
    EXPECT_TRUE(c.params.values.empty());
}

// reset_state() also returns the globals to their defaults and empties the response buffer and
// hooks.
TEST(RequestContext, AFreshRequestKeepsNothingOfTheLastOne) {
    fill_every_part();
    reset_state();
    expect_nothing_held();
    EXPECT_TRUE(dbname.empty());
    EXPECT_TRUE(runfile.empty());
    EXPECT_TRUE(sysfile.empty());
    EXPECT_TRUE(in_passwd.empty());
    EXPECT_EQ(page_rows_minus_one, 10);
    EXPECT_EQ(board.screen_cnt, 0);
    EXPECT_EQ(current_request().response.len, 0u);
    EXPECT_TRUE(current_request().response.end_hooks.empty());
}

// release_state() drops the descriptor, form and parameters but leaves dbname and the board
// settings readable.
TEST(RequestContext, TheEndLetsGoOfWhatTheRequestHeldButTheServedBoard) {
    fill_every_part();
    release_state();
    expect_nothing_held();
    EXPECT_EQ(dbname, "free");
    EXPECT_EQ(board.screen_cnt, 7);
    // Clears what release_state() kept, so later tests in this process start fresh.
    reset_state();
}

}  // namespace
