// Clock accessors: each reads the clock and converts it to local time.
#include "store/ttime.hpp"

#include <ctime>

std::tm local_now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

void local_zone_load() { tzset(); }

int tyear() { return local_now().tm_year; }
int tmonth() { return local_now().tm_mon + 1; }
int tday() { return local_now().tm_mday; }
int thours() { return local_now().tm_hour; }
int tmin() { return local_now().tm_min; }
int tsec() { return local_now().tm_sec; }
