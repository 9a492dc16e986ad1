// The sweep of temporary files that killed requests left: which names it
// takes, how old they must be, and the marker that holds it off for an
// hour. Times are set on the files, never waited for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "cgi_runner.hpp"
#include "base/stale_files.hpp"

namespace {

// In seconds, like the ages passed to make.
constexpr int kHour = 60 * 60;

// Each temporary name belongs to exactly one kind, so a sweep for one kind leaves the others. The
// leading dot matters: "upload-Ab12Cd" could be a visitor's own file. No kind matches .sweep, so a
// sweep cannot delete its own marker.
TEST(StaleFiles, TemporaryNamesOfEachDirectory) {
    struct name_case {
        const char* name;
        bool body, settings, upload;
    } cases[] = {
        {".body-Ab12Cd", true, false, false},     {"1.txt", false, false, false},
        {"board.cfg.tmpAb12Cd", false, true, false}, {"free_board.cfg.tmpX", false, true, false},
        {"board.cfg", false, false, false},       {"board.dat", false, false, false},
        {".upload-Ab12Cd", false, false, true},   {"upload-Ab12Cd", false, false, false},
        {"photo.jpg", false, false, false},       {".sweep", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_body_temporary(c.name), c.body) << c.name;
        EXPECT_EQ(is_settings_temporary(c.name), c.settings) << c.name;
        EXPECT_EQ(is_upload_temporary(c.name), c.upload) << c.name;
    }
}

class Sweep : public ::testing::Test {
protected:
    temp_dir d;
    // A file `age` seconds old.
    void make(const std::string& name, int age) {
        write_file(d / name, "x");
        // The age is negated because the helper takes an offset from now: 600 gives a time ten
        // minutes ago, and a negative age gives one in the future.
        ASSERT_TRUE(set_mtime_from_now(d / name, -age));
    }
};

TEST_F(Sweep, RemovesOnlyOldTemporaryFilesAndDatesTheMarker) {
    make(".upload-old", 2 * kHour);
    // Five seconds past the limit, to test close to the boundary.
    make(".upload-just", kHour + 5);
    make(".upload-new", 10 * 60);
    make("old-photo.jpg", 5 * kHour);  // an upload: never the sweep's
    // The directory and the link below have matching names but are not regular files. Both the
    // directory and the link's target are dated hours back, so age is not what spares them.
    std::filesystem::create_directory(d / ".upload-dir");
    ASSERT_TRUE(set_mtime_from_now(d / ".upload-dir", -3 * kHour));
    std::filesystem::create_symlink("old-photo.jpg", d / ".upload-link");

    // The result counts the files removed, here .upload-old and .upload-just.
    EXPECT_EQ(sweep_stale_files(d.path(), &is_upload_temporary), 2);
    EXPECT_FALSE(file_exists(d / ".upload-old"));
    EXPECT_FALSE(file_exists(d / ".upload-just"));
    EXPECT_TRUE(file_exists(d / ".upload-new"));
    EXPECT_TRUE(file_exists(d / "old-photo.jpg"));
    EXPECT_TRUE(std::filesystem::is_directory(d / ".upload-dir"));
    EXPECT_TRUE(std::filesystem::is_symlink(d / ".upload-link"));
    struct stat st {};
    ASSERT_EQ(::stat((d / ".sweep").c_str(), &st), 0);
    // The minute of slack allows for a slow test run.
    EXPECT_LE(std::time(nullptr) - st.st_mtime, 60);
}

// A marker dated in the future does not hold the sweep off; otherwise a clock once set wrong could
// block it until that time came.
TEST_F(Sweep, AtMostOnceAnHourByTheMarkersTime) {
    make(".body-old", 3 * kHour);
    struct marker_case {
        const char* what;
        int age;  // of the marker; -1: none
        bool sweeps;
    } cases[] = {
        {"no marker", -1, true},
        {"swept ten minutes ago", 10 * 60, false},
        {"swept just under an hour ago", kHour - 60, false},
        {"swept over an hour ago", kHour + 60, true},
        {"marker dated in the future", -2 * kHour, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made again for each case, since a case that sweeps removes it.
        make(".body-old", 3 * kHour);
        ::unlink((d / ".sweep").c_str());
        if (c.age != -1) make(".sweep", c.age);
        EXPECT_EQ(sweep_stale_files(d.path(), &is_body_temporary), c.sweeps ? 1 : 0);
        EXPECT_EQ(file_exists(d / ".body-old"), !c.sweeps);
    }
    // The sweep that ran dated the marker: the next writer finds it fresh.
    make(".body-old", 3 * kHour);
    // The last case swept and left a fresh marker, so this old file stays for now.
    EXPECT_EQ(sweep_stale_files(d.path(), &is_body_temporary), 0);
}

// A path that cannot be opened as a directory gives 0, the same as nothing to remove, and a
// missing directory is not created.
TEST_F(Sweep, ADirectoryThatIsNotThereOrCannotBeWrittenIsLeftAlone) {
    EXPECT_EQ(sweep_stale_files(d / "missing", &is_body_temporary), 0);
    EXPECT_FALSE(file_exists(d / "missing"));
    write_file(d / "plain", "not a directory");
    EXPECT_EQ(sweep_stale_files(d / "plain", &is_body_temporary), 0);
}

}  // namespace
