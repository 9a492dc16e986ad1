// Builds multipart/form-data bodies byte by byte, the way browsers write
// them: "--boundary" lines, a disposition line, optional headers, an empty
// line, the content, and the closing line.
#pragma once
#include <string>
#include <string_view>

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
