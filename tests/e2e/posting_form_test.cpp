// The road of a posting, as a browser walks it: the write form is fetched
// from board.cgi, its controls are filled in and sent back the way a browser
// submits a multipart form (successful controls in document order, files
// left empty unless chosen, the pressed submit button included), and the
// message ends up on disk.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "multipart.hpp"

namespace {

struct control {
    std::string tag;  // "input" or "textarea"
    std::string type, name, value;
    bool checked = false;
};

std::string attribute(const std::string& tag, const std::string& name) {
    std::smatch m;
    std::regex re("\\b" + name + "=(\"([^\"]*)\"|'([^']*)'|([^\\s>]+))");
    if (!std::regex_search(tag, m, re)) return "";
    return m[2].matched ? m[2].str() : m[3].matched ? m[3].str() : m[4].str();
}

// The form's opening tag and its controls, in document order.
struct parsed_form {
    std::string form_tag;
    std::vector<control> controls;
};

parsed_form parse_form(const std::string& page) {
    parsed_form f;
    std::smatch m;
    if (std::regex_search(page, m, std::regex("<form[^>]*>"))) f.form_tag = m.str();
    std::regex control_re("<(input|textarea)\\b[^>]*>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), control_re); it != std::sregex_iterator(); ++it) {
        const std::string tag = it->str();
        control c;
        c.tag = (*it)[1].str();
        c.type = c.tag == "textarea" ? "textarea" : attribute(tag, "type");
        if (c.type.empty()) c.type = "text";
        c.name = attribute(tag, "name");
        c.value = attribute(tag, "value");
        c.checked = std::regex_search(tag, std::regex("\\schecked\\b"));
        f.controls.push_back(c);
    }
    return f;
}

// What the visitor does with the form.
struct visitor_input {
    std::map<std::string, std::string> typed;                              // text fields, textarea, password
    std::map<std::string, std::pair<std::string, std::string>> chosen;     // file fields: name, bytes
    std::map<std::string, std::string> ticked;                             // radio groups
    std::string pressed = "send";                                          // the submit button
};

// The body a browser sends for the filled-in form.
multipart submit(const parsed_form& f, const visitor_input& in) {
    multipart m("----WebKitFormBoundaryq3XbOARxlS7vTzK1");
    for (const auto& c : f.controls) {
        if (c.name.empty() || c.type == "reset" || c.type == "button") continue;
        if (c.type == "submit") {
            if (c.name == in.pressed) m.field(c.name, c.value);
        } else if (c.type == "radio") {
            auto t = in.ticked.find(c.name);
            if (t != in.ticked.end() ? t->second == c.value : c.checked) m.field(c.name, c.value);
        } else if (c.type == "file") {
            auto ch = in.chosen.find(c.name);
            if (ch == in.chosen.end())
                m.file(c.name, "", "");
            else
                m.file(c.name, ch->second.first, ch->second.second);
        } else {
            auto t = in.typed.find(c.name);
            m.field(c.name, t != in.typed.end() ? t->second : c.value);
        }
    }
    return m;
}

class WriteFormRoad : public ::testing::Test {
protected:
    temp_dir d;
    void SetUp() override {
        board_rec b = make_board(d.path(), "Title", "adminpw");
        b.file_prt = 1;
        b.bgfile_prt = 1;
        write_board(d / "board.cfg", b);
    }
    cgi_result send(const multipart& m) { return post_form(d.path(), m); }
};

TEST_F(WriteFormRoad, NewMessageWithFilesThenAReply) {
    parsed_form form = parse_form(cgi_get(d.path(), "page=0&wboard=1").output);
    EXPECT_NE(form.form_tag.find("method=\"post\""), std::string::npos);
    EXPECT_EQ(attribute(form.form_tag, "action"), "board.cgi");
    EXPECT_EQ(attribute(form.form_tag, "enctype"), "multipart/form-data");

    visitor_input in;
    in.typed = {{"subject", "첫 번째 글입니다"},
                {"writer", "홍길동"},
                {"email", "hong@example.com"},
                {"homepage", "http://example.com/hong/"},
                {"content", "안녕하세요.\r\n게시판에 처음 글을 씁니다."},
                {"pwd", "gildong"}};
    in.chosen = {{"file", {"C:\\Users\\hong\\문서\\자료.zip", std::string("PK\3\4\0\0zip", 8)}},
                 {"bgfile", {"배경.gif", "GIF89a"}}};
    in.ticked = {{"repeat", "yes"}};
    multipart first = submit(form, in);
    auto r = send(first);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("자료.zip", "8") + picture_progress("6") +
                            upload_head_end() + upload_confirmation());

    // The list that the refresh leads to shows the message.
    std::string list = cgi_get(d.path(), "db=").output;
    EXPECT_NE(list.find("첫 번째 글입니다"), std::string::npos);

    // The reply form of message 1, filled in without files.
    parsed_form reply_form = parse_form(cgi_get(d.path(), "anwboard=1").output);
    visitor_input reply;
    reply.typed = {{"subject", "Re: 첫 번째 글입니다"}, {"writer", "임꺽정"}, {"email", "lim@example.com"},
                   {"content", "반갑습니다."},      {"pwd", "kkeokjeong"}};
    auto rr = send(submit(reply_form, reply));
    EXPECT_EQ(rr.status, 0);
    EXPECT_NE(rr.output.find(notice_box(" <1>번에 대한 의견달기 ", " 게시물을 <2>번으로 등록하였습니다.")),
              std::string::npos);

    auto recs = read_index(d / "board.dat");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(field_text(recs[0].subject), "첫 번째 글입니다");
    EXPECT_EQ(field_text(recs[0].writer), "홍길동");
    EXPECT_EQ(field_text(recs[0].homepage), "http://example.com/hong/");
    EXPECT_EQ(field_text(recs[0].file), "자료.zip");
    EXPECT_EQ(recs[0].file_length, 8);
    EXPECT_EQ(field_text(recs[0].bgfile), "배경.gif");
    EXPECT_EQ(recs[0].bgfile_length, 6);
    EXPECT_EQ(recs[0].repeat, 1);
    EXPECT_EQ(read_file(d / "FileBank/자료.zip"), std::string("PK\3\4\0\0zip", 8));
    EXPECT_EQ(read_file(d / "FileBank/배경.gif"), "GIF89a");
    EXPECT_EQ(read_file(d / "datamsg/1.txt"), "안녕하세요.\r\n게시판에 처음 글을 씁니다.\n");

    EXPECT_EQ(recs[1].answer, 1);
    EXPECT_EQ(field_text(recs[1].subject), "Re: 첫 번째 글입니다");
    EXPECT_EQ(field_text(recs[1].homepage), "http://");  // the form's default
    EXPECT_EQ(field_text(recs[1].file), "");
    EXPECT_EQ(recs[1].repeat, 0);  // the default choice "no"
    EXPECT_EQ(read_file(d / "datamsg/2.txt"), "반갑습니다.\n");
}

}  // namespace
