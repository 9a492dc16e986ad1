/*
 * Runs board.cgi for a test's request and collects its exit status, output and error text.
 * run_cgi() picks the way: a new process fed from temporary files, or a request over a socket to a
 * long-lived responder, kept in one table that the test program's threads share. Both ways take
 * their CGI variables from cgi_env(). A temporary directory drops its responders from that table
 * before it deletes its files. The remaining helpers store and load settings and index files as
 * raw records and build expected page text.
 */
#include "cgi_runner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "base/out.hpp"
#include "base/text.hpp"
#include "fcgi_client.hpp"
#include "pages/notice.hpp"
#include "settings/password.hpp"

namespace fs = std::filesystem;

namespace {
// The file stays on disk; the caller unlinks it. Empty content skips the loop and leaves an empty
// file, which is how the output files are made.
std::string make_temp_file(const std::string& content) {
    char name[] = "/tmp/board-io-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp");
    size_t off = 0;
    while (off < content.size()) {
        ssize_t w = ::write(fd, content.data() + off, content.size() - off);
        if (w <= 0) throw std::runtime_error("write");
        off += static_cast<size_t>(w);
    }
    ::close(fd);
    return name;
}
}  // namespace

namespace {
// The persistent responders of the FastCGI mode: one per installation
// directory and program name, started by its first request and stopped
// with its directory (or at the end of the test program).
// Variables of a test's request that act on a process rather than on a
// request (a preloaded library and its settings): in the FastCGI mode they
// are the responder's own environment, and a responder is started for them.
bool is_process_variable(const std::string& name) {
    // The last test is for a prefix: FAKETIME and FAKETIME_NO_CACHE pass, MY_FAKETIME does not.
    return name == "LD_PRELOAD" || name == "DONT_FAKE_MONOTONIC" || name.rfind("FAKETIME", 0) == 0;
}

// The mutex covers finding, starting and dropping responders, not the requests. Callers hold a
// shared pointer, so a responder dropped from the table lives until the last run using it is done.
class responders {
public:
    std::shared_ptr<fcgi_responder> get(const std::string& dir, const cgi_request& req) {
        std::vector<std::string> env{"TZ=UTC"};
        if (const char* a = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + a);
        if (const char* u = std::getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + u);
        for (const auto& [k, v] : req.extra_env)
            if (is_process_variable(k)) env.push_back(k + "=" + v);
        // The variables are part of the key, so requests with different process variables get
        // different responders. extra_env is a sorted map: the same set gives the same key,
        // however a test filled it.
        std::string env_key;
        for (const auto& e : env) env_key += e + '\n';
        // Held until the responder has started, so two threads asking for the same key at once get
        // one process, not two.
        std::lock_guard<std::mutex> lock(mu_);
        // A new key gets an empty pointer here. If the start below throws, the entry stays as it
        // was and the next call tries again.
        auto& r = map_[key{dir, req.argv0, env_key}];
        // A responder that died is started again, as the server would.
        if (!r || !r->running()) {
            // The program's path names the installation, whose directory
            // becomes the responder's working directory; a path of its own
            // (another directory) leaves it where it was started.
            const std::string path = req.argv0.find('/') == std::string::npos ? dir + "/" + req.argv0 : req.argv0;
            // Each responder makes its own socket directory, so a restarted one listens at a new
            // path and a path kept from before is stale.
            r = std::make_shared<fcgi_responder>(BOARD_CGI_PATH, path, dir, env);
        }
        return r;
    }
    void stop_under(const std::string& dir) {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto it = map_.begin(); it != map_.end();) {
            if (std::get<0>(it->first).compare(0, dir.size(), dir) == 0)
                it = map_.erase(it);
            else
                ++it;
        }
    }

private:
    using key = std::tuple<std::string, std::string, std::string>;  // directory, program name, environment
    std::mutex mu_;
    std::map<key, std::shared_ptr<fcgi_responder>> map_;
};

responders& the_responders() {
    static responders r;
    return r;
}

std::vector<std::string> cgi_env(const cgi_request& req) {
    std::vector<std::string> envs;
    envs.push_back("REQUEST_METHOD=" + req.method);
    envs.push_back("QUERY_STRING=" + req.query);
    if (!req.content_type.empty()) envs.push_back("CONTENT_TYPE=" + req.content_type);
    // An explicit length is sent as it stands, even when it disagrees with the body. Otherwise a
    // POST of "a=1" gets CONTENT_LENGTH=3 and a GET gets no such variable.
    if (req.content_length)
        envs.push_back("CONTENT_LENGTH=" + *req.content_length);
    else if (req.method == "POST")
        envs.push_back("CONTENT_LENGTH=" + std::to_string(req.body.size()));
    envs.push_back("GATEWAY_INTERFACE=CGI/1.1");
    envs.push_back("TZ=UTC");
    if (const char* a = std::getenv("ASAN_OPTIONS")) envs.push_back(std::string("ASAN_OPTIONS=") + a);
    if (const char* u = std::getenv("UBSAN_OPTIONS")) envs.push_back(std::string("UBSAN_OPTIONS=") + u);
    // In the FastCGI mode the process variables are left out, as get() gives them to the responder
    // when it starts.
    for (const auto& [k, v] : req.extra_env)
        if (!testing_fastcgi() || !is_process_variable(k)) envs.push_back(k + "=" + v);
    return envs;
}
}  // namespace

bool testing_fastcgi() {
    // Read once, on the first call: changing the variable later in the test program has no effect.
    static const bool on = [] {
        const char* m = std::getenv("BOARD_TEST_MODE");
        return m && std::string(m) == "fcgi";
    }();
    return on;
}

std::string responder_socket(const std::string& dir, const std::string& argv0) {
    cgi_request req;
    req.argv0 = argv0;
    // With no extra variables the key is that of a plain request, so this is the responder
    // run_cgi() uses for one.
    return the_responders().get(dir, req)->socket_path();
}

cgi_result run_fcgi_request(const std::string& socket, const cgi_request& req) {
    fcgi_response f = fcgi_request(socket, cgi_env(req), req.body);
    cgi_result r;
    r.status = f.ended ? f.status : -1;
    r.output = f.out;
    r.err = f.err;
    return r;
}

cgi_result run_cgi_process(const std::string& dir, const cgi_request& req) {
    // Files rather than pipes carry the streams, so the program never stalls on a full pipe while
    // this side only waits for its exit.
    std::string in_path = make_temp_file(req.body);
    std::string out_path = make_temp_file("");
    std::string err_path = make_temp_file("");
    std::vector<std::string> envs = cgi_env(req);

    // argv and envp hold bare pointers into req and envs, so neither may change before the spawn
    // has returned.
    std::vector<char*> argv{const_cast<char*>(req.argv0.c_str()), nullptr};
    std::string program = BOARD_CGI_PATH;
    if (!req.wrapper.empty()) {
        argv.clear();
        for (const auto& a : req.wrapper) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(const_cast<char*>(BOARD_CGI_PATH));
        argv.push_back(nullptr);
        program = req.wrapper[0];
    }
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Spawned rather than forked: tests run this from several threads at
    // once, and a fork of a large test process costs more than the request.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // File actions run in the order added. The temporary files have absolute paths, so the change
    // of directory does not affect them, and they exist already, so O_CREAT is not needed.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // Failure comes back as the return value. There is no child to wait for, and 126 marks a run
    // that did not start.
    if (spawned != 0) {
        ::unlink(in_path.c_str());
        ::unlink(out_path.c_str());
        ::unlink(err_path.c_str());
        cgi_result r;
        r.status = 126;
        return r;
    }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    cgi_result r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.output = read_file(out_path);
    r.err = read_file(err_path);
    // A sanitizer's report stays in sight of whoever reads the test's output.
    if (r.err.find("Sanitizer") != std::string::npos || r.err.find("runtime error:") != std::string::npos)
        std::fputs(r.err.c_str(), stderr);
    ::unlink(in_path.c_str());
    ::unlink(out_path.c_str());
    ::unlink(err_path.c_str());
    return r;
}

cgi_result run_cgi(const std::string& dir, const cgi_request& req) {
    // A wrapped run is a process of its own whatever the mode.
    if (!testing_fastcgi() || !req.wrapper.empty()) return run_cgi_process(dir, req);
    // Kept for the whole request: if the table drops this responder meanwhile, its process is not
    // stopped under the request.
    auto responder = the_responders().get(dir, req);
    return run_fcgi_request(responder->socket_path(), req);
}

cgi_result cgi_get(const std::string& dir, const std::string& query) {
    cgi_request r;
    r.query = query;
    return run_cgi(dir, r);
}

cgi_result cgi_post(const std::string& dir, const std::string& form) {
    cgi_request r;
    r.method = "POST";
    r.content_type = "application/x-www-form-urlencoded";
    r.body = form;
    return run_cgi(dir, r);
}

temp_dir::temp_dir() {
    char name[] = "/tmp/board-test-XXXXXX";
    if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp");
    path_ = name;
}

temp_dir::~temp_dir() {
    // A responder works in this directory, so it is stopped before the files go. The removal takes
    // an error code because a destructor must not throw.
    the_responders().stop_under(path_);
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, so callers cannot tell a missing file from
// an empty one.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

board_rec default_board() {
    board_rec b{};
    // Clears the padding between the fields too, since write_board() stores the record byte for
    // byte.
    std::memset(&b, 0, sizeof b);
    b.screen_cnt = 10;
    b.list_word_size = 2;
    b.read_word_size = 2;
    return b;
}

board_rec make_board(const std::string& datapath, const std::string& title, const std::string& admin_pw) {
    board_rec b = default_board();
    set_field(b.datapath, datapath);
    set_field(b.topname, title);
    set_field(b.adminhomepage, "http://localhost/");
    if (!admin_pw.empty()) set_field(b.bbspasswd, password_digest(admin_pw));
    return b;
}

void write_board(const std::string& path, const board_rec& rec) {
    write_file(path, std::string(reinterpret_cast<const char*>(&rec), sizeof rec));
}

board_rec read_board(const std::string& path) {
    std::string s = read_file(path);
    board_rec b{};
    std::memset(&b, 0, sizeof b);
    // A short file fills the front of the record and leaves the rest zero; a longer one is cut at
    // the record's size.
    std::memcpy(&b, s.data(), s.size() < sizeof b ? s.size() : sizeof b);
    return b;
}

std::vector<list_rec> read_index(const std::string& path) {
    std::string s = read_file(path);
    std::vector<list_rec> v;
    // A partial last record is kept, filled up with zeroes: two and a half records give three
    // entries, an empty or missing file none.
    for (size_t off = 0; off < s.size(); off += sizeof(list_rec)) {
        list_rec r{};
        std::memset(&r, 0, sizeof r);
        std::memcpy(&r, s.data() + off, std::min(sizeof r, s.size() - off));
        v.push_back(r);
    }
    return v;
}

void write_index(const std::string& path, const std::vector<list_rec>& recs) {
    std::string s;
    for (const auto& r : recs) s.append(reinterpret_cast<const char*>(&r), sizeof r);
    write_file(path, s);
}

std::string page_start(const std::string& title) {
    out_capture(true);
    board_banner();
    std::string banner = out_take();
    out_capture(false);
    return "Content-type: text/html\n\n" + banner + "<HTML><HEAD>\n" +
           "<META HTTP-EQUIV=\"Content-Type\" content=\"text/html; charset=euc-kr\">\n" + "<TITLE> " + title +
           " </TITLE>\n";
}

std::string notice_box(const std::string& title, const std::string& text, notice_link link) {
    out_capture(true);
    print_notice(title, text, link);
    std::string s = out_take();
    out_capture(false);
    return s;
}

// Request variables such as REQUEST_METHOD must already be in env. The caller waits for the
// returned process and closes its own copies of the descriptors; while its copy of a pipe's write
// end is open, the reader sees no end.
int spawn_cgi(const std::string& dir, std::vector<std::string> env, int in_fd, int out_fd) {
    env.push_back("TZ=UTC");
    if (const char* a = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + a);
    if (const char* u = std::getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + u);
    // In the FastCGI mode the process is a relay that hands the request to
    // the installation's responder and its response back, as it comes.
    std::string relay_socket;
    // Looked up before the fork: a responder started in the child would be entered only in the
    // child's copy of the table, which exec discards.
    if (testing_fastcgi()) relay_socket = responder_socket(dir, "board.cgi");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::dup2(in_fd, 0);
        ::dup2(out_fd, 1);
        // Only the program's own ends of pipes stay open in it.
        for (int fd = 3; fd < 256; ++fd) ::close(fd);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (!relay_socket.empty()) {
            std::vector<char*> argv{const_cast<char*>("fcgi_relay"), relay_socket.data(), nullptr};
            ::execve(BOARD_FCGI_RELAY_PATH, argv.data(), envp.data());
            ::_exit(127);
        }
        std::vector<char*> argv{const_cast<char*>("board.cgi"), nullptr};
        ::execve(BOARD_CGI_PATH, argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

bool set_mtime_from_now(const std::string& path, int secs) {
    timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time untouched. A negative secs gives a time in the past.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = std::time(nullptr) + secs;
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}
