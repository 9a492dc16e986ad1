// Storing a posting's attachment and background picture in FileBank.
#pragma once
#include <string>

// The names are the client's until the message's record gives the files
// their final names (store/filebank.hpp); the lengths are the files' sizes.
struct upload_result {
    std::string file;          // attachment name; empty for none
    int file_length = 0;
    std::string bgfile;        // background picture name
    int bgfile_length = 0;
    int repeat = 0;            // 1 when the picture is tiled
    bool uploaded = false;     // a file was stored in this request
};

inline constexpr int kUploadLimit = 1024000;

// Checks sizes, stores the files under temporary names until their message
// is stored, prints the progress lines and ends the page head (refresh or
// charset line, then the title line).
upload_result store_uploads();
