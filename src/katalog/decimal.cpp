// A decimal of at most 19 digits to its nearest double in one or two 64-bit products: the
// digits, shifted up to 64 bits, times the top 128 bits of 10^-places scaled to [2^127, 2^128).
// The rounding is that of a full conversion: with 128 bits of the power the product is near
// enough to decide it for every 64-bit input (Mushtak and Lemire, "Fast number parsing without
// fallback", 2023), and a tie, possible only with few places, rounds to even.
#include "decimal.h"

#include "kit/bits.h"

#include <cstring>

namespace {

// 10^-places as a 128-bit number with its top bit set: 2^b / 5^places rounded up, for the b
// that sets the top bit. (The power of two in 10^-places goes into the exponent.)
struct scaled_power {
    std::uint64_t high, low;
};

struct scaled_powers {
    scaled_power at[max_decimal_places + 1];
};

constexpr scaled_power scaled(int places) {
    std::uint64_t five = 1;
    for (int i = 0; i < places; ++i)
        five *= 5;
    if (five == 1)
        return {std::uint64_t{1} << 63, 0};
    // the quotient of 2^b by 5^places, bit by bit: the 128 bits from its leading one, the
    // remainder telling whether it was exact (it never is: 5^places divides no power of two)
    int b = 127;
    while ((std::uint64_t{1} << (b - 127)) < five)
        ++b;
    scaled_power q{0, 0};
    std::uint64_t rest = 1; // 2^b read from its top bit, one bit a step
    for (int bit = b - 1; bit >= -1; --bit) {
        bool one = rest >= five;
        if (one)
            rest -= five;
        q.high = q.high << 1 | q.low >> 63;
        q.low = q.low << 1 | (one ? 1 : 0);
        if (bit >= 0)
            rest <<= 1;
    }
    // rounded up
    if (++q.low == 0)
        ++q.high;
    return q;
}

constexpr scaled_powers every_scaled_power() {
    scaled_powers powers{};
    for (int places = 0; places <= max_decimal_places; ++places)
        powers.at[places] = scaled(places);
    return powers;
}

constexpr scaled_powers powers = every_scaled_power();

} // namespace

bool nearest_double(std::uint64_t digits, int places, double* value) {
    if (digits == 0 || places < 0 || places > max_decimal_places)
        return false;
    int zeros = proizvodi::leading_zeros(digits);
    std::uint64_t w = digits << zeros;
    const scaled_power& p = powers.at[places];
    std::uint64_t high, low;
    multiply(w, p.high, &high, &low);
    if ((high & 0x1FF) == 0x1FF) { // the bits below the rounding bit might yet carry
        std::uint64_t more_high, more_low;
        multiply(w, p.low, &more_high, &more_low);
        low += more_high;
        high += low < more_high;
    }
    int top = static_cast<int>(high >> 63);
    int shift = top + 9; // 54 bits kept: 53 and the rounding bit
    std::uint64_t mantissa = high >> shift;
    // floor(-places * log2(10)) + 63, by the usual fixed-point factor, then the bias
    int power2 = ((-places * (152170 + 65536)) >> 16) + 63 + top - zeros + 1023;
    // exactly halfway: only small powers can be, and then the even one is taken
    if (low <= 1 && places <= 4 && (mantissa & 3) == 1 && (mantissa << shift) == high)
        mantissa &= ~std::uint64_t{1};
    mantissa = (mantissa + (mantissa & 1)) >> 1;
    if (mantissa >= std::uint64_t{1} << 53) { // rounded up to the next power of two
        mantissa = std::uint64_t{1} << 52;
        ++power2;
    }
    std::uint64_t bits = (mantissa & ~(std::uint64_t{1} << 52)) | static_cast<std::uint64_t>(power2)
                                                                      << 52;
    std::memcpy(value, &bits, sizeof bits);
    return true;
}
