// Password guessing through the real program. Every kind of password form
// counts its wrong tries per client address for the whole installation:
// after five within ten minutes the address is refused with the notice and
// nothing is changed, while another address goes on; the window passes
// (the state file's times are moved back, as ten minutes would), and a
// right password clears the address's record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "admin_flow.hpp"
#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "multipart.hpp"
#include "settings/password_try.hpp"
#include "settings/throttle.hpp"
#include "store_e2e.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kA = "192.0.2.10";
const std::string kB = "198.51.100.20";

// A main board (administrator "adminpw", sysop name "admin", messages 1 and
// 2 under "msgpw") and a sub-board "sub" with its own password "subpw".
struct installation {
    installation() {
        ::mkdir(data().c_str(), 0755);
        board_rec b = make_board(data(), "Main", "adminpw");
        set_field(b.cgipath, dir.path());
        set_field(b.sysopname, "admin");
        write_board(dir / "board.cfg", b);
        store_e2e::make_messages(data(), 2, "msgpw");
        ::mkdir((data() + "/sub").c_str(), 0755);
        write_board(dir / "sub_board.cfg", make_board(data() + "/sub", "Sub", "subpw"));
    }
    std::string data() const { return dir / "data"; }
    std::string state() const { return data() + "/" + kThrottleFile; }
    // Every file of the installation and its bytes.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> m;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            m[e.path().string()] = e.is_regular_file() ? read_file(e.path().string()) : "(dir)";
        return m;
    }
    // Moves every recorded try back by `secs`, as if that time had passed.
    void age(int secs) const {
        std::istringstream in(read_file(state()));
        std::string line, out;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key;
            words >> key;
            out += key;
            for (long long t; words >> t;) {
                out += ' ';
                out += std::to_string(t - secs);
            }
            out += "\n";
        }
        write_file(state(), out);
    }
    temp_dir dir;
};

cgi_request from(const std::string& addr, cgi_request q) {
    q.extra_env["REMOTE_ADDR"] = addr;
    return q;
}

cgi_request get(const std::string& query) {
    cgi_request q;
    q.query = query;
    return q;
}

cgi_request post(const std::string& body) {
    cgi_request q;
    q.method = "POST";
    q.content_type = "application/x-www-form-urlencoded";
    q.body = body;
    return q;
}

cgi_request posting(const std::string& writer, const std::string& pwd) {
    multipart m;
    m.field("subject", "posted by " + writer)
        .field("writer", writer)
        .field("email", "kim@example.com")
        .field("content", "Hello\r\nthere")
        .field("pwd", pwd);
    cgi_request q;
    q.method = "POST";
    q.content_type = m.content_type();
    q.body = m.finish();
    return q;
}

std::string box(const std::string& text) { return notice_box("경고", text); }
// The end of a refused try's page.
std::string refused() { return box(std::string(kThrottledText)); }

bool has(const std::string& page, const std::string& part) { return page.find(part) != std::string::npos; }

using check = std::function<bool(const installation&, const std::string& page, int target)>;
check shows(const std::string& part) {
    return [part](const installation&, const std::string& page, int) { return has(page, part); };
}

struct form_case {
    const char* name;
    // The request of the form with a typed password; `target` is the
    // message it works on where it works on one.
    std::function<cgi_request(const std::string& pw, int target)> request;
    std::string right;  // the password that the form accepts
    std::string wrong;  // what a wrong password shows: the notice with this text
    check done;         // what a right password did
    std::function<void(installation&)> setup = {};
    bool wrong_in_page = false;  // a wrong password shows `wrong` in a page of its own
};

const std::string kSettingsPage = "<input type='hidden' name='resaved' value='resaved'>";

const form_case kForms[] = {
    {"AdministratorLogin",
     [](const std::string& pw, int) { return post("inpasswd=" + url_encode(pw) + "&login=log_in"); }, "adminpw",
     "!비밀번호가 틀렸습니다.<br>\n", shows(kSettingsPage)},
    {"SubBoardLogin",
     [](const std::string& pw, int) { return post("db=sub&inpasswd=" + url_encode(pw) + "&login=log_in"); }, "subpw",
     "!비밀번호가 틀렸습니다.<br>\n", shows("' SUB-WEB BOARD ")},
    {"AdministratorWriteForm",
     [](const std::string& pw, int) { return post("winpasswd=" + url_encode(pw) + "&login=log_in"); }, "adminpw",
     ".비밀번호가 틀렸습니다.<br>\n", shows("enctype='multipart/form-data'")},
    {"ListPassword", [](const std::string& pw, int) { return get("bbspasswd=" + url_encode(pw)); }, "adminpw",
     "비밀번호가 틀렸습니다.<br>\n", shows("m2")},
    {"SubBoardCreation",
     [](const std::string& pw, int) { return post("add_db=new&add_db_passwd=" + url_encode(pw) + "&send=log_in"); },
     "adminpw", "관리자 비밀번호가 맞지 않습니다.",
     [](const installation& in, const std::string& page, int) {
         return has(page, "' SUB-WEB BOARD ") && fs::is_directory(in.data() + "/new");
     }},
    {"SettingsSave",
     [](const std::string& pw, int) {
         return post("resaved=resaved&bbspasswd=" + url_encode(pw) + "&topname=Renamed");
     },
     "adminpw", "!!비밀번호가 맞지 않습니다.",
     [](const installation& in, const std::string& page, int) {
         return has(page, admin_flow::kSaved) && has(read_file(in.dir / "board.cfg"), "Renamed");
     }},
    {"PostingUnderTheSysopName", [](const std::string& pw, int) { return posting("admin", pw); }, "adminpw",
     " [admin]는 작성자로 쓰일수 없습니다.", shows("posted by admin")},
    {"PostingOnAnAdministratorOnlyBoard", [](const std::string& pw, int) { return posting("kim", pw); }, "adminpw",
     ".비밀번호가 틀렸습니다.<br>\n", shows("posted by kim"),
     [](installation& in) {
         board_rec b = read_board(in.dir / "board.cfg");
         b.writer_level = 1;
         write_board(in.dir / "board.cfg", b);
     }},
    {"MessageDeletion",
     [](const std::string& pw, int target) {
         return get("delete=" + std::to_string(target) + "&msgpasswd=" + url_encode(pw));
     },
     "msgpw", "비밀번호가 틀립니다",
     [](const installation& in, const std::string&, int target) {
         return read_index(in.data() + "/board.dat").at(static_cast<size_t>(target - 1)).number == 0;
     },
     {}, true},
    {"MessageEdit",
     [](const std::string& pw, int target) {
         return post("changenumber=" + std::to_string(target) + "&changepasswd=" + url_encode(pw) + "&content=edited");
     },
     "msgpw", "비밀번호가 틀립니다",
     [](const installation& in, const std::string&, int target) {
         return read_file(in.data() + "/datamsg/" + std::to_string(target) + ".txt") == "edited\n";
     }},
};

void PrintTo(const form_case& c, std::ostream* os) { *os << c.name; }

class PasswordForms : public ::testing::TestWithParam<form_case> {};

TEST_P(PasswordForms, FiveWrongTriesCloseTheAddressForTenMinutes) {
    const form_case& c = GetParam();
    installation in;
    if (c.setup) c.setup(in);
    auto run = [&](const std::string& addr, const std::string& pw, int target) {
        cgi_result r = run_cgi(in.dir.path(), from(addr, c.request(pw, target)));
        EXPECT_EQ(r.status, 0);
        return r.output;
    };

    const std::string wrong = c.wrong_in_page ? c.wrong : box(c.wrong);
    for (int i = 0; i < kThrottleTries; ++i) {
        std::string page = run(kA, "wrong" + std::to_string(i), 1);
        EXPECT_TRUE(has(page, wrong)) << i << "\n" << page;
        EXPECT_FALSE(has(page, refused())) << i;
    }
    // The sixth try is refused, even with the right password, and changes
    // nothing (a refused try does not count either).
    const auto before = in.files();
    std::string page = run(kA, c.right, 1);
    EXPECT_TRUE(page.ends_with(refused())) << page;
    EXPECT_FALSE(has(page, wrong));
    EXPECT_EQ(in.files(), before);

    // Another address is not refused.
    page = run(kB, c.right, 2);
    EXPECT_TRUE(c.done(in, page, 2)) << page;

    // Ten minutes on, the address may try again; its right password clears
    // its record.
    in.age(static_cast<int>(kThrottleWindow));
    page = run(kA, "wrong", 1);
    EXPECT_TRUE(has(page, wrong)) << page;
    page = run(kA, c.right, 1);
    EXPECT_TRUE(c.done(in, page, 1)) << page;
    EXPECT_FALSE(has(read_file(in.state()), kA + " "));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PasswordForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

cgi_result login(const installation& in, const std::string& addr, const std::string& pw, const std::string& db = "") {
    const std::string form = (db.empty() ? "" : "db=" + db + "&") + "inpasswd=" + url_encode(pw) + "&login=log_in";
    return run_cgi(in.dir.path(), from(addr, post(form)));
}

TEST(PasswordThrottle, CountsAcrossFormsAndBoardsOfOneInstallation) {
    installation in;
    for (int i = 0; i < 3; ++i) login(in, kA, "wrong");
    for (int i = 0; i < 2; ++i) login(in, kA, "wrong", "sub");
    EXPECT_TRUE(run_cgi(in.dir.path(), from(kA, post("winpasswd=adminpw"))).output.ends_with(refused()));
    EXPECT_TRUE(login(in, kA, "subpw", "sub").output.ends_with(refused()));
}

TEST(PasswordThrottle, IPv6AddressesCountByTheirNetwork) {
    installation in;
    for (int i = 1; i <= kThrottleTries; ++i) login(in, "2001:db8:0:1::" + std::to_string(i), "wrong");
    EXPECT_TRUE(login(in, "2001:db8:0:1:ffff::77", "adminpw").output.ends_with(refused()));
    EXPECT_TRUE(has(login(in, "2001:db8:0:2::1", "adminpw").output, kSettingsPage));
}

TEST(PasswordThrottle, ARightPasswordStartsTheCountAgain) {
    installation in;
    for (int i = 0; i < kThrottleTries - 1; ++i) login(in, kA, "wrong");
    EXPECT_TRUE(has(login(in, kA, "adminpw").output, kSettingsPage));
    for (int i = 0; i < kThrottleTries; ++i) EXPECT_FALSE(login(in, kA, "wrong").output.ends_with(refused())) << i;
    EXPECT_TRUE(login(in, kA, "wrong").output.ends_with(refused()));
}

TEST(PasswordThrottle, TooShortToCompareIsNoTry) {
    installation in;
    for (int i = 0; i < kThrottleTries + 1; ++i) {
        EXPECT_TRUE(login(in, kA, "ab").output.ends_with(box("비밀번호를 입력 하십시요(2자이상)<br>\n")));
        run_cgi(in.dir.path(), from(kA, post("resaved=resaved&bbspasswd=ab&topname=x")));
    }
    EXPECT_FALSE(file_exists(in.state()));
    EXPECT_TRUE(has(login(in, kA, "adminpw").output, kSettingsPage));
}

TEST(PasswordThrottle, PasswordsAreCheckedWhenTheStateFileCannotBeWritten) {
    installation in;
    ASSERT_EQ(::mkdir(in.state().c_str(), 0755), 0);
    for (int i = 0; i < kThrottleTries + 2; ++i)
        EXPECT_TRUE(login(in, kA, "wrong").output.ends_with(box("!비밀번호가 틀렸습니다.<br>\n"))) << i;
    EXPECT_TRUE(has(login(in, kA, "adminpw").output, kSettingsPage));
}

}  // namespace
