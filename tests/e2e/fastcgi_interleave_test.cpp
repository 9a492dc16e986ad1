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
#include "settings/password.hpp"
#include "settings/throttle.hpp"
#include "store/list_rec.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kMainPw = "adminpw";
const char* const kWords[] = {"리눅스", "서버", "질문", "답변", "게시판", "안녕하세요", "linux", "install",
                              "test", "kim", "lee", "example", "한글", "<b>굵게</b>", "a&b", "100%"};
const char* const kWriters[] = {"홍길동", "kim", "lee", "park", "admin", "관리자"};
const char* const kFields[] = {"subject", "content", "writer", "email", "num", "none"};
const char* const kFileNames[] = {"a.txt", "b.bin", "자료.txt", "pic.gif", "x y.txt"};

struct lane {
    std::string db;        // empty: the main board
    std::string admin_pw;  // the board's own administrator password
    std::string post_pw;   // what its postings are made with
    int count = 0;         // messages posted (as the sequence expects)
};

struct step {
    int lane = 0;
    std::string what;
    cgi_request req;
    bool foreign = false;  // on the responder's side too a CGI process runs it
};

class generator {
public:
    explicit generator(std::vector<lane>& lanes) : lanes_(lanes), rng_(20260102) {}

    // The next round: one request of every lane, or a change of the main
    // board's settings alone. Made as they are sent: the bodies of ten
    // thousand requests need not wait in memory.
    std::vector<step> next_round() {
        if (chance(0.004)) {
            step s = main_settings_save();
            s.foreign = chance(0.25);
            return {s};
        }
        std::vector<step> round;
        for (int l = 0; l < static_cast<int>(lanes_.size()); ++l) {
            round.push_back(one(l));
            step& s = round.back();
            s.foreign = writes(s.what) && chance(0.25);
        }
        return round;
    }

private:
    static bool writes(const std::string& what) {
        for (const char* w : {"posting", "reply", "read", "edit", "deletion", "settings save"})
            if (what.find(w) != std::string::npos && what.find("wrong password") == std::string::npos) return true;
        return false;
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    template <size_t N>
    const char* pick(const char* const (&a)[N]) {
        return a[below(static_cast<int>(N))];
    }
    std::string words(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (i) s += ' ';
            s += pick(kWords);
        }
        return s;
    }
    std::string db_query(const lane& l) { return l.db.empty() ? std::string() : "db=" + l.db + "&"; }
    // A message number of the lane: mostly one that exists.
    int number(const lane& l) { return chance(0.9) ? 1 + below(std::max(1, l.count)) : l.count + 1 + below(3); }

    step get(int l, std::string what, const std::string& query) {
        step s;
        s.lane = l;
        s.what = std::move(what);
        s.req.query = query;
        // Visitors from a few dozen addresses: wrong passwords are counted
        // per address, and now and then one is refused for a while. They
        // are counted for the whole installation, so each lane has its own
        // addresses: the CGI side runs a round's lanes side by side.
        s.req.extra_env["REMOTE_ADDR"] = "10.0." + std::to_string(l) + "." + std::to_string(1 + below(40));
        return s;
    }
    step post_form(int l, std::string what, const std::string& form) {
        step s = get(l, std::move(what), "");
        s.req.method = "POST";
        s.req.content_type = "application/x-www-form-urlencoded";
        s.req.body = form;
        return s;
    }

    step posting(int l) {
        lane& ln = lanes_[static_cast<size_t>(l)];
        multipart m;
        if (!ln.db.empty()) m.field("db", ln.db);
        const bool reply = chance(0.3);
        if (reply) m.field("answer", std::to_string(number(ln)));
        const bool refused = chance(0.08);
        m.field("subject", refused ? "x" : words(1 + below(3)) + " " + std::to_string(below(1000)))
            .field("writer", pick(kWriters))
            .field("email", chance(0.9) ? "who@example.com" : "nomail")
            .field("homepage", "http://example.com/")
            .field("content", words(3 + below(30)))
            .field("pwd", chance(0.1) ? ln.admin_pw : ln.post_pw);
        std::string what = reply ? "reply" : "posting";
        if (chance(0.25)) {
            std::string bytes(static_cast<size_t>(10 + below(6000)), '\0');
            for (auto& c : bytes) c = static_cast<char>(below(256));
            m.file("file", pick(kFileNames), bytes);
            what += " with a file";
        }
        if (chance(0.08)) {
            m.file("bgfile", "bg.gif", std::string(static_cast<size_t>(50 + below(500)), 'g'), "image/gif");
            m.field("repeat", chance(0.5) ? "yes" : "no");
            what += " and a picture";
        }
        if (!refused) ++ln.count;
        step s = get(l, what, "");
        s.req.method = "POST";
        s.req.content_type = m.content_type();
        s.req.body = m.finish();
        return s;
    }

    step malformed(int l) {
        const lane& ln = lanes_[static_cast<size_t>(l)];
        step s = get(l, "", "");
        s.req.method = "POST";
        multipart m;
        m.field("db", ln.db).field("subject", "broken").field("writer", "kim");
        switch (big_ < 6 ? below(7) : below(4)) {
            case 0:
                s.what = "multipart without a boundary";
                s.req.content_type = "multipart/form-data";
                s.req.body = m.finish();
                break;
            case 1:
                s.what = "multipart cut short";
                s.req.content_type = m.content_type();
                s.req.body = m.finish().substr(0, 60);
                break;
            case 2:
                s.what = "a file name that leaves the directory";
                m.file("file", "../escape.txt", "x");
                s.req.content_type = m.content_type();
                s.req.body = m.finish();
                break;
            case 3:
                s.what = "too many pairs";
                s.req.method = "GET";
                s.req.query = db_query(ln);
                for (int i = 0; i < 1100; ++i) s.req.query += "x=1&";
                break;
            case 4:
                ++big_;
                s.what = "an attachment over the limit";
                m.field("email", "k@example.com").field("content", "big").field("pwd", ln.post_pw);
                m.file("file", "big.bin", std::string(1024001, 'b'));
                s.req.content_type = m.content_type();
                s.req.body = m.finish();
                break;
            case 5:
                ++big_;
                s.what = "an url-encoded body over the limit";
                s.req.content_type = "application/x-www-form-urlencoded";
                s.req.body = db_query(ln) + "content=" + std::string((2u << 20) + 10, 'c');
                break;
            default:
                ++big_;
                s.what = "a multipart body over the limit";
                m.file("file", "huge.bin", std::string((8u << 20) + 100, 'h'));
                s.req.content_type = m.content_type();
                s.req.body = m.finish();
                break;
        }
        return s;
    }

    step sub_settings_save(int l) {
        const lane& ln = lanes_[static_cast<size_t>(l)];
        std::string f = "resaved=1&db=" + ln.db + "&topname=" + url_encode(words(1)) + "&cgipath=data&datapath=data/" +
                        ln.db + "&adminhomepage=http://example.com/&bbspasswd=" + ln.admin_pw +
                        "&screen_cnt=" + std::to_string(3 + below(12));
        if (chance(0.5)) f += "&sort_process=true";
        if (chance(0.3)) f += "&link_newscreen=true";
        if (chance(0.3)) f += "&emailcheck=true";
        if (chance(0.3)) f += "&htmlaccept=true";
        if (chance(0.2)) f += "&writer_level=true";
        if (chance(0.5)) f += "&file_prt=true&file_icon=true&number_prt=true";
        if (chance(0.2)) f += "&sysopname=admin";
        return post_form(l, "sub-board settings save", f);
    }

    step main_settings_save() {
        std::string f = "resaved=1&topname=" + url_encode("메인 " + words(1)) +
                        "&cgipath=data&datapath=data&adminhomepage=http://example.com/&bbspasswd=" + kMainPw +
                        "&screen_cnt=" + std::to_string(3 + below(12)) + "&sort_process=true&file_prt=true";
        if (chance(0.5)) f += "&number_prt=true";
        return post_form(0, "main board settings save", f);
    }

    step one(int l) {
        lane& ln = lanes_[static_cast<size_t>(l)];
        const std::string db = db_query(ln);
        const int pick_kind = below(1000);
        if (pick_kind < 240) return get(l, "list", db + "page=" + std::to_string(below(8)));
        if (pick_kind < 420) {
            const std::string field = pick(kFields);
            std::string key = field == std::string("num") ? std::to_string(1 + below(std::max(1, ln.count)))
                                                          : std::string(pick(kWords));
            if (chance(0.1)) key = key.substr(0, 1);  // too short to search
            std::string q = db + (chance(0.5) ? "keyfield=" + field + "&searchkey=" + url_encode(key)
                                              : "searchkey=" + url_encode(key) + "&keyfield=" + field);
            if (chance(0.3)) q += "&page=" + std::to_string(below(4));
            if (chance(0.05)) q = db + "fval=" + url_encode(key);
            return get(l, "search", q);
        }
        if (pick_kind < 590) {
            std::string q = db + "rboard=" + std::to_string(number(ln));
            if (chance(0.2)) q += chance(0.5) ? "&nextread=1" : "&backread=1";
            if (chance(0.3)) q += "&page=" + std::to_string(below(5));
            return get(l, "read", q);
        }
        if (pick_kind < 615) return get(l, "delete box", db + "delete=" + std::to_string(number(ln)));
        if (pick_kind < 640) return get(l, "edit page", db + "editmsg=" + std::to_string(number(ln)));
        if (pick_kind < 665) return get(l, "write form", db + "wboard=1&page=" + std::to_string(below(3)));
        if (pick_kind < 680) return get(l, "reply form", db + "anwboard=" + std::to_string(number(ln)));
        if (pick_kind < 695) return get(l, "colour picker", db + "colorcube=1");
        if (pick_kind < 705) return get(l, "password prompt", db + "passwdchk=1");
        // Each of the following checks a password or makes a digest, which
        // takes its time by design: they are a few in a hundred.
        if (pick_kind < 710) return get(l, "administrator form", db + "winpasswd=" + (chance(0.5) ? kMainPw : "wrongpw"));
        if (pick_kind < 715) return get(l, "login", db + "login=1&inpasswd=" + (chance(0.3) ? ln.admin_pw : "wrongpw"));
        if (pick_kind < 718) return get(l, "list with a wrong password", db + "bbspasswd=wrongpw");
        if (pick_kind < 725) return get(l, "unknown sub-board", "db=nosuch" + std::to_string(below(3)));
        if (pick_kind < 755) return posting(l);
        if (pick_kind < 765) {
            const bool right = chance(0.7);
            return post_form(l, right ? "edit" : "edit with a wrong password",
                             db + "changenumber=" + std::to_string(number(ln)) +
                                 "&changepasswd=" + (right ? ln.post_pw : "wrongpw") + "&content=" +
                                 url_encode(words(2 + below(10))));
        }
        if (pick_kind < 775) {
            const bool right = chance(0.7);
            return get(l, right ? "deletion" : "deletion with a wrong password",
                       db + "delete=" + std::to_string(number(ln)) + "&msgpasswd=" + (right ? ln.post_pw : "nope"));
        }
        if (pick_kind < 779 && !ln.db.empty()) return sub_settings_save(l);
        if (pick_kind < 781 && ln.db.empty())
            return get(l, "sub-board creation", "add_db=new" + std::to_string(created_++) + "&add_db_passwd=" + kMainPw);
        if (pick_kind < 801) return malformed(l);
        if (pick_kind < 820) return get(l, "url-encoded posting", db + "saveboard=1&subject=x");
        return get(l, "list", db);
    }

    std::vector<lane>& lanes_;
    std::mt19937 rng_;
    int big_ = 0;  // oversized requests so far: a few are enough
    int created_ = 0;
};

// ---- the installations ------------------------------------------------------

void run_generator(const std::string& dir, int messages, int seed, const std::string& pw) {
    const std::string cmd = std::string("'") + BOARD_BINARY_DIR + "/gen_board' --dir '" + dir +
                            "' --messages " + std::to_string(messages) + " --seed " + std::to_string(seed) +
                            " --message-password " + pw + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The program's directory: the main board's settings, its data in data/,
// and each sub-board's settings and data (data/<name>), all by relative
// paths so that both installations print the same pages.
void install(const std::string& root, const std::vector<lane>& lanes) {
    fs::create_directories(root + "/data");
    for (size_t i = 0; i < lanes.size(); ++i) {
        const lane& l = lanes[i];
        const std::string data = l.db.empty() ? "data" : "data/" + l.db;
        run_generator(root + "/" + data, 120 + 20 * static_cast<int>(i), 7 + static_cast<int>(i), l.post_pw);
        board_rec b = make_board(data, l.db.empty() ? "Main" : "Sub " + l.db, l.admin_pw);
        set_field(b.cgipath, "data");
        b.sort_process = static_cast<int>(i % 2);
        b.file_prt = 1;
        b.file_icon = 1;
        b.bgfile_prt = 1;
        b.number_prt = static_cast<int>(i % 3 == 0);
        b.link_newscreen = i == 2 ? 1 : 0;
        b.htmlaccept = i == 3 ? 1 : 0;
        b.emailcheck = i == 4 ? 1 : 0;
        b.writer_level = i == 5 ? 1 : 0;
        if (i == 1) set_field(b.sysopname, "admin");
        b.screen_cnt = l.db.empty() ? 12 : 5 + static_cast<int>(i);
        write_board(root + "/" + (l.db.empty() ? std::string() : l.db + "_") + "board.cfg", b);
    }
    ::unlink((root + "/data/board.cfg").c_str());  // the generator's own, unused
}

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

    std::vector<lane> lanes{{"", kMainPw, "postpw0"}};
    for (int i = 1; i <= 5; ++i) lanes.push_back({"s" + std::to_string(i), "subpw" + std::to_string(i), "postpw" + std::to_string(i)});
    temp_dir cgi_root, fcgi_root;
    install(cgi_root.path(), lanes);
    ASSERT_FALSE(HasFatalFailure());
    fs::copy(cgi_root.path(), fcgi_root.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (size_t i = 0; i < lanes.size(); ++i) lanes[i].count = 120 + 20 * static_cast<int>(i);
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
