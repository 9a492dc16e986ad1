// Clock accessors: each reads the clock and converts it to local time.
#include "store/ttime.hpp"

#include <ctime>

#include "store/list_rec.hpp"

std::tm local_now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // Fills this call's own struct, not the static buffer that localtime shares between calls.
    localtime_r(&t, &tm);
    return tm;
}

void local_zone_load() { tzset(); }

void set_record_date(list_rec& rec, const std::tm& tm) {
    // The year stays an offset from 1900, so 2024 is stored as 124; tm_mon counts from 0, so
    // December's 11 becomes 12.
    rec.year = tm.tm_year;
    rec.month = tm.tm_mon + 1;
    rec.day = tm.tm_mday;
    rec.hour = tm.tm_hour;
    rec.minute = tm.tm_min;
    rec.second = tm.tm_sec;
}

int tyear() { return local_now().tm_year; }
// Adds 1 as set_record_date does, so January is 1 in both.
int tmonth() { return local_now().tm_mon + 1; }
int tday() { return local_now().tm_mday; }
int thours() { return local_now().tm_hour; }
int tmin() { return local_now().tm_min; }
int tsec() { return local_now().tm_sec; }
