// Uploads whose stored name is already taken by something that is not a
// readable file: the name is never written through, the next number is used.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cgi_runner.hpp"
#include "multipart.hpp"

namespace fs = std::filesystem;

namespace {

class FaultUpload : public ::testing::Test {
protected:
    temp_dir d;
    void SetUp() override {
        write_board(d / "board.cfg", make_board(d.path(), "Title", "adminpw"));
        fs::create_directory(d / "FileBank");
    }
    cgi_result post_file(const std::string& name, const std::string& bytes) {
        multipart m;
        posting_fields(m).file("file", name, bytes);
        cgi_request q;
        q.method = "POST";
        q.content_type = m.content_type();
        q.body = m.finish();
        return run_cgi(d.path(), q);
    }
};

// A stored name is claimed by creating its file, so two postings at the
// same moment never get one name; an entry that exists but cannot be read
// (here a link to nowhere) counts as taken and is never followed.
TEST_F(FaultUpload, DanglingLinkIsATakenNameAndIsNotFollowed) {
    ASSERT_EQ(::symlink((d / "outside.txt").c_str(), (d / "FileBank/a.txt").c_str()), 0);
    auto r = post_file("a.txt", "abc");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(file_exists(d / "outside.txt"));
    EXPECT_EQ(read_file(d / "FileBank/0a.txt"), "abc");
    auto recs = read_index(d / "board.dat");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_STREQ(recs[0].file, "0a.txt");
}

}  // namespace
