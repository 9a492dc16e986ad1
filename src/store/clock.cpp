// The local clock, read once per date.
#include "store/clock.hpp"

#include <ctime>

#include "store/list_rec.hpp"

std::tm local_now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

void local_zone_load() { tzset(); }

void set_record_date(list_rec& rec, const std::tm& tm) {
    // The year stays as tm counts it, from 1900, so 2024 is stored as 124; the month shifts from
    // 0-11 to 1-12.
    rec.year = tm.tm_year;
    rec.month = tm.tm_mon + 1;
    rec.day = tm.tm_mday;
    rec.hour = tm.tm_hour;
    rec.minute = tm.tm_min;
    rec.second = tm.tm_sec;
}
