// Decimal digits four and eight at a time, from tables, straight into the text being made:
// what the report's fields and the companion's prices are written with.
#ifndef PROIZVODI_KIT_DIGITS_H
#define PROIZVODI_KIT_DIGITS_H

#include "kit/words.h"

#include <cstdint>
#include <cstring>

namespace proizvodi {

// "0000" to "9999": four digits at a time, looked up rather than worked out, at the cost of
// 40,000 bytes the processor's caches mostly hold while a report is written.
struct four_digit_table {
    char text[10000][4];
};
extern const four_digit_table digit_quads;

// "00" to "99", and a NUL after, so that a pair may be read from any digit of it.
extern const char digit_pairs[201];

// The four decimal digits of `value` (below 10^4), leading zeros included, first digit in the
// lowest byte.
inline std::uint64_t four_digits(std::uint32_t value) {
    return load_bytes(digit_quads.text[value], 4);
}

// The same for eight digits of `value` (below 10^8).
inline std::uint64_t eight_digits(std::uint32_t value) {
    std::uint32_t high = value / 10000;
    return four_digits(high) | four_digits(value - high * 10000) << 32;
}

// The `count` digits of `value` (below 10^count) at `at`; may store seven bytes past them.
inline void put_digits(char* at, std::uint32_t value, int count) {
    if (count > 8) {
        // the one or two first digits, as the tail of their pair; the rest overwrites a byte
        std::memcpy(at, digit_pairs + 2 * (value / 100000000) + (10 - count), 2);
        at += count - 8;
        value %= 100000000;
        count = 8;
    }
    if (count <= 4)
        store_bytes(at, four_digits(value) >> (8 * (4 - count)));
    else
        store_bytes(at, eight_digits(value) >> (8 * (8 - count)));
}

// The `count` digits of `value` (below 10^count, count 1 to 8) at `at`, leading zeros
// included; stores eight bytes.
inline void put_eight(char* at, std::uint64_t value, int count) {
    store_bytes(at, eight_digits(static_cast<std::uint32_t>(value)) >> (8 * (8 - count)));
}

// The same for `count` from 1 to 24; may store seven bytes past the digits. Returns their
// end. Straight into the row, since bytes put aside first and copied would wait for the
// processor to see the stores that made them.
inline char* put_long_digits(char* at, std::uint64_t value, int count) {
    if (count > 16) {
        put_eight(at, value / 10000000000000000u, count - 16);
        at += count - 16;
        value %= 10000000000000000u;
        count = 16;
    }
    if (count > 8) {
        put_eight(at, value / 100000000, count - 8);
        at += count - 8;
        value %= 100000000;
        count = 8;
    }
    put_eight(at, value, count);
    return at + count;
}

} // namespace proizvodi

#endif
