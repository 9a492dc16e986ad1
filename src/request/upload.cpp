// Storing a posting's attachment and background picture in the board's
// FileBank directory, with the progress lines and the end of the page head.
#include "request/upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/file_io.hpp"
#include "base/html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "decoder/form_decoder.hpp"
#include "pages/notice.hpp"
#include "request/state.hpp"

namespace {

constexpr const char* kTooLarge = "전송 하는 파일의 크기가 2Mbytes를 넘어 전송이 취소 됩니다.<br>\n";
// Width of the upload results' name and length texts.
constexpr std::size_t kNameWidth = 128;

// A decoded value read as text: up to its first NUL byte.
std::string form_text(const char* name) {
    const std::string* v = form_value(name);
    return v ? std::string(v->c_str()) : std::string();
}

// One file field of the form: its name, its length text and its bytes.
struct file_field {
    std::string name;
    std::string length_text;
    int length = 0;
    const std::string* bytes = nullptr;
};

file_field read_field(const char* field, const char* filename_key, const char* length_key) {
    file_field f;
    f.name = cut(form_text(filename_key), kNameWidth);
    f.length_text = cut(form_text(length_key), kNameWidth);
    f.length = to_int(f.length_text);
    f.bytes = form_value(field);
    // The decoder refuses such names in file parts; a text field that merely
    // carries a companion's name is refused the same way, so no stored name
    // can ever leave the upload directory.
    if (!form_file_name_ok(f.name)) form_error("_parse_multipart() : String format invalid.");
    return f;
}

bool to_be_stored(const file_field& f) { return f.length > 1 && f.length <= kUploadLimit; }

std::string upload_dir() { return std::string(field_text(board.datapath)) + "/FileBank"; }

std::string stored_path(const std::string& name) { return upload_dir() + "/" + name; }

bool can_open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Makes sure the upload directory exists (one level): what can be opened
// there is taken as it. Another request may make it at the same moment;
// what stands there after a refused mkdir must then be a directory (a link
// to nowhere is not).
bool make_upload_dir() {
    const std::string dir = upload_dir();
    if (can_open(dir)) return true;
    if (::mkdir(dir.c_str(), 0755) == 0) return true;
    struct stat st;
    return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Claims a stored name by creating its file: a name is free only when this
// request creates it, so two postings at the same moment never share one.
// An entry that is already there is taken when it can be read; one that
// cannot (a link to nowhere) is left to write_upload, which refuses to
// follow it and reports the failure.
bool claim(const std::string& name) {
    const std::string path = stored_path(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return !can_open(path);
}

// The client's name when it is free, else the first free of 0name .. 99name.
std::string choose_stored_name(const std::string& name) {
    if (claim(name)) return name;
    for (int k = 0; k < 100; ++k) {
        std::string numbered = std::to_string(k) + name;
        if (claim(numbered)) return numbered;
    }
    out("</HEAD>\n");
    out(" ERROR : '");
    out_html(name);
    out("'와 비슷한 이름으로 100개이상 있습니다.\n");
    out(" 파일이름을 변경하여 새로 등록 하십시요.\n");
    out("</HTML>\n");
    end_request(0);
}

void report_creation_failure(const std::string& path) {
    out("File creation(");
    out_html(path);
    out(") fail.");
}

// Writes the file's bytes under its stored name. Never executable, never
// more open than 0644 (a stricter umask still applies), and never through a
// symbolic link planted in the upload directory.
void write_upload(const std::string& name, const file_field& f) {
    std::string path = stored_path(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        report_creation_failure(path);
        return;
    }
    std::string_view bytes = f.bytes ? std::string_view(*f.bytes) : std::string_view();
    std::size_t n = static_cast<std::size_t>(f.length);
    if (n > bytes.size()) n = bytes.size();  // a length text that claims more than was sent
    bool whole = write_all(fd, bytes.data(), n);
    if (::close(fd) != 0) whole = false;
    // A file cut short (a full disk) is not kept: no half upload is served.
    if (!whole) {
        ::unlink(path.c_str());
        report_creation_failure(path);
    }
}

}  // namespace

upload_result store_uploads() {
    upload_result u;

    file_field file = read_field("file", "file.filename", "file.length");
    u.file = file.name;
    u.file_length = file.length;
    if (file.length > kUploadLimit) end_with_notice(notice_kind::warning, kTooLarge);
    if (to_be_stored(file)) {
        u.uploaded = true;
        out("File Receive.........<br>\n");
        out("File Name  : (");
        out_html(file.name);
        out(")");
        out_flush();
        out("File Size  : (");
        out_html(file.length_text);
        out(")");
        out_flush();
        if (!make_upload_dir()) {
            out("</HEAD>\n");
            out(" ERROR : ");
            out_html(upload_dir());
            out(" make error\n");
            out("</HTML>\n");
            end_request(0);
        }
        u.file = choose_stored_name(file.name);
        write_upload(u.file, file);
    }

    u.repeat = form_text("repeat") == "yes" ? 1 : 0;

    file_field bgfile = read_field("bgfile", "bgfile.filename", "bgfile.length");
    u.bgfile = bgfile.name;
    u.bgfile_length = bgfile.length;
    if (bgfile.length > kUploadLimit) end_with_notice(notice_kind::warning, kTooLarge);
    if (to_be_stored(bgfile)) {
        u.uploaded = true;
        out("Graphic File Receive.........(");
        out_html(bgfile.length_text);
        out(")");
        out_flush();
        if (!make_upload_dir()) end_with_notice(notice_kind::warning, "디렉토리 생성 실패");
        u.bgfile = choose_stored_name(bgfile.name);
        write_upload(u.bgfile, bgfile);
    }

    if (u.uploaded) {
        out("파일 전송이 끝났습니다.<br>\n");
        out_flush();
        out("<meta http-equiv=\"refresh\" content=\"2;url=");
        out_attr(runfile);
        out("?db=");
        out_attr(url_encode(dbname));
        out("\"> ");
    } else {
        out("<META HTTP-EQUIV=\"Content-Type\" content=\"text/html; charset=euc-kr\">\n");
    }
    out("<TITLE> ");
    out(field_text(board.topname));
    out(" </TITLE>\n");
    return u;
}
