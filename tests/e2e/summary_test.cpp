// The board summary seen from outside: on a generated board every list
// page that board.cgi prints is byte for byte the page of the walk of the
// index, with a fresh summary, after postings, reads and deletions, and
// with a stale summary after another program changed the index.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/html.hpp"
#include "cgi_runner.hpp"
#include "multipart.hpp"

namespace {

const char* const kParts[] = {"", ".rec", ".bits", ".subject", ".writer", ".email"};

void set_mtime(const std::string& path, int secs) { ASSERT_TRUE(set_mtime_from_now(path, secs)); }

class SummaryBoard : public ::testing::Test {
protected:
    temp_dir dir;
    std::string index;

    void SetUp() override {
        std::string cmd = std::string("'") + BOARD_BINARY_DIR + "/gen_board' --dir '" + dir.path() +
                          "' --messages 2500 --seed 3 --settings --title Summary --message-password msgpass";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        index = dir / "board.dat";
    }

    std::vector<std::string> queries() {
        std::vector<std::string> qs{"", "page=1", "page=9", "page=150", "page=160", "page=400",
                                    // keys are texts up to their first NUL byte
                                    "keyfield=subject&searchkey=he%00llo", "keyfield=writer&searchkey=%00kim"};
        const char* const keys[][2] = {{"subject", "리눅스"}, {"subject", "hello"}, {"writer", "홍길동"},
                                       {"email", "kim@"},     {"num", "12"},        {"content", "서버"},
                                       {"subject", "없는말"}};
        for (const auto& k : keys)
            for (int page : {0, 2, 30})
                qs.push_back("keyfield=" + std::string(k[0]) + "&searchkey=" + url_encode(k[1]) +
                             "&page=" + std::to_string(page));
        return qs;
    }
    std::vector<std::string> pages(int age) {
        set_mtime(index, age);
        std::vector<std::string> v;
        for (const auto& q : queries()) v.push_back(cgi_get(dir.path(), q).output);
        return v;
    }
    void expect_same(const std::vector<std::string>& want, const std::vector<std::string>& got) {
        auto qs = queries();
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(want[i] == got[i]) << "request " << qs[i];
    }
};

TEST_F(SummaryBoard, PagesAreTheSameWithAndWithoutIt) {
    // An index stamped in the future counts as just changed: it is walked.
    auto walked = pages(3600);
    EXPECT_FALSE(file_exists(dir / "board.dat.sum"));
    auto summarised = pages(-60);
    EXPECT_TRUE(file_exists(dir / "board.dat.sum"));
    expect_same(walked, summarised);
}

TEST_F(SummaryBoard, PostingsReadsAndDeletionsKeepItInStep) {
    pages(-60);  // builds it
    struct stat before {};
    ASSERT_EQ(::stat((dir / "board.dat.sum").c_str(), &before), 0);
    for (int i = 0; i < 3; ++i) {
        multipart m;
        m.field("subject", i == 1 ? "리눅스 새 글" : "hello posted")
            .field("writer", "tester")
            .field("email", "tester@example.com")
            .field("content", "서버 본문")
            .field("pwd", "msgpass")
            .field("answer", i == 2 ? "2497" : "0");
        cgi_request req;
        req.method = "POST";
        req.content_type = m.content_type();
        req.body = m.finish();
        ASSERT_EQ(run_cgi(dir.path(), req).status, 0);
    }
    ASSERT_EQ(cgi_get(dir.path(), "rboard=1200").status, 0);
    // Deletions of live messages, in the last block of records and below it.
    auto recs = read_index(index);
    int deleted = 0;
    for (int pos : {2400, 2401, 2402, 500, 501, 502, 503}) {
        if (recs[static_cast<size_t>(pos - 1)].number != pos) continue;
        ASSERT_EQ(cgi_get(dir.path(), "delete=" + std::to_string(pos) + "&msgpasswd=msgpass").status, 0);
        ++deleted;
    }
    EXPECT_GE(deleted, 3);
    EXPECT_EQ(read_index(index)[499].number, 0);
    std::vector<std::string> now;
    for (const auto& q : queries()) now.push_back(cgi_get(dir.path(), q).output);
    struct stat after {};
    ASSERT_EQ(::stat((dir / "board.dat.sum").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "kept in step by the writers, not rebuilt";
    expect_same(pages(3600), now);
}

TEST_F(SummaryBoard, StaleSummaryAfterAnotherProgramChangedTheIndex) {
    auto old_pages = pages(-60);
    std::vector<std::string> saved;
    for (const char* part : kParts) saved.push_back(read_file(dir / "board.dat.sum" + part));

    auto recs = read_index(index);
    for (size_t i = recs.size() - 40; i < recs.size(); i += 3) recs[i].number = 0;
    recs[recs.size() - 2].answer = 0;
    recs[recs.size() - 5].number = static_cast<int>(recs.size() - 4);
    write_index(index, recs);
    auto walked = pages(3600);
    // The summary of the old state put back: the pages are those of the new.
    for (size_t i = 0; i < saved.size(); ++i) write_file(dir / "board.dat.sum" + kParts[i], saved[i]);
    expect_same(walked, pages(-50));
    EXPECT_NE(old_pages[0], walked[0]);
    // And rebuilt: it now names the new state.
    expect_same(walked, pages(-50));
}

}  // namespace
