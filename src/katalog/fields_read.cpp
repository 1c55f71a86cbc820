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

bool parse_point_price(const char* text, std::size_t length, double* price) {
    // with no comma allowed there is no mark to put back, so nothing is written
    return parse_price(const_cast<char*>(text), length, false, price);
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

namespace {

// The length of a space or a no-break space at `at`, 0 for anything else.
std::size_t space_at(const char* at, const char* end, bool utf8) {
    if (at < end && *at == ' ')
        return 1;
    if (utf8)
        return end - at >= 2 && at[0] == '\xC2' && at[1] == '\xA0' ? 2 : 0;
    return at < end && *at == '\xA0' ? 1 : 0;
}

void trim_price_spaces(const char** at, const char** end, bool utf8) {
    while (std::size_t n = space_at(*at, *end, utf8))
        *at += n;
    for (;;) {
        if (*end > *at && (*end)[-1] == ' ')
            --*end;
        else if (utf8 && *end - *at >= 2 && (*end)[-2] == '\xC2' && (*end)[-1] == '\xA0')
            *end -= 2;
        else if (!utf8 && *end > *at && (*end)[-1] == '\xA0')
            --*end;
        else
            break;
    }
}

bool same_letters(const char* at, const char* word, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if ((at[i] | 0x20) != word[i])
            return false;
    return true;
}

// Drops one currency sign or code before or after the number, with the spaces by it.
void drop_currency(const char** at, const char** end, bool utf8) {
    const char* euro = utf8 ? "\xE2\x82\xAC" : "\x80";
    struct sign {
        const char* text;
        std::size_t length;
        bool letters;
    };
    const sign signs[] = {
        {euro, utf8 ? 3u : 1u, false}, {"eur", 3, true}, {"hrk", 3, true}, {"kn", 2, true}};
    for (const sign& s : signs) {
        if (static_cast<std::size_t>(*end - *at) <= s.length)
            continue;
        bool before = s.letters ? same_letters(*at, s.text, s.length)
                                : std::memcmp(*at, s.text, s.length) == 0;
        bool after = s.letters ? same_letters(*end - s.length, s.text, s.length)
                               : std::memcmp(*end - s.length, s.text, s.length) == 0;
        if (before)
            *at += s.length;
        else if (after)
            *end -= s.length;
        else
            continue;
        trim_price_spaces(at, end, utf8);
        return;
    }
}

// A number with its thousands grouped, written into `plain` as parse_price reads it: a sign,
// its digits, a decimal point and its decimals. The groups after the first have three digits
// each, the first one to three; a decimal comma is grouped with '.', space or no-break space,
// a decimal point with ','. Returns the end of what it wrote, or null when the text is no
// such number.
char* ungrouped(const char* at, const char* end, bool comma, bool utf8, char* plain,
                std::size_t room, price_mark* decimal) {
    char* out = plain;
    char* stop = plain + room;
    if (at < end && (*at == '-' || *at == '+'))
        *out++ = *at++;
    char group = 0; // the grouping mark; 's' for a space of either kind
    std::size_t run = 0, runs = 0;
    bool decimals = false;
    while (at < end) {
        if (is_digit(*at)) {
            if (out == stop)
                return nullptr;
            *out++ = *at++;
            ++run;
            continue;
        }
        // a mark between digits: the first run has one to three, the rest of the whole
        // part three
        if (decimals || run == 0 || (runs == 0 ? run > 3 : run != 3))
            return nullptr;
        std::size_t space = space_at(at, end, utf8);
        char mark = space ? 's' : *at;
        if (mark != 's' && mark != '.' && mark != ',')
            return nullptr;
        if (mark == ',' && !comma)
            return nullptr;
        if (group == 0 || mark == group) {
            if (group == 0 && runs > 0)
                return nullptr;
            group = mark;
        } else {
            // the decimal mark, after the groups: a comma after '.' or spaces, a point after ','
            bool fits = mark == ',' ? group == '.' || group == 's' : mark == '.' && group == ',';
            if (!fits || out == stop)
                return nullptr;
            *out++ = '.';
            *decimal = mark == ',' ? price_mark::comma : price_mark::point;
            decimals = true;
        }
        at += space ? space : 1;
        ++runs;
        run = 0;
    }
    if (run == 0 || runs == 0 || (!decimals && run != 3))
        return nullptr;
    // groups alone show the decimal mark as the other one; spaces show none
    if (!decimals)
        *decimal = group == '.'   ? price_mark::comma
                   : group == ',' ? price_mark::point
                                  : price_mark::none;
    return out;
}

} // namespace

bool read_price_text(char* text, std::size_t length, bool comma, bool utf8, price_text* price) {
    const char* at = text;
    const char* end = text + length;
    trim_price_spaces(&at, &end, utf8);
    drop_currency(&at, &end, utf8);
    *price = price_text{0, price_mark::none, price_mark::none};
    number_digits n;
    char* start = text + (at - text);
    char* stop = read_price_digits(start, end, comma, &price->value, n);
    if (stop && stop == end) {
        if (n.decimals > 0) {
            price_mark mark = n.decimal_comma ? price_mark::comma : price_mark::point;
            std::size_t size = static_cast<std::size_t>(end - start);
            bool exponent = std::memchr(start, 'e', size) || std::memchr(start, 'E', size);
            if (!exponent && doubtful_digits(n))
                price->doubtful = mark;
            else
                price->decimal = mark;
        }
        return true;
    }
    char plain[80];
    char* plain_end = ungrouped(at, end, comma, utf8, plain, sizeof plain, &price->decimal);
    if (!plain_end)
        return false;
    double value;
    if (read_price(plain, plain_end, false, &value) != plain_end)
        return false;
    price->value = value;
    return true;
}
