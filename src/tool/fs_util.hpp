// Directory listings and a scratch directory for board-tool.
#pragma once
#include <sys/stat.h>

#include <string>
#include <vector>

struct dir_entry {
    std::string name;
    struct stat st;  // of the entry itself (a link is not followed)
};

// The entries of a directory but "." and "..", sorted by name. False, with
// errno set, when it cannot be read.
bool list_dir(const std::string& path, std::vector<dir_entry>& out);

// A new directory under $TMPDIR (or /tmp), removed with the files in it.
class scratch_dir {
public:
    scratch_dir() = default;
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    ~scratch_dir();
    bool make();  // false, with errno set, when it cannot be made
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
