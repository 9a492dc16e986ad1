// The form decoder: a multipart/form-data body into a list of named values,
// looked up by name.
#include "decoder/form_decoder.hpp"

#include <cstdlib>
#include <new>

#include "base/streams.hpp"

namespace {

[[noreturn]] void refuse(const char* message) { throw form_failure{message}; }

constexpr const char* kNonCompliant = "_parse_multipart() : Your browser sent a non-HTTP compliant message.";
constexpr const char* kFormatInvalid = "_parse_multipart() : String format invalid.";
constexpr const char* kNoMemory = "_parse_multipart() : Memory allocation fail.";
constexpr const char* kInternalBug = "_parse_multipart() : Internal bug.";
constexpr const char* kNoBoundary = "_parse_multipart() : Boundary missing.";
constexpr const char* kLongBoundary = "_parse_multipart() : Boundary too long.";
constexpr const char* kShortDisposition = "_parse_multipart() : Content-Disposition line too short.";
constexpr const char* kBodyTooLarge = "_parse_multipart() : Request body too large.";

// "Content-Disposition: form-data; name=\"": skipped, not compared.
constexpr std::size_t kDispositionSkip = 38;
// The text after "boundary=" leaves room for the final separator "\r\n--%s--"
// in a 256-byte delimiter text.
constexpr std::size_t kMaxBoundary = 249;
constexpr std::size_t kLineSize = 1000;
constexpr std::size_t kFirstContentCapacity = 10000;

// The next byte of the body, or EOF. Every byte read counts towards the
// body limit, whatever CONTENT_LENGTH said.
int next_byte(std::FILE* in) {
    int c = getc_unlocked(in);
    if (c == EOF) return EOF;
    if (++form_state().body_bytes > kFormBodyLimit) refuse(kBodyTooLarge);
    return c;
}

bool ends_with(const std::string& buf, const std::string& tail) {
    return buf.size() >= tail.size() && buf.compare(buf.size() - tail.size(), tail.size(), tail) == 0;
}

// The text of a line up to its first NUL byte, as C text reads it.
std::string_view c_text(const std::string& line) { return std::string_view(line.c_str()); }

// The text from `from` up to the next double quote or the end.
std::string_view up_to_quote(std::string_view s, std::size_t from) {
    s.remove_prefix(from);
    std::size_t q = s.find('"');
    return q == std::string_view::npos ? s : s.substr(0, q);
}

struct delimiters {
    std::string boundary_line;    // "--%s"
    std::string closing_line;     // "%s--"
    std::string part_separator;   // "\r\n%s\r\n" with the boundary line
    std::string final_separator;  // "\r\n%s" with the closing line
};

delimiters make_delimiters(std::string_view content_type) {
    std::size_t at = content_type.find("boundary=");
    if (at == std::string_view::npos) refuse(kNoBoundary);
    std::string boundary(content_type.substr(at + 9));
    form_detail::trim_space(boundary);
    if (boundary.size() > kMaxBoundary) refuse(kLongBoundary);
    delimiters d;
    d.boundary_line = "--" + boundary;
    d.closing_line = d.boundary_line + "--";
    d.part_separator = "\r\n" + d.boundary_line + "\r\n";
    d.final_separator = "\r\n" + d.closing_line;
    return d;
}

// The name and file name of one part, from its disposition line.
struct disposition {
    std::string name;
    std::string filename;  // empty: an ordinary field
};

disposition read_disposition(std::string& line, std::FILE* in) {
    if (!form_detail::_fgetline(line, kLineSize, in)) refuse(kNonCompliant);
    std::string_view text = c_text(line);
    if (text.size() < kDispositionSkip) refuse(kShortDisposition);
    disposition d;
    d.name = std::string(up_to_quote(text, kDispositionSkip));
    constexpr std::string_view kFilename = "; filename=\"";
    std::size_t f = text.find(kFilename);
    if (f != std::string_view::npos) {
        std::string_view sent = up_to_quote(text, f + kFilename.size());
        // Of a Windows path only the last element is kept.
        std::size_t backslash = sent.rfind('\\');
        if (backslash != std::string_view::npos) sent.remove_prefix(backslash + 1);
        d.filename = std::string(sent);
        form_detail::trim_space(d.filename);
        if (!d.filename.empty() && !form_file_name_ok(d.filename)) refuse(kFormatInvalid);
    }
    return d;
}

void skip_headers(std::string& line, std::FILE* in) {
    while (true) {
        if (!form_detail::_fgetline(line, kLineSize, in)) refuse(kNonCompliant);
        if (line == "\r\n") return;
    }
}

// Reads one part's content into `buf`, up to and including its delimiter.
// Returns true when another part follows; the content is the first
// `length` bytes of `buf`.
bool read_content(std::string& buf, std::size_t& length, const delimiters& d, std::FILE* in) {
    buf.clear();
    while (true) {
        int c = next_byte(in);
        if (c == EOF) refuse(kInternalBug);
        if (buf.capacity() < kFirstContentCapacity) buf.reserve(kFirstContentCapacity);
        buf.push_back(static_cast<char>(c));
        if (c == '\n' && ends_with(buf, d.part_separator)) {
            length = buf.size() - d.part_separator.size();
            return true;
        }
        if (c == '-' && ends_with(buf, d.final_separator)) {
            length = buf.size() - d.final_separator.size();
            return false;
        }
    }
}

int parse(std::string_view content_type, std::FILE* in) {
    form_state().body_bytes = 0;
    const delimiters d = make_delimiters(content_type);
    std::string line;
    line.reserve(kLineSize);

    if (!form_detail::_fgetline(line, kLineSize, in)) refuse(kNonCompliant);
    // One empty line before the first boundary line is allowed.
    if (line == "\r\n" && !form_detail::_fgetline(line, kLineSize, in)) line.clear();
    if (line.compare(0, d.boundary_line.size(), d.boundary_line) != 0) refuse(kFormatInvalid);

    // One working buffer for every part's content. A small value is copied
    // out at its exact size and the buffer is used again; a large one (an
    // upload of megabytes) takes the buffer over, so it is never held twice.
    std::string buf;
    int parts = 0;
    bool more = true;
    while (more) {
        disposition disp = read_disposition(line, in);
        skip_headers(line, in);
        std::size_t length = 0;
        more = read_content(buf, length, d, in);
        if (length < kFirstContentCapacity) {
            form_state().entries.push_back({disp.name, buf.substr(0, length)});
        } else {
            buf.resize(length);
            form_state().entries.push_back({disp.name, std::move(buf)});
            buf = std::string();
        }
        if (!disp.filename.empty()) {
            form_state().entries.push_back({disp.name + ".length", std::to_string(length)});
            form_state().entries.push_back({disp.name + ".filename", std::move(disp.filename)});
        }
        ++parts;
    }
    return parts;
}

}  // namespace

bool form_file_name_ok(std::string_view name) {
    return name.find('/') == std::string_view::npos && (name.empty() || name.front() != '.');
}

namespace form_detail {

int _parse_multipart(std::string_view content_type, std::FILE* in) {
    bool no_memory = false;
    int parts = 0;
    try {
        parts = parse(content_type, in);
    } catch (const std::bad_alloc&) {
        no_memory = true;
    }
    if (no_memory) refuse(kNoMemory);
    return parts;
}

bool _fgetline(std::string& line, std::size_t size, std::FILE* in) {
    line.clear();
    while (line.size() + 1 < size) {
        int c = next_byte(in);
        if (c == EOF) break;
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

std::string& trim_space(std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        text.clear();
        return text;
    }
    std::size_t last = text.find_last_not_of(" \t\r\n");
    if (last == std::string::npos || last < first) {
        text.clear();
        return text;
    }
    text = text.substr(first, last - first + 1);
    return text;
}

const std::vector<form_entry>& entries() { return form_state().entries; }

}  // namespace form_detail

int form_decode(std::FILE* in) {
    return form_detail::_parse_multipart(env_text("CONTENT_TYPE"), in);
}

std::string form_text(std::string_view name) {
    const std::string* v = form_value(name);
    // Text fields end at a NUL byte, as C text does.
    return v ? std::string(v->c_str()) : std::string();
}

const std::string* form_value(std::string_view name) {
    for (const auto& e : form_state().entries)
        if (e.name == name) return &e.value;
    return nullptr;
}


void form_reset() { form_state() = form_request_state{}; }
