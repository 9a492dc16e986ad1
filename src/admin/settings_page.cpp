// The board settings page, and the printer shared with the sub-board page.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "admin/admin.hpp"
#include "admin/settings_form.hpp"
#include "base/html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "settings/served_board.hpp"

namespace admin_form {

// The rows appear in the selects in this order. Stored names are compared exactly, so "Red"
// matches no row; a browser then displays the first one, black, and posts it if the form is
// submitted unchanged.
const option kColourNames[16] = {
    {"black", "검정색"},   {"white", "흰색"},    {"red", "빨간색"},     {"blue", "파란색"},
    {"yellow", "노란색"},  {"gray", "회색"},     {"silver", "밝은회색"}, {"navy", "군청색"},
    {"green", "녹색"},     {"olive", "올리브색"}, {"maroon", "적갈색"},   {"purple", "보라색"},
    {"lime", "연두색"},    {"aqua", "하늘색"},   {"teal", "청록색"},    {"fuchsia", "진분홍색"},
};

namespace {

// Leaves the cell open: the caller prints the content and the closing tag. An empty width or
// alignment and a colspan of 0 print no attribute. The texts go out without escaping, so pass
// fixed strings and not stored settings.
void td_open(place p, std::string_view bgcolor, std::string_view align = {}) {
    out("        <td");
    if (!p.width.empty()) {
        out(" width=\"");
        out(p.width);
        out("\"");
    }
    if (p.colspan > 0) outf(" colspan=\"%d\"", p.colspan);
    out(" bgcolor=\"");
    out(bgcolor);
    out("\"");
    if (!align.empty()) {
        out(" align=\"");
        out(align);
        out("\"");
    }
    out(">");
}

// Works on a half-open pointer range, which lets the option lists written in the code and the
// colour table share it. Each row equal to the selected text is marked, so the values in a list
// must be distinct.
void print_options(const option* first, const option* last, std::string_view selected) {
    for (const option* o = first; o != last; ++o) {
        if (o->value == selected)
            out("            <option Selected value=\"");
        else
            out("            <option  value=\"");
        out(o->value);
        out("\">");
        out(o->label);
        out("</option>\n");
    }
}

void print_select(std::string_view name, const option* first, const option* last, std::string_view selected,
                  place p, bool nbsp) {
    td_open(p, "silver");
    out("<font size=\"2\">\n");
    out(nbsp ? "            &nbsp;<select name=\"" : "            <select name=\"");
    out(name);
    out("\">\n");
    print_options(first, last, selected);
    out("            </select></font></td>\n");
}

}  // namespace

void row_open() { out("    <tr>\n"); }
void row_close() { out("    </tr>\n"); }

// Prints the title row and leaves the table open for the section's rows until section_close(). The
// colspan is the number of columns the title has to stretch over.
void section_open(std::string_view title, int colspan) {
    out("<p>&nbsp; \n");
    out("<table align=\"center\" border=\"0\" cellpadding=\"2\" cellspacing=\"1\" width=\"85%\">\n");
    row_open();
    // The percent sign is doubled because outf() takes a format string; out() in the line above
    // prints its text as it stands, so there it is single.
    outf("        <td width=\"100%%\" colspan=\"%d\" bgcolor=\"#0A3C76\" align=\"center\">", colspan);
    out("<font color=\"white\"><b>");
    out(title);
    out("</b></font></td>\n");
    row_close();
}

void section_close() { out("</table>\n"); }

void label_cell(std::string_view text, place p) {
    td_open(p, "gray");
    out("<p align=\"center\"><font size=\"2\" color=\"white\"><b>");
    out(text);
    out("</b></font></p></td>\n");
}

void hint_cell(std::string_view text, place p) {
    td_open(p, "silver", "center");
    out("<font size=\"2\" color=\"purple\">");
    out(text);
    out("</font></td>\n");
}

void empty_cell(place p) {
    td_open(p, "silver");
    out("<font size=\"2\">&nbsp;</font></td>\n");
}

// The tags nest as font, then bold, then input, and are closed in reverse, each under the same
// condition that opened it. The value passes through out_attr() because it may be stored text with
// quotes in it, which would otherwise end the attribute early.
void input_cell(const input_spec& in, place p) {
    td_open(p, "silver");
    if (in.font) out("<font size=\"2\">");
    if (in.bold) out("<b>");
    out("<input type=\"");
    out(in.type);
    out("\" name=\"");
    out(in.name);
    outf("\" maxlength=\"%d\"", in.maxlength);
    if (in.size > 0) outf(" size=\"%d\"", in.size);
    out(" value=\"");
    out_attr(in.value);
    out("\">");
    if (in.bold) out("</b>");
    if (in.font) out("</font>");
    out("</td>\n");
}

// Checks nothing when no value equals the one given, and a browser then posts nothing for the
// group. The callers in this file avoid that by passing the result of flag_value() or
// shown_choice(), which is one of the offered values.
void radio_cell(std::string_view name, std::initializer_list<radio_choice> choices, std::string_view checked,
                place p) {
    td_open(p, "silver");
    out("<font size=\"2\">\n");
    bool first = true;
    for (const radio_choice& c : choices) {
        out(first ? "            <font face=\"Arial\"><input type=\"radio\" name=\"" : "            <input type=\"radio\" name=\"");
        out(name);
        out("\" value=\"");
        out(c.value);
        out(c.value == checked ? "\" checked>" : "\">");
        if (first) out("</font>");
        out("\n            <font face=\"돋움\">");
        out(c.text);
        out(c.line_break ? "</font><br>\n" : "</font>\n");
        first = false;
    }
    out("        </font></td>\n");
}

void select_cell(std::string_view name, std::initializer_list<option> options, std::string_view selected, place p,
                 bool nbsp) {
    print_select(name, options.begin(), options.end(), selected, p, nbsp);
}

// Passes the stored name on unchanged, without the fallback that shown_choice() gives other
// selects. For that reason the colours come from the record on the installation page as well.
void colour_select_cell(std::string_view name, std::string_view stored, place p) {
    print_select(name, std::begin(kColourNames), std::end(kColourNames), stored, p, false);
}

// The limit of 7 characters fits a code such as #DAE0FF, and also short colour names such as
// white.
void rgb_cell(std::string_view name, std::string_view shown, place p) {
    td_open(p, "silver");
    out("<font size=\"2\">\n");
    out("            <input type=\"text\" name=\"");
    out(name);
    out("\" maxlength=\"7\" size=\"16\" value=\"");
    out_attr(shown);
    out("\">\n");
    out("            (RGB) <a href=\"javascript:popwin4('");
    // Two layers of escaping, in this order: the program name stands in a script string, which
    // stands in an attribute. The browser undoes the attribute escaping first and then reads the
    // string, so js_escape() has to be applied first and out_attr() last.
    out_attr(js_escape(runfile));
    out("?colorcube=0')\"><font size=\"2\" color=\"white\"><b>RGB 색깔찾기</b></font></a>\n");
    out("        </font></td>\n");
}

namespace {

// A stored text, or what the page shows in its place.
std::string_view or_when_empty(std::string_view stored, std::string_view shown) {
    // Returns one of its two arguments without copying, so the result is valid only as long as the
    // text it was given.
    return stored.empty() ? shown : stored;
}
// Also treats a single character as not set: "#" gives way to the replacement, while "ab" is kept.
std::string_view or_when_short(std::string_view stored, std::string_view shown) {
    return stored.size() < 2 ? shown : stored;
}

// The choice a radio group or a select shows: the stored value when the
// page shows the record and offers that value, else the page's default.
template <class Choice>
std::string shown_choice(const switches& sw, std::string_view stored, std::initializer_list<Choice> choices,
                         std::string_view fallback) {
    // With defaults on, the stored value is not even looked at. Otherwise it must equal an offered
    // value: a topsubjectsize of 9 is not among 1 to 7, so the select shows 4.
    if (!sw.defaults)
        for (const Choice& c : choices)
            if (c.value == stored) return std::string(stored);
    // The fallback is not checked against the choices, so a caller must name one of them or
    // nothing gets marked. Returning a string of its own keeps the result independent of the
    // temporary texts callers make from numbers.
    return std::string(fallback);
}

// A flag's radio group: "true" when the record holds 1.
std::string_view flag_value(const switches& sw, int32_t stored, bool fallback) {
    // Only exactly 1 counts as on; 0, 2 or -1 all show false. The fallback matters on the
    // installation page alone and does not replace odd stored values.
    bool on = sw.defaults ? fallback : stored == 1;
    return on ? "true" : "false";
}

// Defines popwin4(), which the links printed by rgb_cell() call, and then closes the head, so the
// opening of the head must already have been printed. The null test covers a browser that refuses
// to open the window.
void print_head_script() {
    out("<script language=\"javascript\">\n"
        "<!--\n"
        "var popwin = null;\n"
        "function popwin4(url2)\n"
        "{\n"
        "    popwin = window.open(url2, \"Entrance\", \"width=450,height=150,scrollbars=no,resizable=0\");\n"
        "    if (popwin != null) popwin.opener = self;\n"
        "}\n"
        "// -->\n"
        "</script></head>\n"
        "\n");
}

// Opens the body and the form; print_buttons_and_end() closes both. Inputs printed between the two
// calls are posted together to the running program.
void print_form_start(const switches& sw) {
    out("<body bgcolor=\"white\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\">\n\n");
    out("<form method=\"post\" action=\"");
    out_attr(runfile);
    out("\">\n");
    // A sub-board name shorter than two characters is not posted, although the red heading below
    // is printed for it all the same.
    if (sw.sub_board && dbname.size() >= 2) {
        out("<input type=\"hidden\" name=\"db\" value=\"");
        out_attr(dbname);
        out("\">\n");
    }
    out("<input type='hidden' name='resaved' value='resaved'>\n");
    if (sw.sub_board) {
        out("<center><font size=3 color=\"red\"> '");
        // Here the name is page text and goes through out_html(); in the hidden input above it is
        // an attribute value and needs out_attr().
        out_html(dbname);
        out("' SUB-WEB BOARD </font></center>\n");
    }
}

void print_top_message(const switches& sw) {
    section_open("상단 메시지(글,그림)", 4);

    row_open();
    label_cell("게시판 상단을 글로 입력", {"182"});
    // The replacement sentence is a real input value and not just a hint: if the administrator
    // leaves it alone, it is posted as the board's title.
    input_cell({"text", "topname", 800, 30, or_when_short(field_text(board.topname), "게시판 이름을 작성하여 주세요.")},
               {"243"});
    label_cell("글자색", {"15%"});
    colour_select_cell("topsubjectcolor", field_text(board.topsubjectcolor), {"146"});
    row_close();

    row_open();
    // Spans the first two columns, so that the size label and its select stand under the colour
    // label and its select: 2 + 1 + 1 fills the four columns.
    empty_cell({"432", 2});
    label_cell("글자크기", {"15%"});
    // One list serves both as the options printed and as the values shown_choice() accepts, so a
    // size added here is offered and recognised at once.
    const std::initializer_list<option> sizes = {{"1", "1  (8pt)"},  {"2", "2 (10pt)"}, {"3", "3 (12pt)"},
                                                 {"4", "4 (14pt)"},  {"5", "5 (18pt)"}, {"6", "6 (24pt)"},
                                                 {"7", "7 (36pt)"}};
    select_cell("topsubjectsize", sizes, shown_choice(sw, std::to_string(board.topsubjectsize), sizes, "4"),
                {"146"});
    row_close();

    row_open();
    label_cell("게시판 상단에 그림 삽입");
    // The size 0 leaves the size attribute out. On the installation page the input starts empty
    // whatever the record holds.
    input_spec topfile{"text", "topfile", 255, 0, sw.defaults ? "" : field_text(board.topfile)};
    topfile.font = false;
    input_cell(topfile);
    label_cell("그림정렬", {"15%"});
    const std::initializer_list<option> alignments = {
        {"left", "왼쪽정렬"}, {"center", "중앙정렬"}, {"right", "오른쪽정렬"}};
    select_cell("picturepoint", alignments, shown_choice(sw, field_text(board.picturepoint), alignments, "center"));
    row_close();

    section_close();
}

void print_data_paths(const switches& sw) {
    std::string_view cgipath = field_text(board.cgipath);
    std::string_view datapath = field_text(board.datapath);

    section_open("자료저장 경로 입력", 2);

    // On the sub-board page the paths are carried as hidden inputs and shown
    // as text.
    row_open();
    // Printed by hand because input_cell() can neither centre its cell nor put text after the
    // input, which the sub-board page needs.
    out("        <td width=\"50%\" bgcolor=\"silver\" align=\"center\"><font size=\"2\"><input\n");
    // Hidden or visible, the input keeps its name and value, so both kinds of page post the path.
    // Only the main board's page offers it for editing.
    out(sw.sub_board ? "             type=\"hidden\"" : "             type=\"text\"");
    out(" name=\"cgipath\" maxlength=\"100\" size=\"30\" value=\"");
    out_attr(cgipath);
    out("\">");
    // A hidden input displays nothing, so the path is printed once more as text, escaped for the
    // page and not for an attribute.
    if (sw.sub_board) out_html(cgipath);
    out("</font></td>\n");
    out("        <td width=\"50%\" bgcolor=\"silver\" align=\"center\"><font face=\"돋움\"\n");
    out(sw.sub_board ? "             size=\"2\"><input type=\"hidden\"" : "             size=\"2\"><input type=\"text\"");
    out(" name=\"datapath\" maxlength=\"100\" size=\"30\" value=\"");
    out_attr(datapath);
    out("\">");
    if (sw.sub_board) out_html(datapath);
    out("\n");
    out("        </font></td>\n");
    row_close();

    row_open();
    hint_cell("CGI경로(URL이 아닌 실제 경로)", {"351"});
    hint_cell("자료 저장 디렉토리 경로(실제 Directory Path)", {"331"});
    row_close();

    section_close();
}

void print_administrator(const switches& sw) {
    section_open("관리자 정보", 4);

    row_open();
    label_cell("관리자 이름", {"25%"});
    input_cell({"text", "sysopname", 12, 10, field_text(board.sysopname)}, {"25%", 3});
    row_close();

    row_open();
    label_cell("관리자 메일", {"25%"});
    input_cell({"text", "sysopmail", 30, 25, field_text(board.sysopmail)}, {"25%", 3});
    row_close();

    row_open();
    label_cell("게시판 Home page", {"25%"});
    input_cell({"text", "adminhomepage", 50, 30, field_text(board.adminhomepage)}, {"25%"});
    // Two empty cells fill the row up to the section's four columns; the rows above do the same
    // with a colspan of 3.
    empty_cell({"25%"});
    empty_cell({"25%"});
    row_close();

    // The record holds only a digest of the password: both inputs are empty.
    row_open();
    label_cell("관리자 비밀번호", {"25%"});
    input_cell({"password", "bbspasswd", 9, 9, ""}, {"25%"});
    label_cell("비밀번호 바꾸기", {"25%"});
    input_spec change{"password", "bbspasswdchg", 9, 9, ""};
    change.bold = true;
    input_cell(change, {"25%"});
    row_close();

    row_open();
    hint_cell("현재의 비밀번호를 입력하세요", {"50%", 2});
    hint_cell("비밀번호 변경시 새로운 암호입력", {"50%", 2});
    row_close();

    // A sub-board's form has no writertomail input, so whatever handles the posted form cannot
    // count on that field.
    if (!sw.sub_board) {
        row_open();
        label_cell("사용자", {"25%"});
        radio_cell("writertomail", {{"true", "글쓴이에게 메일 보내기"}, {"false", "메일 안 보내기"}},
                   flag_value(sw, board.writertomail, true), {"75%", 3});
        row_close();
    }

    section_close();
}

// One row of the options section: label on the left, radio group on the right. A colspan of 0
// prints no such attribute.
void option_row(std::string_view label, std::string_view name, std::initializer_list<radio_choice> choices,
                std::string_view checked, int colspan = 0) {
    row_open();
    label_cell(label, {"25%"});
    radio_cell(name, choices, checked, {"75%", colspan});
    row_close();
}

void print_board_options(const switches& sw) {
    section_open("게시판 구성정보", 2);

    // In this section "true" stands for the first meaning of a setting and not always for
    // "allowed". Here it sorts by order of writing, "false" by question and answer.
    option_row("게시물 정렬방식", "sort_process", {{"true", "글쓴 순서별로 정렬"}, {"false", "게시물 질문과 응답별로 정렬"}},
               flag_value(sw, board.sort_process, true));
    option_row("E-mail확인", "emailcheck", {{"true", "E-mail확인"}, {"false", "E-mail확인않함"}},
               flag_value(sw, board.emailcheck, true), 3);
    option_row("게시물 번호", "number_prt", {{"true", "게시물 번호 보이기"}, {"false", "게시물 번호 숨기기"}},
               flag_value(sw, board.number_prt, true));
    option_row("자료실 기능선택", "file_prt", {{"true", "파일 올리기 허용"}, {"false", "파일 올리기 금지"}},
               flag_value(sw, board.file_prt, true));
    option_row("배경그림 기능선택", "bgfile_prt", {{"true", "그림 올리기 허용"}, {"false", "그림 올리기 금지"}},
               flag_value(sw, board.bgfile_prt, true));
    option_row("올려진 화일타입에 대한 아이콘", "file_icon",
               {{"true", "파일 타입 아이콘 보여주기 (자료실 사용시 권장)", true},
                {"false", "파일 타입 아이콘 감추기 (게시판 사용시 권장)"}},
               flag_value(sw, board.file_icon, true));
    // The button for "false" comes first here, unlike in the other rows. The order affects only
    // the display, since the checked button is found by value.
    option_row("링크에 대한 타겟", "link_newscreen", {{"false", "현재 화면에 열림"}, {"true", "새로운 창으로 열림"}},
               flag_value(sw, board.link_newscreen, false));
    // A "true" here restricts the board: only the administrator writes. The installation page
    // therefore starts with "false", open to everybody.
    option_row("게시물 작성 허가", "writer_level",
               {{"true", "관리자만 작성 (공지 게시판일 경우 권장)", true},
                {"false", "누구나 작성 (자유 게시판,자료실일 경우 권장)"}},
               flag_value(sw, board.writer_level, false));
    // Mind the sense: "true" means that HTML is not allowed and links are made automatically,
    // "false" that HTML is allowed.
    option_row("HTML 허용여부", "htmlaccept", {{"true", "HTML 허용하지 않고 자동 링크됨"}, {"false", "HTML 허용"}},
               flag_value(sw, board.htmlaccept, true));
    option_row("검색창", "index_screen", {{"true", "검색창 보이기"}, {"false", "검색창 감추기"}},
               flag_value(sw, board.index_screen, true));

    row_open();
    label_cell("한 화면에 보여질 게시물 갯수", {"25%"});
    // Shows the record's number on the installation page too, without a fallback, so a sensible
    // value must be in the record before the page is printed.
    input_cell({"text", "screen_cnt", 3, 10, std::to_string(board.screen_cnt)}, {"75%"});
    row_close();

    section_close();
}

// The number is turned into text to be compared with the button values. A stored 3 checks 3; a
// stored 0 is not offered, so 2 is checked.
void size_radios(const switches& sw, std::string_view name, int32_t stored, place p) {
    const std::initializer_list<radio_choice> sizes = {{"1", "1"}, {"2", "2"}, {"3", "3"}};
    radio_cell(name, sizes, shown_choice(sw, std::to_string(stored), sizes, "2"), p);
}

// Unlike in size_radios(), 0 is an offered value, so a cleared record shows 0 and not the default
// 2. The default appears for numbers outside 0 to 5 and on the installation page.
void cellpad_select(const switches& sw, std::string_view name, int32_t stored, place p) {
    const std::initializer_list<option> pads = {{"0", "0"}, {"1", "1"}, {"2", "2 (기본값)"},
                                                {"3", "3"}, {"4", "4"}, {"5", "5"}};
    select_cell(name, pads, shown_choice(sw, std::to_string(stored), pads, "2"), p, true);
}

// Same range as the padding select, but the default is 1. The label that says so in the list and
// the fallback in the call have to be changed together.
void cellspac_select(const switches& sw, std::string_view name, int32_t stored, place p) {
    const std::initializer_list<option> spacings = {{"0", "0"}, {"1", "1 (기본값)"}, {"2", "2"},
                                                    {"3", "3"}, {"4", "4"},          {"5", "5"}};
    select_cell(name, spacings, shown_choice(sw, std::to_string(stored), spacings, "1"), p, true);
}

void print_list_screen(const switches& sw) {
    section_open("게시물 리스트의 화면설정", 4);

    row_open();
    label_cell("글자크기", {"25%"});
    size_radios(sw, "list_word_size", board.list_word_size, {"75%", 3});
    row_close();

    row_open();
    label_cell("글자 제목 색깔", {"25%"});
    colour_select_cell("list_subject_color", field_text(board.list_subject_color), {"15%"});
    label_cell("제목 셀 배경 색깔", {"20%"});
    rgb_cell("subjectbgcolor", or_when_empty(field_text(board.subjectbgcolor), "white"), {"40%"});
    row_close();

    row_open();
    label_cell("게시물 글자 색깔", {"25%"});
    colour_select_cell("list_word_color", field_text(board.list_word_color), {"15%"});
    label_cell("게시물 셀 배경 색깔", {"20%"});
    // Here one stored character is not enough, unlike for subjectbgcolor above, where only an
    // empty text is replaced.
    rgb_cell("list_background_word_color", or_when_short(field_text(board.list_background_word_color), "#FFFFFF"),
             {"40%"});
    row_close();

    row_open();
    label_cell("표 테두리선 색깔", {"25%"});
    // No width and a colspan of 3: with the label this fills the four columns, and the widths
    // follow from the other rows.
    rgb_cell("linebgcolor", or_when_empty(field_text(board.linebgcolor), "#DAE0FF"), {{}, 3});
    row_close();

    row_open();
    label_cell("셀의안쪽 여백", {"25%"});
    cellpad_select(sw, "list_cellpad", board.list_cellpad, {});
    label_cell("셀간격");
    cellspac_select(sw, "list_cellspac", board.list_cellspac, {});
    row_close();

    row_open();
    label_cell("문서전체 배경색깔", {"25%"});
    rgb_cell("allbgcolor", or_when_empty(field_text(board.allbgcolor), "#FFFFFF"), {{}, 3});
    row_close();

    section_close();
}

void print_read_screen(const switches& sw) {
    section_open("게시물 읽기,쓰기의 화면설정", 4);

    row_open();
    label_cell("글자크기", {"25%"});
    size_radios(sw, "read_word_size", board.read_word_size, {"75%", 3});
    row_close();

    row_open();
    label_cell("글자 제목 색깔", {"25%"});
    colour_select_cell("read_subject_color", field_text(board.read_subject_color), {"15%"});
    label_cell("제목 셀 배경 색깔", {"20%"});
    rgb_cell("one_read_word_background_color",
             or_when_empty(field_text(board.one_read_word_background_color), "#323F76"), {"40%"});
    row_close();

    row_open();
    label_cell("게시물 글자 색깔", {"25%"});
    colour_select_cell("read_word_color", field_text(board.read_word_color), {"15%"});
    label_cell("게시물 셀 배경 색깔", {"20%"});
    rgb_cell("read_word_background_color", or_when_short(field_text(board.read_word_background_color), "#FFFFFF"),
             {"40%"});
    row_close();

    row_open();
    label_cell("표 테두리선 색깔", {"25%"});
    // Follows the defaults switch, so the installation page shows #476976 even if the record holds
    // another colour. The line colour of the list section does not: it is replaced only when
    // empty.
    rgb_cell("read_linebgcolor", sw.defaults ? "#476976" : or_when_empty(field_text(board.read_linebgcolor), "#476976"),
             {{}, 3});
    row_close();

    row_open();
    label_cell("셀의안쪽 여백", {"25%"});
    cellpad_select(sw, "read_cellpad", board.read_cellpad, {"15%"});
    label_cell("셀간격", {"20%"});
    cellspac_select(sw, "read_cellspac", board.read_cellspac, {"40%"});
    row_close();

    row_open();
    label_cell("문서전체 배경색깔", {"25%"});
    rgb_cell("read_allbgcolor", "#FFFFFF", {{}, 3});
    row_close();

    row_open();
    label_cell("상단 메시지 글자색깔", {"25%"});
    colour_select_cell("read_firsttop_color", field_text(board.read_firsttop_color));
    label_cell("상단 메시지 글자크기", {"20%"});
    size_radios(sw, "read_firsttop_size", board.read_firsttop_size, {"40%"});
    row_close();

    section_close();
}

// Ends the form after the last section, so that the inputs above belong to it, and then the
// document. The reset button returns the inputs to the values this page was printed with.
void print_buttons_and_end() {
    out("<table align=\"center\" border=\"0\" cellpadding=\"3\" cellspacing=\"1\" width=\"85%\">\n");
    row_open();
    out("        <td width=\"94%\" align=\"center\"><font face=\"돋움\" size=\"2\">\n"
        "            <input type=\"submit\" value=\"   저 장 하 기   \" style=\"font-family:굴림; font-size:9pt;\">\n"
        "            <input type=\"reset\" value=\"기 본 값\" style=\"font-family:굴림; font-size:9pt;\">\n"
        "        </font></td>\n"
        "        <td width=\"6%\"><a href=\"javascript:self.close()\"><img src=\"ICON/list.gif\" width=\"40\" "
        "height=\"40\" border=\"0\" alt=\"저장않고 그냥나가기\"></a></td>\n");
    row_close();
    out("</table>\n");
    // Only line ends follow the closing html tag. closed_document() in the request fuzz target
    // rejects a page with anything but white space there.
    out("</form>\n"
        "<p>&nbsp;</p>\n"
        "</body>\n"
        "\n"
        "</html>\n"
        "\n");
}

}  // namespace

// The first two calls and the last one have fixed places: the script closes the head, the form
// start opens body and form, and the buttons close them. Each section between them opens and
// closes its own table, so sections can be moved or added there without upsetting the others.
void print_page(const switches& sw) {
    print_head_script();
    print_form_start(sw);
    print_top_message(sw);
    print_data_paths(sw);
    print_administrator(sw);
    print_board_options(sw);
    print_list_screen(sw);
    print_read_screen(sw);
    print_buttons_and_end();
}

}  // namespace admin_form

// Empty braces leave both switches off: the main board's page, with choices taken from the record
// where it holds an offered value.
void out_settings_page() { admin_form::print_page({}); }

// Only the defaults switch is set, so the paths stay editable and the writertomail row is present.
// Texts still come from the record, apart from topfile and read_linebgcolor, so it has to be
// filled beforehand.
void out_installation_page() {
    admin_form::switches sw;
    sw.defaults = true;
    admin_form::print_page(sw);
}
