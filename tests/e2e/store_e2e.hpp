// Shared pieces of the message-store tests that run the real board.cgi.
#pragma once
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "multipart.hpp"
#include "records.hpp"
#include "settings/password.hpp"
#include "store/list_rec.hpp"

namespace store_e2e {

inline int32_t int_at(const std::string& bytes, size_t off) {
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + off, 4);
    return v;
}

// The NUL-terminated text at off within a field of width w.
inline std::string text_at(const std::string& bytes, size_t off, size_t w) {
    std::string f = bytes.substr(off, w);
    return f.substr(0, f.find('\0'));
}

inline unsigned mode_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Message n of a hand-made board: subject "m<n>", writer "w<n>".
inline list_rec stored_message(int n, const std::string& digest, int answer = 0) {
    return record_builder(n, answer)
        .date(124, 5, 6)
        .time(7, 8, 9)
        .read_count(100 + n)
        .subject("m" + std::to_string(n))
        .writer("w" + std::to_string(n))
        .email("w" + std::to_string(n) + "@example.com")
        .pwd(digest);
}

// A board in `dir` (settings file board.cfg, data directory `datapath`)
// holding messages 1..n, all under the message password `pw`, with bodies.
inline void make_messages(const std::string& datapath, int n, const std::string& pw) {
    ::mkdir(datapath.c_str(), 0755);
    ::mkdir((datapath + "/datamsg").c_str(), 0755);
    std::string digest = password_digest(pw);
    std::vector<list_rec> recs;
    for (int i = 1; i <= n; ++i) {
        recs.push_back(stored_message(i, digest));
        write_file(datapath + "/datamsg/" + std::to_string(i) + ".txt", "body " + std::to_string(i) + "\n");
    }
    write_index(datapath + "/board.dat", recs);
}

// A posting's text fields with a chosen subject, e-mail and content.
inline multipart& posting(multipart& m, const std::string& subject, const std::string& content = "Hello\r\nthere",
                          const std::string& email = "kim@example.com", const std::string& pwd = "secret") {
    return m.field("subject", subject)
        .field("writer", "kim")
        .field("email", email)
        .field("homepage", "http://example.com/")
        .field("content", content)
        .field("pwd", pwd);
}

// The response up to and including "<HTML><HEAD>\n".
inline std::string head_open() {
    std::string s = page_start("");
    return s.substr(0, s.find("<HTML><HEAD>\n") + 13);
}

}  // namespace store_e2e
