// Settings keys applied to the record, file names, and the settings file
// reader and writer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <cstring>
#include <string>

#include "admin/settings_steps.hpp"
#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "request/context.hpp"
#include "settings/settings.hpp"

namespace {

// The settings record and names such as dbname are globals shared by the whole test program, so
// the fixture resets them on both sides of each test. The SettingsFiles tests use plain TEST and
// call reset_state themselves.
class SettingsKeys : public ::testing::Test {
protected:
    void SetUp() override { reset_state(); }
    void TearDown() override { reset_state(); }
};

// The key match is exact: "Topname" and "topname " are refused, so case counts and nothing is
// trimmed. The password names are refused too, which keeps a settings form from reaching the
// password field.
TEST_F(SettingsKeys, EveryKeyIsKnownAndNothingElse) {
    const char* const keys[] = {
        "topname", "boardname", "topsubjectcolor", "sysopname", "sysopmail", "adminhomepage", "homepath",
        "list_word_color", "list_background_word_color", "list_subject_color", "list_subject_background_color",
        "read_subject_color", "read_subject_background_color", "read_word_color", "read_word_background_color",
        "subjectbgcolor", "linebgcolor", "allbgcolor", "one_read_word_background_color",
        "one_list_background_word_color", "read_bgcolor", "read_firsttop_color", "read_linebgcolor", "topfile",
        "picturepoint", "background", "overrap", "chuchon", "cgipath", "datapath", "topsubjectsize", "screen_cnt",
        "list_word_size", "read_word_size", "list_cellpad", "list_cellspac", "read_cellpad", "read_cellspac",
        "read_firsttop_size", "readcount", "emailcheck", "sysoptomail", "writertomail", "sort_process",
        "number_prt", "htmlaccept", "html_level", "bgfile_prt", "file_prt", "file_icon", "link_newscreen",
        "writer_level", "index_screen"};
    for (const char* k : keys) EXPECT_TRUE(is_settings_key(k)) << k;
    for (const char* k : {"read_allbgcolor", "bbspasswd", "bbspasswdchg", "db", "resaved", "Topname", "topname ",
                          "", "reserved0", "inpasswd"})
        EXPECT_FALSE(is_settings_key(k)) << k;
}

struct text_case {
    const char* key;
    // Byte position of the field from the start of the record.
    size_t offset;
    // Full size of the field, including the byte kept for the closing zero.
    size_t width;
};

// The offsets are written out as numbers because the record goes to disk as raw bytes; moving a
// field would make existing settings files read wrongly. Two fields have two keys each: topname
// and boardname both land at 136, adminhomepage and homepath both at 848.
TEST_F(SettingsKeys, TextsLandInTheirFieldsCutToTheWidthLessOne) {
    const text_case cases[] = {
        {"topname", 136, 128},          {"boardname", 136, 128},          {"topsubjectcolor", 264, 64},
        {"background", 460, 128},       {"overrap", 588, 128},            {"chuchon", 716, 128},
        {"adminhomepage", 848, 128},    {"homepath", 848, 128},           {"cgipath", 976, 128},
        {"datapath", 1104, 128},        {"sysopname", 1232, 128},         {"sysopmail", 1360, 128},
        {"list_word_color", 1544, 64},  {"list_background_word_color", 1608, 64},
        {"one_list_background_word_color", 1672, 64},                     {"list_subject_color", 1736, 64},
        {"list_subject_background_color", 1800, 64},                      {"read_subject_color", 1868, 64},
        {"read_subject_background_color", 1932, 64},                      {"read_word_color", 1996, 64},
        {"read_word_background_color", 2060, 64},                         {"one_read_word_background_color", 2124, 64},
        {"linebgcolor", 2188, 64},      {"allbgcolor", 2252, 64},         {"read_bgcolor", 2316, 64},
        {"subjectbgcolor", 2380, 64},   {"read_firsttop_color", 2464, 64}, {"read_linebgcolor", 2528, 64},
        {"topfile", 2596, 256},         {"picturepoint", 2852, 12},
    };
    for (const auto& c : cases) {
        reset_state();
        // A non-zero filler makes both a missing terminator and a write past the field's edges
        // visible.
        std::memset(&board, 'z', sizeof board);
        // Longer than the widest field, 256 bytes, so the value is cut in every case.
        std::string value(300, 'v');
        apply_settings({{c.key, value}});
        const unsigned char* p = reinterpret_cast<const unsigned char*>(&board);
        // For topname (offset 136, width 128) bytes 136 to 262 hold 'v', byte 263 is the closing
        // zero, and the neighbours 135 and 264 still hold 'z'.
        for (size_t i = 0; i < c.width - 1; ++i) ASSERT_EQ(p[c.offset + i], 'v') << c.key << " " << i;
        EXPECT_EQ(p[c.offset + c.width - 1], 0) << c.key;
        EXPECT_EQ(p[c.offset - 1], 'z') << c.key;
        // picturepoint ends at 2852 + 12 = 2864, the size of the record, so there is no following
        // byte to look at.
        if (c.offset + c.width < sizeof board) {
            EXPECT_EQ(p[c.offset + c.width], 'z') << c.key;
        }

        // A short value over a long one must leave none of the old text. Comparing three bytes
        // takes in the zero after "ab", and the loop then wants zeros up to the end of the field.
        apply_settings({{c.key, "ab"}});
        EXPECT_EQ(std::memcmp(p + c.offset, "ab", 3), 0) << c.key;
        for (size_t i = 3; i < c.width; ++i) ASSERT_EQ(p[c.offset + i], 0) << c.key << " zero-filled";
    }
}

// Leading blanks and a sign are accepted, reading stops at the first character that is not a
// digit, and text without a leading number gives 0. Values out of range stop at the int limits
// instead of wrapping, so "99999999999" becomes INT_MAX.
TEST_F(SettingsKeys, IntegersAreReadTheLenientWay) {
    struct int_case {
        const char* value;
        int32_t want;
    };
    const int_case values[] = {{"25", 25}, {" 25abc", 25}, {"-3", -3}, {"+7", 7}, {"", 0}, {"x5", 0},
                               {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
    const std::pair<const char*, int32_t board_rec::*> fields[] = {
        {"topsubjectsize", &board_rec::topsubjectsize}, {"screen_cnt", &board_rec::screen_cnt},
        {"list_word_size", &board_rec::list_word_size}, {"read_word_size", &board_rec::read_word_size},
        {"list_cellpad", &board_rec::list_cellpad},     {"list_cellspac", &board_rec::list_cellspac},
        {"read_cellpad", &board_rec::read_cellpad},     {"read_cellspac", &board_rec::read_cellspac},
        {"read_firsttop_size", &board_rec::read_firsttop_size}, {"readcount", &board_rec::readcount}};
    for (const auto& [key, member] : fields)
        for (const auto& v : values) {
            // A starting value that no case expects shows that the key really stored something,
            // above all where the wanted result is 0.
            board.*member = 12345;
            apply_settings({{key, v.value}});
            EXPECT_EQ(board.*member, v.want) << key << " '" << v.value << "'";
        }
}

// Any value but the exact text "true" clears the flag; it does not leave the old setting alone.
// html_level is a second key for htmlaccept, so that member is tested twice.
TEST_F(SettingsKeys, FlagsAreSetOnlyByExactlyTrue) {
    const std::pair<const char*, int32_t board_rec::*> fields[] = {
        {"emailcheck", &board_rec::emailcheck},         {"sysoptomail", &board_rec::sysoptomail},
        {"writertomail", &board_rec::writertomail},     {"sort_process", &board_rec::sort_process},
        {"number_prt", &board_rec::number_prt},         {"htmlaccept", &board_rec::htmlaccept},
        {"html_level", &board_rec::htmlaccept},         {"bgfile_prt", &board_rec::bgfile_prt},
        {"file_prt", &board_rec::file_prt},             {"file_icon", &board_rec::file_icon},
        {"link_newscreen", &board_rec::link_newscreen}, {"writer_level", &board_rec::writer_level},
        {"index_screen", &board_rec::index_screen}};
    for (const auto& [key, member] : fields) {
        for (const char* v : {"True", "TRUE", "1", "", "truex", " true", "false"}) {
            // Neither 0 nor 1, so a key that stored nothing would fail both checks.
            board.*member = 7;
            apply_settings({{key, v}});
            EXPECT_EQ(board.*member, 0) << key << " '" << v << "'";
        }
        apply_settings({{key, "true"}});
        EXPECT_EQ(board.*member, 1) << key;
    }
}

// When two keys share a field the later pair wins: "second" replaces "first", and html_level=false
// undoes htmlaccept=true. A key that is not a setting is skipped without stopping the pairs after
// it.
TEST_F(SettingsKeys, PairsApplyInRequestOrderAndOthersAreIgnored) {
    apply_settings({{"topname", "first"}, {"boardname", "second"}, {"read_allbgcolor", "#000000"},
                    {"homepath", "http://a/"}, {"adminhomepage", "http://b/"}, {"htmlaccept", "true"},
                    {"html_level", "false"}, {"bbspasswd", "x"}});
    EXPECT_EQ(field_text(board.topname), "second");
    EXPECT_EQ(field_text(board.adminhomepage), "http://b/");
    EXPECT_EQ(board.htmlaccept, 0);
    // The bbspasswd pair was sent with "x", yet the field stays empty.
    EXPECT_EQ(field_text(board.bbspasswd), "");
    board_rec zero{};
    std::memset(&zero, 0, sizeof zero);
    // The ignored pairs must not spill into the reserved bytes either.
    EXPECT_EQ(std::memcmp(board.reserved0, zero.reserved0, 8), 0);
}

TEST(SettingsFiles, NamesFromTheProgramName) {
    reset_state();
    // The name is cut at the first dot, not the last, so board.cgi and board.new.cgi share one
    // settings file.
    EXPECT_EQ(base_name("board.cgi"), "board");
    EXPECT_EQ(base_name("board.new.cgi"), "board");
    EXPECT_EQ(base_name("board"), "board");
    EXPECT_EQ(main_settings_file("board.cgi"), "board.cfg");
    EXPECT_EQ(selected_settings_file("board.cgi"), "board.cfg");
    // A non-empty dbname goes in front with an underscore: "free" and "board" give free_board.cfg.
    // With an empty dbname the selected file is the main board's.
    dbname = "free";
    EXPECT_EQ(selected_settings_file("board.cgi"), "free_board.cfg");
    EXPECT_EQ(selected_settings_file("board.new.cgi"), "free_board.cfg");
    reset_state();
}

TEST(SettingsFiles, WrittenWholeWithMode0600AndReadBack) {
    temp_dir d;
    board_rec rec = make_board("/data", "Title", "secret");
    // Reserved bytes get a pattern to prove that the write and the read carry them through
    // unchanged.
    std::memset(rec.reserved1, 0x5A, sizeof rec.reserved1);
    std::string path = d / "board.cfg";
    // The target already exists, so the test covers replacing a file, not just creating one.
    write_file(path, "old content");
    ASSERT_TRUE(write_settings_file(path, rec));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission, set-id and sticky bits and drops the file type. The file
    // holds the board's password, hence access for the owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The file is the bare record with no header, so its size is a fixed part of the format.
    EXPECT_EQ(st.st_size, 2864);
    EXPECT_EQ(read_file(path), std::string(reinterpret_cast<const char*>(&rec), sizeof rec));

    board_rec back{};
    ASSERT_TRUE(read_settings_file(path, back));
    EXPECT_EQ(std::memcmp(&back, &rec, sizeof rec), 0);
    // No temporary file is left behind: the file and the sweep's marker.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), std::filesystem::directory_iterator()), 2);
    // The marker shows that writing settings also runs the sweep of old temporary files in that
    // directory.
    EXPECT_TRUE(file_exists(d / ".sweep"));
}

// Reading a short file still succeeds: bytes 0 to 99 come from the file and the rest keeps what
// the caller had there. A caller therefore has to fill the record before reading into it.
TEST(SettingsFiles, AShortFileReplacesOnlyItsBytes) {
    temp_dir d;
    board_rec rec{};
    std::memset(&rec, 'q', sizeof rec);
    write_file(d / "short.cfg", std::string(100, 'r'));
    ASSERT_TRUE(read_settings_file(d / "short.cfg", rec));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&rec);
    EXPECT_EQ(p[99], 'r');
    EXPECT_EQ(p[100], 'q');
    EXPECT_FALSE(read_settings_file(d / "missing.cfg", rec));
}

// The writer does not create parent directories; it reports the failure through its return value.
TEST(SettingsFiles, WritingIntoAMissingDirectoryFails) {
    temp_dir d;
    board_rec rec = default_board();
    EXPECT_FALSE(write_settings_file(d / "no/such/board.cfg", rec));
}

// Runs the body with the working directory set to `dir`, as the web server
// runs the program in its own directory.
template <class F>
void in_directory(const std::string& dir, F body) {
    // An ASSERT that fails inside the body returns only from the body, so the old directory is
    // still restored. That happens before the caller's temp_dir goes out of scope.
    std::string old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    body();
    std::filesystem::current_path(old);
}

// A sub-board without a settings file of its own works with the main
// board's file: its settings and its administrator password are the main
// board's until its first save.
TEST(SettingsFiles, SubBoardWithoutItsOwnFileFallsBackToTheMainBoard) {
    temp_dir d;
    write_board(d / "board.cfg", make_board("/data", "Main", "mainpw"));
    in_directory(d.path(), [] {
        reset_state();
        // check_sub_board_password takes no program name, so runfile and dbname are set before it
        // is called.
        runfile = "board.cgi";
        dbname = "free";
        // The first search accepts only free_board.cfg and gives -1; the second goes on to
        // board.cfg and gives 0.
        EXPECT_EQ(find_sub_board_settings_file("board.cgi"), -1);
        EXPECT_EQ(find_settings_file("board.cgi"), 0);
        EXPECT_EQ(check_sub_board_password("mainpw"), 0);
        EXPECT_EQ(check_sub_board_password("subpw"), -1);
        EXPECT_EQ(load_settings("board.cgi"), 0);
        EXPECT_EQ(field_text(board.topname), "Main");
        // The data file name follows the settings file that was found, so it is board.dat although
        // dbname is "free".
        EXPECT_EQ(sysfile, "board.dat");
        EXPECT_EQ(runfile, "board.cgi");

        // Its own file, once written, is used instead, and the check does not
        // touch the loaded record.
        write_board("free_board.cfg", make_board("/data/free", "Free", "subpw"));
        // The reset also empties the loaded record, which the topname check further down depends
        // on.
        reset_state();
        runfile = "board.cgi";
        dbname = "free";
        EXPECT_EQ(find_sub_board_settings_file("board.new.cgi"), 0);
        EXPECT_EQ(check_sub_board_password("subpw"), 0);
        // Once the sub-board has its own file, the main board's password no longer opens it.
        EXPECT_EQ(check_sub_board_password("mainpw"), -1);
        EXPECT_EQ(field_text(board.topname), "");
        EXPECT_EQ(load_settings("board.cgi"), 0);
        EXPECT_EQ(field_text(board.topname), "Free");

        // The main board is never read from a sub-board's file.
        reset_state();
        runfile = "board.cgi";
        // dbname is empty after the reset, so free_board.cfg is passed over although it lies in
        // the same directory.
        EXPECT_EQ(check_sub_board_password("subpw"), -1);
        EXPECT_EQ(check_sub_board_password("mainpw"), 0);
        reset_state();
    });
}

TEST(SettingsFiles, NoFileAtAllLeavesTheRecordAsItWas) {
    temp_dir d;
    in_directory(d.path(), [] {
        reset_state();
        // A value set by hand shows that a failed load does not clear the record.
        set_field(board.topname, "kept");
        dbname = "free";
        EXPECT_EQ(find_settings_file("board.cgi"), -1);
        EXPECT_EQ(load_settings("board.cgi"), -1);
        EXPECT_EQ(field_text(board.topname), "kept");
        // With no settings file there is no password to match, so any password is refused.
        EXPECT_EQ(check_sub_board_password("anything"), -1);
        reset_state();
    });
}

}  // namespace

// Within a request the selected board's file is read once; a settings
// write of the request, and the end of the request, make the next load
// read it again.
TEST(SettingsFiles, ARequestReadsItsFileOnceUntilItWritesOne) {
    temp_dir d;
    write_board(d / "board.cfg", make_board("/data", "First", "mainpw"));
    in_directory(d.path(), [] {
        reset_state();
        // From here until settings_request_end, repeated loads of the same file are answered from
        // the first read.
        settings_request_begin();
        EXPECT_EQ(load_settings("board.cgi"), 0);
        EXPECT_EQ(field_text(board.topname), "First");
        // write_board bypasses write_settings_file, so the request does not notice the change and
        // the next load still gives "First".
        write_board("board.cfg", make_board("/data", "Second", "mainpw"));  // by another program
        EXPECT_EQ(load_settings("board.cgi"), 0);
        EXPECT_EQ(field_text(board.topname), "First");
        EXPECT_EQ(check_sub_board_password("mainpw"), 0);

        // Writing through write_settings_file drops the remembered copy, so the next load gives
        // "Third" from the disk.
        ASSERT_TRUE(write_settings_file("board.cfg", make_board("/data", "Third", "mainpw")));
        EXPECT_EQ(load_settings("board.cgi"), 0);
        EXPECT_EQ(field_text(board.topname), "Third");

        // Another sub-board's name selects another file.
        write_board("free_board.cfg", make_board("/data/free", "Free", "subpw"));
        // The remembered copy belongs to one file name; a new dbname selects free_board.cfg, which
        // has to be read.
        dbname = "free";
        EXPECT_EQ(load_settings("board.cgi"), 0);
        EXPECT_EQ(field_text(board.topname), "Free");
        dbname.clear();

        // After the end nothing is remembered, so even a file changed through write_board is read
        // afresh.
        settings_request_end();
        write_board("board.cfg", make_board("/data", "Fourth", "mainpw"));
        EXPECT_EQ(load_settings("board.cgi"), 0);
        EXPECT_EQ(field_text(board.topname), "Fourth");
        reset_state();
    });
}
