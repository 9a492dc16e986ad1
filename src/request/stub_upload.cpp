// Placeholder until uploads land.
#include "request/upload.hpp"
#include "request/out.hpp"
// Stores nothing; prints the charset line and returns default results.
upload_result store_uploads() {
    out("<META HTTP-EQUIV=\"Content-Type\" content=\"text/html; charset=euc-kr\">\n");
    return {};
}
