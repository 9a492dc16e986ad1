// Temporary files that a killed request left behind (a body, a settings
// file or an upload that never got its final name) are removed by the next
// writer of their directory. A marker file in the directory, ".sweep",
// tells by its time when the directory was last swept, so that it is
// looked through at most once an hour, never on every request.
#pragma once
#include <ctime>
#include <string>
#include <string_view>

// The marker's name, in each directory that was swept.
inline constexpr std::string_view kSweepMarker = ".sweep";

// How old a temporary file must be before a sweep removes it, and how long
// a sweep holds for its directory.
inline constexpr std::time_t kStaleAge = 60 * 60;

// The temporary files of the program, by directory.
bool is_body_temporary(std::string_view name);      // datamsg/.body-*
bool is_settings_temporary(std::string_view name);  // *.cfg.tmp*
bool is_upload_temporary(std::string_view name);    // FileBank/.upload-*

// Removes the regular files in `dir` that `is_temporary` names and that are
// older than kStaleAge, unless the directory was swept less than kStaleAge
// ago. `now` is the present time. Returns the number of files removed. A
// directory that cannot be written or read is left as it is.
int sweep_stale_files(const std::string& dir, bool (*is_temporary)(std::string_view name),
                      std::time_t now = std::time(nullptr));
