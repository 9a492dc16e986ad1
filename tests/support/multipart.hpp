// Builds multipart/form-data bodies byte by byte, the way browsers write
// them: "--boundary" lines, a disposition line, optional headers, an empty
// line, the content, and the closing line.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/form_decoder.hpp"
#include "pages/notice.hpp"

class multipart {
public:
    explicit multipart(std::string boundary = "----boardTestBoundary7MA4YWxkTrZu0gW") : boundary_(std::move(boundary)) {}

    const std::string& boundary() const { return boundary_; }
    std::string content_type() const { return "multipart/form-data; boundary=" + boundary_; }

    // An ordinary text field.
    multipart& field(std::string_view name, std::string_view value) {
        open_part();
        body_ += "Content-Disposition: form-data; name=\"";
        body_ += name;
        body_ += "\"\r\n\r\n";
        body_ += value;
        return *this;
    }

    // A file field with its file name as the browser sends it.
    multipart& file(std::string_view name, std::string_view filename, std::string_view bytes,
                    std::string_view type = "application/octet-stream") {
        open_part();
        body_ += "Content-Disposition: form-data; name=\"";
        body_ += name;
        body_ += "\"; filename=\"";
        body_ += filename;
        body_ += "\"\r\nContent-Type: ";
        body_ += type;
        body_ += "\r\n\r\n";
        body_ += bytes;
        return *this;
    }

    // A part written out by hand: everything after the boundary line.
    multipart& raw_part(std::string_view text) {
        open_part();
        body_ += text;
        return *this;
    }

    // The body with its closing line.
    std::string finish() const { return body_ + (parts_ ? "\r\n" : "") + "--" + boundary_ + "--\r\n"; }
    // The body so far, without a closing line.
    const std::string& unfinished() const { return body_; }

private:
    void open_part() {
        if (parts_++) body_ += "\r\n";
        body_ += "--" + boundary_ + "\r\n";
    }

    std::string boundary_;
    std::string body_;
    int parts_ = 0;
};

// A posting's text fields that pass every check of the posting step.
inline multipart& posting_fields(multipart& m) {
    return m.field("subject", "Hello board")
        .field("writer", "kim")
        .field("email", "kim@example.com")
        .field("homepage", "http://example.com/")
        .field("content", "First line\r\nSecond line")
        .field("pwd", "secret");
}

// ---- What a posting prints ----------------------------------------------
// The texts below are the board's own output, so the tests that post forms
// compare responses with them byte for byte.
#include "cgi_runner.hpp"

// The response up to and including "<HTML><HEAD>\n": what a posting prints
// before the decoder and the uploads.
inline std::string posting_head_open() {
    std::string s = page_start("");
    return s.substr(0, s.find("<HTML><HEAD>\n") + 13);
}

// Runs the decoder as the posting request does: a body it refuses ends the
// request with the decoder's error page.
template <class F>
void decode_as_the_request_does(F&& decode) {
    try {
        decode();
    } catch (const form_failure& f) {
        end_with_notice(notice_kind::form_error, f.message);
    }
}

// The decoder's error page for a message.
inline std::string decoder_error_page(const std::string& message) {
    return "<html>\n<body bgcolor=white>\n\n  <font color=red size=6><B>Error !!!</B></font><br><br>\n\n"
           "  <font size=3><b><i>" +
           message +
           "</i></b></font><br><br>\n\n  <center><font size=2>\n"
           "    <a href='javascript:history.back()'>BACK</a><p>\n  </font></center>\n\n</body>\n</html>\n";
}

// Progress lines of a stored attachment and of a stored background picture.
inline std::string attachment_progress(const std::string& name, const std::string& length) {
    return "File Receive.........<br>\nFile Name  : (" + name + ")File Size  : (" + length + ")";
}
inline std::string picture_progress(const std::string& length) {
    return "Graphic File Receive.........(" + length + ")";
}

// The end of the head after a stored upload: completion line, refresh and
// title line.
inline std::string upload_head_end(const std::string& db = "", const std::string& title = "Title",
                                   const std::string& program = "board.cgi") {
    return "파일 전송이 끝났습니다.<br>\n<meta http-equiv=\"refresh\" content=\"2;url=" + program + "?db=" + db +
           "\"> <TITLE> " + title + " </TITLE>\n";
}

// The confirmation that ends a stored posting with an upload.
inline std::string upload_confirmation() { return "자료가 등록 되었습니다.\n\n</head></html>\n"; }

// The names in an upload directory, sorted, without the sweep's marker:
// the files that a posting left (uploads, and temporary files that begin
// with ".upload-"). Empty when the directory does not exist.
inline std::vector<std::string> bank_names(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename() != ".sweep") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Posts the form to board.cgi in `dir`, as a browser sends it.
inline cgi_result post_form(const std::string& dir, const multipart& m, const std::string& argv0 = "board.cgi") {
    cgi_request q;
    q.method = "POST";
    q.content_type = m.content_type();
    q.body = m.finish();
    q.argv0 = argv0;
    return run_cgi(dir, q);
}
