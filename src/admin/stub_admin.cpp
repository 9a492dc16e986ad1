// Placeholder until the settings pages land.
#include "admin/admin.hpp"
void admin_prt() {}
void sub_admin_prt() {}
