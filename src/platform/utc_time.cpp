/*
 * Turns a millisecond count since 1970 into a fixed-width ISO 8601 UTC stamp by integer arithmetic
 * alone, and reads the wall clock from std::chrono::system_clock.
 */
#include "platform/utc_time.hpp"

#include <chrono>

namespace cncsend {

namespace {

// Writes the lowest width decimal digits of value, last digit first, zero-padded: 7 at width 2
// gives "07", and digits above width are dropped.
void put_digits(char* text, std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

void format_utc_time(std::int64_t unix_ms, char* text) {
    std::int64_t days = unix_ms / 86'400'000;
    std::int64_t ms_of_day = unix_ms % 86'400'000;
    // Division truncates toward zero, so times before 1970 leave a negative remainder: -1 gives
    // days 0 and -1 ms, corrected to day -1 at 86,399,999 ms, 1969-12-31T23:59:59.999.
    if (ms_of_day < 0) {
        ms_of_day += 86'400'000;
        --days;
    }
    // Civil date from a day count (the proleptic Gregorian calendar in eras
    // of 400 years, March first, so that leap days fall at a year's end).
    const std::int64_t z = days + 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t day_of_era = z - era * 146'097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // Worked for 1970-01-01: z 719,468, era 4, day_of_era 135,080, year_of_era 369, day_of_year
    // 306, shifted_month 10, so day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

    put_digits(text, year, 4);
    text[4] = '-';
    put_digits(text + 5, month, 2);
    text[7] = '-';
    put_digits(text + 8, day, 2);
    text[10] = 'T';
    put_digits(text + 11, ms_of_day / 3'600'000, 2);
    text[13] = ':';
    put_digits(text + 14, ms_of_day / 60'000 % 60, 2);
    text[16] = ':';
    put_digits(text + 17, ms_of_day / 1000 % 60, 2);
    text[19] = '.';
    put_digits(text + 20, ms_of_day % 1000, 3);
    text[23] = 'Z';
}

std::int64_t unix_time_ms() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

}  // namespace cncsend
