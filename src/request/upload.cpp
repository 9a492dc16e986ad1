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
#include "base/log.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "decoder/form_decoder.hpp"
#include "pages/notice.hpp"
#include "pages/page_head.hpp"
#include "request/context.hpp"
#include "store/filebank.hpp"

namespace {

constexpr const char* kTooLarge = "전송 하는 파일의 크기가 2Mbytes를 넘어 전송이 취소 됩니다.<br>\n";
// Width of the upload results' names.
constexpr std::size_t kNameWidth = 128;


// One file field of the form: its name and its bytes. A field is a file
// when the form names it (the decoder adds the name entry to every file
// part); its length is the count of its bytes, whatever a length entry of
// the form says.
struct file_field {
    std::string name;
    std::string_view bytes;
    int length = 0;
};

file_field read_field(const char* field, const char* filename_key) {
    file_field f;
    const std::string* name = form_value(filename_key);
    f.name = cut(form_text(filename_key), kNameWidth);
    // The decoder refuses such names in file parts; a text field that merely
    // carries a companion's name is refused the same way, so no stored name
    // can ever leave the upload directory.
    if (!form_file_name_ok(f.name))
        end_with_notice(notice_kind::form_error, "_parse_multipart() : String format invalid.");
    const std::string* bytes = form_value(field);
    if (name && bytes) {
        f.bytes = *bytes;
        f.length = bytes->size() > static_cast<size_t>(kUploadLimit) ? kUploadLimit + 1 : static_cast<int>(bytes->size());
    }
    return f;
}

bool to_be_stored(const file_field& f) { return f.length > 1 && f.length <= kUploadLimit; }

std::string upload_dir() { return std::string(field_text(board.datapath)) + "/FileBank"; }

std::string stored_path(const std::string& name) { return upload_dir() + "/" + name; }

// Makes sure the upload directory exists (one level): what can be opened
// there is taken as it.
bool make_upload_dir() {
    const std::string dir = upload_dir();
    return path_opens(dir) || make_directory(dir);
}

// A file too large for the board: refused with the notice, and a line for
// the operator's log.
void refuse_too_large(const char* field, const file_field& f) {
    log_event(dbname, "upload-refused",
              {{"addr", log_client_address()}, {"reason", "too-large"}, {"field", field}, {"name", f.name}});
    end_with_notice(notice_kind::warning, kTooLarge);
}

// The upload directory could not be made (errno says why).
void upload_dir_failed() { log_write_failed(dbname, upload_dir(), errno); }

void report_creation_failure(const std::string& path) {
    out("File creation(");
    out_html(path);
    out(") fail.");
}

// Writes the file's bytes to a temporary file in the upload directory,
// where it waits for its message (store/filebank.hpp), and gives the
// length as stored. A file that cannot be written whole is reported and
// not recorded: the message keeps no name that names nothing, or another
// posting's file.
void stage(upload_slot slot, const file_field& f, std::string& name, int& length) {
    const int64_t size = stage_upload(slot, upload_dir(), f.name, f.bytes);
    if (size < 0) {
        log_write_failed(dbname, stored_path(f.name), errno);
        report_creation_failure(stored_path(f.name));
        name.clear();
        length = 0;
        return;
    }
    length = static_cast<int>(size);
}

}  // namespace

upload_result store_uploads() {
    upload_result u;

    file_field file = read_field("file", "file.filename");
    u.file = file.name;
    u.file_length = file.length;
    if (file.length > kUploadLimit) refuse_too_large("file", file);
    if (to_be_stored(file)) {
        u.uploaded = true;
        out("File Receive.........<br>\n");
        out("File Name  : (");
        out_html(file.name);
        out(")");
        out_flush();
        out("File Size  : (");
        out_int(file.length);
        out(")");
        out_flush();
        if (!make_upload_dir()) {
            upload_dir_failed();
            end_with_notice(notice_kind::upload_failure, " ERROR : " + html_escape(upload_dir()) + " make error\n");
        }
        stage(upload_slot::file, file, u.file, u.file_length);
    }

    u.repeat = form_text("repeat") == "yes" ? 1 : 0;

    file_field bgfile = read_field("bgfile", "bgfile.filename");
    u.bgfile = bgfile.name;
    u.bgfile_length = bgfile.length;
    if (bgfile.length > kUploadLimit) refuse_too_large("bgfile", bgfile);
    if (to_be_stored(bgfile)) {
        u.uploaded = true;
        out("Graphic File Receive.........(");
        out_int(bgfile.length);
        out(")");
        out_flush();
        if (!make_upload_dir()) {
            upload_dir_failed();
            end_with_notice(notice_kind::warning, "디렉토리 생성 실패");
        }
        stage(upload_slot::bgfile, bgfile, u.bgfile, u.bgfile_length);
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
        out_charset_line();
    }
    out_title();
    return u;
}
