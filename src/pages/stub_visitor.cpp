// Placeholder until the visitor pages land.
#include "pages/pages.hpp"
#include "request/out.hpp"
// Closes the head and opens the body that end_prt closes, so d19_list still produces a complete
// document.
void top_prt(std::string_view, int, int, int) { out("</head>\n<body>\n"); }
int data_prt(std::string_view, int, int, int) { return 0; }
void answer_data_prt(int, int) {}
void end_prt(int, int, std::string_view, std::string_view) { out("</body>\n</html>\n"); }
void file_icon(std::string_view, int) {}
void html_prt(std::string_view t) { out(t); out("\n"); }
void htmlaccept_prt(std::string_view t) { out(t); out("\n"); }
// -1 makes d11_read answer with its notice page.
int read_msg_prt(int, int, int, int) { return -1; }
void write_msg(std::string_view, int, int) {}
int delete_msg_prt(int) { return -1; }
void delete_msg(std::string_view, std::string_view, std::string_view, std::string_view, int, std::string_view,
                std::string_view, int, int, std::string_view) {}
// Returning at all makes d2_to_d5_forms show the same notice.
int read_msg_chg(int, int) { return -1; }
