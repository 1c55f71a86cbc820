#include "format.h"

#include <charconv>
#include <cmath>
#include <cstring>

// The report formats millions of fields, so the common cases here avoid counted fills and
// copies and the branches a processor cannot guess: fixed-size stores may run past a field's
// end into bytes the caller's next field writes over (format.h allows it). The small helpers
// are marked inline so that the compiler folds them into the conversions.

std::size_t name_length(const char (&name)[20]) {
    const void* nul = std::memchr(name, '\0', sizeof name);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - name) : sizeof name;
}

// Spaces up to `width` before a field of `length` characters; returns where the field goes.
static inline char* pad_to(char* out, std::size_t length, int width) {
    constexpr int block = 32;
    std::size_t room = width > 0 ? static_cast<std::size_t>(width) : 0;
    std::size_t pad = length < room ? room - length : 0;
    if (width <= block)
        std::memset(out, ' ', block); // whether it needs them or not
    else
        std::memset(out, ' ', pad);
    return out + pad;
}

static char* pad_and_copy(char* out, const char* text, std::size_t length, int width) {
    out = pad_to(out, length, width);
    std::memcpy(out, text, length);
    return out + length;
}

char* format_text(char* out, const char* text, std::size_t length, int width) {
    return pad_and_copy(out, text, length, width);
}

char* format_name(char* out, const char (&name)[20], int width) {
    std::size_t length = name_length(name);
    out = pad_to(out, length, width);
    std::memcpy(out, name, sizeof name); // the whole field, whatever follows its NUL
    return out + length;
}

// "00" to "99", and a NUL after, so that a pair may be read from any digit of it.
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

// Branches where the answer is much the same from one value of a column to the next.
static inline int decimal_length(std::uint32_t value) {
    if (value >= 100000000)
        return 9 + (value >= 1000000000);
    if (value >= 10000)
        return 5 + (value >= 100000) + (value >= 1000000) + (value >= 10000000);
    return 1 + (value >= 10) + (value >= 100) + (value >= 1000);
}

static inline void put_pair(char* at, std::uint32_t value) {
    std::memcpy(at, digit_pairs + 2 * value, 2);
}

// Four digits of `value` (below 10,000), leading zeros included.
static inline void put_four(char* at, std::uint32_t value) {
    put_pair(at, value / 100);
    put_pair(at + 2, value % 100);
}

// Eight digits of `value` (below 100,000,000), leading zeros included.
static inline void put_eight(char* at, std::uint32_t value) {
    put_four(at, value / 10000);
    put_four(at + 4, value % 10000);
}

// The `count` (1 or 2) last digits of `value` (below 100). Two bytes are stored either way:
// for one digit, the second lands on the next digit's place.
static inline void put_head(char* at, std::uint32_t value, int count) {
    std::memcpy(at, digit_pairs + 2 * value + (2 - count), 2);
}

// The `count` (1 to 4) digits of `value` (below 10,000) at `at`; may store one byte more.
static inline void put_short(char* at, std::uint32_t value, int count) {
    if (count > 2) {
        put_head(at, value / 100, count - 2);
        put_pair(at + count - 2, value % 100);
    } else {
        put_head(at, value, count);
    }
}

// The `count` digits of `value` at `at`, most significant first, each group overwriting what
// the one before it stored past its end; may store one byte after the last digit.
static inline void put_digits(char* at, std::uint32_t value, int count) {
    if (count > 8) {
        put_head(at, value / 100000000, count - 8);
        put_eight(at + count - 8, value % 100000000);
    } else if (count > 4) {
        put_short(at, value / 10000, count - 4);
        put_four(at + count - 4, value % 10000);
    } else {
        put_short(at, value, count);
    }
}

char* format_int(char* out, std::int32_t value, int width) {
    // the magnitude in unsigned arithmetic, where the lowest value has one too
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    std::size_t negative = value < 0;
    if (negative)
        magnitude = 0u - magnitude;
    int count = decimal_length(magnitude);
    out = pad_to(out, negative + static_cast<std::size_t>(count), width);
    *out = '-'; // the first digit takes its place when the value is not negative
    put_digits(out + negative, magnitude, count);
    return out + negative + count;
}

// Runtimes disagree on how printf spells values that are not numbers (a negative NaN is
// "-nan" in one C library and "nan" in another), so those are spelled here, the C way.
static const char* non_finite_text(double value) {
    bool negative = std::signbit(value);
    if (std::isnan(value))
        return negative ? "-nan" : "nan";
    return negative ? "-inf" : "inf";
}

// Values that are not numbers, and those of 2^31 and more: the library's exact conversion,
// rarely needed. Below 2^31 a whole part rounded up still fits 32 bits.
static char* format_rare_price(char* out, double value, int width) {
    if (!std::isfinite(value)) {
        const char* text = non_finite_text(value);
        return pad_and_copy(out, text, std::strlen(text), width);
    }
    char digits[max_field_chars];
    char* end =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6).ptr;
    return pad_and_copy(out, digits, static_cast<std::size_t>(end - digits), width);
}

// A magnitude in millionths, split where the decimal point goes.
struct millionths {
    std::uint32_t whole;
    std::uint32_t fraction; // below 1,000,000
};

// A 128-bit unsigned number as two halves, which every compiler has.
struct wide {
    std::uint64_t high, low;
};

static inline wide times_million(std::uint64_t value) {
    std::uint64_t low = (value & 0xFFFFFFFFu) * 1000000u;
    std::uint64_t high = (value >> 32) * 1000000u;
    std::uint64_t sum = low + (high << 32);
    return {(high >> 32) + (sum < low), sum};
}

// `value` shifted right by `shift` (below 128; the result must fit 64 bits), and whether any
// bit shifted out was set.
static inline std::uint64_t shift_out(wide value, int shift, std::uint64_t* lost) {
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
static inline std::uint32_t round_fraction(std::uint64_t bits, int scale) {
    std::uint64_t below_half;
    std::uint64_t twice = shift_out(times_million(bits), scale - 1, &below_half);
    std::uint64_t result = twice >> 1;
    std::uint64_t half = twice & 1;
    // computed, not branched on: whether a value lies on the half is anyone's guess
    return static_cast<std::uint32_t>(result + (half & (below_half | (result & 1))));
}

// |value| = significand * 2^exponent exactly, for a finite value below 2^31.
static inline millionths exact_millionths(int biased, std::uint64_t significand) {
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

char* format_price(char* out, double value, int width) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased >= 1023 + 31) // 2^31 and more, infinities, not numbers
        return format_rare_price(out, value, width);
    millionths parts = exact_millionths(biased, bits & ((std::uint64_t{1} << 52) - 1));
    std::size_t negative = bits >> 63;
    int count = decimal_length(parts.whole);
    std::size_t length = negative + static_cast<std::size_t>(count) + 7;
    out = pad_to(out, length, width);
    *out = '-'; // the first digit takes its place when the value is not negative
    char* point = out + negative + count;
    put_digits(out + negative, parts.whole, count);
    *point = '.';
    put_pair(point + 1, parts.fraction / 10000);
    put_four(point + 3, parts.fraction % 10000);
    return out + length;
}
