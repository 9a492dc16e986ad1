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

// A board in `dir` (settings file board.cfg, data directory `datapath`)
// holding messages 1..n, all under the message password `pw`, with bodies.
inline void make_messages(const std::string& datapath, int n, const std::string& pw) {
    ::mkdir(datapath.c_str(), 0755);
    ::mkdir((datapath + "/datamsg").c_str(), 0755);
    std::string digest = password_digest(pw);
    std::vector<list_rec> recs;
    for (int i = 1; i <= n; ++i) {
        // Message i: subject "m<i>", writer "w<i>".
        const std::string num = std::to_string(i);
        recs.push_back(record_builder(i)
                           .date(124, 5, 6)
                           .time(7, 8, 9)
                           .read_count(100 + i)
                           .subject("m" + num)
                           .writer("w" + num)
                           .email("w" + num + "@example.com")
                           .pwd(digest));
        write_file(datapath + "/datamsg/" + num + ".txt", "body " + num + "\n");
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
