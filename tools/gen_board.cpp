// Writes a board of N messages in the board's own formats: the index file
// D/board.dat, the body files D/datamsg/N.txt and, with --settings, the
// settings file D/board.cfg. Tests and benchmarks build their boards with it.
//
//   gen_board --dir D --messages N [--reply-ratio 0.3] [--deleted-ratio 0.05]
//             [--seed 1] [--settings] [--title T] [--admin-password P]
//             [--message-password P]
//
// Messages start threads or answer an earlier live thread start; some are
// deleted. Bodies are 200 to 2,000 bytes of Korean (EUC-KR) and ASCII text
// in lines ended by "\r\n", some longer than 127 bytes. Prints nothing but
// errors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/file_io.hpp"
#include "base/text.hpp"
#include "settings/board_rec.hpp"
#include "settings/password.hpp"
#include "settings/settings.hpp"
#include "store/clock.hpp"
#include "store/list_rec.hpp"

namespace {

// Parses the options, creates the directories, then writes the optional settings, the index and
// the bodies, stopping at the first step that fails. All random choices come from rng, seeded from
// the options. The index is drawn from one generator in message order, so adding or moving a draw
// changes every later record. Each body has a generator of its own, which lets several threads
// write bodies without affecting their text. Index and bodies are linked only by message number.
struct options {
    std::string dir;
    long long messages = -1;
    double reply_ratio = 0.3;
    double deleted_ratio = 0.05;
    uint64_t seed = 1;
    bool settings = false;
    std::string title = "Board";
    std::string admin_password;
    std::string message_password = "msgpass";
};

// splitmix64: small, fast and the same everywhere.
struct rng {
    uint64_t s;
    explicit rng(uint64_t seed) : s(seed) {}
    // The state moves by an odd constant before it is mixed, so it passes through all 2^64 values
    // from any seed, zero included.
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // An n of 0 gives 0 without dividing by zero, and uses up no draw.
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
    // The top 53 bits divided by 2^53 give a value from 0 up to but not including 1. So `unit() <
    // ratio` never holds for ratio 0 and always holds for ratio 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

constexpr const char* kKorean[] = {
    "안녕하세요", "게시판", "공지사항", "질문", "답변", "감사합니다", "오늘은", "날씨가", "정말", "좋네요",
    "프로그램", "설치", "문제가", "해결", "방법을", "자료실", "파일", "다운로드", "홈페이지", "서버",
    "한글", "시험", "있습니다", "없습니다", "합니다", "부탁드립니다", "리눅스", "웹", "사용자", "비밀번호",
    "수정", "삭제", "읽기", "목록", "검색", "내용", "제목", "모임", "학교", "회사"};
constexpr const char* kAscii[] = {"hello", "board", "linux", "server", "cgi",     "perl",   "test",  "message",
                                  "apache", "install", "question", "answer", "thanks", "please", "help", "file",
                                  "upload", "page", "Seoul", "Busan", "HTML", "kernel", "mail", "www"};
constexpr const char* kWriters[] = {"홍길동", "김철수", "이영희", "박민수", "최지우", "정다운",
                                    "kim",    "lee",    "park",   "choi",   "jung",   "guest"};
constexpr const char* kMail[] = {"hong", "kim", "lee", "park", "choi", "jung", "guest", "webmaster"};

template <size_t N>
const char* pick(rng& r, const char* const (&list)[N]) {
    return list[r.below(N)];
}

// About one word in three is ASCII.
const char* word(rng& r) { return r.below(3) == 0 ? pick(r, kAscii) : pick(r, kKorean); }

std::string make_subject(rng& r) {
    std::string s;
    int words = 2 + static_cast<int>(r.below(5));
    for (int i = 0; i < words; ++i) {
        if (i) s += ' ';
        s += word(r);
    }
    return s;
}

// The body text of message n (without the file's final newline).
void make_body(uint64_t seed, long long n, std::string& out) {
    // Seeding from the seed and n together makes the text independent of which thread writes it
    // and in what order.
    rng r(seed * 0x100000001B3ull + static_cast<uint64_t>(n));
    size_t target = 200 + static_cast<size_t>(r.below(1801));
    out.clear();
    size_t line_start = 0;
    // A minimum of 30 to 169 bytes, not a limit: the line ends after the word that reaches it, so
    // no multibyte character is split.
    size_t line_len = 30 + static_cast<size_t>(r.below(140));
    for (;;) {
        const char* w = word(r);
        size_t wl = std::strlen(w);
        // Counts the word and a possible space before it, so the text never grows past target and
        // the subtraction after the loop cannot wrap around.
        if (out.size() + wl + 1 > target) break;
        if (out.size() > line_start) out += ' ';
        out += w;
        // The break is added only if its two bytes still fit in target.
        if (out.size() - line_start >= line_len && out.size() + 2 <= target) {
            out += "\r\n";
            line_start = out.size();
            line_len = 30 + static_cast<size_t>(r.below(140));
        }
    }
    // Dots fill the gap left by the word that did not fit, making the length exactly target.
    out.append(target - out.size(), '.');
}

bool make_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    struct stat st {};
    // An existing directory is accepted, also through a symbolic link; a plain file of that name
    // is not. Missing parent directories are not created.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "gen_board: %s\n"
                 "usage: gen_board --dir D --messages N [--reply-ratio R] [--deleted-ratio R] [--seed S]\n"
                 "                 [--settings] [--title T] [--admin-password P] [--message-password P]\n",
                 why);
    // Status 2 marks a bad command line; main returns 1 when the work itself fails.
    std::exit(2);
}

bool parse_number(const char* s, long long& v) {
    char* end = nullptr;
    // strtoll reports overflow through errno, which it never resets itself. The end checks below
    // refuse empty text and trailing characters such as "12x".
    errno = 0;
    v = std::strtoll(s, &end, 10);
    return errno == 0 && end != s && *end == '\0';
}

bool parse_ratio(const char* s, double& v) {
    char* end = nullptr;
    v = std::strtod(s, &end);
    // NaN, which strtod accepts, fails both comparisons and is refused.
    return end != s && *end == '\0' && v >= 0.0 && v <= 1.0;
}

options parse(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Advances the loop's own i, so the value is not read again as an option. The next
        // argument is taken even if it begins with "--".
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage("missing value");
            return argv[++i];
        };
        long long n = 0;
        if (a == "--dir") {
            o.dir = value();
        } else if (a == "--messages") {
            // Message numbers are stored as int, hence the upper bound. Zero is allowed; the
            // default of -1 means that the option was not given.
            if (!parse_number(value(), n) || n < 0 || n >= INT_MAX) usage("bad --messages");
            o.messages = n;
        } else if (a == "--reply-ratio") {
            if (!parse_ratio(value(), o.reply_ratio)) usage("bad --reply-ratio");
        } else if (a == "--deleted-ratio") {
            if (!parse_ratio(value(), o.deleted_ratio)) usage("bad --deleted-ratio");
        } else if (a == "--seed") {
            if (!parse_number(value(), n)) usage("bad --seed");
            o.seed = static_cast<uint64_t>(n);
        } else if (a == "--settings") {
            o.settings = true;
        } else if (a == "--title") {
            o.title = value();
        } else if (a == "--admin-password") {
            o.admin_password = value();
        } else if (a == "--message-password") {
            o.message_password = value();
        } else {
            usage("unknown option");
        }
    }
    if (o.dir.empty() || o.messages < 0) usage("--dir and --messages are required");
    return o;
}

bool write_settings(const options& o, const std::string& datapath) {
    board_rec b{};
    std::memset(&b, 0, sizeof b);
    b.screen_cnt = 10;
    b.list_word_size = 2;
    b.read_word_size = 2;
    b.sort_process = 0;  // threads, replies under their message
    set_field(b.datapath, datapath);
    set_field(b.topname, o.title);
    set_field(b.adminhomepage, "http://localhost/");
    // Without an admin password the field stays all zero bytes.
    if (!o.admin_password.empty()) set_field(b.bbspasswd, password_digest(o.admin_password));
    return write_settings_file(o.dir + "/board.cfg", b);
}

// The index: records in posting order, written in large blocks.
bool write_index(const options& o, const std::string& digest) {
    std::string path = o.dir + "/board.dat";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    rng r(o.seed);
    // Replies and deleted messages are not entered, so an answer always points to an earlier live
    // message.
    std::vector<int> live_starts;  // live messages that start a thread
    std::vector<list_rec> block;
    constexpr size_t kBlock = 4096;
    block.reserve(kBlock);
    const std::time_t base = 1577836800;  // 2020-01-01 00:00:00 UTC
    bool ok = true;
    for (long long n = 1; ok && n <= o.messages; ++n) {
        list_rec rec;
        // Records go to disk as raw bytes, so padding is cleared too, and fields not set below,
        // such as answer in a thread start, stay zero.
        std::memset(&rec, 0, sizeof rec);
        int number = static_cast<int>(n);
        bool deleted = r.unit() < o.deleted_ratio;
        // A deleted message keeps its place in the index with number 0, and its body file is still
        // written.
        rec.number = deleted ? 0 : number;
        // Each message has its own 300-second slot, so dates strictly increase: message 1 falls
        // 300 to 599 seconds after base, message 2 600 to 899.
        std::time_t t = base + static_cast<std::time_t>(n) * 300 + static_cast<std::time_t>(r.below(300));
        std::tm tm{};
        gmtime_r(&t, &tm);
        set_record_date(rec, tm);
        std::string subject = make_subject(r);
        if (!live_starts.empty() && r.unit() < o.reply_ratio) {
            // Most replies answer one of the recent threads.
            size_t recent = std::min<size_t>(live_starts.size(), 50);
            // Counts back from the newest start. With starts 1, 2 and 5, a draw of 0 picks 5 and a
            // draw of 2 picks 1.
            rec.answer = live_starts[live_starts.size() - 1 - r.below(recent)];
            subject = "[답변] " + subject;
        } else if (!deleted) {
            live_starts.push_back(number);
        }
        const char* mail = pick(r, kMail);
        set_field(rec.writer, pick(r, kWriters));
        set_field(rec.email, std::string(mail) + "@example.com");
        if (r.below(4) == 0) set_field(rec.homepage, std::string("http://www.example.com/~") + mail);
        set_field(rec.subject, subject);
        rec.read_count = static_cast<int32_t>(r.below(1000));
        set_field(rec.pwd, digest);
        block.push_back(rec);
        // The second condition writes the last, partly filled block. With zero messages the loop
        // never runs and the index stays empty.
        if (block.size() == kBlock || n == o.messages) {
            ok = write_all(fd, reinterpret_cast<const char*>(block.data()), block.size() * sizeof(list_rec));
            block.clear();
        }
    }
    // A delayed write error may only show up at close, so it counts as a failure.
    if (::close(fd) != 0) ok = false;
    return ok;
}

// The body files, written by several threads at once.
bool write_bodies(const options& o) {
    // hardware_concurrency may return 0 when the count is unknown; the outer max still gives one
    // thread.
    unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    if (o.messages < 1000) threads = 1;
    std::atomic<bool> failed{false};
    std::mutex err_mu;
    std::string err;
    auto work = [&](unsigned t) {
        std::string text;
        std::string path;
        const std::string dir = o.dir + "/datamsg/";
        // Each worker takes every threads-th message: with 4 threads, worker 1 writes 2, 6, 10 and
        // so on. No two share a file, so writing needs no lock. The flag only stops the others
        // early, so relaxed order is enough.
        for (long long n = 1 + t; n <= o.messages && !failed.load(std::memory_order_relaxed); n += threads) {
            make_body(o.seed, n, text);
            text += '\n';
            path = dir + std::to_string(n) + ".txt";
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            bool ok = fd >= 0 && write_all(fd, text.data(), text.size());
            if (fd >= 0 && ::close(fd) != 0) ok = false;
            if (!ok) {
                std::lock_guard<std::mutex> g(err_mu);
                // exchange lets only the first failure set the message that is reported.
                if (!failed.exchange(true)) err = path + ": " + std::strerror(errno);
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work, t);
    // The calling thread is worker 0, so a small board starts no extra thread.
    work(0);
    // err is read without the lock below, which is sound only after all workers have ended.
    for (auto& th : pool) th.join();
    if (failed) std::fprintf(stderr, "gen_board: cannot write %s\n", err.c_str());
    return !failed;
}

}  // namespace

int main(int argc, char** argv) {
    options o = parse(argc, argv);
    try {
        if (!make_dir(o.dir)) {
            std::fprintf(stderr, "gen_board: cannot create %s: %s\n", o.dir.c_str(), std::strerror(errno));
            return 1;
        }
        // realpath needs an existing path, so it comes after make_dir. It allocates the result,
        // which is freed once copied.
        char* real = ::realpath(o.dir.c_str(), nullptr);
        if (!real) {
            std::fprintf(stderr, "gen_board: %s: %s\n", o.dir.c_str(), std::strerror(errno));
            return 1;
        }
        std::string datapath = real;
        std::free(real);
        // One byte of the field is kept for the terminating NUL. A longer path is refused even
        // without --settings.
        if (datapath.size() > sizeof(board_rec::datapath) - 1) {
            std::fprintf(stderr, "gen_board: %s is longer than a data path may be\n", datapath.c_str());
            return 1;
        }
        // Must come before write_bodies, which opens files in this directory but does not create
        // it.
        if (!make_dir(o.dir + "/datamsg")) {
            std::fprintf(stderr, "gen_board: cannot create %s/datamsg: %s\n", o.dir.c_str(), std::strerror(errno));
            return 1;
        }
        if (o.settings && !write_settings(o, datapath)) {
            std::fprintf(stderr, "gen_board: cannot write %s/board.cfg\n", o.dir.c_str());
            return 1;
        }
        // One digest for every record: hashing per record would take hours.
        std::string digest = password_digest(o.message_password);
        if (!write_index(o, digest)) {
            std::fprintf(stderr, "gen_board: cannot write %s/board.dat: %s\n", o.dir.c_str(), std::strerror(errno));
            return 1;
        }
        // write_bodies has already printed the path and the reason.
        if (!write_bodies(o)) return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_board: %s\n", e.what());
        return 1;
    }
    return 0;
}
