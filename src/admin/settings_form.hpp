// The settings form shared by the main board's and the sub-boards' settings
// pages, and the small printers its rows are made of.
#pragma once
#include <initializer_list>
#include <string_view>

namespace admin_form {

// What the sub-board page and the first-installation page change in the
// main board's page.
struct switches {
    bool sub_board = false;  // hidden `db`, red heading, fixed paths, no `writertomail` row
    // The radio buttons, the size, alignment and spacing selects, `topfile`
    // and `read_linebgcolor` show the page's defaults instead of the record.
    bool defaults = false;
};

// Prints the whole settings page (from the script block inside the open
// head to the end of the document).
void print_page(const switches& sw);

// ---- Pieces of the page ----------------------------------------------

// Placement of one cell: width ("25%", "182"; empty for none) and colspan
// (0 for none).
struct place {
    std::string_view width = {};
    int colspan = 0;
};

void row_open();
void row_close();
// "<p>&nbsp; " and the section table with its header row.
void section_open(std::string_view title, int colspan);
void section_close();

// A gray cell with the label in white bold text.
void label_cell(std::string_view text, place p = {});
// A silver cell with a centred purple hint.
void hint_cell(std::string_view text, place p = {});
// A silver control cell holding only a non-breaking space.
void empty_cell(place p = {});

// A silver control cell with one input (value attribute-escaped). A size
// of 0 prints no size attribute; `bold` wraps the input in <b>; without
// `font` the cell has no font tag.
struct input_spec {
    std::string_view type;
    std::string_view name;
    int maxlength;
    int size;
    std::string_view value;
    bool bold = false;
    bool font = true;
};
void input_cell(const input_spec& in, place p = {});

struct radio_choice {
    std::string_view value;
    std::string_view text;
    bool line_break = false;  // a <br> after the text
};
// A silver cell with a radio group checking the button whose value is
// `checked`; the first button in font face Arial, the texts in font face
// 돋움.
void radio_cell(std::string_view name, std::initializer_list<radio_choice> choices, std::string_view checked,
                place p = {});

struct option {
    std::string_view value;
    std::string_view label;
};
// A silver cell with a select marking the option whose value is `selected`
// (exact, case-sensitive; none when nothing matches). `nbsp` puts a
// non-breaking space before the select.
void select_cell(std::string_view name, std::initializer_list<option> options, std::string_view selected,
                 place p = {}, bool nbsp = false);
// A select over the colour-name table marking the stored colour.
void colour_select_cell(std::string_view name, std::string_view stored, place p = {});
// A text input for a colour code with the colour-picker link.
void rgb_cell(std::string_view name, std::string_view shown, place p = {});

// The colour-name table of the settings pages: 16 rows (value posted and
// stored, label shown), fixed order.
extern const option kColourNames[16];

}  // namespace admin_form
