// The visitor's pages through the real board.cgi, on boards built with the
// test helpers and filled by real postings.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "multipart.hpp"

namespace {

// True when the pieces occur in `hay` in this order.
::testing::AssertionResult in_order(const std::string& hay, const std::vector<std::string>& pieces) {
    // Start of the part of the page not yet matched.
    size_t at = 0;
    for (const auto& p : pieces) {
        size_t f = hay.find(p, at);
        if (f == std::string::npos) return ::testing::AssertionFailure() << "missing (in order): [" << p << "]";
        // Goes on after the end of the piece found, so pieces cannot overlap and a piece listed
        // twice must occur twice. A piece that stands only before this point is reported as
        // missing.
        at = f + p.size();
    }
    return ::testing::AssertionSuccess();
}

// Counts without overlap: "aa" occurs once in "aaa". The needle must not be empty, because the
// search would then stay at the same place and not end.
size_t occurrences(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
    return n;
}

// (reply?, number) of the rows of a list page, in order.
std::vector<std::pair<bool, int>> list_rows(const std::string& page) {
    std::vector<std::pair<bool, int>> v;
    // Group 1 is the message number and group 2 the reply icon, if there is one: rboard=06
    // followed by re.gif gives {true, 6}. The optional quote and bracket also admit a link written
    // as a script call. Line break and indentation are part of the pattern, so a change in the
    // page's layout shows up here as missing rows.
    std::regex re("rboard=(\\d+)'?\\)?\">\n        <font size=\"\\d+\" color=\"[^\"]*\">(          <img src=\"ICON/re.gif\")?");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), re); it != std::sregex_iterator(); ++it)
        v.emplace_back((*it)[2].matched, std::stoi((*it)[1]));
    return v;
}

// Each test gets a new directory with one board in it, whose administrator's password is "secret".
// The helpers run board.cgi once per request, so what one request leaves for the next is in the
// files of that directory.
class Pages : public ::testing::Test {
protected:
    temp_dir dir;

    void SetUp() override {
        // The operator's name and mail set here are what the administrator's write form is
        // expected to fill in.
        board_rec b = make_board(dir.path(), "Main", "secret");
        set_field(b.sysopname, "operator");
        set_field(b.sysopmail, "op@example.com");
        write_board(dir / "board.cfg", b);
    }
    // Reads the configuration, lets fn change it and writes it back, so that fields fn does not
    // touch keep their values. The change holds for requests made afterwards.
    void set_board(const std::function<void(board_rec&)>& fn) {
        board_rec b = read_board(dir / "board.cfg");
        fn(b);
        write_board(dir / "board.cfg", b);
    }
    // Closes the form with finish(), so the caller must have added every field and file before.
    cgi_result post(multipart& m) {
        cgi_request req;
        req.method = "POST";
        req.content_type = m.content_type();
        req.body = m.finish();
        return run_cgi(dir.path(), req);
    }
    // Posts a message (a reply when `answer` is above 0) with the password "pw1".
    cgi_result post_message(const std::string& subject, const std::string& writer, int answer = 0,
                            const std::string& content = "First line\r\nSecond line") {
        multipart m;
        m.field("subject", subject).field("writer", writer).field("email", writer + "@example.com");
        m.field("homepage", "http://example.com/").field("content", content).field("pwd", "pw1");
        if (answer > 0) m.field("answer", std::to_string(answer));
        return post(m);
    }
    // Returns the page alone; a test that needs the exit status has to call the runner itself.
    std::string get(const std::string& query) { return cgi_get(dir.path(), query).output; }
};

TEST_F(Pages, EmptyBoardListPage) {
    std::string page = get("");
    // rfind with position 0 can match only at the very start, so this tests that the page begins
    // with page_start.
    ASSERT_EQ(page.rfind(page_start("Main"), 0), 0u);
    // A board without messages still counts as one page, shown as 1 / 1, and the notice comes
    // straight after the heading row.
    EXPECT_TRUE(in_order(page, {"<b>Main </b></font></td>", "color=\"navy\">1 </font>", "color=\"gray\"> / 1</font>",
                                "<b>조회</b></font></td>\n    </tr>\n 더이상 없습니다.\n</table></div>\n<!-- Search -->\n",
                                "             <font size=\"2\"> &nbsp;&nbsp;</font>\n</td>\n",
                                "</body>\n\n</html>\n\n"}));
    EXPECT_EQ(page.find("(1)"), std::string::npos);
    EXPECT_EQ(page.find("<tr bgcolor=\"Linen\""), std::string::npos);
}

TEST_F(Pages, PostingsListNewestFirstWithRepliesUnderTheirThread) {
    for (const char* s : {"one", "two", "three"}) {
        auto r = post_message(s, "kim");
        ASSERT_EQ(r.status, 0);
        // A new message on a same-window board goes on with the list page.
        EXPECT_NE(r.output.find("</body>\n\n</html>\n\n"), std::string::npos) << s;
    }
    // The replies get the next free numbers: 4 and 5 answer message 1, and 6 answers message 3.
    auto reply = post_message("re one", "lee", 1);
    EXPECT_NE(reply.output.find(" <1>번에 대한 의견달기 "), std::string::npos);
    post_message("re one again", "park", 1);
    post_message("re three", "choi", 3);

    std::string page = get("");
    // Threads go by the number of their first message, newest first, and the replies within a
    // thread also newest first. So 6 stands under 3, and 5 comes before 4 under 1.
    EXPECT_EQ(list_rows(page), (std::vector<std::pair<bool, int>>{
                                   {false, 3}, {true, 6}, {false, 2}, {false, 1}, {true, 5}, {true, 4}}));
    EXPECT_TRUE(in_order(page, {"<a href=\"board.cgi?db=&rboard=03\">", "three \n", "kim </font>",
                                "<a href=\"board.cgi?db=&rboard=06\">", "alt=\"의견달기\"> re three \n"}));

    // With sort_process at 1 the same six messages are listed by number alone, and the replies
    // lose their icon, hence false in every pair.
    set_board([](board_rec& b) { b.sort_process = 1; });
    EXPECT_EQ(list_rows(get("")), (std::vector<std::pair<bool, int>>{
                                      {false, 6}, {false, 5}, {false, 4}, {false, 3}, {false, 2}, {false, 1}}));
}

TEST_F(Pages, ReadPageOfAPostedMessage) {
    post_message("hello", "kim");
    post_message("second", "lee", 0, "line a\r\nline b");
    std::string page = get("rboard=1");
    ASSERT_EQ(page.rfind(page_start("Main"), 0), 0u);
    // The pieces follow the page from top to bottom. The read count is already 1 because this very
    // request is counted, the writer's name is padded with blanks in the mail link, and the body
    // ends in a newline that the posting did not contain.
    EXPECT_TRUE(in_order(page, {"function closeWin(form)", "</head>\n<body bgcolor=", "&nbsp;1 번글</font>",
                                "조회: 1</font>", "hello </font>", "<a href=\"mailto:kim@example.com\">kim@example.com(kim       )</a>",
                                "<a href='http://example.com/' target=\"_blank\">http://example.com/</a> ",
                                "<textarea name=\"read\" rows=\"15\" cols=\"75\">First line\r\nSecond line\n</textarea>",
                                "db=&delete=1\"", "db=&editmsg=1\"", "makeWin3('board.cgi?db=&anwboard=1')",
                                "db=&rboard=2&nextread=0\"", "db=&page=0\"><img src=\"ICON/list.gif\"",
                                "</body>\n</html>\n"}));
    // Message 1 is the oldest, so the page offers a way to message 2 but none back.
    EXPECT_EQ(page.find("backread"), std::string::npos);
    // Every read counts.
    EXPECT_NE(get("rboard=1").find("조회: 2</font>"), std::string::npos);
}

TEST_F(Pages, ReadWalksPastADeletedMessage) {
    for (const char* s : {"m1", "m2", "m3"}) post_message(s, "kim");
    // Delete message 2 with its password; the list follows.
    std::string after = get("delete=2&msgpasswd=pw1");
    EXPECT_EQ(list_rows(after), (std::vector<std::pair<bool, int>>{{false, 3}, {false, 1}}));
    // A request for the missing message 2 falls back to 1, with or without backread, while
    // nextread moves up to 3.
    EXPECT_NE(get("rboard=2").find("&nbsp;1 번글"), std::string::npos);
    EXPECT_NE(get("rboard=2&backread=0").find("&nbsp;1 번글"), std::string::npos);
    EXPECT_NE(get("rboard=2&nextread=0").find("&nbsp;3 번글"), std::string::npos);
    // Above the highest number there is nothing to move on to, and the whole answer is the page
    // start and the notice.
    EXPECT_EQ(get("rboard=4&nextread=0"), page_start("Main") + notice_box("알림", "내용이 없습니다."));
}

TEST_F(Pages, WriteFormInItsThreeModes) {
    post_message("hello", "kim");
    // The page number is only handed through to the link back to the list, so 2 comes back
    // although the board has a single page.
    std::string fresh = get("page=2&wboard=1");
    EXPECT_TRUE(in_order(fresh, {page_start("Main"),
                                 "<form name=\"form\" method=\"post\" action=\"board.cgi\" enctype='multipart/form-data'>",
                                 "name=\"writer\" size=\"15\" value=\"\">", "name=\"pwd\" size=\"15\">",
                                 "<a href=\"board.cgi?db=&page=2\"><img src=\"ICON/list.gif\""}));
    EXPECT_EQ(fresh.find("name=\"answer\""), std::string::npos);

    // The reply form carries the number answered in a hidden field, and its list button closes the
    // window instead of leading to the list.
    std::string reply = get("anwboard=1");
    EXPECT_TRUE(in_order(reply, {"1번의 의견달기", "<input type=\"hidden\" name=\"answer\" value=\"1\">",
                                 "<a href=\"javascript:self.close()\"><img src=\"ICON/list.gif\""}));

    // The right administrator's password fills in the operator's name and mail. The password field
    // must still come out empty, which the bracket straight after size="15" checks.
    std::string admin = get("winpasswd=secret");
    EXPECT_TRUE(in_order(admin, {"name=\"writer\" size=\"15\" value=\"operator\">",
                                 "name=\"email\" size=\"32\" value=\"op@example.com\">",
                                 "<input type=\"password\" name=\"pwd\" size=\"15\">"}));
    EXPECT_EQ(admin.find("name=\"answer\""), std::string::npos);
}

TEST_F(Pages, DeleteBoxAndTheWrongPasswordAlert) {
    post_message("to delete", "kim");
    // Without a password the request only shows the box and deletes nothing, so the same message
    // can be asked for again below.
    std::string box = get("delete=1");
    EXPECT_TRUE(in_order(box, {page_start("Main"), "제목 [to delete]<br> 1번 글을 삭제합니다.",
                               "name=\"msgpasswd\" size=\"14\"", "<input type=\"hidden\" name=\"delete\" value=\"1\">",
                               "name=\"name\" value=\"DEL\""}));
    EXPECT_EQ(box.find("alert("), std::string::npos);
    std::string wrong = get("delete=1&msgpasswd=nope");
    EXPECT_EQ(occurrences(wrong, " alert('비밀번호가 틀립니다'); "), 1u);
    // Apart from the alert the box is the same.
    std::string without = wrong;
    // Cuts out the complete alert line, its newline included, so that the remainder can be
    // compared with the first box byte for byte. If the alert were not found, erase would throw
    // and fail the test.
    without.erase(without.find("            <script language=\"javascript\"> alert("),
                  std::string("            <script language=\"javascript\"> alert('비밀번호가 틀립니다'); </script>\n").size());
    EXPECT_EQ(without, box);
    // Opening the box counted as a read; the wrong password did not.
    EXPECT_EQ(read_index(dir / "board.dat").at(0).read_count, 1);
}

TEST_F(Pages, EditPageOfAPostedMessage) {
    post_message("edit me", "kim", 0, "body & <b>text</b>");
    std::string page = get("editmsg=1");
    // The body's own & and tags must arrive escaped in the textarea. Left raw, the browser would
    // read them as markup, and saving the page could change the text.
    EXPECT_TRUE(in_order(page, {page_start("Main"), "&nbsp;1 번글</font>", "edit me </font>",
                                "<input type=\"hidden\" name=\"changenumber\" value=\"1\">",
                                "<textarea name=\"content\" rows=\"15\" cols=\"75\">body &amp; &lt;b&gt;text&lt;/b&gt;\n</textarea>",
                                "<input type=\"password\" name=\"changepasswd\">", "</body>\n</html>\n"}));
    EXPECT_EQ(page.find("$2"), std::string::npos);  // no digest anywhere
    // Saving the page as it was shown keeps the body as it was.
    std::string saved = cgi_post(dir.path(), "changenumber=1&changepasswd=pw1&content=" +
                                                 std::string("body+%26+%3Cb%3Etext%3C%2Fb%3E")).output;
    // The final newline was not sent; the stored file has it all the same.
    EXPECT_EQ(read_file(dir / "datamsg/1.txt"), "body & <b>text</b>\n");
    // No such message: the page still ends, with the read page's notice.
    EXPECT_EQ(get("editmsg=7"), page_start("Main") + notice_box("알림", "내용이 없습니다."));
}

TEST_F(Pages, SearchEchoesTheKeyEscapedAndItsPageLinkCarriesIt) {
    // With index_screen at 1 even a result of one page gets its numbered link, which is checked
    // below.
    set_board([](board_rec& b) { b.index_screen = 1; });
    post_message("alpha beta", "kim");
    post_message("gamma", "lee");
    std::string page = get("keyfield=subject&searchkey=alpha");
    EXPECT_EQ(list_rows(page), (std::vector<std::pair<bool, int>>{{false, 1}}));
    EXPECT_NE(page.find("value=\"subject\" Selected>"), std::string::npos);
    EXPECT_NE(page.find("name=\"searchkey\" maxlength=\"30\" size=\"25\" value=\"alpha\">"), std::string::npos);
    EXPECT_TRUE(in_order(page, {"<a href=\"board.cgi?db=&keyfield=subject&searchkey=alpha&page=0\">\n",
                                "<font size=\"2\" color=\"gray\">(1)</font></a>"}));
    EXPECT_EQ(occurrences(page, "(1)</font>"), 1u);

    // The key decodes to a script tag. It has to come back escaped inside the search field and may
    // not stand raw anywhere on the page.
    std::string hostile = get("keyfield=subject&searchkey=%3Cscript%3E");
    EXPECT_NE(hostile.find("value=\"&lt;script&gt;\">"), std::string::npos);
    EXPECT_EQ(hostile.find("<script>"), std::string::npos);
    EXPECT_TRUE(in_order(hostile, {"<center>해당자료가 없습니다.\n", "<a href='javascript:history.back()'>BACK</a>\n"}));

    // The two parameters are given the other way round here, so their order must not matter.
    std::string writer = get("searchkey=lee&keyfield=writer");
    EXPECT_EQ(list_rows(writer), (std::vector<std::pair<bool, int>>{{false, 2}}));
    // Only "lee" contains an l, so two rows mean that the key was ignored and the plain list
    // shown.
    EXPECT_EQ(list_rows(get("searchkey=l&keyfield=writer")).size(), 2u);  // one byte: no search
}

TEST_F(Pages, PagingWithFiveRowsAPage) {
    set_board([](board_rec& b) {
        b.screen_cnt = 4;  // page_rows_minus_one 4: five rows a page
        b.sort_process = 1;
    });
    // The records are written straight into the index, without bodies, which is enough for a list
    // page and spares twelve postings.
    std::vector<list_rec> recs;
    for (int n = 1; n <= 12; ++n) {
        list_rec r{};
        r.number = n;
        r.year = 124;
        r.month = 1;
        r.day = 2;
        set_field(r.subject, std::string("s").append(std::to_string(n)));
        recs.push_back(r);
    }
    write_index(dir / "board.dat", recs);
    // The real posting takes number 13, following the twelve records written by hand, and so heads
    // the first page.
    post_message("thirteen", "kim");
    struct page_case {
        int page;
        std::vector<int> numbers;
    } cases[] = {{0, {13, 12, 11, 10, 9}}, {1, {8, 7, 6, 5, 4}}, {2, {3, 2, 1}}, {3, {}}};
    for (const auto& c : cases) {
        std::string page = get("page=" + std::to_string(c.page));
        std::vector<std::pair<bool, int>> want;
        for (int n : c.numbers) want.emplace_back(false, n);
        EXPECT_EQ(list_rows(page), want) << c.page;
        EXPECT_NE(page.find("color=\"navy\">" + std::to_string(c.page + 1) + " </font>"), std::string::npos);
        EXPECT_NE(page.find("color=\"gray\"> / 3</font>"), std::string::npos);
        EXPECT_TRUE(in_order(page, {"(1)</font>", "(2)</font>", "(3)</font>"})) << c.page;
        if (c.numbers.empty()) {
            EXPECT_NE(page.find(" 더이상 없습니다.\n"), std::string::npos);
        }
    }
}

TEST_F(Pages, SearchPageLinksCarryTheSearchEncoded) {
    set_board([](board_rec& b) {
        b.screen_cnt = 4;
        b.sort_process = 1;
    });
    std::vector<list_rec> recs;
    for (int n = 1; n <= 60; ++n) {
        list_rec r{};
        r.number = n;
        set_field(r.subject, std::string("a&b ").append(std::to_string(n)));
        recs.push_back(r);
    }
    write_index(dir / "board.dat", recs);  // 60 matches, 5 a page: 12 pages
    // The second keyfield keeps the subject search but is the text the links carry.
    std::string page = get("keyfield=subject&keyfield=%22x&searchkey=a%26b&page=11");
    // The last page, page=11, shows the links from 11 on, and the arrow leads ten pages back, to
    // page=1. Both parameters must be encoded again in each link.
    EXPECT_TRUE(in_order(page, {"color=\"navy\">12 </font>", "color=\"gray\"> / 12</font>",
                                "<a href=\"board.cgi?db=&keyfield=%22x&searchkey=a%26b&page=1\">\n",
                                "<font size=\"2\" color=\"gray\">◀</font></a>\n",
                                "<a href=\"board.cgi?db=&keyfield=%22x&searchkey=a%26b&page=10\">\n",
                                "(11)</font></a>",
                                "<a href=\"board.cgi?db=&keyfield=%22x&searchkey=a%26b&page=11\">\n",
                                "(12)</font></a>"}));
    std::string first = get("keyfield=subject&keyfield=%22x&searchkey=a%26b");
    // From the first page a link leads to page=10, the eleventh. It names searchkey before
    // keyfield, the reverse of the numbered links, so the text has to be matched in this order.
    EXPECT_NE(first.find("<a href=\"board.cgi?db=&searchkey=a%26b&keyfield=%22x&page=10\">\n"), std::string::npos);
    // A raw quote from the visitor's keyfield would end the href attribute early.
    EXPECT_EQ(first.find("keyfield=\""), std::string::npos);
}

// A Korean subject search of 30 matches among 45 messages, 11 rows a page:
// the numbered links of the first page lead through every page of the
// results, each row once, to the last page.
TEST_F(Pages, SearchResultsAreReachedThroughThePageLinks) {
    set_board([](board_rec& b) {
        b.sort_process = 1;
        b.index_screen = 1;
    });
    const std::string key = "검색";  // EUC-KR bytes B0 CB BB F6
    std::vector<list_rec> recs;
    std::vector<int> matches;
    for (int n = 1; n <= 45; ++n) {
        list_rec r{};
        r.number = n;
        r.year = 124;
        r.month = 1;
        r.day = 2;
        // Every third message is left out: 45 less 15 gives the 30 matches.
        const bool match = n % 3 != 0;
        set_field(r.subject, (match ? "주제 " + key + " " : std::string("other ")) + std::to_string(n));
        // Inserting at the front turns the rising numbers into the order in which the list shows
        // them.
        if (match) matches.insert(matches.begin(), n);  // newest first
        recs.push_back(r);
    }
    write_index(dir / "board.dat", recs);
    ASSERT_EQ(matches.size(), 30u);

    // The same four bytes as the key above. Saved in another encoding, the literal would no longer
    // agree with this query and no subject would match.
    const std::string search = "keyfield=subject&searchkey=%B0%CB%BB%F6";
    const std::string first = get(search);
    EXPECT_NE(first.find("color=\"gray\"> / 3</font>"), std::string::npos);
    std::vector<std::string> links;
    // Captures the query and the number shown of each numbered link; arrow links have no bracketed
    // number and do not match.
    std::regex link("<a href=\"board[.]cgi[?]([^\"]*)\">\n         <font size=\"2\" color=\"gray\">[(](\\d+)[)]");
    for (auto it = std::sregex_iterator(first.begin(), first.end(), link); it != std::sregex_iterator(); ++it) {
        // The number shown is one above the page asked for, so the link (1) must carry page=0.
        EXPECT_EQ((*it)[1].str(), "db=&" + search + "&page=" + std::to_string(std::stoi((*it)[2]) - 1));
        links.push_back((*it)[1]);
    }
    ASSERT_EQ(links.size(), 3u);
    std::vector<int> seen;
    for (size_t i = 0; i < links.size(); ++i) {
        // Follows the links exactly as the first page gave them, so a wrongly encoded key would
        // lose the search here.
        const std::string page = get(links[i]);
        EXPECT_NE(page.find("color=\"navy\">" + std::to_string(i + 1) + " </font>"), std::string::npos) << links[i];
        EXPECT_NE(page.find("name=\"searchkey\" maxlength=\"30\" size=\"25\" value=\"" + key + "\">"),
                  std::string::npos);
        auto rows = list_rows(page);
        // Thirty rows at eleven a page leave 11, 11 and 8.
        EXPECT_EQ(rows.size(), i + 1 < links.size() ? 11u : 8u) << links[i];
        for (const auto& [reply, n] : rows) seen.push_back(n);
        // Every page offers the same links.
        for (const auto& l : links) EXPECT_NE(page.find("<a href=\"board.cgi?" + l + "\">"), std::string::npos);
    }
    // Equal lists mean that no match was lost, repeated or moved between pages.
    EXPECT_EQ(seen, matches);
}

TEST_F(Pages, AttachmentsOnTheListAndReadPage) {
    set_board([](board_rec& b) {
        b.file_prt = 1;
        b.file_icon = 1;
    });
    multipart m;
    posting_fields(m).file("file", "Notes.TXT", "some bytes");
    auto r = post(m);
    ASSERT_NE(r.output.find("자료가 등록 되었습니다."), std::string::npos) << r.output;
    // The name is read back from the index, because the name stored need not be the one sent.
    std::string stored(field_text(read_index(dir / "board.dat").at(0).file));
    std::string list = get("");
    // The size is the ten characters of "some bytes". It is written "bytes" in the status text but
    // "Bytes" in the image's alt text, and the icon is txt.gif although the extension was sent in
    // capitals.
    EXPECT_TRUE(in_order(list, {"<a href='FileBank/" + stored + "' onMouseOver=\"window.status=('Download : " + stored +
                                    " (10 bytes)'); return true;\">\n",
                                "          <img src=\"ICON/txt.gif\" ", "alt=\"download " + stored + "(10 Bytes)\"> "
                                                                              "          </a>\n"}))
        << list;
    EXPECT_NE(get("rboard=1").find("<a href='FileBank/" + stored + "'>" + stored + "(10 bytes)</a>"), std::string::npos);
}

// A stored name in Korean is linked by its EUC-KR bytes percent-encoded, the
// form in which the web server finds the file on disk.
TEST_F(Pages, KoreanAttachmentNamesAreLinkedPercentEncoded) {
    set_board([](board_rec& b) {
        b.file_prt = 1;
        b.file_icon = 1;
    });
    multipart m;
    posting_fields(m).file("file", "보고서 1.txt", "some bytes");
    ASSERT_NE(post(m).output.find("자료가 등록 되었습니다."), std::string::npos);
    // The index keeps the name unencoded, blank included. The checks below depend on this, so the
    // test stops here if it differs.
    ASSERT_EQ(std::string(field_text(read_index(dir / "board.dat").at(0).file)), "보고서 1.txt");
    // Each Korean syllable gives two encoded bytes and the blank becomes %20, while the digit, the
    // dot and the letters stay as they are. Only the link is encoded; the text shown beside it is
    // the plain name.
    const std::string linked = "<a href='FileBank/%BA%B8%B0%ED%BC%AD%201.txt'>";
    EXPECT_NE(get("rboard=1").find(linked + "보고서 1.txt(10 bytes)</a>"), std::string::npos);
    EXPECT_NE(get("").find("<a href='FileBank/%BA%B8%B0%ED%BC%AD%201.txt' onMouseOver"), std::string::npos);
}

TEST_F(Pages, SubBoardPagesCarryItsName) {
    // The sub-board's data has its own directory, but its configuration lies beside the main
    // board.cfg, under the name the db field gives: news_board.cfg.
    std::filesystem::create_directories(dir / "news");
    board_rec b = make_board(dir / "news", "News", "newspw");
    write_board(dir / "news_board.cfg", b);
    multipart m;
    posting_fields(m).field("db", "news");
    post(m);
    std::string list = get("db=news");
    // The name has to be in the hidden form field as well as in the links; wherever it was
    // missing, the next request would go to the main board.
    EXPECT_NE(list.find("<input type=\"hidden\" name=\"db\" value=\"news\">"), std::string::npos);
    EXPECT_NE(list.find("<a href=\"board.cgi?db=news&rboard=01\">"), std::string::npos);
    EXPECT_NE(list.find("<a href=\"board.cgi?db=news&page=0&wboard=1\" >"), std::string::npos);
    std::string read = get("db=news&rboard=1");
    EXPECT_TRUE(in_order(read, {"<input type=\"hidden\" name=\"db\" value=\"news\">", "board.cgi?db=news&delete=1",
                                "board.cgi?db=news&page=0\"><img src=\"ICON/list.gif\""}));
    EXPECT_NE(get("db=news&wboard=1").find("<input type=\"hidden\" name=\"db\" value=\"news\">"), std::string::npos);
}

TEST_F(Pages, NoPageShowsAPasswordDigest) {
    post_message("hello", "kim");
    std::string digest(field_text(read_index(dir / "board.dat").at(0).pwd));
    // An empty digest would be found at the start of any page and fail the checks below for the
    // wrong reason.
    ASSERT_FALSE(digest.empty());
    std::string admin_digest(field_text(read_board(dir / "board.cfg").bbspasswd));
    // One message serves all seven requests, since delete=1 without a password only opens the box.
    for (const char* q : {"", "rboard=1", "delete=1", "editmsg=1", "wboard=1", "anwboard=1", "winpasswd=secret"}) {
        std::string page = get(q);
        EXPECT_EQ(page.find(digest), std::string::npos) << q;
        EXPECT_EQ(page.find(admin_digest), std::string::npos) << q;
        EXPECT_EQ(page.find("type=\"password\" name=\"pwd\" size=\"15\" value"), std::string::npos) << q;
    }
}

// Writer, homepage and file names are text whatever the board says of HTML
// (which concerns subjects alone).
TEST_F(Pages, VisitorTextsAreTextOnEveryBoard) {
    multipart m;
    m.field("subject", "hello").field("writer", "<i>kim</i>").field("email", "k@example.com");
    m.field("homepage", "<b>home</b>").field("content", "body").field("pwd", "pw1");
    // The file name has a tag in it too, so that all three visitor texts are tested by a single
    // posting.
    m.file("file", "<b>a.txt", "some bytes");
    ASSERT_EQ(post(m).status, 0);
    // The message is posted once and shown under both settings, so the escaping cannot depend on
    // htmlaccept when a page is made.
    for (int accept : {1, 0}) {
        set_board([&](board_rec& b) { b.htmlaccept = accept; });
        std::string list = get(""), read = get("rboard=1");
        std::string writer = "&lt;i&gt;kim&lt;/i&gt;";
        std::string home = "&lt;b&gt;home&lt;/b&gt; ";
        EXPECT_NE(list.find(writer + " </font></td>"), std::string::npos) << accept;
        EXPECT_NE(read.find("(" + writer), std::string::npos) << accept;
        EXPECT_NE(read.find(home), std::string::npos) << accept;
        std::string name = "&lt;b&gt;a.txt(10 bytes)</a>";
        EXPECT_NE(read.find("'>" + name), std::string::npos) << accept;
        EXPECT_NE(get("editmsg=1").find(writer + "</font></td>"), std::string::npos) << accept;
    }
}

}  // namespace
