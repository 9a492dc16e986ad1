// One password digest in a process of its own, as a posting makes it: the
// benchmark compares a posting with this program, built as board.cgi is.
#include <cstdio>
#include <string>

#include "settings/password.hpp"

int main() {
    const std::string digest = password_digest("msgpass");
    std::fputs("Content-type: text/html\n\n", stdout);
    std::fputs(digest.size() == 60 ? "digest\n" : "no digest\n", stdout);
    return digest.size() == 60 ? 0 : 1;
}
