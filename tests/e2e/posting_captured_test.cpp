// Postings exactly as real clients write them: bodies captured byte for
// byte from curl 7.88.1 ("curl -F", with "<file" and "@file;filename=..."
// parts) and from Chromium 156 (the write form's fields, files set by
// script, submitted by the browser), each with the CONTENT_TYPE it sent.
// Korean texts are EUC-KR, as a page in EUC-KR makes the browser send them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/out.hpp"
#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "decoder/form_decoder.hpp"
#include "multipart.hpp"

namespace {

// ---- The captured bodies --------------------------------------------------

// curl: a new message with an attachment sent under a Windows path, the
// repeat box and a background picture.
const std::string kCurlPostType = "multipart/form-data; boundary=------------------------c4d046031dd06042";
// curl: a reply to message 1 with both file fields left empty.
const std::string kCurlReplyType = "multipart/form-data; boundary=------------------------802ad62fc140dd47";
// curl: only a file whose name holds a quote (sent as %22) and a backslash.
const std::string kCurlQuoteNameType = "multipart/form-data; boundary=------------------------f72a1643981d8643";
// Chromium: a new message with an attachment, the repeat box and a picture.
const std::string kChromiumPostType = "multipart/form-data; boundary=----WebKitFormBoundaryoXlfHFotNQ1TJFKl";
// Chromium: a reply to message 1, no file chosen, repeat box unticked.
const std::string kChromiumReplyType = "multipart/form-data; boundary=----WebKitFormBoundarymuvxrdSwU5IBZeEA";

// 1326 bytes
const std::string kCurlPost(
    "--------------------------c4d046031dd06042\r\n"
    "Content-Disposition: form-data; name=\"db\"\r\n"
    "\r\n"
    "\r\n"
    "--------------------------c4d046031dd06042\r\n"
    "Content-Disposition: form-data; name=\"answer\"\r\n"
    "\r\n"
    "0\r\n"
    "--------------------------c4d046031dd06042\r\n"
    "Content-Disposition: form-data; name=\"subject\"\r\n"
    "\r\n"
    "\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4\r\n"
    "--------------------------c4d046031dd06042\r\n"
    "Content-Disposition: form-data; name=\"writer\"\r\n"
    "\r\n"
    "kim\r\n"
    "--------------------------c4d046031dd06042\r\n"
    "Content-Disposition: form-data; name=\"email\"\r\n"
    "\r\n"
    "kim@example.com\r\n"
    "--------------------------c4d046031dd06042\r\n"
    "Content-Disposition: form-data; name=\"homepage\"\r\n"
    "\r\n"
    "http://example.com/\r\n"
    "--------------------------c4d046031dd06042\r\n"
    "Content-Disposition: form-data; name=\"content\"\r\n"
    "\r\n"
    "\xc3\xb9 \xc1\xd9\r\n"
    "\xb5\xd1\xc2\xb0 \xc1\xd9\r\n"
    "--\r\n"
    "\r\n"
    "--------------------------c4d046031dd06042\r\n"
    "Content-Disposition: form-data; name=\"pwd\"\r\n"
    "\r\n"
    "secret\r\n"
    "--------------------------c4d046031dd06042\r\n"
    "Content-Disposition: form-data; name=\"file\"; filename=\"C:\\Documents and Settings\\kim\\att.bin\"\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "ab\x00" "c\r\n"
    "\r\n"
    "--------------------------c4d046031dd06042\r\n"
    "Content-Disposition: form-data; name=\"repeat\"\r\n"
    "\r\n"
    "yes\r\n"
    "--------------------------c4d046031dd06042\r\n"
    "Content-Disposition: form-data; name=\"bgfile\"; filename=\"pic.gif\"\r\n"
    "Content-Type: image/gif\r\n"
    "\r\n"
    "GIF89a\x01\x00\x01\x00\x00\x00\x00;\r\n"
    "--\x00tail\r\n"
    "--------------------------c4d046031dd06042--\r\n",
    1326);

// 949 bytes
const std::string kCurlReply(
    "--------------------------802ad62fc140dd47\r\n"
    "Content-Disposition: form-data; name=\"answer\"\r\n"
    "\r\n"
    "1\r\n"
    "--------------------------802ad62fc140dd47\r\n"
    "Content-Disposition: form-data; name=\"subject\"\r\n"
    "\r\n"
    "Re: hi\r\n"
    "--------------------------802ad62fc140dd47\r\n"
    "Content-Disposition: form-data; name=\"writer\"\r\n"
    "\r\n"
    "lee\r\n"
    "--------------------------802ad62fc140dd47\r\n"
    "Content-Disposition: form-data; name=\"email\"\r\n"
    "\r\n"
    "lee@example.com\r\n"
    "--------------------------802ad62fc140dd47\r\n"
    "Content-Disposition: form-data; name=\"content\"\r\n"
    "\r\n"
    "reply body\r\n"
    "--------------------------802ad62fc140dd47\r\n"
    "Content-Disposition: form-data; name=\"pwd\"\r\n"
    "\r\n"
    "secret\r\n"
    "--------------------------802ad62fc140dd47\r\n"
    "Content-Disposition: form-data; name=\"file\"; filename=\"\"\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "\r\n"
    "--------------------------802ad62fc140dd47\r\n"
    "Content-Disposition: form-data; name=\"bgfile\"; filename=\"\"\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "\r\n"
    "--------------------------802ad62fc140dd47--\r\n",
    949);

// 201 bytes
const std::string kCurlQuoteName(
    "--------------------------f72a1643981d8643\r\n"
    "Content-Disposition: form-data; name=\"file\"; filename=\"we%22ird\\name.txt\"\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "ab\x00" "c\r\n"
    "\r\n"
    "--------------------------f72a1643981d8643--\r\n",
    201);

// 1264 bytes
const std::string kChromiumPost(
    "------WebKitFormBoundaryoXlfHFotNQ1TJFKl\r\n"
    "Content-Disposition: form-data; name=\"db\"\r\n"
    "\r\n"
    "\r\n"
    "------WebKitFormBoundaryoXlfHFotNQ1TJFKl\r\n"
    "Content-Disposition: form-data; name=\"answer\"\r\n"
    "\r\n"
    "0\r\n"
    "------WebKitFormBoundaryoXlfHFotNQ1TJFKl\r\n"
    "Content-Disposition: form-data; name=\"subject\"\r\n"
    "\r\n"
    "\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4 \xb0\xd4\xbd\xc3\xc6\xc7\r\n"
    "------WebKitFormBoundaryoXlfHFotNQ1TJFKl\r\n"
    "Content-Disposition: form-data; name=\"writer\"\r\n"
    "\r\n"
    "kim\r\n"
    "------WebKitFormBoundaryoXlfHFotNQ1TJFKl\r\n"
    "Content-Disposition: form-data; name=\"email\"\r\n"
    "\r\n"
    "kim@example.com\r\n"
    "------WebKitFormBoundaryoXlfHFotNQ1TJFKl\r\n"
    "Content-Disposition: form-data; name=\"homepage\"\r\n"
    "\r\n"
    "http://example.com/\r\n"
    "------WebKitFormBoundaryoXlfHFotNQ1TJFKl\r\n"
    "Content-Disposition: form-data; name=\"content\"\r\n"
    "\r\n"
    "\xc3\xb9 \xc1\xd9\r\n"
    "\xb5\xd1\xc2\xb0 \xc1\xd9\r\n"
    "--\r\n"
    "------WebKitFormBoundaryoXlfHFotNQ1TJFKl\r\n"
    "Content-Disposition: form-data; name=\"pwd\"\r\n"
    "\r\n"
    "secret\r\n"
    "------WebKitFormBoundaryoXlfHFotNQ1TJFKl\r\n"
    "Content-Disposition: form-data; name=\"file\"; filename=\"att.bin\"\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "ab\x00" "c\r\n"
    "--\r\n"
    "------WebKitFormBoundaryoXlfHFotNQ1TJFKl\r\n"
    "Content-Disposition: form-data; name=\"repeat\"\r\n"
    "\r\n"
    "yes\r\n"
    "------WebKitFormBoundaryoXlfHFotNQ1TJFKl\r\n"
    "Content-Disposition: form-data; name=\"bgfile\"; filename=\"sky.gif\"\r\n"
    "Content-Type: image/gif\r\n"
    "\r\n"
    "GIF89a\x00\x01\r\n"
    "------WebKitFormBoundaryoXlfHFotNQ1TJFKl--\r\n",
    1264);

// 1149 bytes
const std::string kChromiumReply(
    "------WebKitFormBoundarymuvxrdSwU5IBZeEA\r\n"
    "Content-Disposition: form-data; name=\"db\"\r\n"
    "\r\n"
    "\r\n"
    "------WebKitFormBoundarymuvxrdSwU5IBZeEA\r\n"
    "Content-Disposition: form-data; name=\"answer\"\r\n"
    "\r\n"
    "1\r\n"
    "------WebKitFormBoundarymuvxrdSwU5IBZeEA\r\n"
    "Content-Disposition: form-data; name=\"subject\"\r\n"
    "\r\n"
    "\xb4\xe4\xb1\xdb: \xc1\xc1\xc0\xba \xb1\xdb\r\n"
    "------WebKitFormBoundarymuvxrdSwU5IBZeEA\r\n"
    "Content-Disposition: form-data; name=\"writer\"\r\n"
    "\r\n"
    "lee\r\n"
    "------WebKitFormBoundarymuvxrdSwU5IBZeEA\r\n"
    "Content-Disposition: form-data; name=\"email\"\r\n"
    "\r\n"
    "kim@example.com\r\n"
    "------WebKitFormBoundarymuvxrdSwU5IBZeEA\r\n"
    "Content-Disposition: form-data; name=\"homepage\"\r\n"
    "\r\n"
    "http://example.com/\r\n"
    "------WebKitFormBoundarymuvxrdSwU5IBZeEA\r\n"
    "Content-Disposition: form-data; name=\"content\"\r\n"
    "\r\n"
    "\xc3\xb9 \xc1\xd9\r\n"
    "\xb5\xd1\xc2\xb0 \xc1\xd9\r\n"
    "--\r\n"
    "------WebKitFormBoundarymuvxrdSwU5IBZeEA\r\n"
    "Content-Disposition: form-data; name=\"pwd\"\r\n"
    "\r\n"
    "secret\r\n"
    "------WebKitFormBoundarymuvxrdSwU5IBZeEA\r\n"
    "Content-Disposition: form-data; name=\"file\"; filename=\"\"\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "\r\n"
    "------WebKitFormBoundarymuvxrdSwU5IBZeEA\r\n"
    "Content-Disposition: form-data; name=\"bgfile\"; filename=\"\"\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "\r\n"
    "------WebKitFormBoundarymuvxrdSwU5IBZeEA--\r\n",
    1149);

// ---- The decoder on them ---------------------------------------------------

using entries = std::vector<std::pair<std::string, std::string>>;

// What one run of the decoder left behind. It holds plain copies, so it stays valid after the
// decoder has been reset for the next body.
struct decoded {
    int status = -1;  // -1: the parser returned
    // The parser's return value. It stays 0 when request_end is thrown, because the assignment in
    // decode() is then never reached.
    int parts = 0;
    // Name and value pairs in the decoder's own order. A vector rather than a map, so that a
    // changed order or a repeated name shows up in the comparison.
    entries list;
};

// Feeds one body to the multipart parser through a temporary file, since the parser reads from a
// FILE*. A normal return leaves status at -1; a request_end puts its own status there. Either way
// the entries collected so far are copied into the result.
decoded decode(const std::string& content_type, const std::string& body) {
    // The entries are reached through a free function and outlive a call, so each run starts from
    // a reset; otherwise the list of one case could run on into the next.
    form_reset();
    std::FILE* f = std::tmpfile();
    // The size is passed explicitly because the bodies hold NUL bytes; anything that measured them
    // as C strings would stop inside the first attachment.
    std::fwrite(body.data(), 1, body.size(), f);
    // After the write the position is at the end of the file. The C library also requires a
    // repositioning between writing and reading the same stream.
    std::rewind(f);
    // Capture is on only around the parser. It is switched off below the catch, so both a normal
    // return and a request_end pass through that line.
    out_capture(true);
    decoded r;
    try {
        decode_as_the_request_does([&] { r.parts = form_detail::_parse_multipart(content_type, f); });
    } catch (const request_end& e) {
        r.status = e.status;
    }
    out_capture(false);
    std::fclose(f);
    // The copy has to come before the second form_reset(), which clears what entries() gives
    // access to. Both strings of each pair are copied, not referenced.
    for (const auto& e : form_detail::entries()) r.list.emplace_back(e.name, e.value);
    form_reset();
    return r;
}

// Six bytes: a, b, NUL, c, CR, LF. The captured part shows two line ends after the c: the first is
// file data, the second belongs to the boundary that follows. The length is given because a plain
// literal would end at the NUL.
const std::string kCurlAttachment("ab\0c\r\n", 6);
// Twenty-three bytes: 14 up to the semicolon, a CRLF, two hyphens, a NUL and "tail". The line that
// starts with "--" is data that resembles the start of a boundary and must not end the part.
const std::string kCurlPicture("GIF89a\x01\0\x01\0\0\0\0;\r\n--\0tail", 23);
// The same six bytes followed by two hyphens, 8 in all. Here the data ends in "--" directly before
// the CRLF of the real boundary.
const std::string kChromiumAttachment("ab\0c\r\n--", 8);
const std::string kChromiumPicture("GIF89a\0\x01", 8);

// Checks the decoder alone, without board.cgi. A file part with a name yields three entries: the
// bytes, then ".length", then ".filename". One with an empty name yields a single empty entry.
TEST(CapturedBodies, DecodeIntoTheirEntries) {
    struct captured_case {
        const char* what;
        // References to the constants above, which live as long as the program, so the table holds
        // no copies of the bodies.
        const std::string& content_type;
        const std::string& body;
        // Counts the parts of the body, not the entries made from them. The curl post has 11 parts
        // but 15 entries, as each of its two files adds a length and a file name.
        int parts;
        entries want;
    };
    // The expected file names are what is left after the last backslash: the Windows path becomes
    // "att.bin", and "we%22ird\name.txt" becomes "name.txt". The content of the curl post keeps
    // its last CRLF while the Chromium one ends in "--", because only the CRLF directly before a
    // boundary is dropped. Korean literals must equal the decoded values byte for byte.
    const captured_case cases[] = {
        {"curl post", kCurlPostType, kCurlPost, 11,
         {{"db", ""}, {"answer", "0"}, {"subject", "안녕하세요"}, {"writer", "kim"}, {"email", "kim@example.com"},
          {"homepage", "http://example.com/"}, {"content", "첫 줄\r\n둘째 줄\r\n--\r\n"}, {"pwd", "secret"},
          {"file", kCurlAttachment}, {"file.length", "6"}, {"file.filename", "att.bin"}, {"repeat", "yes"},
          {"bgfile", kCurlPicture}, {"bgfile.length", "23"}, {"bgfile.filename", "pic.gif"}}},
        {"curl reply", kCurlReplyType, kCurlReply, 8,
         {{"answer", "1"}, {"subject", "Re: hi"}, {"writer", "lee"}, {"email", "lee@example.com"},
          {"content", "reply body"}, {"pwd", "secret"}, {"file", ""}, {"bgfile", ""}}},
        {"curl quoted name", kCurlQuoteNameType, kCurlQuoteName, 1,
         {{"file", kCurlAttachment}, {"file.length", "6"}, {"file.filename", "name.txt"}}},
        {"chromium post", kChromiumPostType, kChromiumPost, 11,
         {{"db", ""}, {"answer", "0"}, {"subject", "안녕하세요 게시판"}, {"writer", "kim"},
          {"email", "kim@example.com"}, {"homepage", "http://example.com/"}, {"content", "첫 줄\r\n둘째 줄\r\n--"},
          {"pwd", "secret"}, {"file", kChromiumAttachment}, {"file.length", "8"}, {"file.filename", "att.bin"},
          {"repeat", "yes"}, {"bgfile", kChromiumPicture}, {"bgfile.length", "8"}, {"bgfile.filename", "sky.gif"}}},
        {"chromium reply", kChromiumReplyType, kChromiumReply, 10,
         {{"db", ""}, {"answer", "1"}, {"subject", "답글: 좋은 글"}, {"writer", "lee"}, {"email", "kim@example.com"},
          {"homepage", "http://example.com/"}, {"content", "첫 줄\r\n둘째 줄\r\n--"}, {"pwd", "secret"},
          {"file", ""}, {"bgfile", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        decoded r = decode(c.content_type, c.body);
        // -1 means that the parser returned by itself; any status carried by a request_end would
        // replace it.
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.parts, c.parts);
        // Compares number, order, names and values at once. std::string compares by length, so
        // bytes after a NUL count too.
        EXPECT_EQ(r.list, c.want);
    }
}

// ---- The same bodies through board.cgi ---------------------------------------

class CapturedPosting : public ::testing::Test {
protected:
    // googletest builds a new fixture object for each test, so each test gets its own directory
    // and an empty board.
    temp_dir d;
    void SetUp() override { write_board(d / "board.cfg", make_board(d.path(), "Title", "adminpw")); }
    // Sends a captured body unchanged. The content type has to be the one captured with it, since
    // it names the boundary that the body uses.
    cgi_result post(const std::string& content_type, const std::string& body) {
        cgi_request q;
        q.method = "POST";
        q.content_type = content_type;
        q.body = body;
        return run_cgi(d.path(), q);
    }
    // The head of the answer when no file was stored: the character set line and the title take
    // the place of the upload progress. The title is the one that the boards of these tests are
    // given.
    std::string plain_head() {
        return posting_head_open() +
               "<META HTTP-EQUIV=\"Content-Type\" content=\"text/html; charset=euc-kr\">\n<TITLE> Title </TITLE>\n";
    }
    // The numbers are fixed, so this fits only a reply to message 1 that becomes message 2, that
    // is, the second posting on a new board.
    std::string reply_notice() {
        return notice_box(" <1>번에 대한 의견달기 ", " 게시물을 <2>번으로 등록하였습니다.");
    }
};

// A new message with both files, then a reply without files, from one client.
struct client_case {
    const char* client;
    // The first group is the input: each body with its own content type, for the new message and
    // then for the reply.
    const std::string &post_type, &post, &reply_type, &reply;
    std::string subject, content;
    // Only the picture's name differs between the clients. The attachment ends up as "att.bin" for
    // both, so the test spells that name out.
    std::string picture_name;
    // The bytes expected on disk. Their sizes also give the lengths expected on the page and in
    // the record.
    const std::string &attachment, &picture;
    std::string reply_subject, reply_writer, reply_content;
};

// Three postings for each client, in an order that matters: the new message becomes number 1, the
// reply refers to it and becomes number 2, and the repeated first posting becomes number 3 and
// meets its own files already in FileBank.
TEST_F(CapturedPosting, PostAndReplyFromEachClient) {
    const client_case cases[] = {
        {"curl", kCurlPostType, kCurlPost, kCurlReplyType, kCurlReply, "안녕하세요", "첫 줄\r\n둘째 줄\r\n--\r\n",
         "pic.gif", kCurlAttachment, kCurlPicture, "Re: hi", "lee", "reply body"},
        {"chromium", kChromiumPostType, kChromiumPost, kChromiumReplyType, kChromiumReply, "안녕하세요 게시판",
         "첫 줄\r\n둘째 줄\r\n--", "sky.gif", kChromiumAttachment, kChromiumPicture, "답글: 좋은 글", "lee",
         "첫 줄\r\n둘째 줄\r\n--"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        // A separate directory for each client. In a shared one the second client's messages would
        // not start at number 1, and its "att.bin" would be stored under a numbered name.
        temp_dir fresh;
        write_board(fresh / "board.cfg", make_board(fresh.path(), "Title", "adminpw"));
        // Does what post() does, but on the directory of this client; post() is tied to the
        // fixture's own board.
        auto run = [&](const std::string& type, const std::string& body) {
            cgi_request q;
            q.method = "POST";
            q.content_type = type;
            q.body = body;
            return run_cgi(fresh.path(), q);
        };
        // The page shows the lengths as text: "6" and "23" for curl, "8" and "8" for Chromium.
        const std::string att_len = std::to_string(c.attachment.size());
        const std::string pic_len = std::to_string(c.picture.size());

        auto r = run(c.post_type, c.post);
        EXPECT_EQ(r.status, 0);
        // The progress of the attachment comes before that of the picture, as the parts do in the
        // body. A new message with stored files ends with the confirmation.
        EXPECT_EQ(r.output, posting_head_open() + attachment_progress("att.bin", att_len) + picture_progress(pic_len) +
                                upload_head_end() + upload_confirmation());
        // Whole files are compared, so a cut at the NUL or a lost CRLF at the end would fail here.
        EXPECT_EQ(read_file(fresh / "FileBank/att.bin"), c.attachment);
        EXPECT_EQ(read_file(fresh / ("FileBank/" + c.picture_name)), c.picture);

        auto reply = run(c.reply_type, c.reply);
        EXPECT_EQ(reply.status, 0);
        // Both file fields are empty, so the answer has the plain head with no progress lines, and
        // a reply ends with its notice.
        EXPECT_EQ(reply.output, plain_head() + reply_notice());

        auto recs = read_index(fresh / "board.dat");
        // An assertion rather than an expectation, because the lines below index the records and
        // would read past the end if one were missing.
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0].number, 1);
        EXPECT_EQ(field_text(recs[0].subject), c.subject);
        EXPECT_EQ(field_text(recs[0].writer), "kim");
        EXPECT_EQ(field_text(recs[0].homepage), "http://example.com/");
        EXPECT_EQ(field_text(recs[0].file), "att.bin");
        EXPECT_EQ(recs[0].file_length, static_cast<int>(c.attachment.size()));
        EXPECT_EQ(field_text(recs[0].bgfile), c.picture_name);
        EXPECT_EQ(recs[0].bgfile_length, static_cast<int>(c.picture.size()));
        // The box was sent as "yes". The reply sends no such field at all, and its record gets 0.
        EXPECT_EQ(recs[0].repeat, 1);
        EXPECT_EQ(recs[0].answer, 0);
        // The body file is named after the record's number. It keeps the CRLFs as they were sent
        // and gains one newline at the end.
        EXPECT_EQ(read_file(fresh / "datamsg/1.txt"), c.content + "\n");

        EXPECT_EQ(recs[1].number, 2);
        // This field holds the number of the message replied to; in a new message it is 0.
        EXPECT_EQ(recs[1].answer, 1);
        EXPECT_EQ(field_text(recs[1].subject), c.reply_subject);
        EXPECT_EQ(field_text(recs[1].writer), c.reply_writer);
        EXPECT_EQ(field_text(recs[1].file), "");
        EXPECT_EQ(recs[1].file_length, 0);
        EXPECT_EQ(field_text(recs[1].bgfile), "");
        EXPECT_EQ(recs[1].repeat, 0);
        EXPECT_EQ(read_file(fresh / "datamsg/2.txt"), c.reply_content + "\n");

        // Posting the same files again numbers them.
        ASSERT_EQ(run(c.post_type, c.post).status, 0);
        // "att.bin" is taken by the first posting, so the new copy gets a 0 in front of its name.
        EXPECT_EQ(read_file(fresh / "FileBank/0att.bin"), c.attachment);
        EXPECT_EQ(read_file(fresh / ("FileBank/0" + c.picture_name)), c.picture);
        recs = read_index(fresh / "board.dat");
        ASSERT_EQ(recs.size(), 3u);
        // The record has to hold the name given on disk, not the one that was sent, or the message
        // would lead to the older file.
        EXPECT_EQ(field_text(recs[2].file), "0att.bin");
        EXPECT_EQ(field_text(recs[2].bgfile), "0" + c.picture_name);
    }
}

// The upload is received before the text fields are checked. The progress line therefore appears
// on the page although the posting is refused for its missing password, and the stored file has to
// be taken back.
TEST_F(CapturedPosting, CurlFileAloneIsRefusedByTheChecksAndLeavesNoFile) {
    auto r = post(kCurlQuoteNameType, kCurlQuoteName);
    // A refusal also ends with status 0, so only the output and the files on disk tell it from an
    // accepted posting.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, posting_head_open() + attachment_progress("name.txt", "6") + upload_head_end() +
                            notice_box("경고", "비밀번호는 2자이상 이어야 합니다.\n"));
    // Looks for files in the directory, not for the directory itself, which may remain after the
    // upload is taken back.
    EXPECT_TRUE(bank_names(d / "FileBank").empty());
    EXPECT_FALSE(file_exists(d / "board.dat"));
}

}  // namespace
