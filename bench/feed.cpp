// feed FILE PROGRAM [ARG...]: runs PROGRAM with FILE as its standard input.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: feed FILE PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) {
        std::perror(argv[1]);
        return 1;
    }
    if (fd != STDIN_FILENO) ::close(fd);
    ::execv(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
