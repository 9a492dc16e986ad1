/*
 * Builds the served board's file paths from its current datapath on each call; message 7 gives
 * datapath/datamsg/7.txt.
 */
#include "settings/served_board.hpp"

#include "base/text.hpp"

std::string index_path() { return std::string(field_text(board.datapath)) + "/" + sysfile; }
std::string body_dir() { return std::string(field_text(board.datapath)) + "/datamsg"; }
std::string body_path(int number) { return body_dir() + "/" + std::to_string(number) + ".txt"; }
