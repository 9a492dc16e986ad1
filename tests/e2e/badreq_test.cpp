// Bad requests: overlong query strings and bodies, a CONTENT_LENGTH that
// lies, binary garbage, integers far beyond 32 bits, negative page numbers.
// Each one gets a well-formed page, and none changes the stored messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fault_support.hpp"

using fault::well_formed;

namespace {

// Runs a table of malformed or extreme CGI requests against one installed board and checks after
// each that the page is complete and the stored bytes are as before. The builders fill a bad_case,
// cases() gathers them into a list, and the test copies each into a cgi_request for run_cgi(). The
// cases run in table order on the same files, so whatever one leaves behind is the starting point
// of the next. The comparison baseline moves forward only after a case marked as a valid posting.
const std::string kHuge = "99999999999999999999999999";
const std::string kNegHuge = "-99999999999999999999999999";

struct bad_case {
    const char* what;
    std::string method = "GET";
    std::string query;
    std::string body;
    std::string content_type;
    // Stays empty where the case states no length of its own. A set value is kept as text, so that
    // "twelve" or a number beyond 32 bits can be passed on unparsed.
    std::optional<std::string> content_length;
    int status = 0;     // the decoder's error page ends with 1
    bool posts = false;  // a valid posting after all: one record more
};

bad_case get(const char* what, std::string query) {
    bad_case c;
    c.what = what;
    c.query = std::move(query);
    return c;
}

// The length comes before the type here, while multipart_post() takes the type first. Both accept
// a plain string, so swapped arguments can compile without a warning.
bad_case post(const char* what, std::string body, std::optional<std::string> length = std::nullopt,
              std::string type = "application/x-www-form-urlencoded") {
    bad_case c;
    c.what = what;
    c.method = "POST";
    c.body = std::move(body);
    c.content_length = std::move(length);
    c.content_type = std::move(type);
    return c;
}

// Goes through post() for the method and body, then sets the expected outcome. The status has no
// default, so each multipart case must say whether the decoder accepts it (0) or ends with its
// error page (1).
bad_case multipart_post(const char* what, std::string body, std::string type, std::optional<std::string> length,
                        int status, bool posts = false) {
    bad_case c = post(what, std::move(body), std::move(length), std::move(type));
    c.status = status;
    c.posts = posts;
    return c;
}

// The index's bytes with every read count zeroed: reads may count, nothing
// else may change.
std::string without_counts(std::string index) {
    // The read count is the four bytes 812 to 815 of each record. The bound off + 816 leaves alone
    // a cut-off last record too short to hold them, and an empty index comes back empty. These
    // offsets must follow any change to the layout of list_rec.
    for (size_t off = 0; off + 816 <= index.size(); off += sizeof(list_rec))
        for (size_t i = 812; i < 816; ++i) index[off + i] = '\0';
    return index;
}

std::string repeat(const std::string& s, size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

// A xorshift generator with a fixed seed, so every run sends the same bytes and a failure can be
// repeated. Each call starts from that seed, which makes a shorter result the beginning of a
// longer one made with the same flag. Without NULs the result suits the query and content type,
// which CGI passes as environment variables, where a NUL would end the value.
std::string garbage(size_t n, bool with_nul) {
    std::string s(n, '\0');
    unsigned x = 2463534242u;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
        if (!with_nul && c == '\0') c = '\x01';
    }
    return s;
}

std::vector<bad_case> cases() {
    // One complete posting is built once and shared by several multipart cases, so what differs
    // between them is the declared length or type. The past-limit case instead takes
    // m.unfinished() and adds a 9 MB file part under the same boundary.
    multipart m;
    posting_fields(m);
    const std::string type = m.content_type();
    const std::string body = m.finish();
    // Some values are picked for what narrowing would do to them: 4294967297 is 2^32 + 1 and would
    // become 1, the number of an existing message, if cut to 32 bits, and 2147483647 has no
    // successor in a signed 32-bit integer. The two multipart cases with a wrong length but a
    // whole body are expected to store a message, so later cases meet a longer index.
    std::vector<bad_case> v = {
        // Overlong requests.
        get("query of 120 KB in one value", "searchkey=" + std::string(120000, 'a') + "&keyfield=subject"),
        get("query of 2000 pairs", repeat("a=b&", 2000)),
        get("query of 120 KB of ampersands", std::string(120000, '&')),
        get("overlong sub-board name", "db=" + std::string(100000, 'x')),
        post("body of 3 MB", "content=" + std::string(3u << 20, 'x')),
        post("body of 1 MB in one value", "changenumber=1&changepasswd=wrong&content=" + std::string(1u << 20, 'x')),
        multipart_post("multipart body past the decoder's limit",
                       m.unfinished() + "\r\n--" + m.boundary() +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n\r\n" +
                           std::string(9u << 20, 'z') + "\r\n--" + m.boundary() + "--\r\n",
                       type, std::nullopt, 1),
        // CONTENT_LENGTH that lies.
        post("length beyond the body", "rboard=1", "100000"),
        post("length short of the body", "rboard=1&page=2", "3"),
        post("negative length", "rboard=1", "-5"),
        post("length far beyond 32 bits", "rboard=1", kHuge),
        post("length that is no number", "rboard=1", "twelve"),
        post("length with trailing text", "rboard=1", "8 bytes"),
        multipart_post("multipart with a length of 1", body, type, "1", 0, true),
        multipart_post("multipart with a huge length", body, type, kHuge, 0, true),
        multipart_post("multipart with a length of 0 and no body", "", type, "0", 1),
        // Binary garbage.
        get("high bytes and controls in the query", garbage(4000, false)),
        post("garbage body with NUL bytes", garbage(20000, true)),
        post("garbage body with a garbage type", garbage(20000, true), std::nullopt, garbage(40, false)),
        multipart_post("garbage multipart body", garbage(20000, true), type, std::nullopt, 1),
        multipart_post("multipart type without a boundary", body, "multipart/form-data", std::nullopt, 1),
        multipart_post("multipart boundary of 300 bytes", body, "multipart/form-data; boundary=" + std::string(300, 'b'),
                       std::nullopt, 1),
        get("percent escapes cut short", "searchkey=%&keyfield=%4&page=%2"),
        get("escaped NUL and controls", "searchkey=%00%01%ff&keyfield=subject&db=%00"),
        get("sub-board names that climb", "db=..&DB=../..&rboard=1"),
        // Integers far beyond 32 bits.
        get("page far beyond 32 bits", "page=" + kHuge),
        get("read number far beyond 32 bits", "rboard=" + kHuge),
        get("read number of 2^32 + 1", "rboard=4294967297"),
        get("next from the largest number", "rboard=2147483647&nextread=1"),
        get("back from a number far beyond", "rboard=" + kHuge + "&backread=1"),
        get("delete box for a number far beyond", "delete=" + kHuge),
        get("edit page for a number far beyond", "editmsg=" + kHuge),
        get("reply form for a number far beyond", "anwboard=" + kHuge),
        post("deletion of a number far beyond", "delete=" + kHuge + "&msgpasswd=secret"),
        post("edit of a number far beyond", "changenumber=" + kHuge + "&changepasswd=secret&content=xx"),
        get("number search far beyond", "searchkey=" + kHuge + "&keyfield=num"),
        // Negative numbers.
        get("page -1", "page=-1"),
        get("page -2147483648", "page=-2147483648"),
        get("page far below", "page=" + kNegHuge),
        get("page -1 of a search", "page=-1&searchkey=Message&keyfield=subject"),
        get("negative read number", "rboard=-3"),
        get("read number far below", "rboard=" + kNegHuge + "&nextread=1"),
        get("negative delete box", "delete=-1"),
        post("negative deletion", "delete=-2&msgpasswd=secret"),
        get("negative edit page", "editmsg=-7"),
        post("negative edit", "changenumber=-1&changepasswd=secret&content=xx"),
        // Odd methods and missing variables.
        [] {
            // get() has no parameter for the method, so a lambda called on the spot builds the
            // case and then replaces the default "GET".
            bad_case c = get("no REQUEST_METHOD at all", "");
            c.method = "";
            return c;
        }(),
        [] {
            // post() supplies the form content type and the body; only the method is then changed.
            bad_case c = post("PUT with a body", "rboard=1");
            c.method = "PUT";
            return c;
        }(),
    };
    return v;
}

class BadRequest : public fault::installation {};

TEST_F(BadRequest, EveryOneGetsAWellFormedPageAndChangesNoMessage) {
    install_here();
    post_messages(3);
    // Deleting message 2 puts a deleted record between two live ones before the baseline is taken.
    // ASSERT stops the test here, since the cases would mean little on a wrong starting state.
    ASSERT_TRUE(well_formed(post_form("delete=2&msgpasswd=secret")));
    // Not const, because a case that posts replaces it below.
    std::string index_before = without_counts(read_file(index()));
    const std::string cfg = read_file(root + "/board.cfg");

    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        // A fresh request for each case, so no field carries over from the one before.
        cgi_request q;
        q.method = c.method;
        q.query = c.query;
        q.body = c.body;
        q.content_type = c.content_type;
        q.content_length = c.content_length;
        cgi_result r = run_cgi(root, q);
        if (c.status == 0) {
            EXPECT_TRUE(well_formed(r));
        } else {
            // The decoder's error page: status 1, the document closed.
            EXPECT_EQ(r.status, c.status);
            // The status has been compared already. The copy with 0 lets well_formed() judge the
            // rest of the page without failing on the expected 1.
            cgi_result as_zero = r;
            as_zero.status = 0;
            EXPECT_TRUE(well_formed(as_zero));
            EXPECT_NE(r.output.find("Error !!!"), std::string::npos);
        }
        std::string after = without_counts(read_file(index()));
        if (c.posts) {
            // Exactly one record more: with records of 1136 bytes, the first posting case takes
            // the index from 3408 to 4544.
            EXPECT_EQ(after.size(), index_before.size() + sizeof(list_rec));
            EXPECT_EQ(after.substr(0, index_before.size()), index_before);
            // Without this step every later case would be measured against an index one record too
            // short and would fail.
            index_before = after;
        } else {
            // Comparing whole bytes also catches a change inside the deleted record, which a look
            // at the visible messages would miss.
            EXPECT_EQ(after, index_before);
        }
        EXPECT_EQ(read_file(root + "/board.cfg"), cfg);
    }
}

}  // namespace
