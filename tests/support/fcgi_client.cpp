/*
 * Speaks the client side of FastCGI over Unix sockets and manages the responder process at the
 * other end. A request is built as one string of records, sent by fcgi_exchange() while it reads,
 * and the bytes that come back are cut into records until the end record arrives. The responder
 * object owns a temporary directory, the socket in it and the child process. Its running() also
 * collects the exit status, and stop() and the destructor rely on that.
 */
#include "fcgi_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

constexpr unsigned char kVersion = 1;
constexpr unsigned char kBeginRequest = 1;
constexpr unsigned char kEndRequest = 3;
constexpr unsigned char kParams = 4;
constexpr unsigned char kStdin = 5;
constexpr unsigned char kStdout = 6;
constexpr unsigned char kStderr = 7;
constexpr int kResponder = 1;

void record(std::string& to, unsigned char type, int id, const std::string& content) {
    const size_t n = content.size();
    // Fills the content up to a multiple of 8: 13 bytes get 3 of padding, 16 get none. The header
    // has two bytes for the length, so content must stay below 65536 bytes.
    const size_t pad = (8 - n % 8) % 8;
    const unsigned char h[8] = {kVersion, type, static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id),
                                static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n),
                                static_cast<unsigned char>(pad), 0};
    to.append(reinterpret_cast<const char*>(h), sizeof h);
    to += content;
    to.append(pad, '\0');
}

// A stream's content in records of at most 32 KiB, then its empty record.
void stream(std::string& to, unsigned char type, int id, const std::string& content) {
    constexpr size_t kPiece = 32 * 1024;
    // 70000 bytes go out as 32768, 32768 and 4464. Empty content skips the loop, leaving just the
    // closing record.
    for (size_t at = 0; at < content.size(); at += kPiece) record(to, type, id, content.substr(at, kPiece));
    record(to, type, id, "");
}

// Lengths below 128 take one byte; others take four, high byte first, with the top bit set as the
// mark. 300 becomes 0x80 0x00 0x01 0x2c.
void length(std::string& to, size_t n) {
    if (n < 128) {
        to += static_cast<char>(n);
        return;
    }
    to += static_cast<char>(0x80 | ((n >> 24) & 0x7f));
    to += static_cast<char>((n >> 16) & 0xff);
    to += static_cast<char>((n >> 8) & 0xff);
    to += static_cast<char>(n & 0xff);
}

int connect_to(const std::string& path) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // An equal size is refused too, as the terminating zero needs a place.
    if (path.size() >= sizeof sa.sun_path) throw std::runtime_error("socket path too long: " + path);
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void fcgi_take_records(std::string& in, fcgi_response& r) {
    // Stops at the end record; bytes after it stay in the buffer.
    while (in.size() >= 8 && !r.ended) {
        const auto* h = reinterpret_cast<const unsigned char*>(in.data());
        const size_t n = static_cast<size_t>(h[4]) << 8 | h[5];
        // The padding counts towards the record's size but not its content: 5 bytes with 3 of
        // padding take 16 in all. An incomplete record waits for the next read.
        const size_t total = 8 + n + h[6];
        if (in.size() < total) return;
        const std::string content = in.substr(8, n);
        if (h[1] == kStdout) r.out += content;
        if (h[1] == kStderr) r.err += content;
        if (h[1] == kEndRequest && n >= 4) {
            const auto* c = reinterpret_cast<const unsigned char*>(content.data());
            // Four bytes, high byte first. They are widened to unsigned so that a first byte of
            // 0x80 or more does not overflow an int shift.
            r.status = static_cast<int>(static_cast<unsigned>(c[0]) << 24 | static_cast<unsigned>(c[1]) << 16 |
                                        static_cast<unsigned>(c[2]) << 8 | c[3]);
            r.ended = true;
        }
        in.erase(0, total);
    }
}

std::string fcgi_head_records(const std::vector<std::string>& params, int request_id) {
    std::string out;
    std::string begin(8, '\0');
    begin[0] = static_cast<char>(kResponder >> 8);
    begin[1] = static_cast<char>(kResponder & 0xff);
    record(out, kBeginRequest, request_id, begin);
    std::string pairs;
    for (const auto& p : params) {
        // Splits at the first '=', so "QUERY_STRING=a=b" keeps "a=b" as its value. An entry
        // without one becomes a name with an empty value.
        const size_t eq = p.find('=');
        const std::string name = p.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : p.substr(eq + 1);
        length(pairs, name.size());
        length(pairs, value.size());
        pairs += name;
        pairs += value;
    }
    stream(out, kParams, request_id, pairs);
    return out;
}

std::string fcgi_stdin_record(const std::string& piece, int request_id) {
    std::string out;
    // The piece is not divided here, so it must fit one record.
    record(out, kStdin, request_id, piece);
    return out;
}

std::string fcgi_records(const std::vector<std::string>& params, const std::string& body, int request_id) {
    std::string out = fcgi_head_records(params, request_id);
    stream(out, kStdin, request_id, body);
    return out;
}

int fcgi_connect(const std::string& path) {
    int fd = -1;
    // A responder that is being started (or started again) has its socket
    // bound before it listens: a refused connection is tried again.
    for (int tries = 0; tries < 200 && fd < 0; ++tries) {
        // Each try makes a new socket. With 10 ms between them, 200 tries last about two seconds.
        fd = connect_to(path);
        if (fd < 0) ::usleep(10 * 1000);
    }
    return fd;
}

fcgi_response fcgi_exchange(const std::string& path, const std::string& bytes) {
    fcgi_response r;
    const int fd = fcgi_connect(path);
    if (fd < 0) return r;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    bool write_open = true;
    std::string in;
    char buf[65536];
    // Writes and reads at once: a responder may answer (and stop reading)
    // before the whole body is sent.
    while (!r.ended) {
        // Asks for POLLOUT only while there is something to send; an idle socket is nearly always
        // writable and the loop would spin.
        pollfd p{fd, static_cast<short>(POLLIN | (write_open ? POLLOUT : 0)), 0};
        int ready = ::poll(&p, 1, 120000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if (write_open && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
            // Without MSG_NOSIGNAL, a responder that has closed the connection would end the test
            // program with SIGPIPE.
            ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (w > 0) sent += static_cast<size_t>(w);
            // A failed send ends only the writing, as an answer may still be waiting to be read.
            if (w < 0 && errno != EAGAIN && errno != EINTR) write_open = false;
            if (sent == bytes.size()) {
                write_open = false;
                ::shutdown(fd, SHUT_WR);
            }
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // The connection ended before an end record: r keeps the output so far, with ended
            // false and status -1.
            if (n <= 0) break;
            in.append(buf, static_cast<size_t>(n));
            fcgi_take_records(in, r);
        }
    }
    ::close(fd);
    return r;
}

fcgi_responder::fcgi_responder(const std::string& program, const std::string& argv0, const std::string& start_dir,
                               const std::vector<std::string>& env) {
    char tmpl[] = "/tmp/board-fcgi-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    socket_ = dir_ + "/s";
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, socket_.c_str(), socket_.size() + 1);
    // Close-on-exec keeps this socket out of programs that other threads start meanwhile; a copy
    // there would hold it open after the responder had died.
    int lfd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Listening starts before the fork, so a client can connect at once and wait in the queue
    // until the program accepts.
    if (lfd < 0 || ::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(lfd, 128) != 0)
        throw std::runtime_error("cannot listen on " + socket_);
    // Made before the fork: tests start responders from several threads.
    std::vector<std::string> envs = env;
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = argv0;
    std::vector<char*> argv{arg0.data(), nullptr};
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        if (::chdir(start_dir.c_str()) != 0) ::_exit(126);
        ::dup2(lfd, 0);  // dup2 leaves the new descriptor open across exec
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 1);
        // Nothing of the test's (pipes of other requests) stays open in it.
        ::close_range(3, ~0U, 0);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(lfd);
}

bool fcgi_responder::running() {
    if (pid_ <= 0) return false;
    int st = 0;
    pid_t w = ::waitpid(pid_, &st, WNOHANG);
    if (w == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        // The process has been reaped and its number may be used again, so it is forgotten here;
        // later calls must not signal or wait for it.
        pid_ = -1;
        return false;
    }
    return true;
}

int fcgi_responder::stop(int signal_number, int wait_ms) {
    if (running()) ::kill(pid_, signal_number);
    // Looks every 5 ms: a wait_ms of 20 gives five looks, at 0 to 20, before -2. The process is
    // then still known, so stop() can be called again with another signal. One that had already
    // ended just gives its stored status.
    for (int waited = 0; pid_ > 0; waited += 5) {
        if (!running()) break;
        if (waited >= wait_ms) return -2;
        ::usleep(5 * 1000);
    }
    return status_;
}

fcgi_responder::~fcgi_responder() {
    // SIGTERM gets the default 20 seconds; after that SIGKILL and a blocking wait make sure no
    // child is left behind.
    if (stop(SIGTERM) == -2 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}
