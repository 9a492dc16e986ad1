// Progress lines reach the browser while the upload is still going on.
// The upload directory is made a FIFO, so board.cgi blocks as soon as it
// opens the directory to see whether it exists; what the browser has by
// then is what was flushed. Writing to the FIFO lets the program go on.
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
        std::vector<std::string> envs = {"REQUEST_METHOD=POST", "CONTENT_TYPE=" + m.content_type(),
                                         "CONTENT_LENGTH=" + std::to_string(body.size()), "TZ=UTC"};
        if (const char* a = std::getenv("ASAN_OPTIONS")) envs.push_back(std::string("ASAN_OPTIONS=") + a);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            ::dup2(in, 0);
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            std::vector<char*> envp;
            for (auto& e : envs) envp.push_back(e.data());
            envp.push_back(nullptr);
            char argv0[] = "board.cgi";
            char* argv[] = {argv0, nullptr};
            ::execve(BOARD_CGI_PATH, argv, envp.data());
            ::_exit(127);
        }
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
    int finish() {
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string text_;
};

// Lets a program that waits to open the FIFO for reading go on.
void release(const std::string& fifo) {
    int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
}

TEST(UploadProgress, LinesAreFlushedBeforeTheFilesAreStored) {
    temp_dir d;
    write_board(d / "board.cfg", make_board(d.path(), "Title", "adminpw"));
    const std::string bank = d / "FileBank";
    ASSERT_EQ(::mkfifo(bank.c_str(), 0600), 0);

    multipart m;
    posting_fields(m).file("file", "a.txt", "abc").file("bgfile", "bg.gif", "GIF8");
    live_cgi cgi(d.path(), m);

    // Blocked on the directory test of the attachment.
    const std::string first = posting_head_open() + attachment_progress("a.txt", "3");
    EXPECT_EQ(cgi.read_until(first.size()), first);
    release(bank);

    // The FIFO passes for the directory, but no file can be made in it; then
    // the picture's line, and blocked again on its directory test.
    const std::string second = first + "File creation(" + bank + "/a.txt) fail." + picture_progress("4");
    EXPECT_EQ(cgi.read_until(second.size()), second);
    release(bank);

    EXPECT_EQ(cgi.read_all(), second + "File creation(" + bank + "/bg.gif) fail." + upload_head_end() +
                                  upload_confirmation());
    EXPECT_EQ(cgi.finish(), 0);
}

}  // namespace
