// Clock accessors: each reads the clock and converts it to local time.
#include "store/ttime.hpp"

#include <ctime>

namespace {
std::tm now_local() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}
}  // namespace

int tyear() { return now_local().tm_year; }
int tmonth() { return now_local().tm_mon + 1; }
int tday() { return now_local().tm_mday; }
int thours() { return now_local().tm_hour; }
int tmin() { return now_local().tm_min; }
int tsec() { return now_local().tm_sec; }
