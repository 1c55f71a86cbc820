// The readers of a field's number, shared by the row splitter, which reads a row's plainly
// written code and price on the way, and by parse_code and parse_price, which read a whole
// field: each reads up to where its number stops, and the caller asks that to be the end it
// needs. Inline, as the row splitter takes them for every row; only the full conversion,
// which few prices need, is in fields_read.cpp.
#ifndef PROIZVODI_KATALOG_FIELDS_READ_H
#define PROIZVODI_KATALOG_FIELDS_READ_H

#include "decimal.h"
#include "kit/bits.h"
#include "kit/words.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Eight digit values, one a byte with the first digit lowest, joined into their number: pairs,
// fours and eights by three multiplications.
inline std::uint64_t joined_digits(std::uint64_t values) {
    values = values * 10 + (values >> 8); // each pair of digits in the lower byte of its two
    const std::uint64_t pairs = 0x000000FF000000FFu;
    return ((values & pairs) * (100 + (1000000ull << 32)) +
            ((values >> 16) & pairs) * (1 + (10000ull << 32))) >>
           32;
}

// Zero in each byte of `word` that is a digit: its high half 3, and still 3 after adding 6 to
// it. A byte that is none may carry into the byte after it, which then says nothing.
inline std::uint64_t not_digits(std::uint64_t word) {
    const std::uint64_t high = 0xF0F0F0F0F0F0F0F0u;
    return ((word & high) | (((word + 0x0606060606060606u) & high) >> 4)) ^ 0x3333333333333333u;
}

// How many of the eight bytes at `at` are digits before the first that is none, and in
// *value the number they write; 0 to 8, with no branch on how many.
inline unsigned leading_digits(const char* at, std::uint64_t* value) {
    std::uint64_t word = proizvodi::load_word(at);
    const std::uint64_t low = 0x7F7F7F7F7F7F7F7Fu;
    std::uint64_t odd = not_digits(word);
    std::uint64_t flags = (((odd & low) + low) | odd) & ~low; // a byte's top bit: no digit
    unsigned count = flags ? static_cast<unsigned>(proizvodi::trailing_zeros(flags)) / 8 : 8;
    // the digits shifted up to the word's top, zeros before them; nothing when there are none
    std::uint64_t values = count ? (word - 0x3030303030303030u) << (8 * (8 - count)) : 0;
    *value = joined_digits(values);
    return count;
}

// A code from `at`: perhaps a sign, then digits, read up to the first byte that is none.
// Returns where that is, or null when there are no digits or they are too many for 32 bits.
// A row's code written plainly is read by this as the row is split, up to the separator;
// the code of a whole field, by parse_code, up to the field's end.
inline char* read_code(const char* at, const char* end, std::int32_t* code) {
    bool negative = at < end && *at == '-';
    if (at < end && (*at == '-' || *at == '+'))
        ++at;
    const char* digits = at;
    std::uint64_t value = 0;
    // the first eight bytes at once where the text has eight, the rest of a code's ten
    // digits (and any zeros before them) one at a time
    if (end - at >= 8)
        at += leading_digits(at, &value);
    for (; at < end && is_digit(*at); ++at) {
        value = value * 10 + static_cast<std::uint64_t>(*at - '0');
        if (value > 2147483648u)
            return nullptr;
    }
    if (at == digits || value > 2147483647u + negative)
        return nullptr;
    std::int64_t signed_value = static_cast<std::int64_t>(value);
    *code = static_cast<std::int32_t>(negative ? -signed_value : signed_value);
    return const_cast<char*>(at);
}

// Every power of ten that a double holds exactly.
inline constexpr double exact_powers_of_ten[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Digits from `at`, gathered into *whole while there are at most 19 in all, and counted in
// *count past that too. Returns where they end.
inline char* gather_digits(char* at, const char* end, std::uint64_t* whole, int* count) {
    static const std::uint64_t scale[] = {1,      10,      100,      1000,     10000,
                                          100000, 1000000, 10000000, 100000000};
    // takes a run of digits read by leading_digits; false when it would pass the 19th
    auto take = [&](unsigned digits, std::uint64_t value) {
        if (*count + static_cast<int>(digits) > 19)
            return false;
        *whole = *whole * scale[digits] + value;
        *count += static_cast<int>(digits);
        at += digits;
        return true;
    };
    // sixteen bytes at once where there are sixteen: the second eight are not kept waiting
    // until the first are counted
    while (end - at >= 16) {
        std::uint64_t first_value, second_value;
        unsigned first = leading_digits(at, &first_value);
        unsigned second = leading_digits(at + 8, &second_value);
        if (!take(first, first_value))
            break;
        if (first < 8)
            return at;
        if (!take(second, second_value))
            break;
        if (second < 8)
            return at;
    }
    // near the end of what is held, and past the 19th digit, one at a time
    for (; at < end && is_digit(*at); ++at)
        if (++*count <= 19)
            *whole = *whole * 10 + static_cast<std::uint64_t>(*at - '0');
    return at;
}

// A number's digits and where its decimal point or comma is, as they were gathered.
struct number_digits {
    char* start;
    char* decimal_comma; // null when there is none, or a point
    std::uint64_t whole; // the first 19 digits
    int count, decimals;
};

// The digits of an unsigned decimal from `at`, with a decimal point, or a comma where `comma`
// allows one. Returns where they end.
[[gnu::always_inline]] inline char* gather_number(char* at, const char* end, bool comma,
                                                  number_digits* n) {
    *n = number_digits{at, nullptr, 0, 0, 0};
    at = gather_digits(at, end, &n->whole, &n->count);
    if (at < end && (*at == '.' || (comma && *at == ','))) {
        if (*at == ',')
            n->decimal_comma = at;
        int before = n->count;
        at = gather_digits(at + 1, end, &n->whole, &n->count);
        n->decimals = n->count - before;
    }
    return at;
}

// The value of a number number_value does not find at once, by the full conversion. A number
// too small for a double is its nearest, zero. False when it is too large for one.
bool converted_value(const number_digits& n, char* end, long power, double* value);

// The value of the number from n.start to `end`, whose exponent is `power` (0 without one).
// An integer below 2^53 and a power of ten up to 10^22 are exact doubles, and one division,
// rounded as every IEEE division is, gives the nearest double to their quotient, as the full
// conversion would: most prices need no more. Other numbers of at most 19 digits are rounded
// exactly by nearest_double; the full conversion takes the rest. False when the number is
// too large for a double.
inline bool number_value(const number_digits& n, char* end, bool exponent, long power,
                         double* value) {
    if (!exponent && n.count <= 19) {
        if (n.whole < (1ull << 53) && n.decimals <= 22) {
            *value = static_cast<double>(n.whole) / exact_powers_of_ten[n.decimals];
            return true;
        }
        if (nearest_double(n.whole, n.decimals, value))
            return true;
    }
    return converted_value(n, end, power, value);
}

// A price from `at`: perhaps a sign, digits with a decimal point, or a comma where `comma`
// allows one, perhaps an exponent, read up to the first byte that takes no part in it. Returns
// where that is, or null when there is no number there or it is too large for a double. The
// shape is checked here, so that the conversion sees nothing it would take otherwise (no
// "inf", "nan" or hexadecimal); the digits are gathered on the way. A row's price written
// plainly is read by this as the row is split, up to the line's end; the price of a whole
// field, by parse_price, up to the field's end. Its digits are left in `n`, for what the mark
// in them says. Inline whole, as the row's reading was tuned with it.
[[gnu::always_inline]] inline char* read_price_digits(char* at, const char* end, bool comma,
                                                      double* price, number_digits& n) {
    bool negative = at < end && *at == '-';
    if (at < end && (*at == '-' || *at == '+'))
        ++at;
    at = gather_number(at, end, comma, &n);
    if (n.count == 0)
        return nullptr;
    bool exponent = at < end && (*at == 'e' || *at == 'E');
    long power = 0; // held below a size where no sum with it could overflow
    if (exponent) {
        ++at;
        bool below = at < end && *at == '-';
        if (at < end && (*at == '-' || *at == '+'))
            ++at;
        if (at == end || !is_digit(*at))
            return nullptr;
        for (; at < end && is_digit(*at); ++at)
            power = std::min(power * 10 + (*at - '0'), 100000000L);
        if (below)
            power = -power;
    }
    double value;
    if (!number_value(n, at, exponent, power, &value))
        return nullptr;
    *price = negative ? -value : value;
    return at;
}

inline char* read_price(char* at, const char* end, bool comma, double* price) {
    number_digits n;
    return read_price_digits(at, end, comma, price, n);
}

// Whether a price read as `n` has one mark with three digits after it and one to three before
// (not starting with 0): a locale whose decimal mark is the other one writes that mark between
// thousands, so its value depends on the table's decimal mark.
inline bool doubtful_digits(const number_digits& n) {
    int before = n.count - n.decimals;
    return n.decimals == 3 && before >= 1 && before <= 3 && *n.start != '0';
}

#endif
