// Placeholder until the store lands.
#include "store/data.hpp"
#include "store/ttime.hpp"
// Answers the store's calls with constants and keeps no state: both checks give 1, the passing
// result where -1 would refuse, and a post returns 0 with nothing written.
int html_check(std::string_view) { return 1; }
int email_check(std::string_view) { return 1; }
int write_data(const std::string&, const std::string&, const std::string&, const std::string&,
               const std::string&, int, const std::string&, const std::string&, int, const std::string&, int,
               int) { return 0; }
int read_count_plus(int) { return 0; }
// Nothing is removed, and the result is negative whatever the arguments, unlike the 0 of its
// neighbours.
int delete_data(const std::string&, const std::string&, const std::string&, int) { return -2; }
void chg_msg_save(int, const std::string&, const std::string&) {}
int tyear() { return 0; }
// Month and day start at 1 in a real date, so these zeros never form one.
int tmonth() { return 0; }
int tday() { return 0; }
int thours() { return 0; }
int tmin() { return 0; }
int tsec() { return 0; }
