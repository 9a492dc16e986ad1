// The list page's page links and its rows, called in-process on small
// index files.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/out.hpp"
#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "pages/list_reference.hpp"
#include "pages/pages.hpp"
#include "pages_test_util.hpp"
#include "request/context.hpp"
#include "request_list.hpp"
#include "store/store.hpp"

namespace {

using page_test::capture;

// The page-link cell of out_list_bottom.
std::string page_link_cell(int page, int pages, const std::string& keyfield, const std::string& key) {
    std::string s = capture([&] { out_list_bottom(page, pages, keyfield, key); });
    // The last markup before the links. Both markers must match the output of out_list_bottom to
    // the byte, including the line break inside the p tag.
    const std::string open = "style=\"padding-bottom:8px;\"><p\n             align=\"center\">\n";
    size_t a = s.find(open);
    // The search starts at a, because only the cell end that follows the opening counts. If a is
    // npos, this finds nothing either.
    size_t b = s.find("</td>\n        <td width=\"5%\"", a);
    // Returns a readable text instead of letting substr throw, so that the caller's comparison
    // fails and shows the reason.
    if (a == std::string::npos || b == std::string::npos) return "(cell not found)";
    return s.substr(a + open.size(), b - a - open.size());
}

// Collects the link targets in the order they are printed. Only double-quoted href attributes
// match; the addresses are copied out, so the result does not depend on the page string.
std::vector<std::string> hrefs(const std::string& s) {
    std::vector<std::string> v;
    std::regex re("href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
        v.push_back((*it)[1]);
    return v;
}

// Needs no index files, since out_list_bottom gets the page and the number of pages as arguments.
// It uses only the global state prepared here.
class PageLinks : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first and runfile after it, so the program name in the links holds
        // whatever the reset does to it.
        reset_state();
        runfile = "board.cgi";
    }
};

struct links_case {
    // page counts from 0 and pages is a total, so page 24 is the last one of 25.
    int page, pages;
    std::vector<std::string> expected;  // link targets, after "board.cgi?db="
};

TEST_F(PageLinks, GroupsOfTenWithoutASearch) {
    // Both ends are included; a range whose end lies below its start gives an empty list.
    auto numbered = [](int from, int to) {
        std::vector<std::string> v;
        for (int p = from; p <= to; ++p) v.push_back("&page=" + std::to_string(p));
        return v;
    };
    // Takes a by value, so it can be extended and returned without changing the caller's list.
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Links come in groups of ten. For page 12 of 25 the group is 10 to 19; the previous link goes
    // ten pages back from the current page, to 2 and not to 0, while the next link goes to the
    // first page of the following group, 20. Page 10 of 20 has no next link because its group ends
    // with the last page, and 0 of 11 pages differ from 10 only by gaining that link.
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
            // Checked before the cut below, because substr(13) drops exactly the 13 characters of
            // this prefix and would otherwise hide a wrong start.
            ASSERT_EQ(h.rfind("board.cgi?db=", 0), 0u) << h;
            got.push_back(h.substr(13));
        }
        EXPECT_EQ(got, c.expected) << "page " << c.page << " of " << c.pages;
    }
}

TEST_F(PageLinks, ExactCellWithPreviousNumberedAndNext) {
    // Addresses count pages from 0 and labels from 1, so page=10 is shown as (11). The current
    // page, 12, is a link like its neighbours and is not marked.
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

// During a search every link carries it: the numbered links as the
// previous-group link does, the next-group link with its own order.
TEST_F(PageLinks, DuringASearchEveryLinkCarriesTheSearch) {
    // A board name and a search together, so the order of the parameters in the address can be
    // checked as well.
    dbname = "news";
    std::string numbered;
    // Covers pages 10 to 19, the whole group around page 12.
    for (int p = 10; p < 20; ++p)
        numbered += "         <a href=\"board.cgi?db=news&keyfield=writer&searchkey=kim&page=" + std::to_string(p) +
                    "\">\n         <font size=\"2\" color=\"gray\">(" + std::to_string(p + 1) +
                    ")</font></a><font size=\"2\" color=\"gray\"> &nbsp;</font>\n";
    // The next link puts searchkey before keyfield, the others the reverse. The exact comparison
    // keeps both orders as they are.
    EXPECT_EQ(page_link_cell(12, 25, "writer", "kim"),
              "             <a href=\"board.cgi?db=news&keyfield=writer&searchkey=kim&page=2\">\n"
              "             <font size=\"2\" color=\"gray\">◀</font></a>\n"
              "             <font size=\"2\"> &nbsp;&nbsp;</font>\n" +
                  numbered +
                  "            &nbsp;&nbsp;<a href=\"board.cgi?db=news&searchkey=kim&keyfield=writer&page=20\">\n"
                  "<font size=\"2\" color=\"gray\">▶</font></a>\n");
    // A search of one page has its one link.
    EXPECT_EQ(hrefs(page_link_cell(0, 1, "subject", "ab")),
              (std::vector<std::string>{"board.cgi?db=news&keyfield=subject&searchkey=ab&page=0"}));
}

// Byte by byte: letters, digits and -_.~ as they are, every other byte
// (the EUC-KR bytes of a Korean key too) as %XX.
TEST_F(PageLinks, RequestValuesAreUrlEncodedInLinks) {
    // An unencoded ampersand here would end the db parameter early and start a new one.
    dbname = "a&b";
    // The literal has to reach the program in EUC-KR, where the Korean letter is the two bytes C7
    // D1. In UTF-8 it would be three other bytes and the expected %C7%D1 would not match.
    std::string cell = page_link_cell(12, 25, "x\"y", "<k&m 한>-_.~+/%");
    // A space becomes %20 and a plus sign %2B, so the two stay distinct; the percent sign itself
    // turns into %25.
    const std::string search = "keyfield=x%22y&searchkey=%3Ck%26m%20%C7%D1%3E-_.~%2B%2F%25";
    // The expected addresses are listed in printing order: previous group, ten numbered links,
    // next group with its swapped parameters.
    std::vector<std::string> want = {"board.cgi?db=a%26b&" + search + "&page=2"};
    for (int p = 10; p < 20; ++p) want.push_back("board.cgi?db=a%26b&" + search + "&page=" + std::to_string(p));
    want.push_back("board.cgi?db=a%26b&searchkey=%3Ck%26m%20%C7%D1%3E-_.~%2B%2F%25&keyfield=x%22y&page=20");
    EXPECT_EQ(hrefs(cell), want);
    // Without a search the board name is still encoded, in the write link and inside the script
    // call of the administrator's link.
    std::string page = capture([] { out_list_bottom(0, 1, "", ""); });
    EXPECT_NE(page.find("<a href=\"board.cgi?db=a%26b&page=0&wboard=1\" >"), std::string::npos);
    EXPECT_NE(page.find("makeWin3('board.cgi?db=a%26b&passwdchk=ok')"), std::string::npos);
}

// ---- Rows -------------------------------------------------------------

struct rec_spec {
    int number;  // 0: deleted
    // The number of the thread this record answers, 0 for a record that starts a thread.
    int answer;
};

// Works on minimal index files and reduces the printed page to pairs, so that the tests deal with
// the order of rows and not with their markup.
class ListRows : public page_test::board_fixture {
protected:
    // Replaces the index file. The first entry becomes position 1, and a record's number may
    // differ from its position, which the damaged files below rely on.
    void write(const std::vector<rec_spec>& specs) {
        recs.clear();
        for (const auto& s : specs) {
            // The braces set the remaining fields to zero, so the records differ only in number
            // and answer.
            list_rec r{};
            r.number = s.number;
            r.answer = s.answer;
            set_field(r.subject, "s");
            recs.push_back(r);
        }
        save();
    }
    // (reply?, number) of every printed row, in order.
    static std::vector<std::pair<bool, int>> rows(const std::string& page) {
        std::vector<std::pair<bool, int>> v;
        // The empty colour is what a board without list_word_color prints; a test that sets this
        // field would get no rows from here. The second group takes part only when the reply
        // picture follows, which is how a reply is told from a thread. Numbers are printed with a
        // leading zero, and stoi still reads 01 as 1.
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
    // Only threads raise shown, so a page may hold more rows than page_rows_minus_one + 1 once
    // replies are added.
    for (int pos = start; pos >= 1 && shown < page_rows_minus_one + 1; --pos) {
        // Positions count from 1 and the vector from 0.
        const auto& r = recs[static_cast<size_t>(pos - 1)];
        // Replies are left out here because they appear under their thread, and one whose thread
        // is not shown is left out altogether.
        if (r.answer > 0 || r.number <= 0) continue;
        ++shown;
        v.emplace_back(false, r.number);
        // Begins at the last record of the file and not at start, so replies newer than the first
        // row of the page are found too.
        for (int q = static_cast<int>(recs.size()); q >= 1; --q) {
            const auto& a = recs[static_cast<size_t>(q - 1)];
            // Must come before the comparison below: a deleted record has number 0, lower than
            // that of any thread, and would end the walk too soon.
            if (a.number <= 0) continue;
            // An equal number does not stop the walk; only a strictly lower one does.
            if (a.number < r.number) break;
            if (a.answer == r.number) v.emplace_back(true, a.number);
        }
    }
    return v;
}

TEST_F(ListRows, ThreadWithTwoRepliesShowsTheNewerReplyFirst) {
    // The value 0 groups replies under their threads.
    board.sort_process = 0;
    // Records 3 and 5 both answer 2. Counting down from position 5, the reply is passed over, 4 is
    // printed, 3 is passed over, and then 2 is printed with its replies 5 and 3 behind it.
    write({{1, 0}, {2, 0}, {3, 2}, {4, 0}, {5, 2}});
    // No search, type 0, starting at position 5 of a file whose last position is 5.
    auto got = rows(capture([] { out_list_rows(request_list(), kNoIndex, 0, 5, 5); }));
    EXPECT_EQ(got, (std::vector<std::pair<bool, int>>{{false, 4}, {false, 2}, {true, 5}, {true, 3}, {false, 1}}));
}

TEST_F(ListRows, PostingOrderShowsRepliesAsOrdinaryRows) {
    // The value 1 lists records by position from the newest down, whatever they answer.
    board.sort_process = 1;
    // The same file as in the thread test, so only the order setting makes the difference. Records
    // 3 and 5 must come without the reply picture.
    write({{1, 0}, {2, 0}, {3, 2}, {4, 0}, {5, 2}});
    auto got = rows(capture([] { out_list_rows(request_list(), kNoIndex, 0, 5, 5); }));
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
    // Numbers that do not rise with their positions make the stop rule visible; in an undamaged
    // file the walk would have passed the thread's replies before it met a lower number.
    write(specs);
    auto got = rows(capture([] { out_list_rows(request_list(), kNoIndex, 0, 11, 11); }));
    // Number 2 appears twice because two records carry it. Record 7 answers 6, which has no live
    // record, so it is in no row.
    EXPECT_EQ(got, (std::vector<std::pair<bool, int>>{
                       {false, 2}, {false, 8}, {true, 11}, {false, 5}, {false, 2}, {false, 1}, {true, 3}}));
    // The random test trusts reference_rows as its measure, so the measure itself is held against
    // a case worked out by hand.
    EXPECT_EQ(got, reference_rows(specs, 11));
}

TEST_F(ListRows, OnePassGivesTheSameRowsAsAWalkPerThread) {
    board.sort_process = 0;
    // Five threads fill a page, few enough for the limit to take effect in files of up to 40
    // records.
    page_rows_minus_one = 4;
    // A fixed seed gives the same files in each run, so a failing round can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; ++round) {
        int n = 1 + static_cast<int>(rng() % 40);
        std::vector<rec_spec> specs;
        for (int pos = 1; pos <= n; ++pos) {
            rec_spec s{pos, 0};
            // Of ten values, 0 and 1 delete the record, 2 to 5 make it a reply to a lower number,
            // 6 gives it an arbitrary answer, 7 a wrong number, and 8 and 9 leave it a plain
            // thread.
            unsigned k = rng() % 10;
            if (k < 2) s.number = 0;                                           // deleted
            // The first position has no earlier record to answer; without the pos > 1 condition
            // this would divide by zero there.
            if (k >= 2 && k < 6 && pos > 1) s.answer = 1 + static_cast<int>(rng() % static_cast<unsigned>(pos - 1));
            // The result lies between 0 and n + 2, so it can point at the record itself, at a
            // later one or at a number not in the file.
            if (k == 6) s.answer = static_cast<int>(rng() % static_cast<unsigned>(n + 3));  // any number
            // Stays between 1 and n, so it can repeat another record's number or break the rising
            // order that ends a walk.
            if (k == 7) s.number = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));  // a damaged number
            specs.push_back(s);
        }
        write(specs);
        // Often lower than n, so that records lie above the start. They get no thread row of their
        // own, but as replies they must still be found.
        int start = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
        auto got = rows(capture([&] { out_list_rows(request_list(), kNoIndex, 0, start, n); }));
        auto want = reference_rows(specs, start);
        // Stops at the first difference and names the round, because the checks below build on
        // equal rows.
        ASSERT_EQ(got, want) << "round " << round;
        // out_walked_replies alone prints the replies that follow its thread's row.
        for (size_t i = 0; i < want.size(); ++i) {
            // Only thread rows are taken as starting points; the replies behind them are collected
            // next.
            if (want[i].first) continue;
            std::vector<std::pair<bool, int>> expected;
            // A thread's replies are the unbroken run of reply entries up to the next thread, so
            // the loop ends at the first entry that is not one.
            for (size_t j = i + 1; j < want.size() && want[j].first; ++j) expected.push_back(want[j]);
            int number = want[i].second;
            // An empty expectation is valid too: a thread without replies must print no row at
            // all.
            ASSERT_EQ(rows(capture([&] { out_walked_replies(number, n); })), expected)
                << "round " << round << " thread " << number;
        }
    }
}

TEST_F(ListRows, PageHoldsCutCntPlusOneRowsAndSkipsDeletedOnes) {
    board.sort_process = 1;
    std::vector<rec_spec> specs;
    // Odd positions are live and even ones deleted, 15 live records in all.
    for (int pos = 1; pos <= 30; ++pos) specs.push_back({pos % 2 ? pos : 0, 0});
    write(specs);
    auto got = rows(capture([] { out_list_rows(request_list(), kNoIndex, 0, 30, 30); }));
    // Eleven rows from 29 down in steps of two end at 29 - 20 = 9, so deleted records use up none
    // of the page's places. The size is asserted first because front() and back() need a filled
    // vector.
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(got.front().second, 29);
    EXPECT_EQ(got.back().second, 9);
}

TEST_F(ListRows, EmptyAndNoMatchMessages) {
    // The opening that both messages share: one full-width row with the text cell still open.
    const std::string start_row =
        "<tr bgcolor=\"Linen\" onmouseover=\"this.style.background = '#ffffff'\"\n"
        "onmouseout=\"this.style.background = 'Linen'\" bgcolor=\"Linen\" \n"
        "><td width=\"100%\" align=\"left\">\n"
        "<font color=\"#000000\" face=\"굴림\" size=\"2\">\n";
    // The message for a list in which no record was examined.
    const std::string nothing = start_row + "<center>자료가 없습니다.</center>\n</font></td></tr>\n";
    // The message for records that were examined without giving a row. It adds a link back to the
    // previous page.
    const std::string no_match = start_row +
                                 "<center>해당자료가 없습니다.\n</font>\n<font size=2 color=red>\n"
                                 "<a href='javascript:history.back()'>BACK</a>\n</font>\n</center>\n</td></tr>\n";
    board.sort_process = 0;
    // Position 1 is deleted, position 2 a thread and position 3 a reply to it; the cases below
    // reach them by their start value.
    write({{0, 0}, {2, 0}, {3, 2}});
    struct row_case {
        const char* what;
        // An owned string, since the cases mix the no-search marker with an ordinary key.
        std::string key;
        int type, start;
        // The complete expected output; empty means that rows are expected instead of a message.
        std::string printed;
    } cases[] = {
        {"start 0", std::string(kNoIndex), 0, 0, " 더이상 없습니다.\n"},
        {"only a hidden reply examined", std::string(kNoIndex), 0, 3, ""},
        {"only a deleted record examined", std::string(kNoIndex), 0, 1, no_match},
        {"search without a match", "zz", search_subject, 3, no_match},
    };
    for (const auto& c : cases) {
        std::string page = capture([&] { out_list_rows(request_list(), c.key, c.type, c.start, 3); });
        // The case with start 3 does print something, so it is checked by its rows. The name of
        // the case only fits the first position it looks at.
        if (c.printed.empty()) {
            // The reply at the start is passed over; record 2 is a row, record 1 deleted.
            EXPECT_EQ(rows(page), (std::vector<std::pair<bool, int>>{{false, 2}, {true, 3}})) << c.what;
        } else {
            EXPECT_EQ(page, c.printed) << c.what;
        }
    }
    // A start on a hidden reply only: nothing examined.
    write({{1, 2}});
    // The difference from the deleted record above lies in what counts as examined: a deleted
    // record does and leads to the no-match text, a hidden reply does not and leads to the text
    // for an empty list.
    EXPECT_EQ(capture([] { out_list_rows(request_list(), kNoIndex, 0, 1, 1); }), nothing);
    // Missing index file.
    set_field(board.datapath, dir / "missing");
    // When the index cannot be opened a bare line is printed, without the table row around it, and
    // both row functions use the same line.
    EXPECT_EQ(capture([] { out_list_rows(request_list(), kNoIndex, 0, 1, 1); }), " # 자료가 없습니다.\n");
    EXPECT_EQ(capture([] { out_walked_replies(1, 1); }), " # 자료가 없습니다.\n");
}

}  // namespace

// ---- Head, title and header row (out_list_top) -----------------------------

namespace {

using page_test::in_order;
using page_test::occurrences;

// Gives the page head known colours, a title and table sizes, so that the exact comparisons below
// can be written out in full.
class ListTop : public page_test::board_fixture {
protected:
    void SetUp() override {
        board_fixture::SetUp();
        set_field(board.allbgcolor, "ivory");
        set_field(board.topname, "My Board");
        set_field(board.linebgcolor, "gray");
        set_field(board.subjectbgcolor, "navy");
        set_field(board.list_subject_color, "white");
        // Padding and spacing differ, so swapping the two would be noticed.
        board.list_cellpad = 3;
        board.list_cellspac = 4;
    }
    // The defaults stand for the first page of a one-page list without a search. shown is the
    // number printed for the reader and counts from 1, unlike the page argument of
    // out_list_bottom.
    std::string top(std::string_view key = kNoIndex, int shown = 1, int pages = 1, int type = 0) {
        return page_test::capture([&] { out_list_top(key, shown, pages, type); });
    }
};

TEST_F(ListTop, StyleScriptAndBodyInOrder) {
    std::string page = top();
    // Proves that the output begins with the style block and that the script follows it directly.
    EXPECT_EQ(page.rfind("<style>\n<!--\nA {text-decoration:none;font-weight;}\nA:hover {text-decoration:underline;}\n"
                         "//-->\n</style>\n<script language=\"javascript\">\n<!--\n",
                         0),
              0u);
    // The page's own links depend on these function names: rows call makeWin, and the list bottom
    // calls makeWin3. The last piece reaches into the title table and so checks the cell sizes
    // from the set-up.
    EXPECT_TRUE(in_order(
        page, {"function popwin0()", "window.open(\"write.htm\", \"window\", \"height=452,width=580,resizable=0,scrollbars=no\")",
               "function popwin1()", "window.open(\"read.htm\", \"window\", \"height=452,width=580,resizable=0,scrollbars=no\")",
               "function popwin3()", "window.open(\"log_in.htm\", \"window\", \"height=190,width=350,resizable=0,scrollbars=no\")",
               "function send(url)", "location.href=url;", "function makeWin2(url)",
               "window.open(url, 'EntranceTest', \"width=100,height=120,scrollbars=0,resizable=1\")",
               "newWin.opener=self;", "function makeWin3(url)",
               "window.open(url, 'EntranceTest', \"height=500,width=650,resizable=0,scrollbars=yes\")",
               "newWin.opener=self;", "function makeWin(url)",
               "window.open(url, \"window\", \"height=490,width=580,location=0,menubar=0,resizable=0,scrollbars=no,"
               "status=0,titlebar=0,toolbar=0\")",
               "newWin.opener=self;",
               "//-->\n</script></head>\n\n"
               "<body bgcolor=\"ivory\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\" marginwidth=\"0\"\n"
               " leftmargin=\"0\">\n"
               "<div align=\"center\"><table border=\"0\" cellpadding=\"3\" cellspacing=\"4\" width=\"85%\">\n"}));
    // The counts tell upper and lower case apart: the three popwin functions use newwin and the
    // three makeWin functions newWin, six windows together.
    EXPECT_EQ(occurrences(page, "newwin = window.open("), 3u);
    EXPECT_EQ(occurrences(page, "newWin = window.open("), 3u);
}

TEST_F(ListTop, TitleTableAndHeaderRowExactly) {
    std::string page = top();
    // Cuts off the style and script part, which has its own test, and compares the rest up to the
    // last byte.
    size_t at = page.find("<div align=\"center\"><table border=\"0\" cellpadding=\"3\"");
    // Needed before the cut, since substr throws for npos.
    ASSERT_NE(at, std::string::npos);
    // The common part of the header cells; only width and label differ.
    const std::string cell = " bgcolor=\"navy\"><p align=\"center\"><font size=\"2\" color=\"white\"><b>";
    // The form is there even without search controls. The text ends inside the open second table,
    // because the list rows follow and out_list_bottom begins with the closing tags.
    EXPECT_EQ(page.substr(at),
              "<div align=\"center\"><table border=\"0\" cellpadding=\"3\" cellspacing=\"4\" width=\"85%\">\n"
              "    <tr>\n"
              "        <td width=\"100%\" align=\"center\" colspan=\"3\" class=\"para\"><p>&nbsp;\n"
              "        <font size=\"4\">\n"
              "          <b>My Board </b></font></td>\n"
              "    </tr>\n"
              "    <tr>\n"
              "        <td width=\"100%\" align=\"center\" colspan=\"3\" class=\"para\"><p>&nbsp;</td>\n"
              "    </tr>\n"
              "    <tr>\n"
              "        <td width=\"10%\" align=\"center\"><p>&nbsp;</td>\n"
              "        <td width=\"80%\" align=\"center\"><form name=\"form1\" method=\"post\" action=\"board.cgi\">\n"
              "            <p align=\"center\"><font size=\"2\">\n"
              "</td>\n"
              "        <td width=\"10%\" align=\"center\"></form>\n"
              "            <p align=\"center\"><font size=\"2\" color=\"navy\">1 </font><font size=\"2\"\n"
              "             color=\"gray\"> / 1</font></td>\n"
              "    </tr>\n"
              "    <tr>\n"
              "        <td colspan=\"3\"><p><hr size=\"1\"></td>\n"
              "    </tr>\n"
              "</table></div>\n"
              "<div align=\"center\"><table border=\"0\" cellpadding=\"2\" cellspacing=\"1\" width=\"85%\"\n"
              " bgcolor=\"gray\">\n"
              "    <tr>\n"
              "        <td width=\"51%\"" + cell + "제 \n            목</b></font></td>\n"
              "        <td width=\"10%\"" + cell + "작성자</b></font></td>\n"
              "        <td width=\"15%\"" + cell + "작성일</b></font></td>\n"
              "        <td width=\"8%\"" + cell + "조회</b></font></td>\n"
              "    </tr>\n");
}

TEST_F(ListTop, TitleFontTagForms) {
    // The title's tag depends on two settings. A colour counts from three bytes on, so "ab" is
    // ignored, and a size of 0 or less becomes 4. With a colour and no size the tag has an extra
    // space before its bracket, which the exact text keeps.
    struct font_case {
        const char* color;
        int size;
        const char* tag;
    } cases[] = {
        {"red", 5, "        <font size=\"5\" color=\"red\">\n"},
        {"red", 0, "        <font size=\"4\" color=\"red\" >\n"},
        {"ab", 6, "        <font size=\"6\">\n"},  // two bytes are no colour
        {"", 0, "        <font size=\"4\">\n"},
        {"", -1, "        <font size=\"4\">\n"},
    };
    for (const auto& c : cases) {
        set_field(board.topsubjectcolor, c.color);
        board.topsubjectsize = c.size;
        // The piece runs from the end of the title cell's opening tag to the title, so nothing can
        // stand between the font tag and the text.
        EXPECT_TRUE(in_order(top(), {"class=\"para\"><p>&nbsp;\n" + std::string(c.tag) + "          <b>My Board </b></font></td>\n"}))
            << c.color << " " << c.size;
    }
}

TEST_F(ListTop, TitlePictureReplacesTheTextWhenItExists) {
    set_field(board.picturepoint, "right");
    // The setting alone is not enough: this file does not exist yet, so the text title must still
    // appear.
    set_field(board.topfile, dir / "title.gif");
    EXPECT_EQ(top().find("<img src="), std::string::npos);  // missing: the text
    // These few bytes will do, because the page only refers to the picture.
    write_file(dir / "title.gif", "GIF89a");
    std::string page = top();
    // picturepoint becomes the paragraph's alignment, and the address is the path from the
    // setting, unchanged.
    EXPECT_TRUE(in_order(page, {"class=\"para\"><p>&nbsp;\n<p align=\"right\"><img src='" + dir / "title.gif" + "'></td>\n",
                                "    </tr>\n"}));
    // The picture takes the place of the text; the two are not shown together.
    EXPECT_EQ(page.find("<b>My Board </b>"), std::string::npos);
}

TEST_F(ListTop, SearchControlsAndSelectedOption) {
    // With index_screen off, no part of the search form's field list is printed.
    EXPECT_EQ(top().find("keyfield"), std::string::npos);
    board.index_screen = 1;
    // The position in this list plus one is the search type, so type 3 stands for the writer.
    const char* values[] = {"subject", "content", "writer", "email", "num"};
    for (int type = 0; type <= 5; ++type) {
        std::string page = top(kNoIndex, 1, 1, type);
        // Without a type the first entry, the subject, is preselected, the same as for type 1.
        int selected = type == 0 ? 1 : type;
        for (int i = 0; i < 5; ++i) {
            std::string marked = std::string("value=\"") + values[i] + "\" Selected>";
            // Compares two truth values, so it checks both that the right option is marked and
            // that the others are not.
            EXPECT_EQ(page.find(marked) != std::string::npos, i + 1 == selected) << type << " " << values[i];
        }
        EXPECT_EQ(occurrences(page, "Selected"), 1u);
    }
    // A search for a writer, on page 2 of 5; the key must come back in the input so that the
    // reader can change it.
    std::string page = top("kim", 2, 5, 3);
    EXPECT_TRUE(in_order(
        page, {"<form name=\"form1\" method=\"post\" action=\"board.cgi\">\n            <p align=\"center\"><font size=\"2\">\n",
               "<select name=\"keyfield\">", ">제목</option>", ">내용</option>", ">작성자</option>", ">E-Mail</option>",
               ">번호</option>", "</select>&nbsp;</font>\n",
               "       <input type=\"text\"\n             name=\"searchkey\" maxlength=\"30\" size=\"25\" value=\"kim\"> "
               "<font size=\"2\"><input type=\"submit\"\n             name=\"subjectsearch\" value=\"검색\"></font>\n</td>\n",
               "color=\"navy\">2 </font>", "color=\"gray\"> / 5</font></td>"}));
    // The marker for no search must not appear as a search word; the input stays empty.
    EXPECT_NE(top().find("name=\"searchkey\" maxlength=\"30\" size=\"25\" value=\"\">"), std::string::npos);
}

TEST_F(ListTop, EchoedRequestValuesAreEscaped) {
    board.index_screen = 1;
    // Three bytes long, so the hidden db input is printed, and with a quote that has to be escaped
    // in it.
    dbname = "n\"s";
    // The key tries to close the value attribute and then open a tag of its own.
    std::string page = top("\"><script>x</script>", 1, 1, 1);
    EXPECT_NE(page.find("value=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">"), std::string::npos);
    EXPECT_NE(page.find("<input type=\"hidden\" name=\"db\" value=\"n&quot;s\">\n"), std::string::npos);
    // The page's own script tag has a language attribute, so a bare script tag could only come
    // from the key.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    dbname = "x";  // one byte: no hidden input
    EXPECT_EQ(top().find("name=\"db\""), std::string::npos);
}

TEST_F(ListTop, PageCounterShowsOneForNoPages) {
    // Zero pages are shown as 1, so an empty board reads 1 / 1.
    EXPECT_NE(top(kNoIndex, 1, 0).find("color=\"navy\">1 </font><font size=\"2\"\n             color=\"gray\"> / 1</font>"),
              std::string::npos);
    // Both numbers are printed as given, without adding one to the page.
    EXPECT_NE(top(kNoIndex, 13, 25).find("color=\"navy\">13 </font><font size=\"2\"\n             color=\"gray\"> / 25</font>"),
              std::string::npos);
}

TEST_F(ListTop, HeaderCellsFollowNumberAndFileFlags) {
    // The two flags add columns independently of each other; with both on, the number column comes
    // before the file column.
    struct header_case {
        int number_prt, file_icon;
        std::vector<std::string> labels;
    } cases[] = {
        {0, 0, {"제 \n            목", "작성자", "작성일", "조회"}},
        {1, 0, {"번호", "제 \n            목", "작성자", "작성일", "조회"}},
        {0, 1, {"파일", "제 \n            목", "작성자", "작성일", "조회"}},
        {1, 1, {"번호", "파일", "제 \n            목", "작성자", "작성일", "조회"}},
    };
    for (const auto& c : cases) {
        board.number_prt = c.number_prt;
        board.file_icon = c.file_icon;
        std::string page = top();
        std::vector<std::string> pieces;
        for (const auto& l : c.labels) pieces.push_back("<b>" + l + "</b>");
        EXPECT_TRUE(in_order(page, pieces));
        // The column for the read count is also 8% wide, hence the 1; each optional column adds
        // one more cell of that width, up to three.
        EXPECT_EQ(occurrences(page, "<td width=\"8%\" bgcolor=\"navy\">"),
                  static_cast<size_t>(1 + c.number_prt + c.file_icon));
        // Ties the total number of header cells to the labels, so an extra cell with an unexpected
        // caption is found as well.
        EXPECT_EQ(occurrences(page, "<p align=\"center\"><font size=\"2\" color=\"white\"><b>"), c.labels.size());
    }
}

// ---- Row cells --------------------------------------------------------

class RowCells : public page_test::board_fixture {
protected:
    // Turns on the optional columns and stores a thread with one reply, so that a single page
    // shows both kinds of row with all their cells.
    void SetUp() override {
        board_fixture::SetUp();
        set_field(board.list_background_word_color, "ivory");
        set_field(board.list_word_color, "black");
        board.number_prt = 1;
        board.file_icon = 1;
        board.writertomail = 1;
        recs = {record_builder(1)
                    .date(101, 2, 3)
                    .subject("<b>Hi</b> <font color=red>there</font>")
                    .writer("kim")
                    .email("kim@example.com"),
                record_builder(2, 1).date(101, 2, 3).subject("<b>re</b>").writer("lee").email("kim@example.com")};
        recs[0].read_count = 12;
        recs[0].file_length = 42;
        // The upper-case ending must still be taken for a picture, while the text file of the
        // second record gets the general file symbol.
        set_field(recs[0].file, "photo.JPG");
        recs[1].file_length = 7;
        set_field(recs[1].file, "notes.txt");
        // Replaces the date given by the builder. Years count from 1900, so 99 is shown as 1999
        // and 101 in the first record as 2001.
        recs[1].year = 99;
        recs[1].month = 12;
        recs[1].day = 31;
        save();
    }
    // Starts at position 1 but names 2 as the last position. The list therefore prints only thread
    // 1, and its reply at position 2 comes from the walk that begins at the end of the file.
    std::string page() { return page_test::capture([] { out_list_rows(request_list(), kNoIndex, 0, 1, 2); }); }
};

// Starts behind the alignment attribute, which differs from column to column.
const std::string kCell = " bgcolor=\"ivory\"><p><font size=\"2\" color=\"black\">";

TEST_F(RowCells, ListRowAndReplyRowExactly) {
    // The two rows are printed with different details: the reply has a mark instead of its number,
    // a picture in front of its subject and a space after the writer's name. Both pad the number
    // in the address to two digits, although the number column shows a plain 1.
    EXPECT_EQ(page(),
              "\n\n    <tr>\n"
              "        <td align=\"right\"" + kCell + "1 </font></td>\n"
              "        <td align=\"center\" bgcolor=\"ivory\"><p>\n"
              "<a href='FileBank/photo.JPG' onMouseOver=\"window.status=('Download : photo.JPG (42 bytes)'); return true;\">\n"
              "          <img src=\"ICON/gra.gif\"               border=\"0\" alt=\"download photo.JPG(42 Bytes)\">           </a>\n"
              "       </td>\n"
              "        <td align=\"left\" bgcolor=\"ivory\"><p>\n"
              "<a href=\"board.cgi?db=&rboard=01\">\n"
              "        <font size=\"2\" color=\"black\"><b>Hi</b> <font color=\"red\">there</font> \n"
              "        </font></a></td>\n"
              "        <td align=\"center\" bgcolor=\"ivory\"><p><a href=\"mailto:kim@example.com\"><font size=\"2\" color=\"black\">kim</font></a></td>\n"
              "        <td align=\"center\"" + kCell + "2001-02-03        </font></td>\n"
              "        <td align=\"right\"" + kCell + "12 </font></td>\n"
              "    </tr>\n\n"
              "\n\n    <tr>\n"
              "        <td align=\"right\" bgcolor=\"ivory\"><p>\n"
              "           <font size=\"2\" color=\"gray\">◆</font></td>\n"
              "        <td align=\"center\" bgcolor=\"ivory\"><p>\n"
              "<a href='FileBank/notes.txt' onMouseOver=\"window.status=('Download : notes.txt (7 bytes)'); return true;\">\n"
              "          <img src=\"menu.gif\" width=\"14\"\n"
              "             height=\"14\" border=\"0\" alt=\"download notes.txt(7 Bytes)\">\n"
              "          </a>\n"
              "            </td>\n"
              "        <td align=\"left\" bgcolor=\"ivory\"><p>\n"
              "<a href=\"board.cgi?db=&rboard=02\">\n"
              "        <font size=\"2\" color=\"black\">          <img src=\"ICON/re.gif\" width=\"20\"              "
              "height=\"12\" border=\"0\" alt=\"의견달기\"> <b>re</b> \n"
              "        </font></a></td>\n"
              "        <td align=\"center\" bgcolor=\"ivory\"><p><a href=\"mailto:kim@example.com\"><font size=\"2\" color=\"black\">lee </font></a></td>\n"
              "        <td align=\"center\"" + kCell + "1999-12-31        </font></td>\n"
              "        <td align=\"right\"" + kCell + "0 </font></td>\n"
              "    </tr>\n\n");
}

TEST_F(RowCells, WithoutNumberFileAndMailColumnsRowsHaveFourCells) {
    board.number_prt = 0;
    board.file_icon = 0;
    board.writertomail = 0;
    std::string p = page();
    // Two rows with subject, writer, date and read count make eight cells, so the optional columns
    // leave no empty cells behind.
    EXPECT_EQ(occurrences(p, "<td "), 8u);
    // The mark stands in the reply's number cell and disappears together with that column.
    EXPECT_EQ(p.find("◆"), std::string::npos);
    EXPECT_EQ(p.find("FileBank"), std::string::npos);
    // Without mail links the names move into ordinary cells, and both writers then have the
    // trailing space.
    EXPECT_TRUE(in_order(p, {"<td align=\"center\"" + kCell + "kim </font></td>\n",
                             "<td align=\"center\"" + kCell + "lee </font></td>\n"}));
}

TEST_F(RowCells, SubjectsAreTextInListAndReplyRowsWithoutHtml) {
    // As on the edit page, the value 1 means that tags in a subject are shown as text.
    board.htmlaccept = 1;
    std::string p = page();
    // The list row ends the escaped subject directly with the newline.
    EXPECT_NE(p.find("color=\"black\">&lt;b&gt;Hi&lt;/b&gt; &lt;font color=red&gt;there&lt;/font&gt;\n        </font></a></td>"),
              std::string::npos);
    // The reply row keeps a space before the newline, unlike the list row, and its own picture tag
    // in front of the subject must remain unescaped.
    EXPECT_NE(p.find("alt=\"의견달기\"> &lt;b&gt;re&lt;/b&gt; \n        </font></a></td>"), std::string::npos);
}

TEST_F(RowCells, SubBoardAddressesAndSeparateWindowLinks) {
    dbname = "news";
    // Message links now call makeWin, which the head of the list page defines. The attachment
    // links stay ordinary addresses.
    board.link_newscreen = 1;
    std::string p = page();
    // The sub-board's name becomes the directory in front of FileBank, in thread rows and in reply
    // rows alike.
    EXPECT_NE(p.find("<a href='news/FileBank/photo.JPG' onMouseOver"), std::string::npos);
    EXPECT_NE(p.find("<a href='news/FileBank/notes.txt' onMouseOver"), std::string::npos);
    EXPECT_NE(p.find("<a href=\"javascript:makeWin('board.cgi?db=news&rboard=01')\">\n"), std::string::npos);
    EXPECT_NE(p.find("<a href=\"javascript:makeWin('board.cgi?db=news&rboard=02')\">\n"), std::string::npos);
    dbname = "ab";  // two bytes: still the sub-board's own directory
    board.link_newscreen = 0;
    // The page must be printed again, since the changed name and flag act only while it is being
    // written.
    p = page();
    EXPECT_NE(p.find("<a href='ab/FileBank/photo.JPG' onMouseOver"), std::string::npos);
    EXPECT_NE(p.find("<a href=\"board.cgi?db=ab&rboard=01\">\n"), std::string::npos);
}

TEST_F(RowCells, MessageNumbersHaveAtLeastTwoDigits) {
    recs.clear();
    // Single-digit numbers are the ones that need the leading zero.
    for (int n : {1, 2, 3, 4, 5, 6}) recs.push_back(record_builder(n).subject("subject"));
    save();
    // Posting order makes the addresses run from 06 down to 01, which the order check below relies
    // on.
    board.sort_process = 1;
    std::string p = page_test::capture([] { out_list_rows(request_list(), kNoIndex, 0, 6, 6); });
    EXPECT_TRUE(in_order(p, {"rboard=06\"", "rboard=05\"", "rboard=04\"", "rboard=01\""}));
}

TEST_F(RowCells, StoredNamesAreEscapedInLinksAltAndStatus) {
    // A single quote, double quotes, brackets and a space: each is special in at least one of the
    // three places where the file name is printed.
    set_field(recs[0].file, "it's \"x\"<y>.zip");
    set_field(recs[0].email, "a\"b@c.d");
    save();
    // In posting order page() prints only record 1, the one with the changed name, because it
    // starts at position 1.
    board.sort_process = 1;
    std::string p = page();
    // The same name is written by different rules. In the address the single quote is %27. In the
    // status text it is \&#39;, a backslash for the script string and an entity for the attribute
    // around it, and the brackets become \x3C and \x3E, so that neither the string nor the tag
    // ends early.
    EXPECT_NE(p.find("<a href='FileBank/it%27s%20%22x%22%3Cy%3E.zip' onMouseOver=\"window.status=('Download : "
                     "it\\&#39;s \\&quot;x\\&quot;\\x3Cy\\x3E.zip (42 bytes)'); return true;\">"),
              std::string::npos)
        << p;
    // The alt text is plain HTML, so entities are enough here and no backslashes may appear.
    EXPECT_NE(p.find("alt=\"download it&#39;s &quot;x&quot;&lt;y&gt;.zip(42 Bytes)\""), std::string::npos);
    // Only the quote is replaced in the mail address; the at sign and the dot stay readable.
    EXPECT_NE(p.find("<a href=\"mailto:a&quot;b@c.d\">"), std::string::npos);
}

// ---- The page end (out_list_bottom) -------------------------------------------

TEST_F(PageLinks, WholePageEndOfAOnePageBoard) {
    // The output begins by closing the table that out_list_top left open for the rows. With a
    // single page the link cell holds just the spacer and (1), without arrows, and an empty board
    // name still leaves db= in the addresses.
    EXPECT_EQ(capture([] { out_list_bottom(0, 1, "", ""); }),
              "</table></div>\n"
              "<!-- Search -->\n"
              "<div align=\"center\"><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"85%\">\n"
              "    <tr>\n"
              "        <td width=\"100%\"><p>&nbsp;</td>\n"
              "    </tr>\n"
              "</table></div>\n"
              "<div align=\"center\"><table border=\"0\" cellpadding=\"2\" cellspacing=\"0\" width=\"85%\">\n"
              "    <tr>\n"
              "        <td width=\"5%\" align=\"center\"><p>\n"
              "         <a href=\"board.cgi?db=&page=0&wboard=1\" >"
              "         <font size=\"2\"><img src=\"ICON/writer.gif\" width=\"40\" height=\"40\" border=\"0\"\n"
              "             alt=\"글쓰기\"></font></a>\n"
              "        </td>\n"
              "        <td width=\"90%\" align=\"center\" valign=\"bottom\" style=\"padding-bottom:8px;\"><p\n"
              "             align=\"center\">\n"
              "             <font size=\"2\"> &nbsp;&nbsp;</font>\n"
              "         <a href=\"board.cgi?db=&page=0\">\n"
              "         <font size=\"2\" color=\"gray\">(1)</font></a><font size=\"2\" color=\"gray\"> &nbsp;</font>\n"
              "</td>\n"
              "        <td width=\"5%\" align=\"center\" style=\"padding-bottom:8px;\"><p>\n"
              "         <a href=\"javascript:makeWin3('board.cgi?db=&passwdchk=ok')\" >"
              "          <font size=\"2\"><img src=\"ICON/admin.gif\" width=\"40\" height=\"40\" border=\"0\"></font></a></td>\n"
              "    </tr>\n"
              "</table></div>\n"
              "<div align=\"center\"><table border=\"0\" cellspacing=\"0\" width=\"85%\">\n"
              "      <tr>\n"
              "          <td colspan=\"4\" bordercolor=\"black\" background=\"ICON/line.gif\">\n"
              "          <p align=\"left\">&nbsp;</td>\n"
              "      </tr>\n"
              "</table></div>\n"
              "<div align=\"center\"><table border=\"0\" cellspacing=\"0\" width=\"85%\">\n"
              "   <tr>\n"
              "        <td align=\"center\"><p><font face=\"굴림\" size=\"2\"><a href=\"board.cgi?db=\" "
              "target=\"_blank\"><img src=\"ICON/credit.gif\" width=\"25\" height=\"15\" border=\"0\" alt=\"board\"></a> "
              "Web Board 0.1</font></td>\n"
              "   </tr>\n"
              "</table></div>\n"
              "<p><br>\n"
              "&nbsp;</p>\n"
              "</body>\n"
              "\n"
              "</html>\n"
              "\n");
}

TEST_F(PageLinks, WriteButtonOpensASeparateWindowInThatMode) {
    // In this mode the write form opens through makeWin3 and the address has no page parameter.
    board.link_newscreen = 1;
    dbname = "news";
    // Page 3 is not the first page, so its number can be recognised if it appears in the write
    // link.
    std::string page = capture([] { out_list_bottom(3, 5, "", ""); });
    EXPECT_NE(page.find("<td width=\"5%\" align=\"center\"><p>\n         <a href=\"javascript:makeWin3('board.cgi?db=news&wboard=1')\" >"
                        "         <font size=\"2\"><img src=\"ICON/writer.gif\""),
              std::string::npos);
    // Back in the ordinary mode the same call must carry page=3, so that the write form knows
    // which list page to return to.
    board.link_newscreen = 0;
    page = capture([] { out_list_bottom(3, 5, "", ""); });
    EXPECT_NE(page.find("<a href=\"board.cgi?db=news&page=3&wboard=1\" >"), std::string::npos);
    // The administrator's link opens its own window here as well, although link_newscreen is off.
    EXPECT_NE(page.find("makeWin3('board.cgi?db=news&passwdchk=ok')"), std::string::npos);
}

}  // namespace
