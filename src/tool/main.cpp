// board-tool: the operator's commands for an installation of the board,
// run from a shell (board.cgi itself takes no options).
//
//   board-tool check DIR            report every inconsistency; exit 0 when
//                                   there is none, 1 when there is, 2 when
//                                   something could not be read
//   board-tool repair DIR           remove stale temporary files and old
//                                   uploads that no record names, rebuild
//                                   stale summaries, then report as check
//   board-tool backup DIR OUT.tar   copy every board as one consistent
//                                   archive while the boards stay online
//
// DIR is the installation directory: the program's directory, with the
// main board's settings file and one settings file per sub-board.
#include <cstdio>
#include <cstring>
#include <string>

#include "tool/backup.hpp"
#include "tool/check.hpp"
#include "tool/site.hpp"

namespace {
int usage() {
    std::fputs(
        "usage: board-tool check DIR\n"
        "       board-tool repair DIR\n"
        "       board-tool backup DIR OUT.tar\n",
        stderr);
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    const bool backup = cmd == "backup";
    if (!(cmd == "check" || cmd == "repair" || backup) || argc != (backup ? 4 : 3)) return usage();
    installation inst;
    std::string error;
    if (!find_installation(argv[2], inst, error)) {
        std::fprintf(stderr, "board-tool: %s\n", error.c_str());
        return 2;
    }
    if (backup) return backup_installation(inst, argv[3], stderr);
    check_options opt;
    opt.repair = cmd == "repair";
    return check_installation(inst, opt);
}
