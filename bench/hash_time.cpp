// hash_time [N]: mean milliseconds of one password digest and one check.
#include <time.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/password.hpp"

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 20;
    // atoi gives 0 for text that is not a number, so N is raised to 1: the means never divide by
    // zero and the checks have a digest to work on.
    if (n < 1) n = 1;
    auto now = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    };
    std::string digest;
    double t0 = now();
    for (int i = 0; i < n; ++i) digest = password_digest("msgpass");
    double t1 = now();
    bool ok = true;
    // The call stands left of && so that a check runs on each pass even after an earlier one
    // failed; otherwise the second mean would cover fewer than n checks.
    for (int i = 0; i < n; ++i) ok = password_matches("msgpass", digest) && ok;
    double t2 = now();
    auto ms = [n](double d) { return d / n; };
    std::printf("%.3f %.3f %s\n", ms(t1 - t0), ms(t2 - t1), digest.substr(0, 7).c_str());
    return ok ? 0 : 1;
}
