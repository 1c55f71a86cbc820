// Exact arithmetic on the decimals of prices, shared by the table's reader and writer.
#ifndef PROIZVODI_KATALOG_DECIMAL_H
#define PROIZVODI_KATALOG_DECIMAL_H

#include <cstdint>

// The full product of two 64-bit numbers, as its two halves.
inline void multiply(std::uint64_t a, std::uint64_t b, std::uint64_t* high, std::uint64_t* low) {
#if defined(__SIZEOF_INT128__)
    unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    *high = static_cast<std::uint64_t>(product >> 64);
    *low = static_cast<std::uint64_t>(product);
#else
    // a host with no 128-bit integer (32-bit Windows): four products of 32 bits
    std::uint64_t a_low = a & 0xFFFFFFFFu, a_high = a >> 32;
    std::uint64_t b_low = b & 0xFFFFFFFFu, b_high = b >> 32;
    std::uint64_t low_low = a_low * b_low, low_high = a_low * b_high;
    std::uint64_t high_low = a_high * b_low, high_high = a_high * b_high;
    std::uint64_t middle = (low_low >> 32) + (low_high & 0xFFFFFFFFu) + (high_low & 0xFFFFFFFFu);
    *low = middle << 32 | (low_low & 0xFFFFFFFFu);
    *high = high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32);
#endif
}

// The most decimal places nearest_double takes: as many as 19 digits can have.
constexpr int max_decimal_places = 19;

// The double nearest to digits / 10^places, ties to even, as a full conversion rounds it, for
// `digits` above 0 and `places` from 0 to max_decimal_places; false, with *value untouched,
// for anything else.
bool nearest_double(std::uint64_t digits, int places, double* value);

#endif
