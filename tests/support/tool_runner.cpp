/*
 * Runs the program at BOARD_TOOL_PATH in a child process whose output goes to files, and turns its
 * wait status into a plain number. run_tool waits for the child and then reads both files back.
 * spawn_tool returns at once, so its caller must collect the process with one of the wait
 * functions.
 */
#include "tool_runner.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "cgi_runner.hpp"

namespace {
int start(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path) {
    std::vector<std::string> all{"board-tool"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into all, which must not change before execv.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit leaves out the exit handlers and unflushed buffers that the fork copied from the
        // test.
        if (o < 0 || e < 0) ::_exit(126);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(BOARD_TOOL_PATH, argv.data());
        ::_exit(127);
    }
    return pid;
}
}  // namespace

int wait_tool(int pid) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool wait_tool_for(int pid, int ms, int& status) {
    for (int waited = 0;; waited += 10) {
        int st = 0;
        // Zero means the child still runs. On a false return it is not yet collected, and status
        // is unchanged.
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            return true;
        }
        if (waited >= ms) return false;
        ::usleep(10 * 1000);
    }
}

int spawn_tool(const std::vector<std::string>& args, const std::string& out_path) {
    return start(args, out_path, "/dev/null");
}

tool_result run_tool(const std::vector<std::string>& args) {
    char out_name[] = "/tmp/board-tool-out-XXXXXX";
    char err_name[] = "/tmp/board-tool-err-XXXXXX";
    int o = ::mkstemp(out_name), e = ::mkstemp(err_name);
    if (o < 0 || e < 0) throw std::runtime_error("mkstemp");
    ::close(o);
    ::close(e);
    tool_result r;
    r.status = wait_tool(start(args, out_name, err_name));
    r.out = read_file(out_name);
    r.err = read_file(err_name);
    ::unlink(out_name);
    ::unlink(err_name);
    return r;
}
