// The sub-board settings page: the board settings page with the sub-board's
// name carried in a hidden `db` input, its heading, the data paths shown
// but not editable, and no `writertomail` row.
#include "admin/admin.hpp"
#include "admin/settings_form.hpp"

void out_sub_board_settings_page() {
    admin_form::switches sw;
    sw.sub_board = true;
    admin_form::print_page(sw);
}
