// The search index beside the index file: every list it helps to answer
// must be, byte for byte, the list of the scan that reads every body and
// text — on generated boards with Korean and ASCII bodies, long lines, line
// breaks, deleted messages and replies; after postings, edits, deletions
// and read counts made once the index was built; and with a stale or a
// truncated index.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/out.hpp"
#include "base/text.hpp"
#include "body_files.hpp"
#include "cgi_runner.hpp"
#include "pages/pages.hpp"
#include "request/context.hpp"
#include "request_list.hpp"
#include "settings/password.hpp"
#include "store/body_file.hpp"
#include "store/index_file.hpp"
#include "store/kept_map.hpp"
#include "store/search_index.hpp"
#include "store/store.hpp"
#include "store/summary.hpp"
#include "store_fixture.hpp"

namespace {

const char* const kKorean[] = {"안녕하세요", "게시판", "질문", "답변", "감사합니다", "서버", "리눅스", "설치",
                               "문제가", "해결", "한글", "시험", "있습니다", "없습니다", "홈페이지", "자료실"};
const char* const kAscii[] = {"hello", "board", "linux", "server", "cgi",  "kernel", "panic", "mail",
                              "Seoul", "Busan", "HTML",  "www",    "test", "a",      "ab",    "x"};
const char* const kWriters[] = {"홍길동", "김철수", "kim", "lee park", "guest", "이 영희"};

struct query {
    std::string key;
    int type;
    int page;
};

struct list_result {
    int pages = 0;
    int first = 0;
    std::string rows;
    bool operator==(const list_result&) const = default;
};

std::string word(std::mt19937& rng) {
    return rng() % 3 == 0 ? kAscii[rng() % 16] : kKorean[rng() % 16];
}

// A body: lines of words ended by "\r\n" (now and then "\n"), some longer
// than a 127-byte piece, doubled blanks, now and then a NUL byte.
std::string make_body(std::mt19937& rng) {
    std::string b;
    const int lines = 1 + static_cast<int>(rng() % 6);
    for (int l = 0; l < lines; ++l) {
        const size_t len = rng() % 4 == 0 ? 130 + rng() % 300 : 10 + rng() % 80;
        std::string line;
        while (line.size() < len) {
            if (!line.empty()) line += rng() % 9 == 0 ? "  " : " ";
            line += word(rng);
        }
        if (rng() % 40 == 0) line.insert(line.size() / 2, 1, '\0');
        b += line;
        b += rng() % 5 == 0 ? "\n" : "\r\n";
    }
    return b;
}

class SearchIndex : public store_test::StoreTest {
protected:
    std::mt19937 rng{7};
    std::vector<std::string> bodies;  // by number, as written (without the final newline)
    std::vector<list_rec> recs;

    void SetUp() override {
        StoreTest::SetUp();
        runfile = "board.cgi";
        board.sort_process = 0;
        board.list_word_size = 2;
        ::mkdir((d / "datamsg").c_str(), 0755);
        // As a responder does: results are kept from one list to the next.
        kept_maps_drop();
        kept_results_set(true);
    }
    void TearDown() override {
        kept_results_set(false);
        kept_maps_drop();
        StoreTest::TearDown();
    }

    std::string search_file() const { return search_index_path(index()); }

    // n records: threads and replies, some deleted, some without a body.
    void make_board(int n) {
        std::vector<int> starts;
        bodies.assign(1, "");
        for (int i = 1; i <= n; ++i) {
            list_rec r{};
            std::memset(&r, 0, sizeof r);
            r.number = rng() % 9 == 0 ? 0 : i;
            r.answer = !starts.empty() && rng() % 3 == 0 ? starts[rng() % starts.size()] : 0;
            if (r.answer == 0 && r.number > 0) starts.push_back(i);
            std::string subject = word(rng) + " " + word(rng) + (rng() % 2 ? " " + word(rng) : "");
            set_field(r.subject, subject);
            set_field(r.writer, kWriters[rng() % 6]);
            set_field(r.email, std::string(kAscii[rng() % 16]) + "@example.com");
            r.year = 120;
            r.month = 1;
            r.day = 1;
            recs.push_back(r);
            bodies.push_back(make_body(rng));
            if (rng() % 25 != 0) write_body_file(body_path(i), bodies.back());
        }
        write_index(index(), recs);
        settle();
    }

    // The index and the body directory as a board left alone for a while.
    void settle() {
        ASSERT_TRUE(set_mtime_from_now(index(), -30));
        ASSERT_TRUE(set_mtime_from_now(d / "datamsg", -30));
        list_walk_forget(request_list());
    }

    bool index_in_use() {
        index_reader idx;
        if (!idx.open(index())) return false;
        search_index_view v;
        return v.open(index(), d / "datamsg", idx.identity());
    }

    list_result list(const query& q) {
        list_result r;
        const int count = count_index_records(request_list());
        r.first = q.page > 0 ? list_page_start(request_list(), q.key, q.type, count, q.page) : count;
        r.pages = count_list_pages(request_list(), q.key, q.type, count);
        out_capture(true);
        out_list_rows(request_list(), q.key, q.type, r.first, count);
        r.rows = out_take();
        out_capture(false);
        return r;
    }

    // The list as the scan gives it: without the search index.
    list_result scan_list(const query& q) {
        const std::string aside = search_file() + ".aside";
        const bool had = ::rename(search_file().c_str(), aside.c_str()) == 0;
        list_result r = list(q);
        if (had) {
            EXPECT_EQ(::rename(aside.c_str(), search_file().c_str()), 0);
        }
        return r;
    }

    // A piece of a text around `at`, of 2..max bytes.
    static std::string around(const std::string& t, size_t at, std::mt19937& rng, size_t max = 10) {
        if (t.size() < 2) return "zz";
        at = std::min(at, t.size() - 1);
        const size_t len = 2 + rng() % (max - 1);
        const size_t back = rng() % len;
        const size_t from = at >= back ? at - back : 0;
        return t.substr(from, std::min(len, t.size() - from));
    }

    // Keys of every kind the issue names, from the board's texts.
    std::vector<query> make_queries(size_t n) {
        std::vector<query> qs;
        auto body = [&]() -> const std::string& { return bodies[1 + rng() % (bodies.size() - 1)]; };
        while (qs.size() < n) {
            const int kind = static_cast<int>(rng() % 14);
            const int page = rng() % 4 == 0 ? static_cast<int>(1 + rng() % 3) : 0;
            const std::string& b = body();
            std::string key;
            int type = search_content;
            switch (kind) {
                case 0:  // present: any piece of a body
                case 1: key = around(b, rng() % std::max<size_t>(1, b.size()), rng); break;
                case 2: {  // straddling a line break
                    size_t nl = b.find('\n', rng() % std::max<size_t>(1, b.size()));
                    key = around(b, nl == std::string::npos ? 0 : nl, rng);
                    break;
                }
                case 3: {  // straddling byte 127 of a long line
                    size_t start = 0;
                    for (size_t nl; (nl = b.find('\n', start)) != std::string::npos && nl - start < 128; start = nl + 1) {
                    }
                    key = around(b, start + 127, rng, 6);
                    break;
                }
                case 4: {  // one Hangul character
                    const std::string w = kKorean[rng() % 16];
                    key = w.substr(2 * (rng() % (w.size() / 2)), 2);
                    break;
                }
                case 5:  // two ASCII letters
                    key = {static_cast<char>('a' + rng() % 26), static_cast<char>('a' + rng() % 26)};
                    break;
                case 6:  // absent
                    key = rng() % 2 ? "zqzq" : std::string("\xb0\xa1\xb0\xa1\xb0\xa1");
                    break;
                case 7: {  // across blanks: one, two or three of them
                    const size_t blank = b.find(' ', rng() % std::max<size_t>(1, b.size()));
                    key = around(b, blank == std::string::npos ? 0 : blank, rng, 24);
                    break;
                }
                case 8:
                    key = word(rng) + " " + word(rng) + (rng() % 2 ? " " + word(rng) : "");
                    break;
                case 12: {  // two or more blanks straddling byte 127 or a line break
                    size_t start = 0;
                    for (size_t nl; (nl = b.find('\n', start)) != std::string::npos && nl - start < 128; start = nl + 1) {
                    }
                    const size_t at = rng() % 2 ? start + 127 : b.find('\n', rng() % std::max<size_t>(1, b.size()));
                    key = around(b, at == std::string::npos ? 0 : at, rng, 40);
                    break;
                }
                case 13: {  // words of the lists, ends of words and doubled blanks
                    static const char* const kBits[] = {"a", "ab", "b", "x", "", "ab a", "www", "ww", "er"};
                    const int n = 3 + static_cast<int>(rng() % 3);
                    for (int i = 0; i < n; ++i) {
                        if (i) key += ' ';
                        key += rng() % 2 ? kBits[rng() % 9] : word(rng);
                    }
                    break;
                }
                case 9: {
                    const list_rec& r = recs[rng() % recs.size()];
                    type = search_subject;
                    key = around(std::string(field_text(r.subject)), rng() % 20, rng, 12);
                    break;
                }
                case 10: {
                    const list_rec& r = recs[rng() % recs.size()];
                    type = rng() % 2 ? search_writer : search_email;
                    key = around(std::string(type == search_writer ? field_text(r.writer) : field_text(r.email)),
                                 rng() % 8, rng, 6);
                    break;
                }
                default: type = search_num; key = std::to_string(10 + rng() % 90); break;
            }
            key = key.substr(0, key.find('\0'));
            if (key.size() < 2) continue;
            qs.push_back({key, type, page});
        }
        return qs;
    }

    void expect_lists_equal(const std::vector<query>& qs) {
        for (const query& q : qs) {
            SCOPED_TRACE("key [" + q.key + "] type " + std::to_string(q.type) + " page " + std::to_string(q.page));
            const list_result fast = list(q);
            const list_result scan = scan_list(q);
            ASSERT_EQ(fast.pages, scan.pages);
            ASSERT_EQ(fast.first, scan.first);
            ASSERT_EQ(fast.rows, scan.rows);
            // Asked again: answered from what the first kept.
            list_walk_forget(request_list());
            const list_result again = list(q);
            ASSERT_EQ(again.pages, scan.pages);
            ASSERT_EQ(again.first, scan.first);
            ASSERT_EQ(again.rows, scan.rows);
        }
    }
};

TEST(SearchTokens, WordsAndPairsWithinPieces) {
    struct tcase {
        std::string text;
        bool pieces;
        std::vector<std::string> words, pairs;
    };
    const std::string long_line = std::string(120, 'a') + " bcdefghijkl mn\r\n";
    const std::vector<tcase> cases = {
        {"hello  world x", false, {"hello", "world", "x"}, {"hello ", " world", "world x"}},
        {" lead", false, {"lead"}, {" lead"}},
        {"a\r\nb c\n", true, {"a\r\n", "b", "c\n"}, {"b c\n"}},
        // Cut at byte 127 of the line: "bcdefg" / "hijkl"; at the NUL.
        {long_line, true, {std::string(120, 'a'), "bcdefg", "hijkl", "mn\r\n"},
         {std::string(120, 'a') + " bcdefg", "hijkl mn\r\n"}},
        {std::string("ab c\0d e\nx y", 12), true, {"ab", "c", "x", "y"}, {"ab c", "x y"}},
    };
    for (const tcase& c : cases) {
        std::vector<std::string> w, p;
        search_tokens_of(c.text, c.pieces, w, p);
        EXPECT_EQ(w, c.words) << c.text;
        EXPECT_EQ(p, c.pairs) << c.text;
    }
}

TEST_F(SearchIndex, ListsEqualTheScanFreshAfterChangesStaleAndTruncated) {
    make_board(220);
    // Bodies whose pairs would stand side by side across a piece's end:
    // cut at byte 127 between "cd" and "cd", and at a line break. And one
    // longer than the build reads ahead of itself (with no NUL byte, which
    // would end its file).
    std::string long_body;
    while (long_body.size() < 40000) long_body += make_body(rng);
    std::erase(long_body, '\0');
    long_body += "far down the long body\r\n";
    const std::vector<std::string> crafted = {std::string(121, 'q') + " ab cd" + "cd ef\r\nx y\r\n",
                                              "a b\nb c\n  ab ab  ab\r\n", long_body};
    for (size_t i = 1, c = 0; i <= recs.size() && c < crafted.size(); ++i) {
        if (recs[i - 1].number != static_cast<int>(i) || recs[i - 1].answer != 0) continue;
        bodies[i] = crafted[c++];
        write_body_file(body_path(static_cast<int>(i)), bodies[i]);
    }
    settle();
    // The summary first (the list builds it), then the search index.
    list({std::string(kNoIndex), 0, 0});
    ASSERT_TRUE(search_index_build(index(), d / "datamsg"));
    ASSERT_TRUE(index_in_use());
    // Built in this thread alone, as where no thread can be started: the
    // same file, byte for byte.
    const std::string threaded = read_file(search_file());
    ASSERT_TRUE(search_index_build(index(), d / "datamsg", false));
    EXPECT_TRUE(read_file(search_file()) == threaded);
    std::vector<query> qs = make_queries(900);
    for (const char* k : {"ab cd ef", "ab cdcd ef", "cd ef\r\nx", "a b\nb c", "a b b", "b\nb c", " ab ab  ", "ab  ab ",
                          "down the long", "long body"})
        qs.push_back({k, search_content, 0});
    expect_lists_equal(qs);

    // Changes made by the board's writers after the build keep it in use.
    board.link_newscreen = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string body = make_body(rng) + (i == 0 ? "brand new words  here" : "");
        bodies.push_back(body);
        const int answer = i == 2 ? recs[0].number : 0;
        store_test::capture([&] {
            store_message(request_list(), "new " + word(rng), kWriters[i], "new@example.com", "", "", 0, body, "pw", answer, "", 0, 0);
        });
        recs.push_back(read_index(index()).back());
        list_walk_forget(request_list());
        EXPECT_TRUE(index_in_use()) << "after posting " << i;
    }
    for (int number : {3, 5, static_cast<int>(recs.size())}) {
        list_rec r = read_index(index())[static_cast<size_t>(number - 1)];
        if (r.number <= 0) continue;
        const std::string digest = password_digest("edit");
        set_field(r.pwd, digest);
        std::vector<list_rec> all = read_index(index());
        all[static_cast<size_t>(number - 1)] = r;
        locked_index w;
        ASSERT_EQ(w.open(index(), false), locked_index::ok);
        ASSERT_TRUE(w.write(number, r));
        w.close();
        const std::string body = make_body(rng) + " edited text";
        bodies[static_cast<size_t>(number)] = body;
        EXPECT_TRUE(index_in_use()) << "after rewriting " << number;
        store_test::capture([&] { save_message_body(request_list(), number, "edit", body); });
        list_walk_forget(request_list());
        EXPECT_TRUE(index_in_use()) << "after editing " << number;
    }
    store_test::capture([&] { add_read_count(request_list(), 2); });
    store_test::capture([&] { delete_message(request_list(), "", "", "pw", static_cast<int>(recs.size())); });
    recs = read_index(index());
    list_walk_forget(request_list());
    ASSERT_TRUE(index_in_use());
    qs = make_queries(700);
    for (const char* k : {"brand new", "new words  here", "edited", "ed text"}) qs.push_back({k, search_content, 0});
    expect_lists_equal(qs);

    // Stale: another program replaced a body (renamed into place) and
    // removed one; the index is not used.
    write_file(d / "replaced", "replaced by hand zqzq\n");
    ASSERT_EQ(::rename((d / "replaced").c_str(), body_path(7).c_str()), 0);
    bodies[7] = "replaced by hand zqzq";
    ::unlink(body_path(8).c_str());
    list_walk_forget(request_list());
    EXPECT_FALSE(index_in_use());
    expect_lists_equal(make_queries(300));

    // Rebuilt, then truncated: refused at every length.
    settle();
    ASSERT_TRUE(search_index_build(index(), d / "datamsg"));
    ASSERT_TRUE(index_in_use());
    const std::string whole = read_file(search_file());
    for (size_t size : {whole.size() - 1, whole.size() / 2, size_t{4096}, size_t{100}, size_t{0}}) {
        write_file(search_file(), whole.substr(0, size));
        list_walk_forget(request_list());
        EXPECT_FALSE(index_in_use()) << size;
        expect_lists_equal(make_queries(60));
    }

    // An index of the format before this one (its magic's version one
    // lower, its checksum right) is refused, never read; a rebuild
    // replaces it.
    write_file(search_file(), whole);
    list_walk_forget(request_list());
    ASSERT_TRUE(index_in_use());
    std::string older = whole;
    --older[7];
    search_index_reseal(reinterpret_cast<unsigned char*>(older.data()), older.size());
    write_file(search_file(), older);
    list_walk_forget(request_list());
    EXPECT_FALSE(index_in_use());
    expect_lists_equal(make_queries(60));
    ASSERT_TRUE(search_index_build(index(), d / "datamsg"));
    EXPECT_TRUE(index_in_use());
}

// Kept in step by a read count, refused after an append that no posting
// recorded, and a rebuild that another program's change overtook is not
// taken.
TEST_F(SearchIndex, WritersOutsideThePostingLeaveItStale) {
    make_board(30);
    list({std::string(kNoIndex), 0, 0});
    ASSERT_TRUE(search_index_build(index(), d / "datamsg"));
    ASSERT_TRUE(index_in_use());
    store_test::capture([&] { add_read_count(request_list(), 1); });
    EXPECT_TRUE(index_in_use());
    list_rec r = recs[0];
    r.number = 31;
    locked_index w;
    ASSERT_EQ(w.open(index(), false), locked_index::ok);
    ASSERT_TRUE(w.write(31, r));
    w.close();
    EXPECT_FALSE(index_in_use());
    // A record rewritten with another subject leaves it stale too.
    settle();
    ASSERT_TRUE(search_index_build(index(), d / "datamsg"));
    ASSERT_TRUE(index_in_use());
    r = read_index(index())[1];
    set_field(r.subject, "another subject");
    ASSERT_EQ(w.open(index(), false), locked_index::ok);
    ASSERT_TRUE(w.write(2, r));
    w.close();
    EXPECT_FALSE(index_in_use());
}

// A process that serves request after request remembers the header it
// checked last, and skips the checksum only for exactly those bytes: a
// header changed in one byte on disk (its checksum left as it was) is
// refused by the next reader and left alone by the next writer.
TEST_F(SearchIndex, AHeaderChangedInOneByteIsRefusedByTheSameProcess) {
    make_board(30);
    list({std::string(kNoIndex), 0, 0});
    for (size_t at : {size_t{8}, size_t{20}, size_t{100}, size_t{300}}) {
        settle();
        ASSERT_TRUE(search_index_build(index(), d / "datamsg"));
        // The read count's writer checks the header and writes it anew.
        store_test::capture([&] { add_read_count(request_list(), 1); });
        list_walk_forget(request_list());
        ASSERT_TRUE(index_in_use()) << at;
        std::string bad = read_file(search_file());
        bad[at] = static_cast<char>(bad[at] ^ 1);
        write_file(search_file(), bad);
        list_walk_forget(request_list());
        EXPECT_FALSE(index_in_use()) << at;
        store_test::capture([&] { add_read_count(request_list(), 2); });
        list_walk_forget(request_list());
        EXPECT_EQ(read_file(search_file()), bad) << at;
    }
}

}  // namespace
