// Field conversions shared by the report and the console listing. Each writes exactly what the
// printf conversion named beside it writes in the C locale, right-aligned and never cut, and
// returns the end of what it wrote. The caller provides max_field_chars bytes of room from
// `out`; the bytes past the returned end may have been used and hold nothing.
//
// The report converts millions of fields, so the common cases are defined here, where the
// report's loop can take them in whole, and avoid counted fills and copies and the branches a
// processor cannot guess: digits come four at a time from a table and go out eight at a time
// as one machine word, and fixed-size stores may run past a field's end into bytes the
// caller's next field writes over.
#ifndef PROIZVODI_FORMAT_H
#define PROIZVODI_FORMAT_H

#include "kit/digits.h"
#include "kit/words.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace proizvodi {

// Widest field any conversion below can produce: a six-decimal DBL_MAX with its sign.
constexpr std::size_t max_field_chars = 330;

// The parts the conversions are made of.
namespace conversion {

// Spaces up to `width` before a field of `length` characters; returns where the field goes.
inline char* pad_to(char* out, std::size_t length, int width) {
    constexpr int block = 32;
    std::size_t room = width > 0 ? static_cast<std::size_t>(width) : 0;
    // worked out, not branched on: a field one short of its width is as common as a full one
    std::size_t pad = (room - length) & (0 - static_cast<std::size_t>(length < room));
    if (width <= block)
        std::memset(out, ' ', block); // whether it needs them or not
    else
        std::memset(out, ' ', pad);
    return out + pad;
}

// Branches where the answer is much the same from one value of a column to the next. From
// 10^8 up, where codes drawn at random have nine digits or ten alike often, the last digit is
// worked out, so that no branch is guessed wrong: 2^32 - 10^9 carries from 10^9 up.
inline int decimal_length(std::uint32_t value) {
    if (value >= 100000000)
        return 9 + static_cast<int>((value + std::uint64_t{4294967296 - 1000000000}) >> 32);
    if (value >= 10000)
        return 5 + (value >= 100000) + (value >= 1000000) + (value >= 10000000);
    return 1 + (value >= 10) + (value >= 100) + (value >= 1000);
}

// The point and the six digits of a fraction in millionths at `at`, from the last six of its
// eight digits, in one store; the byte after them is used too.
inline char* put_point_and_fraction(char* at, std::uint32_t fraction) {
    store_bytes(at, (eight_digits(fraction) >> 16) << 8 | '.');
    return at + 7;
}

// A magnitude in millionths, split where the decimal point goes.
struct millionths {
    std::uint32_t whole;
    std::uint32_t fraction; // below 1,000,000
};

// The exact millionths of a small magnitude, or of one below 4: out of line, rarely needed.
millionths small_millionths(int biased, std::uint64_t significand);

// |value| = significand * 2^exponent exactly, for a finite value below 2^31, in millionths
// rounded as printf rounds: to nearest, a tie to an even last digit. From 4 up, the bits
// below the point fit 50 bits, and those times 10^6 / 2^6 fit 64, which is all the
// arithmetic there is: the fraction's millionths are that product's top 20 bits.
inline millionths exact_millionths(int biased, std::uint64_t significand) {
    int scale = 1075 - biased; // value = (significand + 2^52) / 2^scale
    if (scale > 50)
        return small_millionths(biased, significand);
    significand |= std::uint64_t{1} << 52;
    std::uint32_t whole = static_cast<std::uint32_t>(significand >> scale);
    // the bits below the point, moved up to 2^-50: those above it leave the word or the mask
    std::uint64_t fraction = (significand << (50 - scale)) & ((std::uint64_t{1} << 50) - 1);
    std::uint64_t product = fraction * 15625; // fraction * 10^6 / 2^6, exactly
    // up past the half, or on it to an even digit; computed, not branched on
    std::uint64_t rounded = (product + ((std::uint64_t{1} << 43) - 1) + (product >> 44 & 1)) >> 44;
    if (rounded == 1000000)
        return {whole + 1, 0};
    return {whole, static_cast<std::uint32_t>(rounded)};
}

// Values that are not numbers, and those of 2^31 and more, exactly: out of line, rarely needed.
char* format_rare_price(char* out, double value, int width);

} // namespace conversion

// The conversions themselves, after the parts they are made of.

// "%<width>d"
inline char* format_int(char* out, std::int32_t value, int width) {
    using namespace conversion;
    // the magnitude in unsigned arithmetic, where the lowest value has one too, and without a
    // branch on the sign: codes of either sign in no order would be guessed wrong half the time
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    std::uint32_t negative = bits >> 31;
    std::uint32_t magnitude = (bits ^ (0u - negative)) + negative;
    int count = decimal_length(magnitude);
    out = pad_to(out, negative + static_cast<std::size_t>(count), width);
    *out = '-'; // the first digit takes its place when the value is not negative
    put_digits(out + negative, magnitude, count);
    return out + negative + count;
}

// "%<width>s"
inline char* format_text(char* out, const char* text, std::size_t length, int width) {
    out = conversion::pad_to(out, length, width);
    std::memcpy(out, text, length);
    return out + length;
}

// format_name for a caller that knows the name's length already.
inline char* format_name_of_length(char* out, const char (&name)[20], std::size_t length,
                                   int width) {
    out = conversion::pad_to(out, length, width);
    std::memcpy(out, name, sizeof name); // the whole field, whatever follows its NUL
    return out + length;
}

// "%<width>.20s"
inline char* format_name(char* out, const char (&name)[20], int width) {
    return format_name_of_length(out, name, name_length(name), width);
}

// "%<width>lf"
inline char* format_price(char* out, double value, int width) {
    using namespace conversion;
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
    put_digits(out + negative, parts.whole, count);
    put_point_and_fraction(out + negative + count, parts.fraction);
    return out + length;
}

} // namespace proizvodi

#endif
