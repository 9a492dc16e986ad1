// What a request says when it stops short, and the one way such a request
// ends; the framed box that the notice, the delete box and the password
// prompts share; the start-up banner.
#pragma once
#include <functional>
#include <string_view>

// ---- The box ------------------------------------------------------------

// A red heading, a grey message cell, a spacer, a grey cell holding a
// form and a navy bottom cell, centred over the notice picture. The notice
// box, the delete box and the password prompts are this one frame; what
// tells them apart is said here. Texts are printed as given (HTML).
struct box {
    // The notice box's own frame: its style sheet and script close the
    // head, its opening lines are broken and a blank line stands before
    // the document's end. The form boxes run their opening lines together.
    bool notice_frame = false;
    std::string_view heading;
    // The message cell's inside, from the line after its tag up to "</td>".
    std::function<void()> message;
    std::string_view action;          // the form's action, as printed
    std::function<void()> hidden;     // the form's hidden inputs, if any
    // The controls after the centred paragraph's tag, up to "</form>".
    std::function<void()> controls;
    std::string_view after_form;      // between "</form>" and the cell's end
    // The navy cell's inside, from right after its tag up to "</td>".
    std::string_view bottom;
};

// Prints the box and the end of the page.
void out_box(const box& b);

// ---- Notices --------------------------------------------------------------

// What a request that stops short shows.
enum class notice_kind {
    warning,         // the notice box headed "경고"
    notice,          // the notice box headed "알림"
    headed,          // the notice box under a heading of its own
    program_name,    // bare lines: the program's name has no "."
    form_error,      // the decoder's error page; the request's status is 1
    upload_alert,    // the upload report's head ends with a script alert
    upload_done,     // ... with the words of the stored posting
    upload_failure,  // ... with an error line, in a document of its own
};
// The red link of the notice box: it closes the window, or (after the
// first installation) reloads the board.
enum class notice_link { close, reload };

struct notice {
    notice_kind kind;
    std::string_view text;                  // HTML, printed as given
    std::string_view heading = {};          // of a headed box
    notice_link link = notice_link::close;  // of a notice box
};

// Prints the notice. Does not end the request.
void print_notice(const notice& n);
void print_notice(std::string_view heading, std::string_view text, notice_link link);
void print_notice(notice_kind kind, std::string_view text);
// The one way a request ends early: the notice, then the end of the
// request (status 1 after the decoder's error page, 0 otherwise).
[[noreturn]] void end_with_notice(const notice& n);
[[noreturn]] void end_with_notice(std::string_view heading, std::string_view text, notice_link link);
[[noreturn]] void end_with_notice(notice_kind kind, std::string_view text);
// A program whose name has no "." cannot name its files: this says so
// (and, when settings were being saved, that they cannot be) and ends the
// request.
[[noreturn]] void end_with_program_name_error(bool saving);
// Prints the banner comment.
void board_banner();
