// Progress lines reach the browser while the upload is still going on.
// The upload directory is made a FIFO, so board.cgi blocks as soon as it
// opens the directory to see whether it exists; what the browser has by
// then is what was flushed. Opening the FIFO for writing lets it go on.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "cgi_runner.hpp"
#include "multipart.hpp"

namespace {

// board.cgi with the body on a file and the response on a pipe.
class live_cgi {
public:
    live_cgi(const std::string& dir, const multipart& m) {
        char in_name[] = "/tmp/board-live-in-XXXXXX";
        int in = ::mkstemp(in_name);
        std::string body = m.finish();
        if (in < 0 || ::write(in, body.data(), body.size()) != static_cast<ssize_t>(body.size())) return;
        ::lseek(in, 0, SEEK_SET);
        ::unlink(in_name);
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = spawn_cgi(dir,
                         {"REQUEST_METHOD=POST", "CONTENT_TYPE=" + m.content_type(),
                          "CONTENT_LENGTH=" + std::to_string(body.size())},
                         in, fds[1]);
        ::close(in);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~live_cgi() {
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0) finish();
    }

    // Reads the response until it holds `size` bytes or ends; a program that
    // never gets there fails the test instead of hanging it.
    const std::string& read_until(size_t size) {
        char buf[4096];
        while (out_ >= 0 && text_.size() < size) {
            pollfd p{out_, POLLIN, 0};
            int ready = ::poll(&p, 1, 120000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) {
                ADD_FAILURE() << "no more output after: " << text_;
                break;
            }
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text_.append(buf, static_cast<size_t>(n));
        }
        return text_;
    }
    // Everything up to the end of the response, and the exit status.
    const std::string& read_all() { return read_until(std::string::npos); }
    // Lets the program, waiting to open the FIFO for reading, go on. Gives
    // up when the program has ended without ever opening it.
    void release(const std::string& fifo) {
        while (pid_ > 0) {
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                ADD_FAILURE() << "the program ended without waiting on the FIFO";
                return;
            }
            ::usleep(1000);
        }
    }
    int finish() {
        if (pid_ < 0) return status_;
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    int out_ = -1;
    std::string text_;
};

TEST(UploadProgress, LinesAreFlushedBeforeTheFileIsStored) {
    // One file a run: each opens the upload directory once.
    struct flush_case {
        const char* what;
        bool picture;
        std::string before;  // what the browser has while the program waits
        std::string after;   // the rest of the response
    };
    const std::string bank_marker = "@BANK@";
    const flush_case cases[] = {
        {"attachment", false, attachment_progress("a.txt", "3"), "File creation(@BANK@/a.txt) fail."},
        {"picture", true, picture_progress("4"), "File creation(@BANK@/bg.gif) fail."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir d;
        write_board(d / "board.cfg", make_board(d.path(), "Title", "adminpw"));
        const std::string bank = d / "FileBank";
        ASSERT_EQ(::mkfifo(bank.c_str(), 0600), 0);
        multipart m;
        if (c.picture)
            posting_fields(m).file("bgfile", "bg.gif", "GIF8");
        else
            posting_fields(m).file("file", "a.txt", "abc");
        live_cgi cgi(d.path(), m);

        const std::string before = posting_head_open() + c.before;
        EXPECT_EQ(cgi.read_until(before.size()), before);
        cgi.release(bank);
        std::string after = c.after;
        after.replace(after.find(bank_marker), bank_marker.size(), bank);
        EXPECT_EQ(cgi.read_all(), before + after + upload_head_end() + upload_confirmation());
        EXPECT_EQ(cgi.finish(), 0);
    }
}

}  // namespace
