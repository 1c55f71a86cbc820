// Reading a field's text whole: a code, a price, a name.
#include "csv_read.h"

#include "cp1250.h"
#include "fields_read.h"
#include "kit/words.h"

#include <charconv>
#include <cstring>

using namespace proizvodi; // the kit

static void trim_spaces(const char** text, std::size_t* length) {
    while (*length > 0 && **text == ' ') {
        ++*text;
        --*length;
    }
    while (*length > 0 && (*text)[*length - 1] == ' ')
        --*length;
}

bool parse_code(const char* text, std::size_t length, std::int32_t* code) {
    trim_spaces(&text, &length);
    const char* end = text + length;
    std::int32_t value;
    const char* stop = read_code(text, end, &value);
    if (!stop || stop != end)
        return false;
    *code = value;
    return true;
}

// Whether a number that is not zero, of the digits `n` and the exponent `power`, is below 1:
// the place of its first digit that is not zero, counted from the decimal point.
static bool below_one(const number_digits& n, long power) {
    long first = 0; // how many digits come before the first that is not zero
    for (const char* at = n.start; *at == '0' || *at == '.' || *at == ','; ++at)
        first += *at == '0';
    return n.count - n.decimals - 1 - first + power < 0;
}

bool converted_value(const number_digits& n, char* end, long power, double* value) {
    // the full conversion reads a decimal point only; the comma is put back after it
    if (n.decimal_comma)
        *n.decimal_comma = '.';
    std::from_chars_result read = std::from_chars(n.start, end, *value);
    if (n.decimal_comma)
        *n.decimal_comma = ',';
    if (read.ptr != end)
        return false;
    // out of range both ways: the number rounds to zero or to no finite double
    if (read.ec == std::errc::result_out_of_range && below_one(n, power)) {
        *value = 0;
        return true;
    }
    return read.ec == std::errc();
}

bool parse_price(char* text, std::size_t length, bool comma, double* price) {
    const char* start = text;
    trim_spaces(&start, &length);
    char* at = text + (start - text);
    char* end = at + length;
    double value;
    char* stop = read_price(at, end, comma, &value);
    if (!stop || stop != end)
        return false;
    *price = value;
    return true;
}

// Whether every byte of a short text is printable ASCII, 0x20 to 0x7E. Eight bytes at a time
// where there are eight, the last eight overlapping the ones before: a byte is outside when
// adding 1 to it or taking 0x20 from it sets its top bit. Only a byte outside carries or
// borrows into the byte after it, which may then be flagged too: that changes no answer.
static bool printable_ascii(const char* text, std::size_t length) {
    const std::uint64_t tops = 0x8080808080808080u;
    const std::uint64_t ones = 0x0101010101010101u;
    auto outside = [&](std::uint64_t word) {
        return (((word + ones) | (word - ones * 0x20)) & tops) != 0;
    };
    if (length < 8) {
        unsigned char any = 0;
        for (std::size_t i = 0; i < length; ++i)
            any |= static_cast<unsigned char>(static_cast<unsigned char>(text[i]) - 0x20) >= 0x5F;
        return !any;
    }
    for (std::size_t i = 0; i + 8 < length; i += 8)
        if (outside(load_word(text + i)))
            return false;
    return !outside(load_word(text + length - 8));
}

unsigned char control_byte(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return byte;
    }
    return 0;
}

name_status parse_name(const char* text, std::size_t length, bool utf8, char* name) {
    std::memset(name, 0, sizeof(product::name));
    // the usual name, printable ASCII, is the same in both code pages: copied whole
    if (length < sizeof(product::name) && printable_ascii(text, length)) {
        std::memcpy(name, text, length);
        return name_status::ok;
    }
    const char* end = text + length;
    std::size_t count = 0;
    name_status status = name_status::ok;
    while (text < end) {
        int byte = *text & 0xFF;
        if (byte < 0x80 || !utf8)
            ++text;
        else
            byte = cp1250_from_unicode(next_utf8(&text));
        if (byte == 0)
            return name_status::has_nul;
        if (status == name_status::ok && (byte < 0x20 || byte == 0x7F)) // -1: no such byte
            status = byte < 0 ? name_status::not_in_code_page : name_status::control;
        else if (count < sizeof(product::name) - 1)
            name[count] = static_cast<char>(byte);
        ++count;
    }
    if (status == name_status::ok && count > sizeof(product::name) - 1)
        status = name_status::too_long;
    return status;
}
