// Settings pages of the main board and of a sub-board.
#pragma once
// The settings page of the main board and of a sub-board, showing the
// record's settings.
void out_settings_page();
void out_sub_board_settings_page();
// The first installation's settings page: the record's texts, and the
// page's defaults in its choices.
void out_installation_page();
