// The conversions' rare cases, kept out of the report's loop.
#include "module/fields.h"

#include <cmath>

namespace proizvodi {

namespace conversion {

// A 128-bit unsigned number as two halves, which every compiler has.
struct wide {
    std::uint64_t high, low;
};

static wide times_million(std::uint64_t value) {
    std::uint64_t low = (value & 0xFFFFFFFFu) * 1000000u;
    std::uint64_t high = (value >> 32) * 1000000u;
    std::uint64_t sum = low + (high << 32);
    return {(high >> 32) + (sum < low), sum};
}

// `value` shifted right by `shift` (below 128; the result must fit 64 bits), and whether any
// bit shifted out was set.
static std::uint64_t shift_out(wide value, int shift, std::uint64_t* lost) {
    if (shift == 0) {
        *lost = 0;
        return value.low;
    }
    if (shift < 64) {
        *lost = (value.low << (64 - shift)) != 0;
        return (value.low >> shift) | (value.high << (64 - shift));
    }
    *lost = value.low != 0 || (shift > 64 && (value.high << (128 - shift)) != 0);
    return shift == 64 ? value.high : value.high >> (shift - 64);
}

// bits / 2^scale (bits below 2^scale, scale 1 to 127) in millionths, rounded as printf
// rounds: to nearest, a tie to an even last digit.
static std::uint32_t round_fraction(std::uint64_t bits, int scale) {
    std::uint64_t below_half;
    std::uint64_t twice = shift_out(times_million(bits), scale - 1, &below_half);
    std::uint64_t result = twice >> 1;
    std::uint64_t half = twice & 1;
    return static_cast<std::uint32_t>(result + (half & (below_half | (result & 1))));
}

// Below 4 the bits below the point, times 10^6, may take up to 73 bits.
millionths small_millionths(int biased, std::uint64_t significand) {
    if (biased != 0)
        significand |= std::uint64_t{1} << 52;
    int scale = 1075 - (biased != 0 ? biased : 1); // value = significand / 2^scale, scale > 20
    if (scale >= 74)                               // below a two-millionth: rounds to zero
        return {0, 0};
    std::uint32_t whole = scale < 64 ? static_cast<std::uint32_t>(significand >> scale) : 0;
    std::uint64_t fraction =
        scale < 64 ? significand & ((std::uint64_t{1} << scale) - 1) : significand;
    std::uint32_t rounded = round_fraction(fraction, scale);
    if (rounded == 1000000)
        return {whole + 1, 0};
    return {whole, rounded};
}

// Runtimes disagree on how printf spells values that are not numbers (a negative NaN is
// "-nan" in one C library and "nan" in another), so those are spelled here, the C way.
static const char* non_finite_text(double value) {
    bool negative = std::signbit(value);
    if (std::isnan(value))
        return negative ? "-nan" : "nan";
    return negative ? "-inf" : "inf";
}

// significand * 2^shift, a whole number of up to 309 digits, in decimal at `out`: held in
// base 10^9 and shifted up to 29 bits at a time, as far as a 64-bit product of a part holds.
// Like put_digits, it may store seven bytes past its end.
static char* put_shifted_whole(char* out, std::uint64_t significand, int shift) {
    constexpr std::uint32_t base = 1000000000;
    std::uint32_t parts[36]; // lowest first; 2^1024 < 10^(9 * 36)
    int used = 0;
    for (; significand != 0; significand /= base)
        parts[used++] = static_cast<std::uint32_t>(significand % base);
    while (shift > 0) {
        int step = shift < 29 ? shift : 29;
        std::uint64_t carry = 0;
        for (int i = 0; i < used; ++i) {
            std::uint64_t product = (std::uint64_t{parts[i]} << step) + carry;
            parts[i] = static_cast<std::uint32_t>(product % base);
            carry = product / base;
        }
        for (; carry != 0; carry /= base)
            parts[used++] = static_cast<std::uint32_t>(carry % base);
        shift -= step;
    }
    int count = decimal_length(parts[used - 1]);
    put_digits(out, parts[used - 1], count);
    out += count;
    for (int i = used - 2; i >= 0; --i, out += 9)
        put_digits(out, parts[i], 9);
    return out;
}

// A finite value of 2^31 and more, exactly, with six decimals as printf rounds them. Below
// 2^52 it has fraction bits, at most 21 of them; from there up it is whole.
static char* put_large_price(char* out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1075; // value = significand * 2^it
    std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    if (bits >> 63)
        *out++ = '-';
    if (exponent >= 0) {
        out = put_shifted_whole(out, significand, exponent);
        std::memcpy(out, ".000000", 7);
        return out + 7;
    }
    std::uint64_t whole = significand >> -exponent;
    std::uint32_t fraction =
        round_fraction(significand & ((std::uint64_t{1} << -exponent) - 1), -exponent);
    if (fraction == 1000000) {
        ++whole;
        fraction = 0;
    }
    return put_point_and_fraction(put_shifted_whole(out, whole, 0), fraction);
}

char* format_rare_price(char* out, double value, int width) {
    if (!std::isfinite(value)) {
        const char* text = non_finite_text(value);
        return format_text(out, text, std::strlen(text), width);
    }
    char digits[max_field_chars];
    char* end = put_large_price(digits, value);
    return format_text(out, digits, static_cast<std::size_t>(end - digits), width);
}

} // namespace conversion

} // namespace proizvodi
