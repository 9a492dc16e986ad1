// The shared output helpers every page escapes through.
#include <gtest/gtest.h>

#include <string>

#include "base/html.hpp"

namespace {

// Runs one table of inputs and expected results through the five text encoders, for HTML text,
// attributes, URLs, paths and script strings. Each row holds a pointer to its encoder, so a single
// loop calls them all and compares the returned string. The row's name is printed when a
// comparison fails.
struct escape_case {
    std::string (*fn)(std::string_view);
    const char* name;
    std::string in, out;
};

TEST(OutputHelpers, EscapeTable) {
    // Used as both input and expected output, so the row checks that html_escape passes these
    // bytes through unchanged.
    const std::string korean = "한글";  // EUC-KR bytes B0..C8 range
    // Neighbouring encoders differ on purpose: html_escape keeps a complete numeric reference such
    // as &#128512; but attr_escape turns its ampersand into &amp;, and url_encode writes & as %26
    // where path_encode leaves it.
    const escape_case cases[] = {
        {html_escape, "html plain", "plain text 123", "plain text 123"},
        {html_escape, "html markup", "<a href=\"x\">&</a>", "&lt;a href=\"x\"&gt;&amp;&lt;/a&gt;"},
        {html_escape, "html korean", korean, korean},
        {html_escape, "html keeps numeric references", "&#128512;&#x1F600;&#X41;&#0065;", "&#128512;&#x1F600;&#X41;&#0065;"},
        {html_escape, "html escapes other ampersands", "&amp; &lt; &#; &#x; &#12a; &#x1G; & &#65",
         "&amp;amp; &amp;lt; &amp;#; &amp;#x; &amp;#12a; &amp;#x1G; &amp; &amp;#65"},
        {attr_escape, "attr escapes every reference", "&#128512;&amp;", "&amp;#128512;&amp;amp;"},
        {attr_escape, "attr quotes", "a\"b'c", "a&quot;b&#39;c"},
        {attr_escape, "attr markup", "<&>", "&lt;&amp;&gt;"},
        {url_encode, "url unreserved", "Az09-_.~", "Az09-_.~"},
        {url_encode, "url reserved", "a b&c=d/e+f", "a%20b%26c%3Dd%2Fe%2Bf"},
        {url_encode, "url high bytes", "\xC7\xD1", "%C7%D1"},
        {path_encode, "path plain name", "Notes_1.TXT", "Notes_1.TXT"},
        {path_encode, "path keeps safe punctuation", "a(1)+b,c;d=e&f!~", "a(1)+b,c;d=e&f!~"},
        {path_encode, "path unsafe ascii", "a b#c%d?e\"f'g<h>i\\j", "a%20b%23c%25d%3Fe%22f%27g%3Ch%3Ei%5Cj"},
        {path_encode, "path high bytes and controls", "\xC7\xD1\t\x7F", "%C7%D1%09%7F"},
        {js_escape, "js quotes", "it's \"x\"\\", "it\\'s \\\"x\\\"\\\\"},
        {js_escape, "js line breaks and tags", "a\nb\r</script>", "a\\nb\\r\\x3C/script\\x3E"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.name;
}

}  // namespace
