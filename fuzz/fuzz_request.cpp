// Fuzzes whole requests in-process, as the web server would send them, over
// a small installation (a main board of five messages and a sub-board)
// that is restored before every input. Every response must be one page:
// the response header first, the document closed, exit status 0 (1 only
// for the decoder's error page). (Pages may echo any text, a header line
// included, so the header is checked only where it belongs.)
//
// Input: "POST\n" + an url-encoded body, "MULTI\n" + a multipart body (fixed
// boundary), or else the query string of a GET request.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "fuzz_support.hpp"
#include "request/dispatch.hpp"
#include "settings/board_rec.hpp"
#include "settings/password.hpp"
#include "store/list_rec.hpp"

namespace {
namespace fs = std::filesystem;

// Goes into CONTENT_TYPE for a MULTI input. Part separators in the body must repeat this text
// after two further hyphens, as the multipart format prescribes, so seed inputs depend on its
// exact spelling.
constexpr std::string_view kBoundary = "----fuzzRequest7MA4YWxkTrZu0gW";

struct installation {
    std::string main_cfg, sub_cfg, index;
};

// The length is explicit because a record holds zero bytes, at which a plain C string would end.
std::string image(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// The record is cleared before any field is set, because image() copies all its bytes, unset
// fields included, into the settings file.
board_rec settings(const std::string& datapath, const std::string& digest) {
    board_rec b;
    std::memset(&b, 0, sizeof b);
    set_field(b.bbspasswd, digest);
    set_field(b.topname, "Fuzz board");
    set_field(b.adminhomepage, "http://localhost/");
    set_field(b.cgipath, fuzz::work_dir());
    set_field(b.datapath, datapath);
    set_field(b.sysopname, "sysop");
    b.screen_cnt = 4;
    b.list_word_size = 2;
    b.read_word_size = 2;
    b.file_prt = b.bgfile_prt = b.file_icon = b.number_prt = b.index_screen = 1;
    return b;
}

// The static local is built on the first call and only read afterwards, so the digests are
// computed once and restore() writes the same bytes for every input.
const installation& site() {
    static const installation inst = [] {
        installation i;
        const std::string dir = fuzz::work_dir();
        // Passwords nobody types by chance: the fuzzer cannot log in.
        const std::string admin = password_digest("qZ8#admin-never-typed");
        board_rec main = settings(dir + "/data", admin);
        i.main_cfg = image(&main, sizeof main);
        board_rec sub = settings(dir + "/data/free", admin);
        i.sub_cfg = image(&sub, sizeof sub);
        const std::string pwd = password_digest("pw");
        for (int n = 1; n <= 5; ++n) {
            list_rec r;
            std::memset(&r, 0, sizeof r);
            // The stored numbers run 1, 2, 3, 0, 5. restore() still writes 4.txt, so that one body
            // file has no record with its number.
            r.number = n == 4 ? 0 : n;
            r.year = 124;
            r.month = 5;
            r.day = n;
            r.answer = n == 3 ? 1 : 0;
            set_field(r.subject, "subject <b>" + std::to_string(n) + "</b> www.example.org");
            set_field(r.writer, "kim");
            set_field(r.email, "kim@example.com");
            set_field(r.homepage, "http://example.com/");
            set_field(r.pwd, pwd);
            // The length 3 has to match the three bytes restore() writes to FileBank/a.zip. Change
            // both together.
            if (n == 5) {
                set_field(r.file, "a.zip");
                r.file_length = 3;
            }
            i.index += image(&r, sizeof r);
        }
        return i;
    }();
    return inst;
}

// Undoes what the previous request left in the data directory and the settings files. The
// directories must exist before the files are written: write_bytes() does not create them and
// stops the run when fopen fails.
void restore() {
    const installation& i = site();
    const std::string dir = fuzz::work_dir();
    std::error_code ec;
    fs::remove_all(dir + "/data", ec);
    // Matches any name containing .cfg, so a settings file that an earlier request added goes too,
    // not just the two written below.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().find(".cfg") != std::string::npos) fs::remove(e.path(), ec);
    fs::create_directories(dir + "/data/datamsg");
    fs::create_directories(dir + "/data/free");
    fs::create_directories(dir + "/data/FileBank");
    fuzz::write_bytes(dir + "/board.cfg", i.main_cfg);
    fuzz::write_bytes(dir + "/free_board.cfg", i.sub_cfg);
    fuzz::write_bytes(dir + "/data/board.dat", i.index);
    fuzz::write_bytes(dir + "/data/FileBank/a.zip", "PK!");
    for (int n = 1; n <= 5; ++n)
        fuzz::write_bytes(dir + "/data/datamsg/" + std::to_string(n) + ".txt", "line one ab\r\nline <i>two</i>\n");
}

// Searches the last 80 bytes, in lower case, for the last closing html tag and accepts only white
// space after it. The tag has 7 bytes, so up to 73 bytes of white space may follow; with 74 the
// tag no longer fits the window and the page counts as unclosed.
bool closed_document(const std::string& page) {
    size_t from = page.size() > 80 ? page.size() - 80 : 0;
    std::string tail = page.substr(from);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t end = tail.rfind("</html>");
    return end != std::string::npos && tail.find_first_not_of(" \r\n\t", end + 7) == std::string::npos;
}
}  // namespace

// Plays the web server for one CGI request: environment and stdin are prepared, run_request()
// runs, and the captured page is judged. Both branches below set or unset the same four variables,
// so nothing of the previous input's environment remains.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::capture();
    restore();
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string body_path = fuzz::work_dir() + "/stdin";
    std::string type;
    std::string body;
    // Inputs shorter than the prefix are fine, as substr(0, 5) just returns less. For "POST\na=1"
    // the body is "a=1" and CONTENT_LENGTH becomes 3.
    if (in.substr(0, 5) == "POST\n") {
        type = "application/x-www-form-urlencoded";
        body = std::string(in.substr(5));
    } else if (in.substr(0, 6) == "MULTI\n") {
        type = "multipart/form-data; boundary=" + std::string(kBoundary);
        body = std::string(in.substr(6));
    }
    // An empty type marks a GET. Its query is cut at the first zero byte, since an environment
    // string cannot contain one.
    if (type.empty()) {
        ::setenv("REQUEST_METHOD", "GET", 1);
        ::setenv("QUERY_STRING", std::string(in.substr(0, in.find('\0'))).c_str(), 1);
        ::unsetenv("CONTENT_TYPE");
        ::unsetenv("CONTENT_LENGTH");
    } else {
        ::setenv("REQUEST_METHOD", "POST", 1);
        ::setenv("QUERY_STRING", "", 1);
        ::setenv("CONTENT_TYPE", type.c_str(), 1);
        ::setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
    }
    // Written for a GET as well, with no bytes, so that stdin does not offer the body of an
    // earlier input.
    fuzz::write_bytes(body_path, body);
    if (!std::freopen(body_path.c_str(), "rb", stdin)) fuzz::fail("freopen stdin");

    char program[] = "board.cgi";
    char* argv[] = {program, nullptr};
    int status = run_request(1, argv);
    std::string page = out_take();

    const std::string header = "Content-type: text/html\n\n";
    fuzz::check(page.compare(0, header.size(), header) == 0, "the response starts with its header");
    // Checked in one direction only: a page with status 0 may contain the same words, since pages
    // can echo request text.
    if (status == 1)
        fuzz::check(page.find("Error !!!") != std::string::npos, "status 1 only after the decoder's error page");
    else
        fuzz::check(status == 0, "exit status 0");
    if (!closed_document(page)) {
        // The last 400 bytes are printed first because fail() ends the process.
        std::fprintf(stderr, "unclosed page, ending with:\n%s\n", page.substr(page.size() > 400 ? page.size() - 400 : 0).c_str());
        fuzz::fail("the page is closed");
    }
    return 0;
}
