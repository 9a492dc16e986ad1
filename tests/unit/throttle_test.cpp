// The password throttle on a clock the tests move: which address a try is
// counted under, the sliding window, the state file, and every comparison
// of a typed password going through it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "base/out.hpp"
#include "cgi_runner.hpp"
#include "pages/notice.hpp"
#include "settings/password.hpp"
#include "settings/password_try.hpp"
#include "settings/throttle.hpp"

namespace {

// A clock that stands still until a test moves it.
struct fake_clock {
    int64_t now = 1700000000;
    throttle_clock fn() {
        return [this] { return now; };
    }
};

TEST(ThrottleKey, IPv4AsItselfIPv6ByItsNetwork) {
    struct row {
        const char* addr;
        const char* key;
    };
    const row rows[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"::ffff:192.0.2.1", "192.0.2.1"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2::9", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"fe80::1%eth0", "fe80::/64"},
        {"::1", "::/64"},
        {"", "unknown"},
        {"192.0.2.1 ", "unknown"},
        {"host.example", "unknown"},
        {"1.2.3.4\n5.6.7.8 99", "unknown"},
    };
    for (const auto& r : rows) EXPECT_EQ(throttle_key(r.addr), r.key) << r.addr;
}

TEST(TryTable, FiveTriesWithinTheWindowCloseAnAddress) {
    try_table t;
    const int64_t t0 = 1000;
    for (int i = 0; i < kThrottleTries; ++i) {
        EXPECT_FALSE(t.closed("a", t0 + 100 * i)) << i;
        t.add("a", t0 + 100 * i);
    }
    EXPECT_TRUE(t.closed("a", t0 + 400));
    EXPECT_FALSE(t.closed("b", t0 + 400));
    // Sliding: the first try leaves the window 600 seconds after it.
    EXPECT_TRUE(t.closed("a", t0 + 599));
    EXPECT_FALSE(t.closed("a", t0 + 600));
    // A new try puts it back at five within the window.
    t.add("a", t0 + 600);
    EXPECT_TRUE(t.closed("a", t0 + 600));
    t.clear("a");
    EXPECT_FALSE(t.closed("a", t0 + 600));
}

TEST(TryTable, TextRoundTripSkipsWhatIsNoRecord) {
    const std::string text =
        "192.0.2.1 100 200\n"
        "junk\n"
        "192.0.2.2 x\n"
        " 5\n"
        "2001:db8::/64 300\n"
        "192.0.2.1 150";
    try_table t = try_table::parse(text);
    EXPECT_EQ(t.text(), "192.0.2.1 100 150 200\n2001:db8::/64 300\n");
    EXPECT_EQ(t.addresses(), 2u);
    // At most the newest tries of an address are kept.
    for (int i = 0; i < 8; ++i) t.add("192.0.2.9", 1000 + i);
    EXPECT_EQ(t.text(), "192.0.2.1 100 150 200\n2001:db8::/64 300\n192.0.2.9 1003 1004 1005 1006 1007\n");
}

TEST(TryTable, OldTriesAgeOutAndTheTableStaysBounded) {
    try_table t;
    t.add("old", 0);
    t.add("older", 1);
    // 1500 addresses, ten to a second.
    for (size_t i = 0; i < kThrottleAddresses + 500; ++i)
        t.add("10.0." + std::to_string(i), 5000 + static_cast<int64_t>(i / 10));
    t.prune(5200);
    // "old" and "older" left the window; of the rest the newest stay.
    EXPECT_EQ(t.addresses(), kThrottleAddresses);
    const std::string text = t.text();
    EXPECT_EQ(text.find("old"), std::string::npos);
    EXPECT_EQ(text.find("10.0.499 "), std::string::npos);
    EXPECT_NE(text.find("10.0.500 "), std::string::npos);
    EXPECT_NE(text.find("10.0.1499 "), std::string::npos);
    // Far in the future is no real try either.
    try_table f;
    f.add("x", 10000);
    f.prune(10000 - kThrottleWindow);
    EXPECT_EQ(f.addresses(), 0u);
}

class TryFile : public ::testing::Test {
protected:
    std::string path() const { return dir / kThrottleFile; }
    temp_dir dir;
    fake_clock clock;
};

TEST_F(TryFile, RefusesTheSixthTryAndChangesNothing) {
    try_file f(path(), clock.fn());
    for (int i = 0; i < kThrottleTries; ++i) {
        EXPECT_EQ(f.begin("192.0.2.1"), try_file::verdict::open) << i;
        clock.now += 10;
    }
    const std::string before = read_file(path());
    EXPECT_EQ(before, "192.0.2.1 1700000000 1700000010 1700000020 1700000030 1700000040\n");
    EXPECT_EQ(f.begin("192.0.2.1"), try_file::verdict::closed);
    EXPECT_EQ(read_file(path()), before);
    EXPECT_EQ(f.begin("192.0.2.2"), try_file::verdict::open);
    // The window passes 600 seconds after the first try.
    clock.now = 1700000000 + kThrottleWindow;
    EXPECT_EQ(f.begin("192.0.2.1"), try_file::verdict::open);
    EXPECT_TRUE(f.right("192.0.2.1"));
    EXPECT_EQ(read_file(path()), "192.0.2.2 1700000050\n");
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(TryFile, AFileThatCannotBeWrittenCountsNothing) {
    ASSERT_EQ(::mkdir(path().c_str(), 0755), 0);
    try_file f(path(), clock.fn());
    for (int i = 0; i < kThrottleTries + 2; ++i) EXPECT_EQ(f.begin("192.0.2.1"), try_file::verdict::unknown);
    try_file missing(dir / "no/such/dir/x.dat", clock.fn());
    EXPECT_EQ(missing.begin("192.0.2.1"), try_file::verdict::unknown);
}

// The comparisons themselves, counted by the digests they compute.
class PasswordTry : public ::testing::Test {
protected:
    void SetUp() override { use("192.0.2.1"); }
    void TearDown() override { password_tries_end(); }
    // Refusals end the request with the throttle's notice, as in the program.
    static void refuse() { end_with_notice(notice_kind::warning, kThrottledText); }
    void use(const std::string& addr) { password_tries_begin(dir.path(), addr, clock.fn(), refuse); }
    // The result of one try and the digests it cost; `refused` when it
    // ended the request with the throttle's notice.
    struct outcome {
        int result = -1;
        unsigned long digests = 0;
        bool refused = false;
    };
    outcome attempt(const std::string& typed, std::initializer_list<std::string_view> stored) {
        outcome o;
        const unsigned long before = password_digests_computed();
        out_capture(true);
        try {
            o.result = password_try("admin", typed, stored);
        } catch (const request_end&) {
            o.refused = true;
        }
        const std::string page = out_take();
        out_capture(false);
        EXPECT_EQ(page, o.refused ? notice_box("경고", std::string(kThrottledText)) : "");
        o.digests = password_digests_computed() - before;
        return o;
    }
    std::string state() const { return read_file(dir / kThrottleFile); }

    const std::string admin = password_digest("adminpw");
    const std::string sub = password_digest("subpw");
    temp_dir dir;
    fake_clock clock;
};

TEST_F(PasswordTry, FiveWrongThenRefusedWithoutADigest) {
    for (int i = 0; i < kThrottleTries; ++i) {
        outcome o = attempt("guess" + std::to_string(i), {admin});
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.digests, 1u);
        EXPECT_FALSE(o.refused);
        clock.now += 60;
    }
    const std::string before = state();
    // Even the right password is refused now, and no digest is computed.
    outcome o = attempt("adminpw", {admin});
    EXPECT_TRUE(o.refused);
    EXPECT_EQ(o.digests, 0u);
    EXPECT_EQ(state(), before);  // a refused try does not count

    // Another address is not affected, and its right password clears only
    // its own record.
    use("192.0.2.77");
    EXPECT_EQ(attempt("adminpw", {admin}).result, 0);
    EXPECT_EQ(state(), before);

    // Ten minutes after the first try it leaves the window: one more try.
    use("192.0.2.1");
    clock.now = 1700000000 + kThrottleWindow;
    o = attempt("adminpw", {admin});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.digests, 1u);
    EXPECT_EQ(state(), "");  // the right password cleared the record
}

TEST_F(PasswordTry, ARightPasswordClearsTheCount) {
    for (int i = 0; i < kThrottleTries - 1; ++i) EXPECT_EQ(attempt("wrong", {admin}).result, -1);
    EXPECT_EQ(attempt("adminpw", {admin}).result, 0);
    for (int i = 0; i < kThrottleTries; ++i) EXPECT_FALSE(attempt("wrong", {admin}).refused) << i;
    EXPECT_TRUE(attempt("wrong", {admin}).refused);
}

TEST_F(PasswordTry, EachStoredPasswordCostsOneDigestAtMost) {
    // The main board's password given twice (the main board's own and the
    // selected board's) is compared once; the first match is reported.
    outcome o = attempt("wrong", {admin, admin});
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.digests, 1u);
    o = attempt("subpw", {admin, "", admin, sub});
    EXPECT_EQ(o.result, 3);
    EXPECT_EQ(o.digests, 2u);
    o = attempt("adminpw", {"", admin, sub});
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.digests, 1u);
}

TEST_F(PasswordTry, WhatIsNoTryIsNotCounted) {
    // No typed password, or nothing stored to compare with.
    for (int i = 0; i < kThrottleTries + 1; ++i) {
        outcome o = attempt("", {admin});
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.digests, 0u);
        o = attempt("wrong", {"", "not a digest"});
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.digests, 0u);
    }
    EXPECT_FALSE(file_exists(dir / kThrottleFile));
    EXPECT_EQ(attempt("adminpw", {admin}).result, 0);
}

TEST_F(PasswordTry, WithoutAStateFilePasswordsAreStillChecked) {
    password_tries_begin(dir / "missing", "192.0.2.1", clock.fn(), refuse);
    for (int i = 0; i < kThrottleTries + 2; ++i) {
        outcome o = attempt("wrong", {admin});
        EXPECT_FALSE(o.refused);
        EXPECT_EQ(o.digests, 1u);
    }
    EXPECT_EQ(attempt("adminpw", {admin}).result, 0);
}

}  // namespace
