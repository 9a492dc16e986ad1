// The list page's page links and its rows, called in-process on small
// index files.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "cgi_runner.hpp"
#include "pages/pages.hpp"
#include "request/out.hpp"
#include "request/state.hpp"
#include "request/text.hpp"
#include "store/data.hpp"

namespace {

std::string capture(const std::function<void()>& print) {
    out_capture(true);
    print();
    std::string s = out_take();
    out_capture(false);
    return s;
}

// The page-link cell of end_prt.
std::string page_link_cell(int page, int pages, const std::string& keyfield, const std::string& key) {
    std::string s = capture([&] { end_prt(page, pages, keyfield, key); });
    const std::string open = "style=\"padding-bottom:8px;\"><p\n             align=\"center\">\n";
    size_t a = s.find(open);
    size_t b = s.find("</td>\n        <td width=\"5%\"", a);
    if (a == std::string::npos || b == std::string::npos) return "(cell not found)";
    return s.substr(a + open.size(), b - a - open.size());
}

std::vector<std::string> hrefs(const std::string& s) {
    std::vector<std::string> v;
    std::regex re("href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
        v.push_back((*it)[1]);
    return v;
}

class PageLinks : public ::testing::Test {
protected:
    void SetUp() override {
        reset_state();
        runfile = "board.cgi";
    }
};

struct links_case {
    int page, pages;
    std::vector<std::string> expected;  // link targets, after "board.cgi?db="
};

TEST_F(PageLinks, GroupsOfTenWithoutASearch) {
    auto numbered = [](int from, int to) {
        std::vector<std::string> v;
        for (int p = from; p <= to; ++p) v.push_back("&page=" + std::to_string(p));
        return v;
    };
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const links_case cases[] = {
        {0, 25, join(numbered(0, 9), {"&page=10"})},
        {12, 25, join(join({"&page=2"}, numbered(10, 19)), {"&page=20"})},
        {22, 25, join({"&page=12"}, numbered(20, 24))},
        {9, 25, join(numbered(0, 9), {"&page=10"})},
        {10, 20, join({"&page=0"}, numbered(10, 19))},
        {0, 1, numbered(0, 0)},
        {0, 0, {}},
        {0, 10, numbered(0, 9)},
        {3, 11, join(numbered(0, 9), {"&page=10"})},
        {40, 25, join({"&page=30"}, {})},  // past the last page: the group runs out at 30
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& h : hrefs(page_link_cell(c.page, c.pages, "", ""))) {
            ASSERT_EQ(h.rfind("board.cgi?db=", 0), 0u) << h;
            got.push_back(h.substr(13));
        }
        EXPECT_EQ(got, c.expected) << "page " << c.page << " of " << c.pages;
    }
}

TEST_F(PageLinks, ExactCellWithPreviousNumberedAndNext) {
    EXPECT_EQ(page_link_cell(12, 25, "", ""),
              "             <a href=\"board.cgi?db=&page=2\">\n"
              "             <font size=\"2\" color=\"gray\">◀</font></a>\n"
              "             <font size=\"2\"> &nbsp;&nbsp;</font>\n"
              "         <a href=\"board.cgi?db=&page=10\">\n"
              "         <font size=\"2\" color=\"gray\">(11)</font></a><font size=\"2\" color=\"gray\"> &nbsp;</font>\n"
              "         <a href=\"board.cgi?db=&page=11\">\n"
              "         <font size=\"2\" color=\"gray\">(12)</font></a><font size=\"2\" color=\"gray\"> &nbsp;</font>\n"
              "         <a href=\"board.cgi?db=&page=12\">\n"
              "         <font size=\"2\" color=\"gray\">(13)</font></a><font size=\"2\" color=\"gray\"> &nbsp;</font>\n"
              "         <a href=\"board.cgi?db=&page=13\">\n"
              "         <font size=\"2\" color=\"gray\">(14)</font></a><font size=\"2\" color=\"gray\"> &nbsp;</font>\n"
              "         <a href=\"board.cgi?db=&page=14\">\n"
              "         <font size=\"2\" color=\"gray\">(15)</font></a><font size=\"2\" color=\"gray\"> &nbsp;</font>\n"
              "         <a href=\"board.cgi?db=&page=15\">\n"
              "         <font size=\"2\" color=\"gray\">(16)</font></a><font size=\"2\" color=\"gray\"> &nbsp;</font>\n"
              "         <a href=\"board.cgi?db=&page=16\">\n"
              "         <font size=\"2\" color=\"gray\">(17)</font></a><font size=\"2\" color=\"gray\"> &nbsp;</font>\n"
              "         <a href=\"board.cgi?db=&page=17\">\n"
              "         <font size=\"2\" color=\"gray\">(18)</font></a><font size=\"2\" color=\"gray\"> &nbsp;</font>\n"
              "         <a href=\"board.cgi?db=&page=18\">\n"
              "         <font size=\"2\" color=\"gray\">(19)</font></a><font size=\"2\" color=\"gray\"> &nbsp;</font>\n"
              "         <a href=\"board.cgi?db=&page=19\">\n"
              "         <font size=\"2\" color=\"gray\">(20)</font></a><font size=\"2\" color=\"gray\"> &nbsp;</font>\n"
              "            &nbsp;&nbsp;<a href=\"board.cgi?db=&page=20\">\n"
              "<font size=\"2\" color=\"gray\">▶</font></a>\n");
}

TEST_F(PageLinks, DuringASearchOnlyTheGroupLinksCarryTheSearch) {
    dbname = "news";
    EXPECT_EQ(page_link_cell(12, 25, "writer", "kim"),
              "             <a href=\"board.cgi?db=news&keyfield=writer&searchkey=kim&page=2\">\n"
              "             <font size=\"2\" color=\"gray\">◀</font></a>\n"
              "             <font size=\"2\"> &nbsp;&nbsp;</font>\n"
              "            &nbsp;&nbsp;<a href=\"board.cgi?db=news&searchkey=kim&keyfield=writer&page=20\">\n"
              "<font size=\"2\" color=\"gray\">▶</font></a>\n");
}

TEST_F(PageLinks, RequestValuesAreUrlEncodedInLinks) {
    dbname = "a&b";
    std::string cell = page_link_cell(12, 25, "x\"y", "<k&m 한>");
    EXPECT_EQ(hrefs(cell), (std::vector<std::string>{
                               "board.cgi?db=a%26b&keyfield=x%22y&searchkey=%3Ck%26m%20%C7%D1%3E&page=2",
                               "board.cgi?db=a%26b&searchkey=%3Ck%26m%20%C7%D1%3E&keyfield=x%22y&page=20"}));
    std::string page = capture([] { end_prt(0, 1, "", ""); });
    EXPECT_NE(page.find("<a href=\"board.cgi?db=a%26b&page=0&wboard=1\" >"), std::string::npos);
    EXPECT_NE(page.find("makeWin3('board.cgi?db=a%26b&passwdchk=ok')"), std::string::npos);
}

// ---- Rows -------------------------------------------------------------

struct rec_spec {
    int number;  // 0: deleted
    int answer;
};

class ListRows : public ::testing::Test {
protected:
    temp_dir dir;
    void SetUp() override {
        reset_state();
        runfile = "board.cgi";
        sysfile = "board.dat";
        set_field(board.datapath, dir.path());
        board.list_word_size = 2;
    }
    void write(const std::vector<rec_spec>& specs) {
        std::vector<list_rec> recs;
        for (const auto& s : specs) {
            list_rec r{};
            r.number = s.number;
            r.answer = s.answer;
            set_field(r.subject, "s");
            recs.push_back(r);
        }
        write_index(dir / "board.dat", recs);
    }
    // (reply?, number) of every printed row, in order.
    static std::vector<std::pair<bool, int>> rows(const std::string& page) {
        std::vector<std::pair<bool, int>> v;
        std::regex re("<a href=\"board.cgi\\?db=&rboard=(\\d+)\">\n        <font size=\"2\" color=\"\">(          <img src=\"ICON/re.gif\")?");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), re); it != std::sregex_iterator(); ++it)
            v.emplace_back((*it)[2].matched, std::stoi((*it)[1]));
        return v;
    }
};

// What the list shows, thread by thread: each thread's replies come from
// its own walk from the last record down to the first live record whose
// number is lower than the thread's.
std::vector<std::pair<bool, int>> reference_rows(const std::vector<rec_spec>& recs, int start) {
    std::vector<std::pair<bool, int>> v;
    int shown = 0;
    for (int pos = start; pos >= 1 && shown < cut_cnt + 1; --pos) {
        const auto& r = recs[static_cast<size_t>(pos - 1)];
        if (r.answer > 0 || r.number <= 0) continue;
        ++shown;
        v.emplace_back(false, r.number);
        for (int q = static_cast<int>(recs.size()); q >= 1; --q) {
            const auto& a = recs[static_cast<size_t>(q - 1)];
            if (a.number <= 0) continue;
            if (a.number < r.number) break;
            if (a.answer == r.number) v.emplace_back(true, a.number);
        }
    }
    return v;
}

TEST_F(ListRows, ThreadWithTwoRepliesShowsTheNewerReplyFirst) {
    board.sort_process = 0;
    write({{1, 0}, {2, 0}, {3, 2}, {4, 0}, {5, 2}});
    auto got = rows(capture([] { data_prt(kNoIndex, 0, 5, 5); }));
    EXPECT_EQ(got, (std::vector<std::pair<bool, int>>{{false, 4}, {false, 2}, {true, 5}, {true, 3}, {false, 1}}));
}

TEST_F(ListRows, PostingOrderShowsRepliesAsOrdinaryRows) {
    board.sort_process = 1;
    write({{1, 0}, {2, 0}, {3, 2}, {4, 0}, {5, 2}});
    auto got = rows(capture([] { data_prt(kNoIndex, 0, 5, 5); }));
    EXPECT_EQ(got, (std::vector<std::pair<bool, int>>{{false, 5}, {false, 4}, {false, 3}, {false, 2}, {false, 1}}));
}

TEST_F(ListRows, ReplyWalkStopsAtTheFirstLiveLowerNumber) {
    board.sort_process = 0;
    // A damaged file: position 9 holds the number 10 and position 10 the
    // number 2. Thread 8's walk takes reply 11 and stops at position 10
    // (live number 2 is lower than 8), so reply 10 at position 9 is not
    // shown; thread 5's walk stops there too, before record 4 that answers
    // 5 from below. Thread 1 finds its reply 3 at the bottom.
    std::vector<rec_spec> specs{{1, 0}, {2, 0}, {3, 1}, {4, 5}, {5, 0}, {0, 0},
                                {7, 6}, {8, 0}, {10, 8}, {2, 0}, {11, 8}};
    write(specs);
    auto got = rows(capture([] { data_prt(kNoIndex, 0, 11, 11); }));
    EXPECT_EQ(got, (std::vector<std::pair<bool, int>>{
                       {false, 2}, {false, 8}, {true, 11}, {false, 5}, {false, 2}, {false, 1}, {true, 3}}));
    EXPECT_EQ(got, reference_rows(specs, 11));
}

TEST_F(ListRows, OnePassGivesTheSameRowsAsAWalkPerThread) {
    board.sort_process = 0;
    cut_cnt = 4;
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; ++round) {
        int n = 1 + static_cast<int>(rng() % 40);
        std::vector<rec_spec> specs;
        for (int pos = 1; pos <= n; ++pos) {
            rec_spec s{pos, 0};
            unsigned k = rng() % 10;
            if (k < 2) s.number = 0;                                           // deleted
            if (k >= 2 && k < 6 && pos > 1) s.answer = 1 + static_cast<int>(rng() % static_cast<unsigned>(pos - 1));
            if (k == 6) s.answer = static_cast<int>(rng() % static_cast<unsigned>(n + 3));  // any number
            if (k == 7) s.number = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));  // a damaged number
            specs.push_back(s);
        }
        write(specs);
        int start = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
        auto got = rows(capture([&] { data_prt(kNoIndex, 0, start, n); }));
        auto want = reference_rows(specs, start);
        ASSERT_EQ(got, want) << "round " << round;
        // answer_data_prt alone prints the replies that follow its thread's row.
        for (size_t i = 0; i < want.size(); ++i) {
            if (want[i].first) continue;
            std::vector<std::pair<bool, int>> expected;
            for (size_t j = i + 1; j < want.size() && want[j].first; ++j) expected.push_back(want[j]);
            int number = want[i].second;
            ASSERT_EQ(rows(capture([&] { answer_data_prt(number, n); })), expected)
                << "round " << round << " thread " << number;
        }
    }
}

TEST_F(ListRows, PageHoldsCutCntPlusOneRowsAndSkipsDeletedOnes) {
    board.sort_process = 1;
    std::vector<rec_spec> specs;
    for (int pos = 1; pos <= 30; ++pos) specs.push_back({pos % 2 ? pos : 0, 0});
    write(specs);
    auto got = rows(capture([] { data_prt(kNoIndex, 0, 30, 30); }));
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(got.front().second, 29);
    EXPECT_EQ(got.back().second, 9);
}

TEST_F(ListRows, EmptyAndNoMatchMessages) {
    const std::string start_row =
        "<tr bgcolor=\"Linen\" onmouseover=\"this.style.background = '#ffffff'\"\n"
        "onmouseout=\"this.style.background = 'Linen'\" bgcolor=\"Linen\" \n"
        "><td width=\"100%\" align=\"left\">\n"
        "<font color=\"#000000\" face=\"굴림\" size=\"2\">\n";
    const std::string nothing = start_row + "<center>자료가 없습니다.</center>\n</font></td></tr>\n";
    const std::string no_match = start_row +
                                 "<center>해당자료가 없습니다.\n</font>\n<font size=2 color=red>\n"
                                 "<a href='javascript:history.back()'>BACK</a>\n</font>\n</center>\n</td></tr>\n";
    board.sort_process = 0;
    write({{0, 0}, {2, 0}, {3, 2}});
    struct row_case {
        const char* what;
        std::string key;
        int type, start;
        std::string printed;
    } cases[] = {
        {"start 0", std::string(kNoIndex), 0, 0, " 더이상 없습니다.\n"},
        {"only a hidden reply examined", std::string(kNoIndex), 0, 3, ""},
        {"only a deleted record examined", std::string(kNoIndex), 0, 1, no_match},
        {"search without a match", "zz", search_subject, 3, no_match},
    };
    for (const auto& c : cases) {
        std::string page = capture([&] { data_prt(c.key, c.type, c.start, 3); });
        if (c.printed.empty()) {
            // The reply at the start is passed over; record 2 is a row, record 1 deleted.
            EXPECT_EQ(rows(page), (std::vector<std::pair<bool, int>>{{false, 2}, {true, 3}})) << c.what;
        } else {
            EXPECT_EQ(page, c.printed) << c.what;
        }
    }
    // A start on a hidden reply only: nothing examined.
    write({{1, 2}});
    EXPECT_EQ(capture([] { data_prt(kNoIndex, 0, 1, 1); }), nothing);
    // Missing index file.
    set_field(board.datapath, dir / "missing");
    EXPECT_EQ(capture([] { data_prt(kNoIndex, 0, 1, 1); }), " # 자료가 없습니다.\n");
    EXPECT_EQ(capture([] { answer_data_prt(1, 1); }), " # 자료가 없습니다.\n");
}

}  // namespace
