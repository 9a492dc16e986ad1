// The memory soak of the persistent mode (bench/soak.sh runs it): one
// board.cgi responder, driven on its socket as the interleaving test
// drives it, answers a long run of the same mixed requests (tests/support/
// request_mix.hpp) on a board of realistic size, while its memory, its
// descriptors and its mappings are read from /proc.
//
//   soak prepare DIR MAIN SUB     makes the installation: a main board of
//                                 MAIN messages and five sub-boards of SUB
//   soak run DIR MAIN SUB REQUESTS MAX_REQUESTS
//                                 sends REQUESTS requests to one responder
//                                 started with BOARD_FCGI_MAX_REQUESTS=
//                                 MAX_REQUESTS, on an installation made by
//                                 prepare (or a copy of one)
//
// `run` prints one "name value" line per figure and exits 1 when a
// request was lost, the responder died or changed, a descriptor or a
// temporary file was left behind, or the peak memory passed 16 MiB.
#include <dirent.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cgi_runner.hpp"
#include "fcgi_client.hpp"
#include "request_mix.hpp"

namespace fs = std::filesystem;
using namespace request_mix;

namespace {

constexpr long kBoundKib = 16 * 1024;

// SIGINT or SIGTERM stop the run after its round, so that the responder is
// stopped and its socket removed as at the end.
volatile sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

// Seconds on the monotonic clock (<chrono> does not build with the
// sources' execution character set).
double now_secs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<lane> soak_lanes(int main_messages, int sub_messages) {
    std::vector<lane> lanes = standard_lanes(sub_messages, 0);
    lanes[0].count = main_messages;
    return lanes;
}

// VmRSS and VmHWM of a process, in KiB (-1 when unreadable).
struct memory {
    long rss = -1, hwm = -1, anon = -1, file = -1;  // and RSS's anonymous and file-backed parts
};
memory memory_of(pid_t pid) {
    memory m;
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);) {
        if (line.rfind("VmRSS:", 0) == 0) m.rss = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) m.hwm = std::atol(line.c_str() + 6);
        if (line.rfind("RssAnon:", 0) == 0) m.anon = std::atol(line.c_str() + 8);
        if (line.rfind("RssFile:", 0) == 0) m.file = std::atol(line.c_str() + 8);
    }
    return m;
}

long fd_count(pid_t pid) {
    long n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return ec ? -1 : n;
}

long mapping_count(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/maps");
    long n = 0;
    for (std::string line; std::getline(f, line);) ++n;
    return n;
}

// The descriptors of a process, one "number -> target" line each.
std::string fd_list(pid_t pid) {
    std::string out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        out += "  " + e.path().filename().string() + " -> " + fs::read_symlink(e.path(), ec).string() + "\n";
    return out;
}

// Names the board gives its temporary files: staged bodies and uploads,
// settings being replaced, and the summary's and search index's files
// being rebuilt (a file's name, a dot and six characters of mkstemp).
bool temporary(const std::string& name) {
    if (name.rfind(".body-", 0) == 0 || name.rfind(".upload-", 0) == 0) return true;
    if (name.find(".cfg.tmp") != std::string::npos) return true;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 7 || name.find(".dat.") == std::string::npos) return false;
    const std::string tail = name.substr(dot + 1);
    return tail != "writer" && tail != "search";  // the summary's and the search index's own files
}

// A process's descriptors once it is idle: the connection of the request
// just answered is closed a moment after its last record.
long settled_fd_count(pid_t pid) {
    long n = fd_count(pid);
    for (int i = 0; i < 20; ++i) {
        ::usleep(2000);
        n = std::min(n, fd_count(pid));
    }
    return n;
}

std::vector<std::string> temporaries(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (temporary(e.path().filename().string())) found.push_back(e.path().string());
    return found;
}

long long disk_kib(const std::string& root) {
    long long bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) bytes += static_cast<long long>(e.file_size());
    return bytes / 1024;
}

int prepare(const std::string& root, int main_messages, int sub_messages) {
    if (!install(root, soak_lanes(main_messages, sub_messages))) {
        std::fprintf(stderr, "soak: the board generator failed\n");
        return 2;
    }
    return 0;
}

int run(const std::string& root, int main_messages, int sub_messages, long requests, long max_requests) {
    std::vector<lane> lanes = soak_lanes(main_messages, sub_messages);
    mix_options opts;
    // About one request in three hundred makes or checks a digest (11 ms
    // each), a few writes in a hundred come from CGI processes beside the
    // responder, and one request in a few thousand is over a limit.
    opts.password_share = 0.05;
    opts.foreign_share = 0.02;
    opts.oversized = static_cast<int>(std::max(6L, requests / 5000));
    generator gen(lanes, opts);

    const long long disk_before = disk_kib(root);
    const std::vector<std::string> env{"TZ=UTC", "BOARD_FCGI_MAX_REQUESTS=" + std::to_string(max_requests)};
    fcgi_responder responder(BOARD_CGI_PATH, root + "/board.cgi", "/", env);
    const pid_t pid = responder.pid();

    const double started = now_secs();
    long sent = 0, served = 0, foreign = 0, lost = 0;
    long fds_start = -1, maps_start = -1, fds_max = 0, maps_max = 0;
    long rss_max = 0, anon_max = 0, file_max = 0, hwm_max = 0, rss_first = -1;
    std::string fds_start_list;
    std::map<std::string, long> kinds;
    std::map<int, long> statuses;
    double responder_secs = 0;
    // SOAK_TRACE=1: the peak is read after every request, and each request
    // that raised it by more than 256 KiB is printed.
    const bool trace = std::getenv("SOAK_TRACE") && *std::getenv("SOAK_TRACE") == '1';
    long traced = 0, rss_traced = 0;
    bool smaps_shown = false;
    double last_report = started;
    ::signal(SIGINT, on_stop);
    ::signal(SIGTERM, on_stop);
    while (sent < requests && !g_stop) {
        std::vector<step> round = gen.next_round();
        round.resize(std::min<size_t>(round.size(), static_cast<size_t>(requests - sent)));
        for (const auto& s : round) {
            ++kinds[s.what];
            ++sent;
            if (s.foreign) {
                ++foreign;
                run_cgi_process(root, s.req);
                continue;
            }
            const double t0 = now_secs();
            const cgi_result r = run_fcgi_request(responder.socket_path(), s.req);
            responder_secs += now_secs() - t0;
            ++served;
            ++statuses[r.status];
            if (trace) {
                const long h = memory_of(pid).hwm;
                if (h > traced + 256)
                    std::fprintf(stderr, "soak: request %ld (%s, %zu bytes, query %.60s) peak %ld KiB\n", sent,
                                 s.what.c_str(), s.req.body.size(), s.req.query.c_str(), h);
                traced = h;
                const memory now = memory_of(pid);
                if (now.rss > rss_traced + 256)
                    std::fprintf(stderr, "soak: request %ld (%s, query %.60s) left VmRSS %ld KiB (anonymous %ld, file %ld)\n",
                                 sent, s.what.c_str(), s.req.query.c_str(), now.rss, now.anon, now.file);
                rss_traced = now.rss;
                if (now.rss > kBoundKib && !smaps_shown) {
                    smaps_shown = true;
                    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
                    std::string name;
                    for (std::string line; std::getline(f, line);) {
                        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16)
                            name = line;
                        if (line.rfind("Rss:", 0) == 0 && std::atol(line.c_str() + 4) > 256)
                            std::fprintf(stderr, "soak:   %s: %s\n", name.c_str(), line.c_str());
                    }
                }
            }
            if (r.status < 0 || r.output.empty()) {
                if (++lost <= 3)
                    std::fprintf(stderr, "soak: request %ld (%s) got no answer (status %d)\n", sent, s.what.c_str(),
                                 r.status);
            }
        }
        // Read after every round: an exec starts the peak anew, so each
        // life's peak is read at most one round before its end. (The
        // kernel updates VmHWM lazily, at unmaps; VmRSS is read beside it.)
        const memory m = memory_of(pid);
        rss_max = std::max(rss_max, m.rss);
        anon_max = std::max(anon_max, m.anon);
        file_max = std::max(file_max, m.file);
        hwm_max = std::max(hwm_max, m.hwm);
        if (rss_first < 0) rss_first = m.rss;
        if (fds_start < 0) {
            fds_start = settled_fd_count(pid);
            maps_start = mapping_count(pid);
            fds_start_list = fd_list(pid);
        }
        if (sent % 1000 < static_cast<long>(round.size())) {
            fds_max = std::max(fds_max, settled_fd_count(pid));
            maps_max = std::max(maps_max, mapping_count(pid));
        }
        if (now_secs() - last_report > 30) {
            last_report = now_secs();
            const double secs = last_report - started;
            std::fprintf(stderr, "soak: %ld requests in %.0f s, VmRSS %ld KiB, peak %ld KiB, %ld descriptors\n", sent,
                         secs, m.rss, hwm_max, fd_count(pid));
        }
    }
    const double secs = now_secs() - started;
    const long fds_end = settled_fd_count(pid), maps_end = mapping_count(pid);
    const memory end = memory_of(pid);
    const std::string fds_end_list = fd_list(pid);
    const bool alive = responder.running() && responder.pid() == pid;
    const int exit_status = responder.stop(SIGTERM);
    const std::vector<std::string> left = temporaries(root);

    std::printf("requests %ld\n", sent);
    std::printf("responder_requests %ld\n", served);
    std::printf("cgi_process_requests %ld\n", foreign);
    std::printf("max_requests %ld\n", max_requests);
    std::printf("reexecs %ld\n", served / max_requests);
    std::printf("seconds %.1f\n", secs);
    std::printf("requests_per_second %.0f\n", static_cast<double>(sent) / secs);
    std::printf("responder_requests_per_second %.0f\n", static_cast<double>(served) / responder_secs);
    std::printf("vmrss_first_kib %ld\n", rss_first);
    std::printf("vmrss_end_kib %ld\n", end.rss);
    std::printf("vmrss_max_kib %ld\n", rss_max);
    std::printf("vmhwm_max_kib %ld\n", hwm_max);
    std::printf("rss_anon_max_kib %ld\n", anon_max);
    std::printf("rss_file_max_kib %ld\n", file_max);
    std::printf("fds_start %ld\n", fds_start);
    std::printf("fds_end %ld\n", fds_end);
    std::printf("fds_max %ld\n", fds_max);
    std::printf("mappings_start %ld\n", maps_start);
    std::printf("mappings_end %ld\n", maps_end);
    std::printf("mappings_max %ld\n", maps_max);
    std::printf("lost %ld\n", lost);
    std::printf("responder_alive %d\n", alive ? 1 : 0);
    std::printf("exit_status %d\n", exit_status);
    std::printf("temporaries_left %zu\n", left.size());
    std::printf("disk_kib_before %lld\n", disk_before);
    std::printf("disk_kib_after %lld\n", disk_kib(root));
    for (const auto& [status, n] : statuses) std::printf("status_%d %ld\n", status, n);
    for (const auto& [what, n] : kinds) std::printf("kind \"%s\" %ld\n", what.c_str(), n);

    bool ok = true;
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "soak: FAIL: %s\n", why.c_str());
        ok = false;
    };
    if (g_stop) fail("stopped by a signal after " + std::to_string(sent) + " requests");
    if (lost) fail(std::to_string(lost) + " requests got no answer");
    if (!alive) fail("the responder died or was replaced");
    if (exit_status != 0) fail("SIGTERM ended the responder with status " + std::to_string(exit_status));
    if (fds_end != fds_start)
        fail("descriptors: " + std::to_string(fds_start) + " after the first round, " + std::to_string(fds_end) +
             " at the end\nfirst:\n" + fds_start_list + "end:\n" + fds_end_list);
    for (const auto& t : left) fail("temporary file left: " + t);
    if (hwm_max > kBoundKib || rss_max > kBoundKib) fail("peak memory over 16 MiB");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 4 && a[0] == "prepare") return prepare(a[1], std::stoi(a[2]), std::stoi(a[3]));
    if (a.size() == 6 && a[0] == "run")
        return run(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stol(a[4]), std::stol(a[5]));
    std::fprintf(stderr,
                 "usage: soak prepare DIR MAIN SUB\n"
                 "       soak run DIR MAIN SUB REQUESTS MAX_REQUESTS\n");
    return 2;
}
