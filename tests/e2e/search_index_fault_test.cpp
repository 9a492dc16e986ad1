// The search index under a SIGKILL at every step of an update: a posting,
// an edit, a deletion and a read count are each killed at the n-th call of
// every system call that changes a file (a tracer stops the process there
// and kills it), for every n the update makes. After each, the next
// searches are exactly those of the scan: the index is either in step with
// the board or refused as stale.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <ctime>
#include <vector>

#include "fault_support.hpp"
#include "store/index_file.hpp"
#include "store/search_index.hpp"

namespace fs = std::filesystem;
using fault::well_formed;

namespace {

const char* const kSyscalls[] = {"write", "pwrite64", "rename", "utimensat", "fdatasync", "unlink", "ftruncate",
                                 "openat", "fchmod"};

class SearchIndexKill : public fault::installation {
protected:
    std::string tracer = "/usr/bin/strace";

    std::string datamsg() const { return data + "/datamsg"; }

    void settle() {
        ASSERT_TRUE(set_mtime_from_now(index(), -30));
        ASSERT_TRUE(set_mtime_from_now(datamsg(), -30));
    }

    bool index_in_use() {
        index_reader idx;
        if (!idx.open(index())) return false;
        search_index_view v;
        return v.open(index(), datamsg(), idx.identity());
    }

    // The request run under the tracer, killed at the n-th call of `call`;
    // true when it was killed (it had not finished by then).
    bool run_killed(cgi_request q, const std::string& call, int n) {
        q.wrapper = {tracer, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                     "-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(n)};
        return run_cgi(root, q).status == -1;
    }

    cgi_result search(const std::string& field, const std::string& key) {
        return get("keyfield=" + field + "&searchkey=" + key);
    }

    // Every search equals the scan's.
    void expect_searches_exact(const std::string& where) {
        const std::vector<std::pair<std::string, std::string>> keys = {
            {"content", "kill"}, {"content", "alpha+beta"}, {"content", "edited+text+kill"}, {"subject", "killed"}};
        for (const auto& [field, key] : keys) {
            const cgi_result fast = search(field, key);
            const std::string aside = search_index_path(index()) + ".aside";
            const bool had = ::rename(search_index_path(index()).c_str(), aside.c_str()) == 0;
            const cgi_result scan = search(field, key);
            if (had) {
                ASSERT_EQ(::rename(aside.c_str(), search_index_path(index()).c_str()), 0);
            }
            ASSERT_TRUE(well_formed(fast)) << where;
            ASSERT_EQ(fast.output, scan.output) << where << " " << field << "=" << key;
        }
    }
};

TEST_F(SearchIndexKill, EverySearchAfterAKilledUpdateIsExact) {
    if (::access(tracer.c_str(), X_OK) != 0) GTEST_SKIP() << "needs strace";
    install_here();
    post_messages(6);
    int kills = 0, in_step = 0, stale = 0;
    for (const std::string op : {"post", "edit", "delete", "read"}) {
        for (const char* call : kSyscalls) {
            for (int n = 1; n <= 80; ++n) {
                SCOPED_TRACE(op + " killed at " + call + " #" + std::to_string(n));
                // A fresh index and summary (the list makes it) for every run.
                settle();
                ASSERT_TRUE(search_index_build(index(), datamsg()));
                ASSERT_TRUE(well_formed(get("")));
                ASSERT_TRUE(index_in_use());
                cgi_request q;
                const std::string tag = std::to_string(kills);
                if (op == "post") {
                    multipart m;
                    m.field("subject", "killed post " + tag)
                        .field("writer", "kim")
                        .field("email", "kim@example.com")
                        .field("homepage", "")
                        .field("content", "kill" + tag + " alpha beta\r\nsecond line of message")
                        .field("pwd", "secret");
                    q.method = "POST";
                    q.content_type = m.content_type();
                    q.body = m.finish();
                } else if (op == "edit") {
                    q.method = "POST";
                    q.content_type = "application/x-www-form-urlencoded";
                    q.body = "changenumber=2&changepasswd=secret&content=edited+text+kill" + tag;
                } else if (op == "delete") {
                    // The newest live message.
                    int live = 0;
                    for (const list_rec& r : read_index(index()))
                        if (r.number > 0) live = r.number;
                    ASSERT_GT(live, 0);
                    q.method = "POST";
                    q.content_type = "application/x-www-form-urlencoded";
                    q.body = "delete=" + std::to_string(live) + "&msgpasswd=secret";
                } else {
                    q.query = "rboard=1";
                }
                const bool killed = run_killed(q, call, n);
                // Let the index file settle, so the list answers from the
                // summary and asks the search index.
                const timespec pause{0, 210 * 1000 * 1000};
                nanosleep(&pause, nullptr);
                (index_in_use() ? in_step : stale) += 1;
                expect_searches_exact(op);
                if (HasFatalFailure()) return;
                if (!killed) break;  // the update made fewer such calls
                ++kills;
            }
        }
    }
    EXPECT_GT(kills, 20);
    EXPECT_GT(in_step, 5);
    EXPECT_GT(stale, 5);
}

}  // namespace
