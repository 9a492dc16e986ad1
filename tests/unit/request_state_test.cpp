// Requests served one after another in one process, as the persistent mode
// serves them: each starts from nothing, and each, however it ends, leaves
// no descriptor, lock or mapping behind (but the process's kept read-only
// mappings of the index and the search index, store/kept_map.hpp).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/out.hpp"
#include "base/streams.hpp"
#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "multipart.hpp"
#include "request/dispatch.hpp"
#include "store/kept_map.hpp"
#include "store/list_rec.hpp"

namespace {

struct in_process_request {
    std::string query;
    std::string body;
    std::string content_type;
};

// The body of the request being served.
struct body_source {
    std::string bytes;
    size_t at = 0;
    static size_t read(void* ctx, void* buf, size_t n) {
        auto* s = static_cast<body_source*>(ctx);
        size_t k = std::min(n, s->bytes.size() - s->at);
        std::memcpy(buf, s->bytes.data() + s->at, k);
        s->at += k;
        return k;
    }
    static void write(void*, const char* p, size_t n) { out_sink.append(p, n); }
    static void flush(void*) {}
    static void err(void*, const char*, size_t) {}
    static std::string out_sink;
};
std::string body_source::out_sink;

struct result {
    int status;
    std::string output;
};

result serve(const in_process_request& q) {
    body_source src;
    src.bytes = q.body;
    std::FILE* f = q.body.empty() ? std::fopen("/dev/null", "r") : fmemopen(src.bytes.data(), src.bytes.size(), "r");
    request_streams s;
    s.ctx = &src;
    s.read_body = &body_source::read;
    s.body = f;
    s.write_out = &body_source::write;
    s.flush_out = &body_source::flush;
    s.write_err = &body_source::err;
    ::setenv("REQUEST_METHOD", q.body.empty() ? "GET" : "POST", 1);
    ::setenv("QUERY_STRING", q.query.c_str(), 1);
    ::setenv("CONTENT_LENGTH", std::to_string(q.body.size()).c_str(), 1);
    if (q.content_type.empty())
        ::unsetenv("CONTENT_TYPE");
    else
        ::setenv("CONTENT_TYPE", q.content_type.c_str(), 1);
    body_source::out_sink.clear();
    use_request_streams(&s);
    char name[] = "board.cgi";
    char* argv[] = {name, nullptr};
    int status = run_request(1, argv);
    use_request_streams(nullptr);
    std::fclose(f);
    return {status, body_source::out_sink};
}

std::vector<std::string> open_descriptors() {
    std::vector<std::string> v;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return v;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == ".." || std::atoi(n.c_str()) == ::dirfd(d)) continue;
        char target[512] = {};
        std::string link = "/proc/self/fd/" + n;
        ssize_t k = ::readlink(link.c_str(), target, sizeof target - 1);
        v.push_back(n + " -> " + std::string(target, k > 0 ? static_cast<size_t>(k) : 0));
    }
    ::closedir(d);
    return v;
}

// The mappings of files under dir other than the process's kept ones (read
// only and shared, of an index or a search index), and the number of those.
std::vector<std::string> request_mappings_of(const std::string& dir, size_t& kept) {
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> v;
    kept = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find(dir) == std::string::npos) continue;
        std::istringstream f(line);
        std::string range, perms, file;
        f >> range >> perms;
        file = line.substr(line.find(dir));
        const bool large = file.ends_with(".dat") || file.ends_with(".dat.search");
        if (perms == "r--s" && large)
            ++kept;
        else
            v.push_back(line);
    }
    return v;
}

// True when a writer of another process could lock the index now.
bool index_is_free(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    bool ok = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    ::close(fd);
    return ok;
}

class RequestState : public ::testing::Test {
protected:
    temp_dir d;
    std::string old_cwd;
    void SetUp() override {
        char buf[4096];
        old_cwd = ::getcwd(buf, sizeof buf) ? buf : "/";
        ASSERT_EQ(::chdir(d.path().c_str()), 0);
        std::vector<list_rec> recs;
        for (int i = 1; i <= 40; ++i) {
            list_rec r;
            std::memset(&r, 0, sizeof r);
            r.number = i;
            r.answer = i % 4 == 0 ? i - 1 : 0;
            set_field(r.subject, "subject " + std::to_string(i));
            set_field(r.writer, i % 2 ? "kim" : "lee");
            set_field(r.email, "a@b.c");
            r.year = 126;
            r.month = 1;
            r.day = 2;
            recs.push_back(r);
        }
        std::filesystem::create_directory(d / "datamsg");
        for (int i = 1; i <= 40; ++i) write_file(d / ("datamsg/" + std::to_string(i) + ".txt"), "body\n");
        write_index(d / "board.dat", recs);
        // Settled long ago: the list takes its summary and holds the
        // index's shared lock while it prints.
        set_mtime_from_now(d / "board.dat", -60);
        write_board(d / "board.cfg", make_board(d.path(), "Main", "adminpw"));
        board_rec sub = make_board(d / "sub", "Sub", "subpw");
        std::filesystem::create_directory(d / "sub");
        write_board(d / "sub_board.cfg", sub);
    }
    void TearDown() override { (void)::chdir(old_cwd.c_str()); }
};

TEST_F(RequestState, EveryRequestEndsHoldingNothing) {
    multipart bad_form;
    bad_form.field("subject", "s");
    std::string truncated = bad_form.finish();
    truncated.resize(truncated.size() / 2);
    multipart no_password;
    no_password.field("subject", "subject").field("writer", "writer").field("email", "e@x.y").field("content", "c");
    const in_process_request requests[] = {
        {"", "", ""},
        {"page=1", "", ""},
        {"keyfield=subject&searchkey=subject", "", ""},
        {"rboard=5", "", ""},
        {"delete=7", "", ""},
        {"rboard=999", "", ""},
        {"wboard=1", "", ""},
        {"editmsg=3", "", ""},
        {"winpasswd=wrong", "", ""},
        {"db=sub", "", ""},
        {"", truncated, bad_form.content_type()},
        {"", no_password.finish(), no_password.content_type()},
    };
    kept_maps_drop();
    const auto fds = open_descriptors();
    for (const auto& q : requests) {
        auto r = serve(q);
        EXPECT_EQ(r.output.rfind("Content-type: text/html\n\n", 0), 0u) << q.query;
        EXPECT_EQ(open_descriptors(), fds) << q.query;
        size_t kept = 0;
        EXPECT_EQ(request_mappings_of(d.path(), kept), std::vector<std::string>{}) << q.query;
        EXPECT_EQ(kept, kept_maps_held()) << q.query;
        EXPECT_TRUE(index_is_free(d / "board.dat")) << q.query;
    }
    EXPECT_GT(kept_maps_held(), 0u);  // the list's walk over the index
    kept_maps_drop();
    size_t kept = 1;
    EXPECT_EQ(request_mappings_of(d.path(), kept), std::vector<std::string>{});
    EXPECT_EQ(kept, 0u);
}

// The same request gives the same bytes whatever the process served before.
TEST_F(RequestState, NothingCarriesOverToTheNextRequest) {
    const in_process_request plain{"", "", ""};
    const in_process_request read{"rboard=5&page=1", "", ""};
    const result first = serve(plain);
    const result first_read = serve(read);
    const in_process_request before[] = {
        {"db=sub&page=2&keyfield=writer&searchkey=kim", "", ""},
        {"db=sub&rboard=3&nextread=1", "", ""},
        {"bbspasswd=wrongpass", "", ""},
        {"colorcube=1", "", ""},
        {"winpasswd=adminpw", "", ""},
        {"db=nosuch", "", ""},
    };
    for (const auto& q : before) {
        serve(q);
        EXPECT_EQ(serve(plain).output, first.output) << "after " << q.query;
    }
    // The read page counts one more read each time; the rest is the same.
    auto r = serve(read);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.size(), first_read.output.size());
}

// A large body is decoded with nothing kept of the board's files beside it;
// a small one leaves the kept mappings alone.
TEST_F(RequestState, ALargeBodyIsDecodedWithNoKeptMappings) {
    auto posting = [](size_t size) {
        multipart m;
        m.field("subject", "s").field("content", std::string(size, 'x'));
        return in_process_request{"", m.finish(), m.content_type()};
    };
    serve({"", "", ""});
    ASSERT_GT(kept_maps_held(), 0u);
    serve(posting(100));
    EXPECT_GT(kept_maps_held(), 0u);
    serve(posting(size_t{2} << 20));
    EXPECT_EQ(kept_maps_held(), 0u);
}

TEST_F(RequestState, AnEndedRequestKeepsItsExitStatus) {
    multipart m;
    m.field("subject", "s");
    std::string body = m.finish();
    body.resize(body.size() - 10);
    EXPECT_EQ(serve({"", body, m.content_type()}).status, 1);
    EXPECT_EQ(serve({"", "", ""}).status, 0);
}

}  // namespace
