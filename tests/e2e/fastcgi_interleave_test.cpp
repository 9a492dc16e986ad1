// One persistent responder against CGI processes, on twin installations:
// the same 10,000 mixed requests (lists, reads, searches of every field,
// sub-boards, postings with uploads, replies, edits, deletions, settings
// saves, wrong passwords, malformed and oversized requests) go to both,
// and every response and, at the end, every file must be the same.
// Some of the writes on the responder's side (postings, read counts,
// edits, deletions, settings saves) are made by CGI processes instead, as
// another web server or a CGI set-up beside it would make them: the
// responder's next requests must see them as a fresh process does.
//
// The installations are a main board and five sub-boards ("lanes"); each
// round of the sequence holds one request of every lane, which the CGI side
// runs side by side (the lanes share nothing that a lane's requests change)
// and the responder one after another. A round that changes the main
// board's settings, which every lane reads, runs alone on both sides. Two
// things differ by nature and are compared for what they mean: password
// digests (random salts: both must be digests of the same password) and
// posting times (both sides' clocks: within a few seconds).
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/html.hpp"
#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "fcgi_client.hpp"
#include "multipart.hpp"
#include "request_mix.hpp"
#include "settings/password.hpp"
#include "settings/throttle.hpp"
#include "store/list_rec.hpp"

namespace fs = std::filesystem;

namespace {

using namespace request_mix;

// ---- comparing the files at the end ------------------------------------------

bool is_cache(const std::string& name) { return name.find(".dat.sum") != std::string::npos; }

std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = e.path().string().substr(root.size() + 1);
        if (e.is_directory()) {
            files[rel + "/"] = "";
        } else if (!is_cache(rel)) {
            files[rel] = read_file(e.path().string());
        }
    }
    return files;
}

// Both digests are of the same password, one of `known`.
bool same_password(const std::string& a, const std::string& b, const std::vector<std::string>& known) {
    if (a == b) return true;
    for (const auto& pw : known)
        if (password_matches(pw, a)) return password_matches(pw, b);
    return false;
}

std::time_t stamp(const list_rec& r) {
    std::tm tm{};
    tm.tm_year = r.year;
    tm.tm_mon = r.month - 1;
    tm.tm_mday = r.day;
    tm.tm_hour = r.hour;
    tm.tm_min = r.minute;
    tm.tm_sec = r.second;
    return timegm(&tm);
}

// The wrong-password counts ("KEY TIME TIME ...\n" lines): the same
// addresses with the same number of tries, at times a few seconds apart.
// The lines' order is that of the tries, which the CGI side makes side by
// side: it may differ.
std::string compare_tries(const std::string& a, const std::string& b) {
    auto lines = [](const std::string& text) {
        std::map<std::string, std::vector<long long>> m;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            std::istringstream w(line);
            std::string key;
            w >> key;
            auto& times = m[key];
            for (long long t; w >> t;) times.push_back(t);
        }
        return m;
    };
    const auto la = lines(a), lb = lines(b);
    if (la.size() != lb.size()) return "different numbers of addresses";
    for (const auto& [key, ta] : la) {
        auto it = lb.find(key);
        if (it == lb.end()) return "address " + key + " on one side only";
        const auto& tb = it->second;
        if (ta.size() != tb.size()) return "tries of " + key + " differ";
        for (size_t i = 0; i < ta.size(); ++i)
            if (std::llabs(ta[i] - tb[i]) > 5) return "tries of " + key + " differ";
    }
    return "";
}

// What differs between two index files beyond digests and posting times;
// empty when nothing does.
std::string compare_index(const std::string& a, const std::string& b, const std::vector<std::string>& known) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    std::vector<std::future<std::string>> checks;
    for (size_t off = 0; off < a.size(); off += sizeof(list_rec)) {
        list_rec ra{}, rb{};
        std::memcpy(&ra, a.data() + off, std::min(sizeof ra, a.size() - off));
        std::memcpy(&rb, b.data() + off, std::min(sizeof rb, b.size() - off));
        const std::string where = "record " + std::to_string(off / sizeof(list_rec) + 1);
        if (std::abs(static_cast<long long>(stamp(ra) - stamp(rb))) > 5) return where + ": posting times far apart";
        const std::string pa(field_text(ra.pwd)), pb(field_text(rb.pwd));
        ra.year = rb.year = ra.month = rb.month = ra.day = rb.day = 0;
        ra.hour = rb.hour = ra.minute = rb.minute = ra.second = rb.second = 0;
        std::memset(ra.pwd, 0, sizeof ra.pwd);
        std::memset(rb.pwd, 0, sizeof rb.pwd);
        if (std::memcmp(&ra, &rb, sizeof ra) != 0) return where + " differs";
        if (pa != pb)
            checks.push_back(std::async(std::launch::async, [=, &known] {
                return same_password(pa, pb, known) ? std::string() : where + ": digests of different passwords";
            }));
        if (checks.size() >= 8) {
            for (auto& c : checks)
                if (std::string e = c.get(); !e.empty()) return e;
            checks.clear();
        }
    }
    for (auto& c : checks)
        if (std::string e = c.get(); !e.empty()) return e;
    return {};
}

std::string compare_settings(const std::string& a, const std::string& b, const std::vector<std::string>& known) {
    if (a.size() != b.size()) return "sizes differ";
    board_rec ra{}, rb{};
    std::memcpy(&ra, a.data(), std::min(sizeof ra, a.size()));
    std::memcpy(&rb, b.data(), std::min(sizeof rb, b.size()));
    const std::string pa(field_text(ra.bbspasswd)), pb(field_text(rb.bbspasswd));
    std::memset(ra.bbspasswd, 0, sizeof ra.bbspasswd);
    std::memset(rb.bbspasswd, 0, sizeof rb.bbspasswd);
    if (std::memcmp(&ra, &rb, sizeof ra) != 0) return "settings differ";
    return same_password(pa, pb, known) ? std::string() : "digests of different passwords";
}

std::string first_difference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    const size_t from = i > 80 ? i - 80 : 0;
    return "at byte " + std::to_string(i) + "\n--- CGI:\n" + a.substr(from, 240) + "\n--- FastCGI:\n" + b.substr(from, 240);
}

long peak_rss_kib(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

size_t request_count() {
    const char* v = std::getenv("BOARD_INTERLEAVE_REQUESTS");
    return v && *v ? static_cast<size_t>(std::atol(v)) : 10000;
}

TEST(Interleaving, OneResponderAnswersAsCgiProcessesDo) {
    if (testing_fastcgi()) GTEST_SKIP() << "compares the two modes itself: run in the CGI pass";
    // Posting dates are compared by day on the pages: keep clear of midnight.
    const std::time_t now = std::time(nullptr);
    const int left = 86400 - static_cast<int>(now % 86400);
    if (left < 150) ::sleep(static_cast<unsigned>(left + 1));

    std::vector<lane> lanes = standard_lanes(120, 20);
    temp_dir cgi_root, fcgi_root;
    ASSERT_TRUE(install(cgi_root.path(), lanes));
    fs::copy(cgi_root.path(), fcgi_root.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::vector<std::string> known{kMainPw};
    for (const auto& l : lanes) {
        known.push_back(l.admin_pw);
        known.push_back(l.post_pw);
    }

    generator gen(lanes);

    std::vector<std::string> env{"TZ=UTC", "BOARD_FCGI_MAX_REQUESTS=2500"};
    if (const char* a = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + a);
    if (const char* u = std::getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + u);
    fcgi_responder responder(BOARD_CGI_PATH, fcgi_root / "board.cgi", "/", env);
    const pid_t pid = responder.pid();

    size_t compared = 0, failures = 0, foreign = 0;
    std::map<std::string, int> kinds;
    // The peak memory of each life of the process: an exec starts the
    // count again, so it is read after every round.
    long peak_kib = 0;
    while (compared < request_count()) {
        std::vector<step> round = gen.next_round();
        round.resize(std::min(round.size(), request_count() - compared));
        std::vector<std::future<cgi_result>> cgi;
        for (const auto& s : round)
            cgi.push_back(std::async(std::launch::async, [&] { return run_cgi_process(cgi_root.path(), s.req); }));
        std::vector<cgi_result> fcgi;
        for (const auto& s : round) {
            fcgi.push_back(s.foreign ? run_cgi_process(fcgi_root.path(), s.req)
                                     : run_fcgi_request(responder.socket_path(), s.req));
            foreign += s.foreign ? 1 : 0;
        }
        for (size_t i = 0; i < round.size(); ++i) {
            const cgi_result c = cgi[i].get();
            const step& s = round[i];
            ++kinds[s.what];
            ++compared;
            if (c.status != fcgi[i].status || c.output != fcgi[i].output) {
                ADD_FAILURE() << "request " << compared << " (" << s.what << ", lane " << s.lane << ", query '"
                              << s.req.query.substr(0, 200) << "'): status " << c.status << " and " << fcgi[i].status
                              << ", " << first_difference(c.output, fcgi[i].output);
                if (++failures >= 3) return;
            }
        }
        peak_kib = std::max(peak_kib, peak_rss_kib(pid));
    }
    EXPECT_EQ(compared, request_count());
    EXPECT_GT(foreign * 40, request_count());  // writes by other processes came up often
    EXPECT_TRUE(responder.running());
    EXPECT_EQ(responder.pid(), pid);
    // Every kind of request came up, each more than once.
    for (const char* k : {"list", "search", "read", "posting", "reply", "posting with a file", "edit", "deletion",
                          "edit with a wrong password", "deletion with a wrong password", "login",
                          "sub-board settings save", "main board settings save", "multipart cut short"})
        EXPECT_GT(kinds[k], 1) << k;

#if !defined(__SANITIZE_ADDRESS__)
    // The responder's memory stays bounded whatever it served.
    EXPECT_LE(peak_kib, 16 * 1024);
#endif
    RecordProperty("responder_peak_rss_kib", std::to_string(peak_kib));
    EXPECT_EQ(responder.stop(SIGTERM), 0);

    const auto a = tree(cgi_root.path());
    const auto b = tree(fcgi_root.path());
    std::vector<std::string> names_a, names_b;
    for (const auto& [k, v] : a) names_a.push_back(k);
    for (const auto& [k, v] : b) names_b.push_back(k);
    ASSERT_EQ(names_a, names_b);
    size_t files = 0;
    for (const auto& [name, bytes] : a) {
        const std::string& other = b.at(name);
        std::string why;
        if (fs::path(name).filename() == kThrottleFile)
            why = compare_tries(bytes, other);
        else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0)
            why = compare_index(bytes, other, known);
        else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cfg") == 0)
            why = compare_settings(bytes, other, known);
        else if (bytes != other)
            why = "bytes differ";
        EXPECT_EQ(why, "") << name;
        ++files;
    }
    EXPECT_GT(files, 1000u);
}

}  // namespace
