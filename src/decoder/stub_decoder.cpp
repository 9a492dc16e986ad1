// Placeholder until the decoder lands.
#include "decoder/form_decoder.hpp"
#include "request/out.hpp"
// Reports zero parts and finds no values, so callers see an empty form.
int form_decode(std::FILE*) { return 0; }
const std::string* form_value(std::string_view) { return nullptr; }
void form_error(const char* m) { out(m); end_request(1); }
void form_reset() {}
