// The tests' one builder of message records: every byte zero but the
// number and answer, then what a test sets by name.
#pragma once
#include <cstring>
#include <string_view>

#include "base/text.hpp"
#include "store/list_rec.hpp"

// The setters return the builder itself, so a test can chain them and pass the result wherever a
// list_rec is expected.
class record_builder {
public:
    explicit record_builder(int number, int answer = 0) {
        // Fields a test does not set stay zero, so its texts read as empty strings; number and
        // answer must be stored after this line.
        std::memset(&r_, 0, sizeof r_);
        r_.number = number;
        r_.answer = answer;
    }
    record_builder& subject(std::string_view s) { return text(r_.subject, s); }
    record_builder& writer(std::string_view s) { return text(r_.writer, s); }
    record_builder& email(std::string_view s) { return text(r_.email, s); }
    record_builder& homepage(std::string_view s) { return text(r_.homepage, s); }
    record_builder& pwd(std::string_view s) { return text(r_.pwd, s); }
    record_builder& date(int year, int month, int day) {
        r_.year = year;
        r_.month = month;
        r_.day = day;
        return *this;
    }
    record_builder& time(int hour, int minute, int second) {
        r_.hour = hour;
        r_.minute = minute;
        r_.second = second;
        return *this;
    }
    record_builder& read_count(int n) {
        r_.read_count = n;
        return *this;
    }
    operator list_rec() const { return r_; }

private:
    // N is deduced from the member array, so set_field gets the field with its size; a plain char
    // pointer would not compile here.
    template <size_t N>
    record_builder& text(char (&field)[N], std::string_view s) {
        set_field(field, s);
        return *this;
    }
    list_rec r_;
};
