// The text filters and the attachment icons, called in-process.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pages/pages.hpp"
#include "request/out.hpp"
#include "request/state.hpp"

namespace {

// Runs print with the output sink in capture mode and returns what it wrote. The text is taken
// before capture is switched off, and the switch back leaves the sink in its normal mode for the
// next test.
std::string capture(const std::function<void()>& print) {
    out_capture(true);
    print();
    std::string s = out_take();
    out_capture(false);
    return s;
}

// Shared by the tag and link suites. Both filters end their output with a newline, which the tests
// add, so the tables can leave it out.
struct filter_case {
    const char* text;
    const char* printed;  // without the final "\n"
};

class TagFilter : public ::testing::TestWithParam<filter_case> {};

TEST_P(TagFilter, RemovesTagsWithAnAttributeAndClosingTags) {
    const auto& c = GetParam();
    EXPECT_EQ(capture([&] { html_prt(c.text); }), std::string(c.printed) + "\n") << c.text;
}

// A stretch from < to > goes when it holds a = or a slash, whether or not it is a real tag: "x<y =
// 3 > 2" loses "<y = 3 >", and "<br/>" goes while "<br>" stays. A second < restarts the stretch,
// so "<b <i=1>x" keeps "<b ". Without a closing > the text stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, TagFilter,
    ::testing::Values(filter_case{"plain text, no tags", "plain text, no tags"},
                      filter_case{"", ""},
                      filter_case{"</b>", ""},
                      filter_case{"<font color=red>word</font>", "word"},
                      filter_case{"<b>bold</b>", "<b>bold"},
                      filter_case{"before <a href=x>link</a> after", "before link after"},
                      filter_case{"a <br> b", "a <br> b"},
                      filter_case{"x<y = 3 > 2", "x 2"},
                      filter_case{"a > b", "a > b"},
                      filter_case{"<a href=\"/x\">", ""},
                      filter_case{"<br/>", ""},
                      filter_case{"<b <i=1>x", "<b x"},
                      filter_case{"<unclosed=1", "<unclosed=1"},
                      filter_case{"한글 <b>굵게</b>", "한글 <b>굵게"}));

class LinkFilter : public ::testing::TestWithParam<filter_case> {};

TEST_P(LinkFilter, LinksWwwAddresses) {
    const auto& c = GetParam();
    EXPECT_EQ(capture([&] { htmlaccept_prt(c.text); }), std::string(c.printed) + "\n") << c.text;
}

// Builds the expected anchor by joining adjacent literals, so the argument must itself be a string
// literal.
#define LINK(a) "<a href=\"http://" a "\" target=\"_blank\">" a "</a>"
INSTANTIATE_TEST_SUITE_P(
    Table, LinkFilter,
    ::testing::Values(filter_case{"no address here", "no address here"},
                      filter_case{"see www.example.com and more", "see " LINK("www.example.com") " and more"},
                      filter_case{"www.abc1.com", LINK("www.abc") "1.com"},
                      filter_case{"end www.x.org", "end " LINK("www.x.org")},
                      filter_case{"www.a.com / www.b.net", LINK("www.a.com") " / " LINK("www.b.net")},
                      filter_case{"http://www.site.com/path", "http://" LINK("www.site.com") "/path"},
                      filter_case{"WWW.CAPS.COM", "WWW.CAPS.COM"},
                      filter_case{"www.한글", LINK("www.") "한글"},
                      filter_case{"www-x", "www-x"},
                      filter_case{"my-www.host.kr", "my-" LINK("www.host.kr")}));
#undef LINK

struct icon_case {
    const char* name;
    const char* picture;
};

class FileIcon : public ::testing::TestWithParam<icon_case> {};

// The name goes into the expected text unescaped, so names in this table must hold no HTML special
// characters; the test after the table covers those.
TEST_P(FileIcon, PictureByExtension) {
    const auto& c = GetParam();
    std::string expected = std::string("          <img src=\"ICON/") + c.picture + "\" " +
                           "              border=\"0\" alt=\"download " + c.name + "(42 Bytes)\"> ";
    EXPECT_EQ(capture([&] { file_icon(c.name, 42); }), expected);
}

// The text after the last dot decides, ignoring case: "read.me.txt" counts as txt, and
// "pack.tar.z" as z. A name with no dot, with nothing after it, or with an unlisted extension such
// as gz gets etc.gif.
INSTANTIATE_TEST_SUITE_P(
    Table, FileIcon,
    ::testing::Values(icon_case{"setup.exe", "exe.gif"}, icon_case{"run.SH", "exe.gif"}, icon_case{"a.c", "exe.gif"},
                      icon_case{"song.mp3", "sound.gif"}, icon_case{"x.Mid", "sound.gif"},
                      icon_case{"clip.swf", "mov.gif"}, icon_case{"data.dat", "mov.gif"},
                      icon_case{"photo.JPG", "gra.gif"}, icon_case{"p.jpeg", "gra.gif"},
                      icon_case{"read.me.txt", "txt.gif"}, icon_case{"page.html", "txt.gif"},
                      icon_case{"pack.tar.z", "ext.gif"}, icon_case{"a.001", "ext.gif"},
                      icon_case{"archive.tar.gz", "etc.gif"}, icon_case{"README", "etc.gif"},
                      icon_case{"trailing.", "etc.gif"}, icon_case{"x.cpp", "etc.gif"}));

// Escaping affects the printed name alone; the picture is still chosen by the .zip ending.
TEST(FileIcon, NameIsEscapedInsideTheAltAttribute) {
    EXPECT_EQ(capture([] { file_icon("a\"b<c>'.zip", 7); }),
              "          <img src=\"ICON/ext.gif\"               border=\"0\" "
              "alt=\"download a&quot;b&lt;c&gt;&#39;.zip(7 Bytes)\"> ");
}

}  // namespace
