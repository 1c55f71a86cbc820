#include "format.h"

#include <charconv>
#include <cmath>
#include <cstring>

std::size_t name_length(const char (&name)[20]) {
    const void* nul = std::memchr(name, '\0', sizeof name);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - name) : sizeof name;
}

static char* pad_and_copy(char* out, const char* text, std::size_t length, int width) {
    if (width > 0 && length < static_cast<std::size_t>(width)) {
        std::size_t pad = static_cast<std::size_t>(width) - length;
        std::memset(out, ' ', pad);
        out += pad;
    }
    std::memcpy(out, text, length);
    return out + length;
}

char* format_text(char* out, const char* text, std::size_t length, int width) {
    return pad_and_copy(out, text, length, width);
}

char* format_int(char* out, std::int32_t value, int width) {
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return pad_and_copy(out, digits, static_cast<std::size_t>(end - digits), width);
}

// Runtimes disagree on how printf spells values that are not numbers (a negative NaN is
// "-nan" in one C library and "nan" in another), so those are spelled here, the C way.
static const char* non_finite_text(double value) {
    bool negative = std::signbit(value);
    if (std::isnan(value))
        return negative ? "-nan" : "nan";
    return negative ? "-inf" : "inf";
}

char* format_price(char* out, double value, int width) {
    if (!std::isfinite(value)) {
        const char* text = non_finite_text(value);
        return pad_and_copy(out, text, std::strlen(text), width);
    }
    char digits[max_field_chars];
    char* end =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6).ptr;
    return pad_and_copy(out, digits, static_cast<std::size_t>(end - digits), width);
}
