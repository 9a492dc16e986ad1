// The mixed requests that the FastCGI interleaving test and the memory
// soak (bench/soak.cpp) send: lists, reads, searches of every field,
// sub-boards, postings with uploads, replies, edits, deletions, settings
// saves, wrong passwords, malformed and oversized requests, on a main
// board and five sub-boards ("lanes"). Made as they are sent, from a fixed
// seed, so that a run can be repeated.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/html.hpp"
#include "cgi_runner.hpp"
#include "multipart.hpp"
#include "records.hpp"

namespace request_mix {

inline const std::string kMainPw = "adminpw";
inline const char* const kWords[] = {"리눅스", "서버", "질문", "답변", "게시판", "안녕하세요", "linux", "install",
                              "test", "kim", "lee", "example", "한글", "<b>굵게</b>", "a&b", "100%"};
inline const char* const kWriters[] = {"홍길동", "kim", "lee", "park", "admin", "관리자"};
inline const char* const kFields[] = {"subject", "content", "writer", "email", "num", "none"};
inline const char* const kFileNames[] = {"a.txt", "b.bin", "자료.txt", "pic.gif", "x y.txt"};

struct lane {
    std::string db;        // empty: the main board
    std::string admin_pw;  // the board's own administrator password
    std::string post_pw;   // what its postings are made with
    int count = 0;         // messages posted (as the sequence expects)
};

// The main board (administrator password kMainPw) and sub-boards s1 to s5,
// lane i starting with first + i * more messages.
inline std::vector<lane> standard_lanes(int first, int more) {
    std::vector<lane> lanes{{"", kMainPw, "postpw0", first}};
    for (int i = 1; i <= 5; ++i)
        lanes.push_back({"s" + std::to_string(i), "subpw" + std::to_string(i), "postpw" + std::to_string(i), first + i * more});
    return lanes;
}

struct step {
    int lane = 0;
    std::string what;
    cgi_request req;
    bool foreign = false;  // on the responder's side too a CGI process runs it
};

// How the mix leans. The defaults are the interleaving test's mix; a long
// run keeps fewer of the requests that make or check a password digest,
// each of which takes its time by design.
struct mix_options {
    double password_share = 1;  // of the requests that make or check a digest, the share kept
    double foreign_share = 0.25;  // of the writes, the share that another process makes
    int oversized = 6;  // requests over a limit (megabytes each) the sequence may hold
};

class generator {
public:
    explicit generator(std::vector<lane>& lanes, mix_options opts = {}) : lanes_(lanes), opts_(opts), rng_(20260102) {}

    // The next round: one request of every lane, or a change of the main
    // board's settings alone. Made as they are sent: the bodies of ten
    // thousand requests need not wait in memory.
    std::vector<step> next_round() {
        if (chance(0.004) && keeps_password_request()) {
            step s = main_settings_save();
            s.foreign = chance(opts_.foreign_share);
            return {s};
        }
        std::vector<step> round;
        for (int l = 0; l < static_cast<int>(lanes_.size()); ++l) {
            round.push_back(one(l));
            step& s = round.back();
            s.foreign = writes(s.what) && chance(opts_.foreign_share);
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
    // Whether a request that makes or checks a digest stays in the mix (no
    // draw at all when every one does).
    bool keeps_password_request() { return opts_.password_share >= 1 || chance(opts_.password_share); }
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
        switch (big_ < opts_.oversized ? below(7) : below(4)) {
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
        int pick_kind = below(1000);
        // The requests from 705 to 780 make or check a digest; one left out
        // is drawn again from those that do not.
        if (pick_kind >= 705 && pick_kind < 781 && !keeps_password_request()) pick_kind = below(705);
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
    mix_options opts_;
    std::mt19937 rng_;
    int big_ = 0;  // oversized requests so far: a few are enough
    int created_ = 0;
};

// ---- the installations ------------------------------------------------------

inline bool run_generator(const std::string& dir, int messages, int seed, const std::string& pw) {
    const std::string cmd = std::string("'") + BOARD_BINARY_DIR + "/gen_board' --dir '" + dir +
                            "' --messages " + std::to_string(messages) + " --seed " + std::to_string(seed) +
                            " --message-password " + pw + " >/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// The program's directory: the main board's settings, its data in data/,
// and each sub-board's settings and data (data/<name>), all by relative
// paths so that twin installations print the same pages. Each lane starts
// with its `count` messages from the board generator; false when the
// generator fails. With `generate` false the data directories are left to
// the caller (a copy of boards made before).
inline bool install(const std::string& root, const std::vector<lane>& lanes, bool generate = true) {
    std::filesystem::create_directories(root + "/data");
    for (size_t i = 0; i < lanes.size(); ++i) {
        const lane& l = lanes[i];
        const std::string data = l.db.empty() ? "data" : "data/" + l.db;
        if (generate && !run_generator(root + "/" + data, l.count, 7 + static_cast<int>(i), l.post_pw)) return false;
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
    return true;
}

}  // namespace request_mix
