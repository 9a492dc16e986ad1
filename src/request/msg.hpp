// The notice box and the start-up banner.
#pragma once
#include <string_view>

// Prints the notice box and the end of the page. Does not end the request.
void mesg(std::string_view title, std::string_view text);
// Prints the banner comment.
void board_banner();
// mesg() followed by the end of the request.
[[noreturn]] void notice(std::string_view title, std::string_view text);
