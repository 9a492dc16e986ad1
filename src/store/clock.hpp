// Local clock accessors for the posting date.
#pragma once
#include <ctime>

struct list_rec;

// The local time now. A date made of several fields takes them all from one
// call, so that no field comes from a later second than another.
std::tm local_now();
// Loads the local time zone ahead of the first local_now(), which would
// otherwise load it then.
void local_zone_load();
// Gives the record the date of `tm` (a broken-down time).
void set_record_date(list_rec& rec, const std::tm& tm);
