// Posting a message: the data directories, the subject and e-mail checks,
// the new record and its body file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <string>

#include "base/html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "pages/notice.hpp"
#include "request/state.hpp"
#include "settings/password.hpp"
#include "store/body_file.hpp"
#include "store/data.hpp"
#include "store/index_file.hpp"
#include "store/ttime.hpp"

namespace {
// The test for a directory that is there: its path opens for reading.
// Whatever else opens (a plain file) counts as there too; the writes into
// it then fail and say so.
bool opens_for_reading(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// A directory that another request creates at the same moment is as good
// as one made here.
bool make_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) {
        // 0755 whatever the process's umask.
        ::chmod(path.c_str(), 0755);
        return true;
    }
    if (errno != EEXIST) return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void creation_failed(const std::string& path) {
    end_with_notice(notice_kind::warning, "[" + html_escape(path) + "]생성 실패!!");
}

[[noreturn]] void store_failed(const std::string& path) {
    end_with_notice(notice_kind::warning, "[" + html_escape(path) + "]저장 실패!!");
}

// A refused post. With an attachment the page is still the upload report's
// head, which refreshes back to the list: an alert is enough there.
[[noreturn]] void refuse(int file_length, std::string_view alert_line, std::string_view text) {
    if (file_length > 0) {
        out("<script>\n");
        out(alert_line);
        out("</script>\n");
        out("</head></html>\n");
        end_request(0);
    }
    end_with_notice(notice_kind::warning, text);
}
}  // namespace

int html_check(std::string_view text) {
    text = text.substr(0, text.find('\0'));  // a text ends at its first NUL byte
    enum { none, open, closing, attribute } state = none;
    for (char c : text) {
        if (c == '<') {
            state = open;
        } else if (c == '/' && state == open) {
            state = closing;
        } else if (c == '=' && state == open) {
            state = attribute;
        } else if (c == '>' && (state == attribute || state == closing)) {
            return -1;
        }
    }
    return 1;
}

int email_check(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    int marks = 0;
    for (char c : text)
        if (c == '@' || c == '.') ++marks;
    return marks >= 2 ? 1 : -1;
}

int write_data(const std::string& subject, const std::string& writer, const std::string& email,
               const std::string& homepage, const std::string& file, int file_length, const std::string& content,
               const std::string& pwd, int answer, const std::string& bgfile, int bgfile_length, int repeat) {
    list_walk_forget();

    // The data directory: made for the main board, never for a sub-board.
    const std::string datapath(field_text(board.datapath));
    if (!opens_for_reading(datapath)) {
        if (dbname.size() > 2) end_with_notice(notice_kind::warning, "잘못된 자료경로 입니다.(" + html_escape(datapath) + ")");
        if (!make_directory(datapath)) creation_failed(datapath);
    }
    const std::string dir = body_dir();
    if (!opens_for_reading(dir) && !make_directory(dir)) creation_failed(dir);

    if (board.htmlaccept == 1 && html_check(subject) == -1)
        refuse(file_length, " alert('Html 태그는 작성할수 없습니다.'); \n", "html문서는 전송 할수 없습니다.");
    if (board.emailcheck == 1 && email_check(email) == -1)
        refuse(file_length, " alert('Email이 정상적으로 작성 되지 않았습니다'); \n",
               "Email이 정상적으로 작성되지 않았습니다.");

    const std::string index = index_path();
    // The slow parts come before the lock: the body text, which waits in a
    // temporary file for its number and goes to disk while the password
    // digest is made; the local time zone for the date is loaded beside it.
    body_writer body;
    body.prepare(dir, content, &local_zone_load);
    std::string digest;
    try {
        digest = password_digest(pwd);
    } catch (const std::exception&) {
        body.discard();
        store_failed(index);
    }
    if (!body.written()) store_failed(dir);

    // From the record count to the end of the append no other writer of
    // this board runs, so every post gets a number of its own.
    locked_index idx;
    if (idx.open(index, true) != locked_index::ok) {
        body.discard();
        store_failed(index);
    }
    const int64_t count = idx.count();
    if (count >= INT_MAX) {
        body.discard();
        store_failed(index);
    }
    const int number = static_cast<int>(count) + 1;

    list_rec rec;
    std::memset(&rec, 0, sizeof rec);
    rec.number = number;
    set_field(rec.subject, subject);
    set_field(rec.writer, writer);
    set_field(rec.email, email);
    set_field(rec.homepage, homepage);
    set_field(rec.file, file);
    set_field(rec.bgfile, bgfile);
    rec.file_length = file_length;
    rec.bgfile_length = bgfile_length;
    rec.repeat = repeat;
    rec.answer = answer;
    set_record_date(rec, local_now());
    rec.read_count = 0;
    set_field(rec.pwd, digest);

    // The body first, then the record that points to it.
    const std::string path = body_path(number);
    if (!body.commit(path)) {
        body.discard();
        store_failed(path);
    }
    if (!idx.write(number, rec)) {
        ::unlink(path.c_str());
        store_failed(index);
    }
    // The list that follows counts the index through the same descriptor.
    const int fd = idx.unlock_and_release();
    if (fd >= 0) keep_index_descriptor(index, fd);

    if (board.link_newscreen != 1 && answer <= 0) return 0;
    std::string title = answer > 0 ? " <" + std::to_string(answer) + ">번에 대한 의견달기 " : std::string("자료등록");
    end_with_notice(title, " 게시물을 <" + std::to_string(number) + ">번으로 등록하였습니다.", notice_link::close);
}
