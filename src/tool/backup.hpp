// A consistent copy of an installation's boards as one tar archive
// (board-tool backup), while the boards stay online.
//
// Each board is copied under a shared lock of its index, so no posting,
// deletion, read count or edit of that board runs while its settings file,
// index, bodies (datamsg/) and uploads (FileBank/) are copied; the other
// boards go on meanwhile. The archive holds the paths relative to the
// installation directory: unpacked there (tar -xf OUT.tar -C DIR) it gives
// back the boards' data. Derived files (the summary) and temporary files
// are left out; the program and its pictures come with the installation.
#pragma once
#include <cstdio>
#include <string>

#include "tool/site.hpp"

// 0 when the archive `out` was written whole (it appears only then, and a
// line of totals on standard output), 2 on any failure, with a line on
// `err`.
int backup_installation(const installation& inst, const std::string& out, std::FILE* err);
