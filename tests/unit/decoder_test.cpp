// The form decoder in-process: bodies built byte by byte, fed through a
// stream, checked entry by entry; every refusal with its error page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/out.hpp"
#include "decoder/form_decoder.hpp"
#include "multipart.hpp"
#include "pages/notice.hpp"

namespace {

using entries = std::vector<std::pair<std::string, std::string>>;

// What one run of decode() leaves for the checks. When the body is refused, status holds the exit
// status and parts stays 0, because the exception leaves before the count is assigned. The decoded
// entries are not in here: they stay in the decoder's own state until the next form_reset().
struct decode_result {
    int status = -1;  // -1: the parser returned; otherwise the request's exit status
    int parts = 0;
    std::string output;
    long consumed = 0;  // bytes of the stream read
};

// A stream holding `body` (tmpfile also serves an empty body).
std::FILE* stream_of(const std::string& body) {
    std::FILE* f = std::tmpfile();
    if (!body.empty()) std::fwrite(body.data(), 1, body.size(), f);
    // Needed between writing and reading the same stream, and it puts the position at 0, so that
    // ftell later gives the number of bytes the parser took.
    std::rewind(f);
    return f;
}

// Runs the parser on one body with output captured. A refusal surfaces as a request_end exception,
// caught here so that capture is switched off and the stream closed on that path too.
decode_result decode(const std::string& content_type, const std::string& body) {
    // Entries live in shared state and would otherwise pile up from one case to the next.
    form_reset();
    std::FILE* f = stream_of(body);
    out_capture(true);
    decode_result r;
    try {
        decode_as_the_request_does([&] { r.parts = form_detail::_parse_multipart(content_type, f); });
    } catch (const request_end& e) {
        r.status = e.status;
    }
    r.output = out_take();
    out_capture(false);
    // Has to be read before the stream is closed.
    r.consumed = std::ftell(f);
    std::fclose(f);
    return r;
}

// Copies the stored entries in arrival order, repeated names included, so that a whole list can be
// compared at once.
entries decoded() {
    entries v;
    for (const auto& e : form_detail::entries()) v.emplace_back(e.name, e.value);
    return v;
}

// The page expected for a refusal. The message is inserted as it stands, without escaping.
std::string error_page(const std::string& message) {
    return "<html>\n"
           "<body bgcolor=white>\n\n"
           "  <font color=red size=6><B>Error !!!</B></font><br><br>\n\n"
           "  <font size=3><b><i>" +
           message +
           "</i></b></font><br><br>\n\n"
           "  <center><font size=2>\n"
           "    <a href='javascript:history.back()'>BACK</a><p>\n"
           "  </font></center>\n\n"
           "</body>\n"
           "</html>\n";
}

// Three refusals the cases below tell apart: the body ended before a part's headers did, the first
// line or a file name was not acceptable, or the content ran to the end of the body without a
// delimiter.
const std::string kNonCompliant = "_parse_multipart() : Your browser sent a non-HTTP compliant message.";
const std::string kFormatInvalid = "_parse_multipart() : String format invalid.";
const std::string kInternalBug = "_parse_multipart() : Internal bug.";

// Without the two dashes that precede it on the wire; hand-built bodies have to add "--"
// themselves.
const std::string kB = "xyzBOUNDARYxyz";
const std::string kCT = "multipart/form-data; boundary=" + kB;
// Exactly 38 characters, up to and including the quote that opens the name. The parser skips that
// many bytes without looking at them, so the name starts right after this text.
const std::string kDisp = "Content-Disposition: form-data; name=\"";

// ---- Well-formed bodies ------------------------------------------------

struct good_case {
    // `parts` counts parts of the body, `want` lists stored entries. The two differ as soon as a
    // named file is present, since it adds a .length and a .filename entry to its own.
    std::string what;
    std::string content_type;
    std::string body;
    entries want;
    int parts;
};

std::vector<good_case> good_cases() {
    std::vector<good_case> v;
    auto mp = [] { return multipart(kB); };
    {
        multipart m = mp();
        m.field("subject", "Hi").field("content", "Body").file("file", "a.txt", "abc", "text/plain");
        // Three parts but five entries: two fields, and the file with its two companions placed
        // straight after it.
        v.push_back({"text fields and a file", kCT, m.finish(),
                     {{"subject", "Hi"}, {"content", "Body"}, {"file", "abc"}, {"file.length", "3"},
                      {"file.filename", "a.txt"}},
                     3});
    }
    {
        multipart m = mp();
        m.file("file", "", "");
        // A browser sends an empty file name when nothing was chosen; the part is stored like a
        // text field, without companions.
        v.push_back({"no file chosen", kCT, m.finish(), {{"file", ""}}, 1});
    }
    {
        multipart m = mp();
        m.file("file", "C:\\Documents and Settings\\kim\\My Documents\\  my photo.jpg \t", "JPEG");
        // The text after the last backslash is "  my photo.jpg \t"; trimming its ends leaves the
        // inner blank alone. The length of 4 is that of the content, not of the name.
        v.push_back({"windows path keeps its last element, trimmed", kCT, m.finish(),
                     {{"file", "JPEG"}, {"file.length", "4"}, {"file.filename", "my photo.jpg"}}, 1});
    }
    {
        multipart m = mp();
        m.file("file", "..\\..\\evil.txt", "x");
        // The check for a leading dot applies after the path is cut off, so this name passes
        // although it starts with dots. The bare ".." among the bad cases does not.
        v.push_back({"dots before a backslash are dropped", kCT, m.finish(),
                     {{"file", "x"}, {"file.length", "1"}, {"file.filename", "evil.txt"}}, 1});
    }
    {
        multipart m = mp();
        m.file("file", "C:\\dir\\", "data");
        // Nothing is left after the backslash, so the part counts as having no file name, yet its
        // content is kept.
        v.push_back({"name ending with a backslash is an ordinary field", kCT, m.finish(), {{"file", "data"}}, 1});
    }
    {
        multipart m = mp();
        m.file("file", "   ", "data");
        v.push_back({"blank name is an ordinary field", kCT, m.finish(), {{"file", "data"}}, 1});
    }
    {
        multipart m = mp();
        m.field("subject", "").file("file", "empty.bin", "");
        // A named file of no bytes still gets its companions, with length "0": the name decides
        // whether a part is a file, not the content.
        v.push_back({"empty field and empty file", kCT, m.finish(),
                     {{"subject", ""}, {"file", ""}, {"file.length", "0"}, {"file.filename", "empty.bin"}}, 2});
    }
    {
        multipart m = mp();
        // The explicit length is needed, as a string built from the literal alone would end at the
        // NUL byte.
        m.file("file", "nul.bin", std::string("a\0b", 3));
        v.push_back({"NUL byte in a file", kCT, m.finish(),
                     {{"file", std::string("a\0b", 3)}, {"file.length", "3"}, {"file.filename", "nul.bin"}}, 1});
    }
    {
        multipart m = mp();
        // Near misses of the delimiter, which is CR LF, "--", the boundary and then CR LF or "--":
        // followed by a single dash, followed by letters, dashes without the boundary, and the
        // boundary without its leading dashes. The parser has to give all the bytes back as
        // content.
        std::string tricky = "x\r\n--" + kB + "-y\r\n--" + kB + "abc\r\n--\r\n" + kB + "--\r\nz\r\n";
        m.field("content", tricky);
        v.push_back({"near-delimiters stay content", kCT, m.finish(), {{"content", tricky}}, 1});
    }
    {
        multipart m = mp();
        m.field("content", "line one\r\n");
        // The body holds two CR LF pairs here: the first is content, and just the one directly
        // before the delimiter is removed.
        v.push_back({"CR LF before the delimiter belongs to the delimiter", kCT, m.finish(),
                     {{"content", "line one\r\n"}}, 1});
    }
    {
        // A delimiter followed by blanks is content of the part before it.
        std::string body = "--" + kB + "\r\n" + kDisp + "a\"\r\n\r\nA\r\n--" + kB + "  \r\n" + kDisp +
                           "b\"\r\n\r\nB\r\n--" + kB + "\r\n" + kDisp + "c\"\r\n\r\nC\r\n--" + kB + "--\r\n";
        // The second part's header has become text of the first, which is why two parts are
        // counted and no entry "b" exists.
        v.push_back({"delimiter with trailing blanks", kCT, body,
                     {{"a", "A\r\n--" + kB + "  \r\n" + kDisp + "b\"\r\n\r\nB"}, {"c", "C"}}, 2});
    }
    {
        multipart m = mp();
        m.field("a", "1");
        // One leading empty line is tolerated; with two, as in the bad cases, the second is taken
        // for the boundary line and refused.
        v.push_back({"one empty line before the first boundary", kCT, "\r\n" + m.finish(), {{"a", "1"}}, 1});
    }
    {
        multipart m = mp();
        m.field("a", "1").field("b", "2").field("a", "3");
        // Later values do not replace earlier ones in the list; form_value() returns the first.
        v.push_back({"repeated names all stay", kCT, m.finish(), {{"a", "1"}, {"b", "2"}, {"a", "3"}}, 3});
    }
    {
        multipart m = mp();
        m.raw_part("Content-Disposition: form-data; name=\"a\"\r\nContent-Type: text/plain; charset=euc-kr\r\n"
                   "X-Other: 1\r\n\r\nvalue");
        v.push_back({"part headers are skipped", kCT, m.finish(), {{"a", "value"}}, 1});
    }
    {
        multipart m = mp();
        m.raw_part("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXname\"; whatever\r\n\r\nv");
        // The name is whatever stands from offset 38 up to the next quote, even when the text
        // before it is no disposition header.
        v.push_back({"the first 38 characters are skipped, not compared", kCT, m.finish(), {{"name", "v"}}, 1});
    }
    {
        multipart m = mp();
        m.raw_part(kDisp + "open\r\n\r\nv");
        // The line end is part of the name because the line reader keeps CR LF on the lines it
        // returns.
        v.push_back({"a name without closing quote runs to the end of the line", kCT, m.finish(),
                     {{"open\r\n", "v"}}, 1});
    }
    {
        std::string longname(1200, 'n');
        multipart m = mp();
        m.raw_part(kDisp + longname + "\"; filename=\"f.txt\"\r\n\r\nv");
        // Lines are read in pieces of at most 999 bytes. The first piece holds the 38 leading
        // characters and 961 of the 1200 n's, which become the name. The rest, file name included,
        // is passed over like any other header, so no companions appear.
        v.push_back({"a disposition line over 999 bytes", kCT, m.finish(), {{std::string(999 - 38, 'n'), "v"}}, 1});
    }
    {
        multipart m = mp();
        m.raw_part(kDisp + "file\"; filename=\"a.txt\"; size=3\r\n\r\nabc");
        v.push_back({"the file name ends at its quote", kCT, m.finish(),
                     {{"file", "abc"}, {"file.length", "3"}, {"file.filename", "a.txt"}}, 1});
    }
    {
        multipart m = mp();
        m.field("a", "1");
        // Blanks and the line end around the parameter go; otherwise they would be searched for as
        // part of the boundary.
        v.push_back({"blanks around the boundary parameter are trimmed", "multipart/form-data; boundary= \t" + kB + " \t\r\n",
                     m.finish(), {{"a", "1"}}, 1});
    }
    {
        // The longest boundary accepted; 250 characters are refused in the bad cases.
        std::string b249(249, 'b');
        multipart m(b249);
        m.field("a", "1");
        v.push_back({"a boundary of 249 characters", "multipart/form-data; boundary=" + b249, m.finish(), {{"a", "1"}}, 1});
    }
    {
        std::string dashes = "--------------------------";
        multipart m(dashes);
        // Content and delimiter are made of the same characters, so a partly matched delimiter has
        // to be abandoned and restarted without losing a dash.
        m.field("a", "-\r\n---").field("b", "--");
        v.push_back({"a boundary of dashes", "multipart/form-data; boundary=" + dashes, m.finish(),
                     {{"a", "-\r\n---"}, {"b", "--"}}, 2});
    }
    {
        // Only the boundary line's length is compared on the first line.
        std::string body = "--" + kB + "-and more\r\n" + kDisp + "a\"\r\n\r\nA\r\n--" + kB + "--\r\n";
        v.push_back({"the first line only begins with the boundary line", kCT, body, {{"a", "A"}}, 1});
    }
    {
        multipart m = mp();
        m.file("file", "D:/upload/dir\\photo.jpg", "J");
        // Slashes matter in what remains after the last backslash: this name passes, while "x\y/z"
        // among the bad cases leaves "y/z" and is refused.
        v.push_back({"slashes before the last backslash go with it", kCT, m.finish(),
                     {{"file", "J"}, {"file.length", "1"}, {"file.filename", "photo.jpg"}}, 1});
    }
    {
        // A header line of 999 bytes and its CR LF: the line end is a piece
        // of its own, which ends the headers.
        multipart m = mp();
        // "X-Long: " is 8 bytes, so with 991 h's the line fills one piece of 999 exactly. The next
        // read returns a bare CR LF, which looks like the empty line after the headers, and X-Next
        // becomes content.
        m.raw_part(kDisp + "a\"\r\nX-Long: " + std::string(999 - 8, 'h') + "\r\nX-Next: 1\r\n\r\nA");
        v.push_back({"a header line cut into pieces", kCT, m.finish(), {{"a", "X-Next: 1\r\n\r\nA"}}, 1});
    }
    {
        multipart m = mp();
        // Bytes are stored as they came, with no conversion between character sets.
        m.field("subject", "\xC1\xA6\xB8\xF1");  // EUC-KR bytes
        v.push_back({"high bytes pass", kCT, m.finish(), {{"subject", "\xC1\xA6\xB8\xF1"}}, 1});
    }
    return v;
}

// An accepted body must also print nothing, so a partly written page would fail even if the
// entries are right.
TEST(FormDecoder, WellFormedBodies) {
    for (const auto& c : good_cases()) {
        SCOPED_TRACE(c.what);
        decode_result r = decode(c.content_type, c.body);
        EXPECT_EQ(r.status, -1) << r.output;
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.parts, c.parts);
        EXPECT_EQ(decoded(), c.want);
    }
}

// ---- Malformed bodies --------------------------------------------------

struct bad_case {
    // `message` is the text inside the notice; the test wraps it with error_page() before
    // comparing.
    std::string what;
    std::string content_type;
    std::string body;
    std::string message;
};

std::vector<bad_case> bad_cases() {
    std::vector<bad_case> v;
    auto mp = [] { return multipart(kB); };
    // A complete body that decodes on its own, so a case using it is refused for the content type
    // or for what stands in front.
    std::string ok_part = "--" + kB + "\r\n" + kDisp + "a\"\r\n\r\nA\r\n--" + kB + "--\r\n";
    v.push_back({"empty body", kCT, "", kNonCompliant});
    // The line begins with the boundary line and so passes the first check, as in the good case
    // with "-and more"; the body then ends where a part's headers should start.
    v.push_back({"only the closing line", kCT, "--" + kB + "--\r\n", kNonCompliant});
    v.push_back({"two empty lines before the boundary", kCT, "\r\n\r\n" + ok_part, kFormatInvalid});
    v.push_back({"one empty line and nothing else", kCT, "\r\n", kFormatInvalid});
    v.push_back({"first line is not the boundary", kCT, "hello\r\n" + ok_part, kFormatInvalid});
    // The quotes are taken as characters of the boundary, so the first line of the body no longer
    // matches.
    v.push_back({"quoted boundary", "multipart/form-data; boundary=\"" + kB + "\"", ok_part, kFormatInvalid});
    // The parameter runs to the end of the content type; "; charset=euc-kr" becomes part of the
    // boundary and is not split off.
    v.push_back({"parameter after the boundary", kCT + "; charset=euc-kr", ok_part, kFormatInvalid});
    v.push_back({"case differs in the boundary", "multipart/form-data; boundary=XYZboundaryXYZ", ok_part,
                 kFormatInvalid});
    for (const char* name : {"a/b.txt", "/etc/passwd", ".", "..", ".htaccess", "C:\\up\\.htaccess",
                             "C:\\up\\..", " .hidden", "dir/", "x\\y/z"}) {
        multipart m = mp();
        m.file("file", name, "data");
        v.push_back({std::string("file name ") + name, kCT, m.finish(), kFormatInvalid});
    }
    {
        std::string lf = "--" + kB + "\n" + kDisp + "a\"\n\nA\n--" + kB + "--\n";
        // Lines have to end in CR LF. With LF alone the parser never finds the end of the headers
        // before the body runs out.
        v.push_back({"bare LF line ends", kCT, lf, kNonCompliant});
    }
    v.push_back({"ends after the boundary line", kCT, "--" + kB + "\r\n", kNonCompliant});
    v.push_back({"ends in the headers", kCT, "--" + kB + "\r\n" + kDisp + "a\"\r\nX-H: 1\r\n", kNonCompliant});
    {
        multipart m = mp();
        m.field("a", "A");
        v.push_back({"ends inside the content", kCT, m.unfinished(), kInternalBug});
        // Blanks between the boundary and the closing dashes spoil the delimiter, so this fails in
        // the same way as a body cut off inside its content.
        v.push_back({"closing line with blanks only", kCT, m.unfinished() + "\r\n--" + kB + "  --\r\n", kInternalBug});
    }
    {
        std::string body = "--" + kB + "\r\n" + kDisp + "a\"\r\n\r\nA\r\n--" + kB + "  \r\n" + kDisp +
                           "b\"\r\n\r\nB";
        v.push_back({"delimiter with blanks and no later delimiter", kCT, body, kInternalBug});
    }
    v.push_back({"no boundary parameter", "multipart/form-data", ok_part, "_parse_multipart() : Boundary missing."});
    // One character more than the longest accepted boundary; the length is refused before the body
    // matters.
    v.push_back({"boundary of 250 characters", "multipart/form-data; boundary=" + std::string(250, 'b'),
                 "--" + std::string(250, 'b') + "\r\n", "_parse_multipart() : Boundary too long."});
    // The line has fewer than 38 characters, so there is no offset at which a name could start.
    v.push_back({"short disposition line", kCT, "--" + kB + "\r\nContent-Disposition: x\r\n\r\nA\r\n--" + kB + "--\r\n",
                 "_parse_multipart() : Content-Disposition line too short."});
    {
        // Long by its bytes, short as text: the text stops at the NUL byte.
        std::string disp = "Content-Disp" + std::string(1, '\0') + "osition: form-data; name=\"a\"\r\n";
        v.push_back({"NUL byte in the disposition line", kCT, "--" + kB + "\r\n" + disp + "\r\nA\r\n--" + kB + "--\r\n",
                     "_parse_multipart() : Content-Disposition line too short."});
    }
    return v;
}

TEST(FormDecoder, MalformedBodiesEndInTheErrorPage) {
    for (const auto& c : bad_cases()) {
        SCOPED_TRACE(c.what);
        decode_result r = decode(c.content_type, c.body);
        EXPECT_EQ(r.status, 1);
        // Comparing the entire output also shows that nothing was printed ahead of the error page.
        EXPECT_EQ(r.output, error_page(c.message));
    }
}

// Reading stops at the closing dashes. Not even the CR LF after them is taken, so the position
// equals the length of the body up to that point.
TEST(FormDecoder, BytesAfterTheFinalSeparatorStayUnread) {
    multipart m(kB);
    m.field("a", "1");
    std::string body = m.unfinished() + "\r\n--" + kB + "--";
    decode_result r = decode(kCT, body + "\r\ntrailing junk");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.consumed, static_cast<long>(body.size()));
}

TEST(FormDecoder, BodyAtTheLimitIsRead) {
    multipart m(kB);
    m.file("file", "big.bin", "");
    std::string head = m.unfinished();
    std::string tail = "\r\n--" + kB + "--";
    // Sized so that head, content and tail together make exactly kFormBodyLimit bytes. The tail
    // has no CR LF because the parser does not read past the dashes.
    std::string content(kFormBodyLimit - head.size() - tail.size(), '\n');
    decode_result r = decode(kCT, head + content + tail);
    // A failure prints just the start of the page, to keep the report short.
    EXPECT_EQ(r.status, -1) << r.output.substr(0, 300);
    ASSERT_NE(form_value("file.length"), nullptr);
    EXPECT_EQ(*form_value("file.length"), std::to_string(content.size()));
    EXPECT_EQ(*form_value("file"), content);
}

TEST(FormDecoder, BodyPastTheLimitIsRefused) {
    const std::string too_large = "_parse_multipart() : Request body too large.";
    {
        multipart m(kB);
        // The content alone is as long as the limit, so the headers and delimiters around it push
        // the body over.
        m.file("file", "big.bin", std::string(kFormBodyLimit, '-'));
        decode_result r = decode(kCT, m.finish());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, error_page(too_large));
        // The limit itself may be reached; the parser notices the excess by reading one byte more
        // and stops there, leaving the rest in the stream.
        EXPECT_EQ(r.consumed, static_cast<long>(kFormBodyLimit) + 1);
    }
    {
        // Endless headers are bounded the same way.
        std::string body = "--" + kB + "\r\n" + kDisp + "a\"\r\n";
        std::string header = "X-Pad: " + std::string(200, 'p') + "\r\n";
        while (body.size() <= kFormBodyLimit) body += header;
        // No empty line ever ends these headers, so the limit has to be counted over header lines
        // as well as content.
        decode_result r = decode(kCT, body);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, error_page(too_large));
    }
}

TEST(FormDecoder, LargeContentIsKeptWhole) {
    // Every byte value, many times over, with near-delimiters among them.
    std::string bytes;
    for (int i = 0; i < 4000; ++i) {
        for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
        // Nine bytes of a delimiter, CR LF, two dashes and "xyzBO", before it breaks off. Repeated
        // 4000 times after 256 byte values, that makes 1,060,000 bytes in which no byte may be
        // lost or doubled.
        bytes += "\r\n--" + kB.substr(0, 5);
    }
    multipart m(kB);
    // The small field afterwards shows that the real delimiter was still recognised after the
    // false starts.
    m.file("file", "all.bin", bytes).field("after", "x");
    decode_result r = decode(kCT, m.finish());
    ASSERT_EQ(r.status, -1) << r.output;
    EXPECT_EQ(*form_value("file"), bytes);
    EXPECT_EQ(*form_value("file.length"), std::to_string(bytes.size()));
    EXPECT_EQ(*form_value("after"), "x");
}

TEST(FormDecoder, ManySmallPartsStayCompact) {
    multipart m(kB);
    for (int i = 0; i < 20000; ++i) m.field("f", std::to_string(i));
    decode_result r = decode(kCT, m.finish());
    ASSERT_EQ(r.status, -1);
    EXPECT_EQ(r.parts, 20000);
    size_t capacity = 0;
    for (const auto& e : form_detail::entries()) capacity += e.value.capacity();
    // Values here have at most five characters, so their capacities must total under 1,280,000
    // bytes. A reading buffer left attached to the stored values would go past that.
    EXPECT_LT(capacity, size_t{20000} * 64);
}

// ---- Lookup -------------------------------------------------------------

TEST(FormValue, FirstMatchExactNameAndNulBytes) {
    // Covers the lookup rules on one body: two fields named "a", names in the wrong case, and a
    // file whose content has a NUL byte in the middle.
    multipart m(kB);
    m.field("a", "first").field("b", "bee").field("a", "second").file("file", "n.bin", std::string("x\0y", 3));
    decode_result r = decode(kCT, m.finish());
    ASSERT_EQ(r.status, -1);
    EXPECT_EQ(*form_value("a"), "first");
    EXPECT_EQ(*form_value("b"), "bee");
    // Names are compared with case, and an unknown or empty name gives a null pointer, so callers
    // have to test the result before using it.
    EXPECT_EQ(form_value("A"), nullptr);
    EXPECT_EQ(form_value("B"), nullptr);
    EXPECT_EQ(form_value("c"), nullptr);
    EXPECT_EQ(form_value(""), nullptr);
    EXPECT_EQ(*form_value("file.length"), "3");
    // The value is three bytes long while its C string ends after "x"; code handling file content
    // has to go by size() and not by c_str().
    EXPECT_EQ(form_value("file")->size(), 3u);
    EXPECT_STREQ(form_value("file")->c_str(), "x");
}

// The file field itself exists with an empty value, whereas its companions are absent. Testing
// "file.filename" for null therefore tells a missing choice from an empty file.
TEST(FormValue, EmptyFileChoiceHasNoCompanions) {
    multipart m(kB);
    m.file("file", "", "");
    decode_result r = decode(kCT, m.finish());
    ASSERT_EQ(r.status, -1);
    ASSERT_NE(form_value("file"), nullptr);
    EXPECT_EQ(*form_value("file"), "");
    EXPECT_EQ(form_value("file.length"), nullptr);
    EXPECT_EQ(form_value("file.filename"), nullptr);
}

TEST(FormDecode, ReadsContentTypeFromTheEnvironment) {
    multipart m(kB);
    m.field("x", "1").field("y", "2");
    std::string body = m.finish();
    ::setenv("CONTENT_TYPE", kCT.c_str(), 1);
    // form_decode() adds to the shared entries, so the state is cleared first; decode() is not
    // used here because it passes the content type directly.
    form_reset();
    std::FILE* f = stream_of(body);
    int n = form_decode(f);
    std::fclose(f);
    ::unsetenv("CONTENT_TYPE");
    // The return value is the number of parts, the same count that the parser reports.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(*form_value("y"), "2");
}

TEST(FormDecode, WithoutContentTypeTheBoundaryIsMissing) {
    ::unsetenv("CONTENT_TYPE");
    // The variable is unset just above, as another test or the calling environment may have set
    // it. The body has content, so the refusal comes from the missing boundary and not from an
    // empty stream.
    form_reset();
    std::FILE* f = stream_of("--x\r\n");
    out_capture(true);
    int status = -1;
    try {
        // form_decode() does not return here; the request_end exception carries the status out,
        // and status would stay -1 if nothing were thrown.
        decode_as_the_request_does([&] { form_decode(f); });
    } catch (const request_end& e) {
        status = e.status;
    }
    std::string page = out_take();
    out_capture(false);
    std::fclose(f);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(page, error_page("_parse_multipart() : Boundary missing."));
}

// ---- Error page ---------------------------------------------------------

TEST(FormError, PrintsThePageAndEndsWithStatusOne) {
    out_capture(true);
    int status = -1;
    try {
        // Calls the notice directly, without a parser, to check that it prints the page and then
        // leaves by throwing.
        end_with_notice(notice_kind::form_error, "_parse_multipart() : Internal bug.");
    } catch (const request_end& e) {
        status = e.status;
    }
    std::string page = out_take();
    out_capture(false);
    EXPECT_EQ(status, 1);
    // Written out in full, not built with error_page(), so a mistake in that helper cannot hide
    // behind itself.
    EXPECT_EQ(page,
              "<html>\n<body bgcolor=white>\n\n  <font color=red size=6><B>Error !!!</B></font><br><br>\n\n"
              "  <font size=3><b><i>_parse_multipart() : Internal bug.</i></b></font><br><br>\n\n"
              "  <center><font size=2>\n    <a href='javascript:history.back()'>BACK</a><p>\n"
              "  </font></center>\n\n</body>\n</html>\n");
}

// ---- Line reader and trimmer ---------------------------------------------

TEST(FgetLine, LinesPiecesAndEnd) {
    // Four pieces are expected: a short line, a line of 1501 bytes that has to be cut, and a last
    // one without a line end but with a NUL byte inside.
    std::string body = "ab\r\n" + std::string(1500, 'x') + "\nlast";
    body += std::string(1, '\0') + "z";
    std::FILE* f = stream_of(body);
    std::string line;
    // The limit works like that of fgets: 1000 allows 999 bytes per call, and the line end stays
    // on the line.
    ASSERT_TRUE(form_detail::_fgetline(line, 1000, f));
    EXPECT_EQ(line, "ab\r\n");
    ASSERT_TRUE(form_detail::_fgetline(line, 1000, f));
    EXPECT_EQ(line, std::string(999, 'x'));
    ASSERT_TRUE(form_detail::_fgetline(line, 1000, f));
    // The cut line goes on where it stopped: 1500 minus 999 leaves 501 x's and the LF. A caller
    // cannot tell such a piece from a line of its own.
    EXPECT_EQ(line, std::string(501, 'x') + "\n");
    ASSERT_TRUE(form_detail::_fgetline(line, 1000, f));
    // Bytes after the NUL belong to the line, so its length has to come from the string's size.
    // The end of the stream finishes the line without an error.
    EXPECT_EQ(line, std::string("last\0z", 6));
    // Once nothing is left the result is false and the line is emptied, so no stale text remains
    // in it.
    EXPECT_FALSE(form_detail::_fgetline(line, 1000, f));
    EXPECT_EQ(line, "");
    std::fclose(f);
}

TEST(TrimSpace, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"abc", "abc"},
        {" \t abc", "abc"},
        {"abc \t\r\n", "abc"},
        {" a b ", "a b"},
        {"\r\nabc", "\r\nabc"},  // CR and LF are trimmed only at the end
        {" \t\r\n ", ""},
        {"\r\n", ""},
        {"a\tb\t", "a\tb"},
    };
    for (const auto& [in, want] : cases) {
        std::string s = in;
        std::string& r = form_detail::trim_space(s);
        // Trimming happens in place and the result is a reference to the argument, not a copy; the
        // argument is changed as well.
        EXPECT_EQ(&r, &s);
        EXPECT_EQ(s, want) << "input [" << in << "]";
    }
}

TEST(FormFileName, StorableNames) {
    // The empty name passes, as it stands for no file chosen. Dots inside or at the end are fine,
    // as in "x..y" and "photo.".
    for (const char* ok : {"photo.jpg", "a", "my photo.jpg", "x..y", "photo.", "\xC1\xA6\xB8\xF1.txt", ""})
        EXPECT_TRUE(form_file_name_ok(ok)) << ok;
    // Two things refuse a name: a dot in front, which covers "." and "..", and a slash anywhere in
    // it.
    for (const char* bad : {".", "..", ".htaccess", ".x", "a/b", "/", "../x"})
        EXPECT_FALSE(form_file_name_ok(bad)) << bad;
}

}  // namespace
