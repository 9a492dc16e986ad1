// The dispatch steps that change a board's settings: applying the settings
// keys, the settings save, the first installation, sub-board creation.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using pending_settings = std::vector<std::pair<std::string, std::string>>;

// True for a request parameter that names a settings field.
bool is_settings_key(std::string_view name);
// Applies the collected pairs to `board`, in request order.
void apply_settings(const pending_settings& pending);

struct settings_request {
    const std::string& program;
    const std::string& main_pw;       // main board's stored digest
    const std::string& new_admin_pw;  // `bbspasswdchg`, empty when not given
};

// The settings save (ends the request).
[[noreturn]] void settings_save(const settings_request& r);
// The first installation (ends the request).
[[noreturn]] void first_installation(const settings_request& r);
// Sub-board creation under the main board's password; the dispatch goes on.
void create_sub_board(const std::string& name, const std::string& password);
