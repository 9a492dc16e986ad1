// The persistent mode as a process: its start in the program's directory,
// its lifetime, its stop, its environment, and requests that are cut off
// or malformed. (The end-to-end suite runs through a responder as a whole
// under the ctest names fcgi.*; these tests start responders of their own.)
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "base/html.hpp"
#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "fcgi_client.hpp"
#include "multipart.hpp"
#include "store/list_rec.hpp"
#include "store/search_index.hpp"

namespace {

std::vector<std::string> base_env() {
    std::vector<std::string> env{"TZ=UTC"};
    if (const char* a = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + a);
    if (const char* u = std::getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + u);
    return env;
}

std::vector<std::string> get_params(const std::string& query) {
    return {"REQUEST_METHOD=GET", "QUERY_STRING=" + query, "GATEWAY_INTERFACE=CGI/1.1"};
}

std::vector<std::string> post_params(const multipart& m, const std::string& body) {
    return {"REQUEST_METHOD=POST", "QUERY_STRING=", "CONTENT_TYPE=" + m.content_type(),
            "CONTENT_LENGTH=" + std::to_string(body.size())};
}

multipart posting(const std::string& subject) {
    multipart m;
    m.field("subject", subject)
        .field("writer", "kim")
        .field("email", "kim@example.com")
        .field("homepage", "http://example.com/")
        .field("content", "body of " + subject)
        .field("pwd", "secret");
    return m;
}

// The lines of the file at `path`.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> v;
    std::ifstream f(path);
    for (std::string l; std::getline(f, l);) v.push_back(l);
    return v;
}

class Responder : public ::testing::Test {
protected:
    temp_dir d;
    void SetUp() override {
        // These tests start their responders themselves: once is enough.
        if (testing_fastcgi()) GTEST_SKIP() << "run in the CGI pass";
        write_board(d / "board.cfg", make_board(d.path(), "Main", "adminpw"));
    }
    // A responder whose program path names the installation; it starts in
    // another directory ("/") and must find the installation by itself.
    std::unique_ptr<fcgi_responder> start(std::vector<std::string> env = {}) {
        std::vector<std::string> all = env;  // first: these win over the base
        for (const auto& e : base_env()) all.push_back(e);
        return std::make_unique<fcgi_responder>(BOARD_CGI_PATH, d / "board.cgi", "/", all);
    }
    // What the same request gives as a CGI process.
    std::string cgi_page(const std::string& query) { return cgi_get(d.path(), query).output; }
};

TEST_F(Responder, ServesItsProgramsDirectoryRequestAfterRequest) {
    auto r = start();
    const std::string list = cgi_page("");
    for (int i = 0; i < 5; ++i) {
        auto f = fcgi_request(r->socket_path(), get_params(""), "");
        EXPECT_TRUE(f.ended);
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.out, list);
    }
    EXPECT_TRUE(r->running());
    EXPECT_EQ(r->stop(SIGTERM), 0);
}

// After its number of requests the process executes itself again, from the
// directory it was started in, on the same socket and as the same process;
// no request is lost on the way.
TEST_F(Responder, ExecutesItselfAgainAfterItsNumberOfRequests) {
    const std::string wrapper = d / "board.cgi";
    const std::string starts = d / "starts";
    write_file(wrapper, "#!/bin/bash\necho \"$PWD\" >> '" + starts + "'\nexec -a \"$0\" '" BOARD_CGI_PATH "' \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    std::vector<std::string> env = base_env();
    env.push_back("BOARD_FCGI_MAX_REQUESTS=3");
    env.push_back("PATH=/usr/bin:/bin");
    fcgi_responder r(wrapper, wrapper, "/", env);
    const pid_t pid = r.pid();
    const std::string list = cgi_page("");
    for (int i = 0; i < 8; ++i) {
        auto f = fcgi_request(r.socket_path(), get_params(""), "");
        EXPECT_EQ(f.status, 0) << "request " << i;
        EXPECT_EQ(f.out, list) << "request " << i;
    }
    EXPECT_EQ(r.pid(), pid);
    EXPECT_TRUE(r.running());
    EXPECT_EQ(lines_of(starts), (std::vector<std::string>{"/", "/", "/"}));
    EXPECT_EQ(r.stop(SIGTERM), 0);
}

// The program's directory is entered by its name for every request: an
// installation put in its place (a backup restored) is what is served.
TEST_F(Responder, AnInstallationReplacedInPlaceIsServed) {
    auto r = start();
    EXPECT_EQ(fcgi_request(r->socket_path(), get_params(""), "").out, cgi_page(""));
    temp_dir old;
    std::filesystem::rename(d / "board.cfg", old / "board.cfg");
    std::filesystem::remove(d.path());
    std::filesystem::create_directory(d.path());
    write_board(d / "board.cfg", make_board(d.path(), "Restored", "adminpw"));
    auto f = fcgi_request(r->socket_path(), get_params(""), "");
    EXPECT_EQ(f.out, cgi_page(""));
    EXPECT_NE(f.out.find("<TITLE> Restored </TITLE>"), std::string::npos);
}

// What other processes write between two requests of a responder (a CGI
// run posting, counting a read, deleting, editing; another program
// overwriting the settings or a record in place, within the same second
// and at the same size; the search index rebuilt, the index restored) is
// what its next request shows: byte for byte the page of a fresh CGI
// process, with the mappings the responder keeps from request to request.
TEST_F(Responder, SeesWhatOtherProcessesWriteBetweenItsRequests) {
    const std::string cmd = std::string("'") + BOARD_BINARY_DIR + "/gen_board' --dir '" + d.path() +
                            "' --messages 1200 --seed 3 --message-password secret >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    write_board(d / "board.cfg", make_board(d.path(), "Main", "adminpw"));
    const std::string index = d / "board.dat";
    ASSERT_TRUE(set_mtime_from_now(index, -60));  // settled: the list builds and takes the summary
    ASSERT_TRUE(search_index_build(index, d / "datamsg"));
    auto r = start();
    const std::vector<std::string> pages = {
        "", "page=7", "keyfield=subject&searchkey=" + url_encode("리눅스"),
        "keyfield=content&searchkey=" + url_encode("서버"), "keyfield=writer&searchkey=" + url_encode("홍길동") + "&page=2"};
    auto same_pages = [&](const std::string& after) {
        for (const auto& q : pages) {
            const std::string fresh = cgi_page(q);
            EXPECT_EQ(fcgi_request(r->socket_path(), get_params(q), "").out, fresh) << "'" << q << "' after " << after;
        }
    };
    same_pages("the start");
    std::vector<list_rec> recs = read_index(index);
    const int n = static_cast<int>(recs.size());
    auto live = [&](int from) {
        while (from > 1 && recs[static_cast<size_t>(from - 1)].number != from) --from;
        return from;
    };

    multipart m = posting("리눅스 서버 from another process");
    cgi_request post;
    post.method = "POST";
    post.content_type = m.content_type();
    post.body = m.finish();
    EXPECT_EQ(run_cgi_process(d.path(), post).status, 0);
    same_pages("a posting");

    cgi_get(d.path(), "rboard=" + std::to_string(live(n)));
    same_pages("a read count");

    cgi_get(d.path(), "delete=" + std::to_string(live(n - 3)) + "&msgpasswd=secret");
    same_pages("a deletion");

    cgi_post(d.path(), "changenumber=" + std::to_string(live(n - 5)) + "&changepasswd=secret&content=" +
                           url_encode("서버 고친 내용"));
    same_pages("an edit");

    // The settings overwritten in place, at the same size.
    board_rec b = read_board(d / "board.cfg");
    b.screen_cnt = 7;
    b.sort_process = 1;
    write_board(d / "board.cfg", b);
    same_pages("the settings overwritten");

    // A record rewritten in place by another program: the summary and the
    // search index no longer describe the index.
    recs = read_index(index);
    list_rec& top = recs[static_cast<size_t>(live(n) - 1)];
    set_field(top.subject, "리눅스 바뀐 제목");
    write_index(index, recs);
    same_pages("a record rewritten in place");

    ASSERT_TRUE(set_mtime_from_now(index, -60));
    ASSERT_TRUE(search_index_build(index, d / "datamsg"));  // a new file renamed into place
    same_pages("the search index rebuilt");

    // The index restored from a copy: another file under the same name.
    recs.resize(recs.size() - 100);
    write_index(d / "board.dat.restored", recs);
    std::filesystem::rename(d / "board.dat.restored", index);
    same_pages("the index restored");
    EXPECT_EQ(r->stop(SIGTERM), 0);
}

// Replaces every occurrence of `from` by `to` (of the same size) in
// bytes [first, last) of `s`; how many it replaced.
int replace_within(std::string& s, size_t first, size_t last, const std::string& from, const std::string& to) {
    int n = 0;
    for (size_t at = s.find(from, first); at != std::string::npos && at + from.size() <= last;
         at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
        ++n;
    }
    return n;
}

// A responder keeps the results of its searches (the records that hold a
// key, the rows of a searched list) for the next requests that ask the
// same. They hold only for the very bytes they were computed from: a
// search index whose tail is changed in place under the same header, one
// replaced under its name by a file with the same header and tail but
// other lists, a message deleted by another process, and a reply to a
// thread of the page posted and deleted again each give the next search the
// page of a fresh CGI process.
TEST_F(Responder, KeptSearchResultsHoldOnlyForTheBytesTheyCameFrom) {
    const std::string cmd = std::string("'") + BOARD_BINARY_DIR + "/gen_board' --dir '" + d.path() +
                            "' --messages 1200 --seed 5 --message-password secret >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    write_board(d / "board.cfg", make_board(d.path(), "Main", "adminpw"));
    const std::string index = d / "board.dat", search = index + ".search";
    // The first posting leaves the marker of the sweep of stale files in
    // the body directory, once: after it the postings extend the index.
    cgi_request first;
    first.method = "POST";
    multipart warm = posting("first");
    first.content_type = warm.content_type();
    first.body = warm.finish();
    ASSERT_EQ(run_cgi_process(d.path(), first).status, 0);
    ASSERT_TRUE(set_mtime_from_now(index, -60));
    ASSERT_TRUE(search_index_build(index, d / "datamsg"));
    auto r = start();
    const std::string key = "리눅스", other = "윈도우";  // as the pages have them: EUC-KR
    const std::vector<std::string> pages = {"keyfield=subject&searchkey=" + url_encode("리눅스"),
                                            "keyfield=subject&searchkey=" + url_encode("리눅스") + "&page=2",
                                            "keyfield=writer&searchkey=" + url_encode("홍길동")};
    auto same_pages = [&](const std::string& after) {
        for (const auto& q : pages) {
            const std::string fresh = cgi_page(q);
            // Twice: the second answers from what the first kept.
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(fcgi_request(r->socket_path(), get_params(q), "").out, fresh) << "'" << q << "' after " << after;
        }
    };
    same_pages("the start");

    // A message of the key posted by another process: an entry of the tail.
    multipart m;
    m.field("subject", "리눅스 posted later")
        .field("writer", "kim")
        .field("email", "kim@example.com")
        .field("homepage", "http://example.com/")
        .field("content", "tailmark7 text")
        .field("pwd", "secret");
    cgi_request post;
    post.method = "POST";
    post.content_type = m.content_type();
    post.body = m.finish();
    ASSERT_EQ(run_cgi_process(d.path(), post).status, 0);
    same_pages("a posting");

    // The tail entry's subject changed in place, at the same size, the
    // header left as it was: the message no longer holds the key.
    std::string bytes = read_file(search);
    const size_t entry = bytes.find("tailmark7");
    ASSERT_NE(entry, std::string::npos);
    ASSERT_GT(replace_within(bytes, entry, bytes.size(), key, other), 0);
    {
        std::fstream f(search, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    same_pages("the tail changed in place");

    // Another file with the same header and tail renamed into its place:
    // its lists hold the key nowhere.
    ASSERT_GT(replace_within(bytes, 4096, entry - 64, key, other), 0);
    write_file(search + ".new", bytes);
    std::filesystem::rename(search + ".new", search);
    same_pages("the search index replaced");

    // A message of the key deleted by another process.
    ASSERT_TRUE(set_mtime_from_now(index, -60));
    ASSERT_TRUE(search_index_build(index, d / "datamsg"));
    same_pages("the search index rebuilt");
    const std::vector<list_rec> recs = read_index(index);
    int victim = 0;
    for (const list_rec& rec : recs)
        if (rec.number > 0 && rec.answer <= 0 && std::string_view(rec.subject).find(key) != std::string_view::npos)
            victim = rec.number;
    ASSERT_GT(victim, 0);
    std::string before = cgi_page(pages[0]);
    cgi_get(d.path(), "delete=" + std::to_string(victim) + "&msgpasswd=secret");
    EXPECT_NE(cgi_page(pages[0]), before);
    same_pages("a deletion");

    // A reply to the first thread of the page, then its deletion: the same
    // threads on the same number of records, with a reply and without.
    int thread = 0;
    for (const list_rec& rec : read_index(index))
        if (rec.number > 0 && rec.answer <= 0 && std::string_view(rec.subject).find(key) != std::string_view::npos)
            thread = rec.number;
    ASSERT_GT(thread, 0);
    multipart reply;
    reply.field("subject", "a reply")
        .field("writer", "lee")
        .field("email", "lee@example.com")
        .field("homepage", "http://example.com/")
        .field("content", "reply text")
        .field("pwd", "secret")
        .field("answer", std::to_string(thread));
    post.content_type = reply.content_type();
    post.body = reply.finish();
    ASSERT_EQ(run_cgi_process(d.path(), post).status, 0);
    same_pages("a reply");
    before = cgi_page(pages[0]);
    cgi_get(d.path(), "delete=" + std::to_string(read_index(index).size()) + "&msgpasswd=secret");
    EXPECT_NE(cgi_page(pages[0]), before);
    same_pages("the reply deleted");
    EXPECT_EQ(r->stop(SIGTERM), 0);
}

TEST_F(Responder, StopSignalWhileWaitingEndsTheProcess) {
    auto r = start();
    EXPECT_EQ(fcgi_request(r->socket_path(), get_params(""), "").status, 0);
    EXPECT_EQ(r->stop(SIGTERM, 10000), 0);
    auto other = start();
    EXPECT_EQ(fcgi_request(other->socket_path(), get_params(""), "").status, 0);
    EXPECT_EQ(other->stop(SIGINT, 10000), 0);
}

// The system call a process is blocked in (its number), or -1.
long blocked_in(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
    long n = -1;
    f >> n;
    return n;
}

// SIGTERM while a posting is in progress: the posting finishes and its
// whole response goes out; then the process exits.
TEST_F(Responder, StopSignalLetsTheRequestInProgressFinish) {
    // The upload directory is a FIFO: the posting blocks when it looks for
    // the directory, until the test opens the FIFO.
    const std::string fifo = d / "FileBank";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    auto r = start();
    multipart m = posting("stopped");
    m.file("file", "a.txt", "attached bytes\n");
    const std::string body = m.finish();
    auto pending = std::async(std::launch::async,
                              [&] { return fcgi_request(r->socket_path(), post_params(m, body), body); });
    bool blocked = false;
    for (int i = 0; i < 2000 && !blocked; ++i) {
        const long call = blocked_in(r->pid());
        blocked = call == 257 || call == 2;  // openat or open of the FIFO
        if (!blocked) ::usleep(5000);
    }
    ASSERT_TRUE(blocked);
    ::kill(r->pid(), SIGTERM);
    ::usleep(200 * 1000);
    EXPECT_TRUE(r->running());
    int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(w, 0);
    ::close(w);
    fcgi_response f = pending.get();
    EXPECT_TRUE(f.ended);
    EXPECT_EQ(f.status, 0);
    EXPECT_NE(f.out.find("자료가 등록 되었습니다."), std::string::npos) << f.out;
    EXPECT_EQ(f.out.substr(f.out.size() - 15), "</head></html>\n");
    EXPECT_EQ(r->stop(0, 10000), 0);
    EXPECT_EQ(read_index(d / "board.dat").size(), 1u);
}

// A request that is cut off or is no FastCGI at all ends only itself: the
// same process answers the next request as before, and nothing of the
// broken one is stored.
TEST_F(Responder, ABrokenRequestEndsOnlyItself) {
    multipart m = posting("never stored");
    const std::string body = m.finish();
    const std::string post = fcgi_records(post_params(m, body), body);
    const std::string get = fcgi_records(get_params("rboard=1"), "");
    const std::string urlencoded = fcgi_records(
        {"REQUEST_METHOD=POST", "CONTENT_TYPE=application/x-www-form-urlencoded", "CONTENT_LENGTH=5000"},
        "subject=x&writer=y");
    std::string bad_version = get;
    bad_version[0] = 7;
    std::string other_role = get;
    other_role[9] = 99;  // the role's low byte in FCGI_BEGIN_REQUEST
    struct broken {
        const char* name;
        std::string bytes;
    };
    const broken cases[] = {
        {"nothing at all", ""},
        {"cut in the begin record", get.substr(0, 5)},
        {"cut in the parameters", get.substr(0, 40)},
        {"parameters never closed", get.substr(0, get.size() - 16)},
        {"cut in the body of a posting", post.substr(0, post.size() / 2)},
        {"body shorter than its length", urlencoded},
        {"not FastCGI", "GET / HTTP/1.0\r\n\r\n"},
        {"another protocol version", bad_version},
        {"an unknown role", other_role},
    };
    auto r = start();
    const pid_t pid = r->pid();
    const std::string list = cgi_page("");
    for (const auto& c : cases) {
        (void)fcgi_exchange(r->socket_path(), c.bytes);
        auto f = fcgi_request(r->socket_path(), get_params(""), "");
        EXPECT_EQ(f.status, 0) << c.name;
        EXPECT_EQ(f.out, list) << c.name;
        EXPECT_EQ(r->pid(), pid) << c.name;
        EXPECT_TRUE(r->running()) << c.name;
    }
    EXPECT_FALSE(file_exists(d / "board.dat"));
}

// What a request logs goes to that request's FastCGI error stream (which
// the server puts in its log), not to the process's standard error.
TEST_F(Responder, ARequestsLogLinesGoToItsErrorStream) {
    auto r = start();
    auto params = get_params("login=log_in&inpasswd=wrongpw");
    params.push_back("REMOTE_ADDR=192.0.2.7");
    auto f = fcgi_request(r->socket_path(), params, "");
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.err, "board.cgi: - wrong-password addr=192.0.2.7 kind=admin\n");
    EXPECT_EQ(fcgi_request(r->socket_path(), get_params(""), "").err, "");
}

// The process's own variables fill in what a request does not set (the
// time zone of the postings' dates), never a request's own variables.
TEST_F(Responder, OwnEnvironmentFillsInWhatTheRequestLeavesOut) {
    auto r = start({"TZ=KST-9", "QUERY_STRING=rboard=1"});
    multipart m = posting("zone");
    const std::string body = m.finish();
    auto params = post_params(m, body);
    params.erase(params.begin() + 1);  // no QUERY_STRING
    const std::time_t before = std::time(nullptr);
    EXPECT_EQ(fcgi_request(r->socket_path(), params, body).status, 0);
    params.push_back("TZ=UTC");
    EXPECT_EQ(fcgi_request(r->socket_path(), params, body).status, 0);
    const std::time_t after = std::time(nullptr);
    auto recs = read_index(d / "board.dat");
    ASSERT_EQ(recs.size(), 2u);
    std::tm lo{}, hi{};
    gmtime_r(&before, &lo);
    gmtime_r(&after, &hi);
    EXPECT_TRUE(recs[0].hour == (lo.tm_hour + 9) % 24 || recs[0].hour == (hi.tm_hour + 9) % 24) << recs[0].hour;
    EXPECT_TRUE(recs[1].hour == lo.tm_hour || recs[1].hour == hi.tm_hour) << recs[1].hour;
    // Without a QUERY_STRING of its own the request is the list, not the
    // read page the process's variable names.
    auto f = fcgi_request(r->socket_path(), {"REQUEST_METHOD=GET"}, "");
    EXPECT_EQ(f.out, cgi_page(""));
}

// A socket on standard input that is not listening (never connected, or a
// connection already gone) leaves the program a CGI process: one request,
// answered on standard output.
TEST_F(Responder, ASocketThatIsNotListeningIsACgiServersInput) {
    const std::string page = cgi_page("x=1");
    ASSERT_NE(page.find("<!---"), std::string::npos);
    const int families[] = {AF_UNIX, AF_INET};
    for (int family : families) {
        SCOPED_TRACE(family == AF_UNIX ? "AF_UNIX" : "AF_INET");
        const int in = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(in, 0);
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(in, 0);
            ::dup2(out[1], 1);
            if (::chdir(d.path().c_str()) != 0) ::_exit(126);
            std::vector<std::string> env = base_env();
            for (const auto& e : get_params("x=1")) env.push_back(e);
            std::vector<char*> envp;
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            char arg0[] = "board.cgi";
            char* argv[] = {arg0, nullptr};
            ::execve(BOARD_CGI_PATH, argv, envp.data());
            ::_exit(127);
        }
        ::close(in);
        ::close(out[1]);
        std::string got;
        char buf[4096];
        pollfd pf{out[0], POLLIN, 0};
        while (::poll(&pf, 1, 30000) > 0) {
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        ::close(out[0]);
        int status = 0;
        ::kill(pid, SIGKILL);  // no effect on a process that has ended
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(got, page);
    }
}

}  // namespace
