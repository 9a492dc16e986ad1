// Placeholder until the prompt pages land.
#include "pages/pages.hpp"
void passwd_prt() {}
void wpasswd_prt() {}
void add_db_passwd_prt(std::string_view) {}
void colorcube() {}
