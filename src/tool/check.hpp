// The integrity check of an installation (board-tool check) and its repair
// (board-tool repair).
//
// Each board is checked with its index's shared lock held, so no writer of
// that board runs meanwhile: settings, index records, bodies, summary and
// uploads must agree. The report has one line per finding, on `out`:
//
//   BOARD: problem: TEXT    something is inconsistent
//   BOARD: note: TEXT       worth knowing, nothing wrong
//   BOARD: removed: TEXT    (repair) garbage that was removed
//   BOARD: rebuilt: TEXT    (repair) a derived file made anew
//   BOARD: error: TEXT      something could not be read: not checked
//
// BOARD is "-" for the main board and the sub-board's name otherwise; each
// board ends with one "BOARD: checked: ..." line, the report with one line
// of totals.
//
// Repair removes only what is provably garbage: temporary files older than
// an hour (no write takes that long; uploads wait under temporary names
// until their record is stored) and uploads that no record names, live or
// deleted, older than an hour. The marker of the writers' own sweep of
// temporary files (base/stale_files.hpp) is no finding. It rebuilds a
// summary that is stale or out of step. It never changes an index, a body
// or a settings file.
#pragma once
#include <cstdint>
#include <cstdio>

#include "tool/site.hpp"

// Files younger than this may belong to a write in progress.
inline constexpr int64_t kGarbageAge = 3600;

struct check_options {
    bool repair = false;
    std::FILE* out = stdout;
};

// 0 when nothing is wrong (after a repair: nothing is left wrong), 1 when
// something is, 2 when some part could not be read.
int check_installation(const installation& inst, const check_options& opt);
