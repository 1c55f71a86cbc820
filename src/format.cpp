#include "format.h"

#include <charconv>
#include <cmath>
#include <cstring>

std::size_t name_length(const char (&name)[20]) {
    const void* nul = std::memchr(name, '\0', sizeof name);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - name) : sizeof name;
}

// Spaces up to `width` before a field of `length` characters; the field goes after them.
static char* pad_to(char* out, std::size_t length, int width) {
    if (width > 0 && length < static_cast<std::size_t>(width)) {
        std::size_t pad = static_cast<std::size_t>(width) - length;
        std::memset(out, ' ', pad);
        out += pad;
    }
    return out;
}

static char* pad_and_copy(char* out, const char* text, std::size_t length, int width) {
    out = pad_to(out, length, width);
    std::memcpy(out, text, length);
    return out + length;
}

char* format_text(char* out, const char* text, std::size_t length, int width) {
    return pad_and_copy(out, text, length, width);
}

static const char digit_pairs[] = "00010203040506070809"
                                  "10111213141516171819"
                                  "20212223242526272829"
                                  "30313233343536373839"
                                  "40414243444546474849"
                                  "50515253545556575859"
                                  "60616263646566676869"
                                  "70717273747576777879"
                                  "80818283848586878889"
                                  "90919293949596979899";

static int decimal_length(std::uint64_t value) {
    int length = 1;
    for (; value >= 10000; value /= 10000)
        length += 4;
    return length + (value >= 10) + (value >= 100) + (value >= 1000);
}

// Writes the digits of `value` so that they end at `end`, two at a time.
static void put_digits(char* end, std::uint64_t value) {
    for (; value >= 100; value /= 100) {
        end -= 2;
        std::memcpy(end, digit_pairs + 2 * (value % 100), 2);
    }
    if (value >= 10)
        std::memcpy(end - 2, digit_pairs + 2 * value, 2);
    else
        end[-1] = static_cast<char>('0' + value);
}

char* format_int(char* out, std::int32_t value, int width) {
    bool negative = value < 0;
    // the magnitude in unsigned arithmetic, where the lowest value has one too
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (negative)
        magnitude = 0u - magnitude;
    std::size_t length = negative + static_cast<std::size_t>(decimal_length(magnitude));
    out = pad_to(out, length, width);
    if (negative)
        *out = '-';
    put_digits(out + length, magnitude);
    return out + length;
}

// Runtimes disagree on how printf spells values that are not numbers (a negative NaN is
// "-nan" in one C library and "nan" in another), so those are spelled here, the C way.
static const char* non_finite_text(double value) {
    bool negative = std::signbit(value);
    if (std::isnan(value))
        return negative ? "-nan" : "nan";
    return negative ? "-inf" : "inf";
}

// A price in millionths, split where the decimal point goes.
struct millionths {
    std::uint64_t whole;
    std::uint32_t fraction; // below 1,000,000
};

// A 128-bit unsigned number as two halves.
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
static std::uint64_t shift_out(wide value, int shift, bool* lost) {
    if (shift == 0) {
        *lost = false;
        return value.low;
    }
    if (shift < 64) {
        *lost = (value.low << (64 - shift)) != 0;
        return (value.low >> shift) | (value.high << (64 - shift));
    }
    *lost = value.low != 0 || (shift > 64 && (value.high << (128 - shift)) != 0);
    return shift == 64 ? value.high : value.high >> (shift - 64);
}

// The fraction bits / 2^scale (bits below 2^scale, scale 1 to 127) in millionths, rounded
// as printf rounds: to nearest, ties to an even last digit.
static std::uint32_t round_fraction(std::uint64_t bits, int scale) {
    bool below_half;
    std::uint64_t twice = shift_out(times_million(bits), scale - 1, &below_half);
    std::uint64_t result = twice >> 1;
    bool half = (twice & 1) != 0;
    if (half && (below_half || (result & 1)))
        ++result;
    return static_cast<std::uint32_t>(result);
}

// |value| = significand * 2^exponent exactly. False when the whole part would not fit 64 bits.
static bool exact_millionths(double value, millionths* out) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0)
        significand |= std::uint64_t{1} << 52;
    int exponent = (biased != 0 ? biased : 1) - 1075;
    if (exponent >= 0) {
        if (exponent > 11)
            return false;
        *out = {significand << exponent, 0};
        return true;
    }
    int scale = -exponent;
    if (scale >= 74) { // below a two-millionth: rounds to zero
        *out = {0, 0};
        return true;
    }
    std::uint64_t whole = scale < 64 ? significand >> scale : 0;
    std::uint64_t fraction =
        scale < 64 ? significand & ((std::uint64_t{1} << scale) - 1) : significand;
    std::uint32_t rounded = round_fraction(fraction, scale);
    if (rounded == 1000000) {
        ++whole;
        rounded = 0;
    }
    *out = {whole, rounded};
    return true;
}

char* format_price(char* out, double value, int width) {
    if (!std::isfinite(value)) {
        const char* text = non_finite_text(value);
        return pad_and_copy(out, text, std::strlen(text), width);
    }
    millionths parts;
    if (!exact_millionths(value, &parts)) {
        // too large for the integer path, and rare: the library's exact conversion
        char digits[max_field_chars];
        char* end =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6).ptr;
        return pad_and_copy(out, digits, static_cast<std::size_t>(end - digits), width);
    }
    bool negative = std::signbit(value);
    std::size_t whole_length = static_cast<std::size_t>(decimal_length(parts.whole));
    std::size_t length = negative + whole_length + 7;
    out = pad_to(out, length, width);
    if (negative)
        *out = '-';
    char* point = out + negative + whole_length;
    put_digits(point, parts.whole);
    put_digits(point + 7, parts.fraction + 1000000u); // the extra 1 lands on the point
    *point = '.';
    return out + length;
}
