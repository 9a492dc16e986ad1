// The text filters and the attachment icons, called in-process.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/out.hpp"
#include "pages/page_parts.hpp"
#include "pages/pages.hpp"
#include "request/context.hpp"

namespace {

// Checks what the subject filters, the link filter and the attachment icons print. The helper
// switches output capture on, runs the given printing call, takes the collected text and switches
// capture off again, so functions that write to the response can be compared as strings. Table
// rows feed the parameterised suites, and the subject tests also set the global board.htmlaccept,
// which chooses between plain text and markup.
std::string capture(const std::function<void()>& print) {
    out_capture(true);
    print();
    std::string s = out_take();
    out_capture(false);
    return s;
}

// Shared by the subject and link suites. Only LinkFilter adds the newline back before comparing;
// the subject tests compare the text as it stands.
struct filter_case {
    const char* text;
    const char* printed;  // without the final "\n"
};

// A board without HTML (`htmlaccept` 1) shows every subject as text: no
// tag of any kind reaches the page, whatever its form.
class SubjectAsText : public ::testing::TestWithParam<filter_case> {};

TEST_P(SubjectAsText, NoTagPasses) {
    const auto& c = GetParam();
    // Set in every case because board is global and the SubjectMarkup tests leave the value at 0.
    board.htmlaccept = 1;
    EXPECT_EQ(capture([&] { pages::out_subject(c.text); }), c.printed) << c.text;
}

// Complete numeric references pass through, while a named one is escaped again, so &amp; comes out
// as &amp;amp;. &#12a; is not a valid decimal reference and loses its ampersand too.
INSTANTIATE_TEST_SUITE_P(
    Table, SubjectAsText,
    ::testing::Values(filter_case{"plain text, no tags", "plain text, no tags"},
                      filter_case{"", ""},
                      filter_case{"</b>", "&lt;/b&gt;"},
                      filter_case{"<font color=red>word</font>", "&lt;font color=red&gt;word&lt;/font&gt;"},
                      filter_case{"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
                      filter_case{"before <a href=x>link</a> after", "before &lt;a href=x&gt;link&lt;/a&gt; after"},
                      filter_case{"a <br> b", "a &lt;br&gt; b"},
                      filter_case{"x<y = 3 > 2", "x&lt;y = 3 &gt; 2"},
                      filter_case{"a > b", "a &gt; b"},
                      filter_case{"<img src=x onerror=alert(1) <>", "&lt;img src=x onerror=alert(1) &lt;&gt;"},
                      filter_case{"\"><script>x</script>", "\"&gt;&lt;script&gt;x&lt;/script&gt;"},
                      filter_case{"<b <i=1>x", "&lt;b &lt;i=1&gt;x"},
                      filter_case{"R&D &amp; &#128512; &#x1F600; &#12a;", "R&amp;D &amp;amp; &#128512; &#x1F600; &amp;#12a;"},
                      filter_case{"한글 <b>굵게</b>", "한글 &lt;b&gt;굵게&lt;/b&gt;"}));

// A board that accepts HTML (`htmlaccept` 0) keeps formatting elements and
// nothing else; no subject leaves an element open for the rest of the page.
class SubjectMarkup : public ::testing::TestWithParam<filter_case> {};

TEST_P(SubjectMarkup, AllowListKeepsFormattingOnly) {
    const auto& c = GetParam();
    // Both routes must agree: the filter called directly, and out_subject once htmlaccept 0
    // selects markup.
    EXPECT_EQ(pages::subject_markup(c.text), c.printed) << c.text;
    board.htmlaccept = 0;
    EXPECT_EQ(capture([&] { pages::out_subject(c.text); }), c.printed) << c.text;
}

// Kept tags are written anew rather than copied: names in lower case, font's color before its size
// whatever the input order, values in double quotes, other attributes gone. So <FONT SIZE='3'
// Color="#FF0000"> becomes <font color="#FF0000" size="3">. A > inside a quoted value does not end
// the tag, and named references stay as they are, unlike in the plain text mode.
INSTANTIATE_TEST_SUITE_P(
    Kept, SubjectMarkup,
    ::testing::Values(filter_case{"plain text", "plain text"},
                      filter_case{"<B>x</B>", "<b>x</b>"},
                      filter_case{"<b class=x>x", "<b>x</b>"},
                      filter_case{"<i onclick=y>z</i>", "<i>z</i>"},
                      filter_case{"<font color=red size=+2>a</font>", "<font color=\"red\" size=\"+2\">a</font>"},
                      filter_case{"<FONT SIZE='3' Color=\"#FF0000\">a</Font>", "<font color=\"#FF0000\" size=\"3\">a</font>"},
                      filter_case{"<font color=#abc>a</font>", "<font color=\"#abc\">a</font>"},
                      filter_case{"<b color=red size=2>a</b>", "<b>a</b>"},
                      filter_case{"<u>u</u><s>s</s><strike>k</strike><em>e</em><strong>g</strong>",
                                  "<u>u</u><s>s</s><strike>k</strike><em>e</em><strong>g</strong>"},
                      filter_case{"a<br>b<BR/>c<br />d", "a<br>b<br>c<br>d"},
                      filter_case{"<b title=\"a>b\">x</b>", "<b>x</b>"},
                      filter_case{"&lt;b&gt; &amp; &nbsp; &#128512; &#xAC00;", "&lt;b&gt; &amp; &nbsp; &#128512; &#xAC00;"},
                      filter_case{"한글 <b>굵게</b>", "한글 <b>굵게</b>"}));

// An element off the list, or a tag that is cut short or malformed, is shown as text. A font tag
// with a bad value keeps the tag and loses only that attribute. The first use of an attribute
// counts even when it is refused: in size=-1 size=3 color=#12 color=red, the size is -1, and the
// refused #12 still keeps red from being used.
INSTANTIATE_TEST_SUITE_P(
    Escaped, SubjectMarkup,
    ::testing::Values(filter_case{"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
                      filter_case{"a < b", "a &lt; b"},
                      filter_case{"a > b", "a &gt; b"},
                      filter_case{"<img src=x onerror=alert(1) <>", "&lt;img src=x onerror=alert(1) &lt;&gt;"},
                      filter_case{"\"><script>x</script>", "\"&gt;&lt;script&gt;x&lt;/script&gt;"},
                      filter_case{"<a href=\"javascript:x\">y</a>", "&lt;a href=\"javascript:x\"&gt;y&lt;/a&gt;"},
                      filter_case{"<a title=\"<b>\">", "&lt;a title=\"&lt;b&gt;\"&gt;"},
                      filter_case{"<!-- c --><!doctype x><?php x ?>", "&lt;!-- c --&gt;&lt;!doctype x&gt;&lt;?php x ?&gt;"},
                      filter_case{"<b", "&lt;b"},
                      filter_case{"<b x=\"1>y", "&lt;b x=\"1&gt;y"},
                      filter_case{"<b x=\"1\"y=2>", "&lt;b x=\"1\"y=2&gt;"},
                      filter_case{"<svg/onload=x>", "&lt;svg/onload=x&gt;"},
                      filter_case{"R&D &x &#; &#x; &#12a;", "R&amp;D &amp;x &amp;#; &amp;#x; &amp;#12a;"},
                      filter_case{"<font color=\"javascript:x\">a", "<font>a</font>"},
                      filter_case{"<font color=\"red;x\" size=8 style=x>a", "<font>a</font>"},
                      filter_case{"<font size=-1 size=3 color=#12 color=red>a", "<font size=\"-1\">a</font>"}));

// A closing tag with no matching open element is dropped, but one for an element off the list is
// shown as text. Closing an outer element first closes those inside it, so <b><i>x</b>y gives
// <b><i>x</i></b>y, and the i is not opened again for y. Whatever is still open at the end is
// closed innermost first.
INSTANTIATE_TEST_SUITE_P(
    Closed, SubjectMarkup,
    ::testing::Values(filter_case{"</b>x", "x"},
                      filter_case{"x</font></a></td>", "x&lt;/a&gt;&lt;/td&gt;"},
                      filter_case{"<b><i>x</b>y", "<b><i>x</i></b>y"},
                      filter_case{"<b>x</i>y", "<b>xy</b>"},
                      filter_case{"<b>bold", "<b>bold</b>"},
                      filter_case{"<font color=red><b><u>x", "<font color=\"red\"><b><u>x</u></b></font>"},
                      filter_case{"<b><b>x</b>y", "<b><b>x</b>y</b>"},
                      filter_case{"x</br>y", "xy"}));

class LinkFilter : public ::testing::TestWithParam<filter_case> {};

TEST_P(LinkFilter, LinksWwwAddressesInTheEscapedText) {
    const auto& c = GetParam();
    // out_linked_text ends its output with a newline, which the table leaves out.
    EXPECT_EQ(capture([&] { out_linked_text(c.text); }), std::string(c.printed) + "\n") << c.text;
}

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
                      filter_case{"my-www.host.kr", "my-" LINK("www.host.kr")},
                      filter_case{"<b>www.x.com</b>", "&lt;b&gt;" LINK("www.x.com") "&lt;/b&gt;"},
                      filter_case{"\"><script>www.x.com", "\"&gt;&lt;script&gt;" LINK("www.x.com")},
                      filter_case{"&#128512; www.x.com&y", "&#128512; " LINK("www.x.com") "&amp;y"}));
#undef LINK

struct icon_case {
    const char* name;
    const char* picture;
};

class FileIcon : public ::testing::TestWithParam<icon_case> {};

TEST_P(FileIcon, PictureByExtension) {
    const auto& c = GetParam();
    // The name goes in unescaped, so table rows must use names without markup characters; the test
    // after the table covers those. The runs of spaces are part of the exact comparison.
    std::string expected = std::string("          <img src=\"ICON/") + c.picture + "\" " +
                           "              border=\"0\" alt=\"download " + c.name + "(42 Bytes)\"> ";
    EXPECT_EQ(capture([&] { out_file_icon(c.name, 42); }), expected);
}

// Only the part after the last dot decides, without regard to case: pack.tar.z is judged by z, and
// archive.tar.gz by gz, which falls to etc.gif. The whole extension must match, so x.cpp does not
// get the picture of a.c. A name with no dot, or with nothing after it, also gets etc.gif.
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

TEST(FileIcon, NameIsEscapedInsideTheAltAttribute) {
    // The quote characters must come out as &quot; and &#39;, since a raw double quote would end
    // the alt value early. The picture is still chosen from .zip.
    EXPECT_EQ(capture([] { out_file_icon("a\"b<c>'.zip", 7); }),
              "          <img src=\"ICON/ext.gif\"               border=\"0\" "
              "alt=\"download a&quot;b&lt;c&gt;&#39;.zip(7 Bytes)\"> ");
}

}  // namespace
