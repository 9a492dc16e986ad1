// Pieces shared by the fault and bad-request tests: a posting, the checks
// of a well-formed response, and an installation on its own small file
// system (a tmpfs, mounted when the tests run as root).
#pragma once
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "cgi_runner.hpp"
#include "multipart.hpp"

namespace fault {

// A response that a browser can show: exit status 0, one response header,
// and the document closed at its end.
inline ::testing::AssertionResult well_formed(const cgi_result& r) {
    if (r.status != 0) return ::testing::AssertionFailure() << "exit status " << r.status << "\n" << r.output;
    const std::string header = "Content-type: text/html\n\n";
    if (r.output.compare(0, header.size(), header) != 0)
        return ::testing::AssertionFailure() << "no response header:\n" << r.output.substr(0, 200);
    if (r.output.find("Content-type:", header.size()) != std::string::npos)
        return ::testing::AssertionFailure() << "a second response header";
    std::string tail = r.output.substr(r.output.size() > 64 ? r.output.size() - 64 : 0);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t end = tail.rfind("</html>");
    if (end == std::string::npos || tail.find_first_not_of(" \r\n\t", end + 7) != std::string::npos)
        return ::testing::AssertionFailure() << "the document is not closed; it ends with:\n"
                                             << r.output.substr(r.output.size() > 300 ? r.output.size() - 300 : 0);
    return ::testing::AssertionSuccess();
}

inline bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Posts one message through the multipart form.
inline cgi_result post_message(const std::string& dir, const std::string& subject, const std::string& content,
                               const std::string& pwd = "secret") {
    multipart m;
    m.field("subject", subject)
        .field("writer", "kim")
        .field("email", "kim@example.com")
        .field("homepage", "http://example.com/")
        .field("content", content)
        .field("pwd", pwd);
    cgi_request q;
    q.method = "POST";
    q.content_type = m.content_type();
    q.body = m.finish();
    return run_cgi(dir, q);
}

// Names in a directory that start with `prefix` (left-over temporary files).
inline std::vector<std::string> names_starting(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> v;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (n.compare(0, prefix.size(), prefix) == 0) v.push_back(n);
    }
    return v;
}

// An installation in `root` (the board's directory) with its data in
// root/data, optionally on a tmpfs of its own.
class installation : public ::testing::Test {
protected:
    temp_dir d;
    std::string root;
    std::string data;
    bool mounted = false;

    // Mounts a tmpfs with these options at d/mnt and installs the board
    // there; false (and the test should skip) when that is not possible.
    bool install_on_tmpfs(const std::string& options) {
        root = d / "mnt";
        std::filesystem::create_directory(root);
        if (::geteuid() != 0) return false;
        if (::mount("tmpfs", root.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
        mounted = true;
        install();
        return true;
    }
    void install_here() {
        root = d.path();
        install();
    }
    void install() {
        data = root + "/data";
        std::filesystem::create_directory(data);
        write_board(root + "/board.cfg", make_board(data, "Title", "adminpw"));
    }
    bool remount_read_only() {
        return mounted && ::mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    void TearDown() override {
        if (mounted) ::umount2(root.c_str(), MNT_DETACH);
    }

    std::string index() const { return data + "/board.dat"; }
    std::string body(int n) const { return data + "/datamsg/" + std::to_string(n) + ".txt"; }
    cgi_result get(const std::string& query) const { return cgi_get(root, query); }
    cgi_result post_form(const std::string& form) const { return cgi_post(root, form); }
    cgi_result post(const std::string& subject, const std::string& content) const {
        return post_message(root, subject, content);
    }
    // Posts messages "Message 1" .. "Message n" and checks each was stored.
    void post_messages(int n) {
        for (int i = 1; i <= n; ++i) {
            auto r = post("Message " + std::to_string(i), "Body of message " + std::to_string(i));
            ASSERT_TRUE(well_formed(r));
            ASSERT_EQ(read_index(index()).size(), static_cast<size_t>(i));
        }
    }
};

}  // namespace fault
