// Uploads waiting for their message. A posting's attachment and background
// picture are written under temporary names (FileBank/.upload-XXXXXX) and
// take their final names only once the message's record is stored, so a
// request that stores no message (refused, ended early, or killed) leaves
// no file that anyone could fetch; what a killed request leaves is removed
// by a later upload (base/stale_files.hpp).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

enum class upload_slot { file = 0, bgfile = 1 };

// Writes `bytes` to a temporary file in the upload directory `dir`, for the
// client's file name `name`. Returns the size of the file as stored, or -1
// when it could not be written whole (nothing is left behind then). The
// file is removed when the request ends, unless commit_uploads() gave it
// its name first.
int64_t stage_upload(upload_slot slot, const std::string& dir, std::string_view name, std::string_view bytes);

// True when an upload of this slot waits for its message.
bool upload_staged(upload_slot slot);

// Chooses the final name of the staged upload: the client's name when
// nothing stands at it in the upload directory, else the first free of
// "0name", "1name", ... "99name", "100name", ... . The name chosen for the
// other slot of this request counts as taken. Called while no other posting
// of the board chooses names (under the index's lock), before the record
// that holds the name is written.
std::string name_staged_upload(upload_slot slot);

// Gives the staged uploads their chosen names, once the record is stored.
// A name that something else took meanwhile is never overwritten: that
// upload is dropped.
void commit_uploads();

// Removes every staged upload that was not committed (run when the request
// ends).
void discard_uploads();
