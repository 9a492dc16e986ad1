// Settings pages of the main board and of a sub-board.
#pragma once
void admin_prt();
void sub_admin_prt();
