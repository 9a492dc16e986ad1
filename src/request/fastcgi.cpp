#include "request/fastcgi.hpp"

#include <fastcgi.h>
#include <fcgiapp.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.hpp"
#include "base/out.hpp"
#include "base/streams.hpp"
#include "request/context.hpp"
#include "request/dispatch.hpp"
#include "store/kept_map.hpp"

namespace {

constexpr unsigned long kDefaultMaxRequests = 10000;
// A connection that sends (or takes) nothing for this long ends its
// request, so that a stalled client cannot hold the process.
constexpr int kStallSeconds = 60;
// A process that waits this long for a connection lets go of what it kept.
constexpr int kIdleSeconds = 5;
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGUSR1};

volatile sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

// About the process itself, not a request: to its own standard error,
// which the server that started it logs.
void say(std::string_view text) { (void)write_all(STDERR_FILENO, text.data(), text.size()); }

// The variables of the CGI convention describe one request; the process's
// own environment never stands in for a request's.
bool is_request_variable(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "AUTH_TYPE",   "CONTENT_LENGTH", "CONTENT_TYPE", "DOCUMENT_ROOT",   "GATEWAY_INTERFACE", "PATH_INFO",
        "PATH_TRANSLATED", "QUERY_STRING", "REMOTE_ADDR", "REMOTE_HOST",  "REMOTE_IDENT",      "REMOTE_PORT",
        "REMOTE_USER", "REQUEST_METHOD", "REQUEST_URI", "SCRIPT_FILENAME", "SCRIPT_NAME",       "SERVER_ADDR",
        "SERVER_NAME", "SERVER_PORT",    "SERVER_PROTOCOL", "SERVER_SOFTWARE", "HTTPS"};
    if (name.substr(0, 5) == "HTTP_") return true;
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

std::string_view name_of(const char* entry) {
    const char* eq = std::strchr(entry, '=');
    return eq ? std::string_view(entry, static_cast<size_t>(eq - entry)) : std::string_view(entry);
}

// What the process keeps from its start to its end.
struct process {
    int argc = 0;
    char** argv = nullptr;
    std::string exe;      // what executing itself again runs
    std::string dir;      // the program's directory (absolute); empty: none known
    int start_dir = -1;   // the working directory it was started in
    char** own_environ = nullptr;
    std::vector<char*> own_env;  // its own variables that every request sees too
    std::vector<size_t> own_name_len;  // the length of each one's name
    std::vector<char*> env;      // the environment of the request being served
    std::vector<size_t> env_name_len;  // the length of each of its parameters' names
    sigset_t open_mask;   // while waiting for a connection: the stop signals get through
    unsigned long max_requests = kDefaultMaxRequests;
};

unsigned long max_requests() {
    const char* v = std::getenv("BOARD_FCGI_MAX_REQUESTS");
    if (!v || !*v) return kDefaultMaxRequests;
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(v, &end, 10);
    if (errno != 0 || *end != '\0' || n == 0 || !(v[0] >= '0' && v[0] <= '9')) {
        say("board.cgi: BOARD_FCGI_MAX_REQUESTS is no positive number; serving 10000 requests per process\n");
        return kDefaultMaxRequests;
    }
    return n;
}

std::string current_dir() {
    std::string buf(4096, '\0');
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return {};
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// The program's directory from the name it was started by, as CGI servers
// find a script's; empty when the name has no directory part.
std::string program_dir(std::string_view argv0) {
    const size_t slash = argv0.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? std::string("/") : std::string(argv0.substr(0, slash));
}

// The file to execute again: the one the process was started from by its
// path (an updated program takes over at the next turn), else this one.
std::string own_executable(std::string_view argv0) {
    if (argv0.find('/') == std::string_view::npos) return "/proc/self/exe";
    if (argv0.front() == '/') return std::string(argv0);
    std::string dir = current_dir();
    return dir.empty() ? std::string("/proc/self/exe") : dir + "/" + std::string(argv0);
}

// The request's parameters, then the process's own variables that the
// request does not set (TZ, LANG: what the server or the service manager
// gave the process).
void use_request_environment(process& p, char** params) {
    p.env.clear();
    p.env_name_len.clear();
    for (char** e = params; e && *e; ++e) {
        p.env.push_back(*e);
        p.env_name_len.push_back(name_of(*e).size());
    }
    const size_t given = p.env.size();
    for (size_t k = 0; k < p.own_env.size(); ++k) {
        char* own = p.own_env[k];
        const size_t len = p.own_name_len[k];
        bool set = false;
        for (size_t i = 0; i < given && !set; ++i) set = p.env_name_len[i] == len && std::memcmp(p.env[i], own, len) == 0;
        if (!set) p.env.push_back(own);
    }
    p.env.push_back(nullptr);
    environ = p.env.data();
}

// ---- The request's streams ----------------------------------------------

size_t read_body(void* ctx, void* buf, size_t n) {
    FCGX_Stream* in = static_cast<FCGX_Request*>(ctx)->in;
    size_t got = 0;
    while (got < n) {
        const int want = static_cast<int>(std::min<size_t>(n - got, INT_MAX));
        const int r = FCGX_GetStr(static_cast<char*>(buf) + got, want, in);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
        if (r < want) break;  // the end of the body
    }
    return got;
}

void put(FCGX_Stream* s, const char* p, size_t n) {
    while (n > 0) {
        const int k = static_cast<int>(std::min<size_t>(n, INT_MAX / 2));
        if (FCGX_PutStr(p, k, s) != k) return;  // the server went away: nothing more to send
        p += k;
        n -= static_cast<size_t>(k);
    }
}

void write_out(void* ctx, const char* p, size_t n) { put(static_cast<FCGX_Request*>(ctx)->out, p, n); }

void flush_out(void* ctx) { FCGX_FFlush(static_cast<FCGX_Request*>(ctx)->out); }

// Lines of the error stream are sent as they come: what a request wrote
// reaches the server's log even if the process dies afterwards.
void write_err(void* ctx, const char* p, size_t n) {
    FCGX_Stream* err = static_cast<FCGX_Request*>(ctx)->err;
    put(err, p, n);
    FCGX_FFlush(err);
}

ssize_t body_cookie_read(void* ctx, char* buf, size_t n) { return static_cast<ssize_t>(read_body(ctx, buf, n)); }

ssize_t err_cookie_write(void* ctx, const char* p, size_t n) {
    write_err(ctx, p, n);
    return static_cast<ssize_t>(n);
}

// One request, from its accepted connection to its exit status.
void serve_one(process& p, FCGX_Request& req) {
    // The program's directory is entered by its name for every request, as
    // a CGI server enters it for every process: a directory replaced
    // meanwhile (a backup restored in place) is the one served.
    if (!p.dir.empty() && ::chdir(p.dir.c_str()) != 0) {
        const std::string why = std::string("board.cgi: cannot change to the program's directory ") + p.dir + ": " +
                                std::strerror(errno) + "\n";
        write_err(&req, why.data(), why.size());
    }
    use_request_environment(p, req.envp);
    // The body as a stdio stream for the form decoder, and stderr as the
    // request's error stream for whatever writes to it.
    cookie_io_functions_t body_io{};
    body_io.read = &body_cookie_read;
    std::FILE* body = ::fopencookie(&req, "r", body_io);
    cookie_io_functions_t err_io{};
    err_io.write = &err_cookie_write;
    std::FILE* err = ::fopencookie(&req, "w", err_io);
    if (err) std::setvbuf(err, nullptr, _IONBF, 0);
    std::FILE* const own_stderr = stderr;
    if (err) stderr = err;

    request_streams s;
    s.ctx = &req;
    s.read_body = &read_body;
    s.body = body ? body : stdin;
    s.write_out = &write_out;
    s.flush_out = &flush_out;
    s.write_err = &write_err;
    use_request_streams(&s);

    int status = 1;
    try {
        status = run_request(p.argc, p.argv);
    } catch (const std::exception& e) {
        // What a CGI process would have died of ends only this request.
        out_discard();
        err_out("board.cgi: the request failed: ");
        err_out(e.what());
        err_out("\n");
    } catch (...) {
        out_discard();
        err_out("board.cgi: the request failed\n");
    }

    use_request_streams(nullptr);
    stderr = own_stderr;
    if (err) std::fclose(err);
    if (body) std::fclose(body);
    environ = p.own_environ;
    FCGX_SetExitStatus(status, req.out);
}

// ---- The process ----------------------------------------------------------

// Waits for a connection on the listening socket, the one time the stop
// signals get through: true when one came, false when told to stop. A
// process left idle for kIdleSeconds lets go of its kept mappings, so that
// it holds neither their pages nor a file deleted meanwhile.
bool wait_for_connection(const process& p) {
    pollfd fd{FCGI_LISTENSOCK_FILENO, POLLIN, 0};
    const timespec idle{kIdleSeconds, 0};
    while (!g_stop) {
        const bool holding = kept_maps_held() > 0;
        const int r = ::ppoll(&fd, 1, holding ? &idle : nullptr, &p.open_mask);
        if (r > 0) return true;
        if (r == 0) kept_maps_drop();
        if (r < 0 && errno != EINTR) return true;  // the accept that follows says what is wrong
    }
    return false;
}

// After a failed accept: true to go on waiting, false to end the process.
bool accept_failed(int err) {
    switch (err) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINTR:
            return true;  // another process took the connection, or a signal came
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            say("board.cgi: cannot accept a connection now: ");
            say(std::strerror(err));
            say("\n");
            ::usleep(100 * 1000);
            return true;
        default:
            if (err <= 0 || err >= 4096) return true;  // no error number: try again
            say("board.cgi: the listening socket fails: ");
            say(std::strerror(err));
            say("\n");
            return false;
    }
}

// Accepting never blocks (the socket may be shared with other processes
// that take a connection first), and every connection accepted from it
// ends its request when it stalls.
void prepare_listener() {
    const int flags = ::fcntl(FCGI_LISTENSOCK_FILENO, F_GETFL);
    if (flags >= 0) (void)::fcntl(FCGI_LISTENSOCK_FILENO, F_SETFL, flags | O_NONBLOCK);
    // Accepted sockets take these over from the listening one.
    timeval tv{kStallSeconds, 0};
    (void)::setsockopt(FCGI_LISTENSOCK_FILENO, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    (void)::setsockopt(FCGI_LISTENSOCK_FILENO, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Starts the program again on the same socket, from the directory and
// with the environment it was started with. The stop signals stay blocked
// through the exec: one that came meanwhile waits for the new program.
[[noreturn]] void execute_again(const process& p) {
    if (p.start_dir >= 0) (void)::fchdir(p.start_dir);
    ::execv(p.exe.c_str(), p.argv);
    ::execv("/proc/self/exe", p.argv);
    say("board.cgi: cannot execute itself again; exiting for the server to restart it\n");
    ::_exit(0);
}

}  // namespace

// Only a listening socket: a socket that is merely not connected (never
// connected, or a TCP connection already closed or shut down, on which
// getpeername fails with ENOTCONN as on a listener) is a CGI server's
// standard input like any other.
bool started_as_fastcgi() {
    int listening = 0;
    socklen_t len = sizeof listening;
    return ::getsockopt(FCGI_LISTENSOCK_FILENO, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening != 0;
}

int serve_fastcgi(int argc, char** argv) {
    process p;
    p.argc = argc;
    p.argv = argv;

    // A stop asked for from here on lets the request in progress finish.
    sigset_t stop;
    sigemptyset(&stop);
    for (int sig : kStopSignals) sigaddset(&stop, sig);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &stop, &before);
    p.open_mask = before;
    for (int sig : kStopSignals) sigdelset(&p.open_mask, sig);
    struct sigaction sa {};
    sa.sa_handler = &on_stop;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) sigaction(sig, &sa, nullptr);

    const std::string_view argv0 = argc > 0 && argv[0] ? argv[0] : "";
    p.exe = own_executable(argv0);
    p.start_dir = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Settings files are opened by bare name: the program's directory is
    // the working directory, as a CGI server makes it for every request.
    p.dir = program_dir(argv0);
    if (!p.dir.empty() && p.dir.front() != '/') {
        const std::string here = current_dir();
        p.dir = here.empty() ? std::string() : here + "/" + p.dir;
    }
    if (!p.dir.empty() && ::chdir(p.dir.c_str()) != 0) {
        say("board.cgi: cannot change to the program's directory ");
        say(p.dir);
        say("; serving from the present one\n");
        p.dir.clear();
    }
    p.max_requests = max_requests();
    p.own_environ = environ;
    for (char** e = environ; e && *e; ++e)
        if (!is_request_variable(name_of(*e))) {
            p.own_env.push_back(*e);
            p.own_name_len.push_back(name_of(*e).size());
        }

    // Memory a request frees goes back to the system rather than growing a
    // heap that lives as long as the process: large blocks (uploads, long
    // bodies) are mapped and unmapped, whatever sizes came before.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);

    if (FCGX_Init() != 0) {
        say("board.cgi: the FastCGI library cannot start\n");
        return 1;
    }
    prepare_listener();
    // Requests that follow one another ask the same searches again: their
    // results are kept beside the mappings they were computed from.
    kept_results_set(true);
    FCGX_Request req;
    FCGX_InitRequest(&req, FCGI_LISTENSOCK_FILENO, 0);
    while (wait_for_connection(p)) {
        const int rc = FCGX_Accept_r(&req);
        if (rc < 0) {
            if (!accept_failed(-rc)) return 1;
            continue;
        }
        serve_one(p, req);
        // One request per connection: the process never waits on an idle
        // connection that a server keeps open while others queue.
        req.keepConnection = 0;
        FCGX_Finish_r(&req);
        if (++current_process().fastcgi_requests >= p.max_requests && !g_stop) execute_again(p);
    }
    return 0;
}
