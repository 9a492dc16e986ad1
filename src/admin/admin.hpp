// Settings pages of the main board and of a sub-board.
#pragma once
// The settings page of the main board and of a sub-board, showing the
// record's settings.
void admin_prt();
void sub_admin_prt();
// The first installation's settings page: the record's texts, and the
// page's defaults in its choices.
void admin_install_prt();
