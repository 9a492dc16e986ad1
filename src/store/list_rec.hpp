// One message index record: 1136 bytes, raw little-endian image.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct list_rec {
    int32_t number;  // equals the record's position while live; 0 once deleted
    int32_t year;    // years since 1900
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t answer;  // number of the message answered; 0 or less for a thread start
    char writer[64];
    char email[64];
    char homepage[128];
    char file[256];
    int32_t file_length;
    char bgfile[256];
    int32_t bgfile_length;
    int32_t repeat;
    int32_t read_count;
    char subject[256];
    char pwd[64];  // salted password digest, zero-filled
};

constexpr size_t kListRecSize = 1136;
// The file holds raw little-endian images of the record.
static_assert(std::endian::native == std::endian::little);
static_assert(std::is_trivially_copyable_v<list_rec>);
static_assert(std::is_standard_layout_v<list_rec>);
static_assert(sizeof(list_rec) == kListRecSize);
static_assert(offsetof(list_rec, number) == 0);
static_assert(offsetof(list_rec, year) == 4);
static_assert(offsetof(list_rec, month) == 8);
static_assert(offsetof(list_rec, day) == 12);
static_assert(offsetof(list_rec, hour) == 16);
static_assert(offsetof(list_rec, minute) == 20);
static_assert(offsetof(list_rec, second) == 24);
static_assert(offsetof(list_rec, answer) == 28);
static_assert(offsetof(list_rec, writer) == 32);
static_assert(offsetof(list_rec, email) == 96);
static_assert(offsetof(list_rec, homepage) == 160);
static_assert(offsetof(list_rec, file) == 288);
static_assert(offsetof(list_rec, file_length) == 544);
static_assert(offsetof(list_rec, bgfile) == 548);
static_assert(offsetof(list_rec, bgfile_length) == 804);
static_assert(offsetof(list_rec, repeat) == 808);
static_assert(offsetof(list_rec, read_count) == 812);
static_assert(offsetof(list_rec, subject) == 816);
static_assert(offsetof(list_rec, pwd) == 1072);
