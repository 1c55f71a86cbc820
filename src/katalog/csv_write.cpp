// The table writer.
#include "csv_write.h"

#include "cp1250.h"
#include "decimal.h"
#include "formula_guard.h"
#include "kit/digits.h"
#include "kit/words.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace proizvodi; // the kit

const char table_header[] = "\xEF\xBB\xBFsifra;naziv;cijena\r\n";
const std::size_t table_header_length = sizeof table_header - 1;

static char* write_code(char* out, std::int32_t code) {
    return std::to_chars(out, out + 11, code).ptr;
}

// Whether a name goes in quotes: a spreadsheet opening the table by a double-click splits
// fields at ';', ',' and a tab alike, and a quote or a line break would end the field.
static bool quoted_byte(char c) {
    return c == ';' || c == ',' || c == '\t' || c == '"' || c == '\n' || c == '\r';
}

// Which name bytes a table needs more than a copy of: one that puts the name in quotes, or a
// byte above ASCII (it takes more in UTF-8). A high bit in the byte of `word` of each, and
// perhaps in bytes after the first: the first is always exact.
static std::uint64_t care_bytes(std::uint64_t word) {
    const std::uint64_t ones = 0x0101010101010101u;
    return (word & 0x8080808080808080u) | zero_bytes(word ^ ones * ';') |
           zero_bytes(word ^ ones * ',') | zero_bytes(word ^ ones * '\t') |
           zero_bytes(word ^ ones * '"') | zero_bytes(word ^ ones * '\n') |
           zero_bytes(word ^ ones * '\r');
}

// The high bits of the bytes before the first that `marks` has, all of them when it has none.
static std::uint64_t before_first(std::uint64_t marks) {
    return (marks & (0 - marks)) - 1;
}

// In quotes only where a reader would otherwise split or end it there, and behind an
// apostrophe where a spreadsheet would take it for a formula.
static char* write_name(char* out, const char* name) {
    // eight bytes at a time, first byte lowest whatever the host; the last word's four bytes
    // past the field are zeros, which end a name of 20
    std::uint64_t first = load_bytes(name, 8), second = load_bytes(name + 8, 8);
    std::uint64_t last = load_bytes(name + 16, 4);
    std::uint64_t ends[] = {zero_bytes(first), zero_bytes(second), zero_bytes(last)};
    std::uint64_t care = care_bytes(first);
    std::size_t length;
    if (ends[0]) {
        length = first_marked_byte(ends[0]);
        care &= before_first(ends[0]);
    } else if (ends[1]) {
        length = 8 + first_marked_byte(ends[1]);
        care |= care_bytes(second) & before_first(ends[1]);
    } else {
        length = 16 + first_marked_byte(ends[2]);
        care |= care_bytes(second) | (care_bytes(last) & before_first(ends[2]));
    }
    if (care == 0 && !formula_start(name[0]) && name[0] != '\'') {
        std::memcpy(out, name, sizeof(product::name)); // the room is there; the end is ours
        return out + length;
    }
    bool quoted = false;
    for (std::size_t i = 0; i < length && !quoted; ++i)
        quoted = quoted_byte(name[i]);
    if (quoted)
        *out++ = '"';
    if (name_needs_guard(name, length))
        *out++ = '\'';
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] == '"')
            *out++ = '"';
        out = utf8_from_cp1250(out, static_cast<unsigned char>(name[i]));
    }
    if (quoted)
        *out++ = '"';
    return out;
}

// A price of whole cents below a thousand million, the usual one, written straight: the
// decimal m/100 whose nearest double it is has no shorter form that reads back the same,
// since every other number of at most two decimals lies a cent or more away, far beyond the
// price's precision there. Null for any other price.
static char* write_cents(char* out, double price) {
    double size = std::fabs(price);
    if (!(size < 1e9))
        return nullptr;
    long long cents = std::llround(size * 100);
    if (static_cast<double>(cents) / 100 != size)
        return nullptr;
    if (std::signbit(price))
        *out++ = '-';
    out = std::to_chars(out, out + 12, cents / 100).ptr;
    int rest = static_cast<int>(cents % 100);
    if (rest != 0) {
        *out++ = ',';
        *out++ = static_cast<char>('0' + rest / 10);
        if (rest % 10 != 0)
            *out++ = static_cast<char>('0' + rest % 10);
    }
    return out;
}

namespace {

struct five_powers {
    std::uint64_t value[24]; // 5^23 is the largest below 2^64 that the prices need
};

constexpr five_powers every_five_power() {
    five_powers powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& p : powers.value) {
        p = power;
        power *= 5;
    }
    return powers;
}

constexpr five_powers fives = every_five_power();

// m * 5^s / 2^g as its whole part and the bits below the point, for m below 2^53, s at most 23
// and g below 64, where the whole part fits 64 bits.
struct scaled {
    std::uint64_t whole;
    std::uint64_t rest; // below 2^g
};

scaled scale(std::uint64_t m, int s, int g) {
    std::uint64_t high, low;
    multiply(m, fives.value[s], &high, &low);
    return {high << 1 << (63 - g) | low >> g, low & ((std::uint64_t{1} << g) - 1)};
}

// The whole number nearest x, a tie to the even one, and how far it is from x, in 2^-g.
struct rounded {
    std::uint64_t value;
    std::uint64_t distance;
};

rounded nearest_whole(scaled x, int g) {
    std::uint64_t unit = std::uint64_t{1} << g;
    if (2 * x.rest > unit || (2 * x.rest == unit && (x.whole & 1) != 0))
        return {x.whole + 1, unit - x.rest};
    return {x.whole, x.rest};
}

struct ten_powers {
    std::uint64_t value[24]; // 0 past 10^19, where the whole part they multiply is 0
};

constexpr ten_powers every_ten_power() {
    ten_powers powers{};
    std::uint64_t power = 1;
    for (int i = 0; i < 20; ++i) {
        powers.value[i] = power;
        power *= 10;
    }
    return powers;
}

constexpr ten_powers tens = every_ten_power();

} // namespace

// Exact integer arithmetic in place of the library's search, which the benchmark's prices of
// all 17 digits spent most of the export in. From 2^-20 up to 2^53 the price is m * 2^-f with
// m of 53 bits and f from 0 to 72; the decimals that read back as it are those less than
// 2^-f / 2 from it (m above 2^52, so its neighbours are equally far). Scaled by 10^s to X in
// [10^15, 10^16), that distance is 5^s / 2 in steps of 2^-(f - s), and a number of 16 digits
// is a whole X; the nearest one is the library's answer when it is close enough and no number
// of 15 digits (a multiple of ten) is, else the nearest whole 10 X, of 17 digits, always is.
// 5^s is odd, so no candidate is ever exactly on the interval's edge, where m's evenness
// would decide. Any price with 15 digits or fewer is left to the library.
char* write_long_price(char* out, double price) {
    std::uint64_t bits;
    std::memcpy(&bits, &price, sizeof bits);
    int biased = static_cast<int>(bits >> 52 & 0x7FF);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased < 1023 - 20 || biased > 1023 + 52 || fraction == 0)
        return nullptr;
    std::uint64_t m = fraction | std::uint64_t{1} << 52;
    int f = 1075 - biased;
    // floor(log10 2^(52 - f)): the price's decimal exponent, or one less; arithmetic shift
    int decimal = ((52 - f) * 78913) >> 18;
    int s = std::max(0, 14 - decimal);
    scaled x = scale(m, s, f - s);
    if (x.whole < 1000000000000000u) {
        ++s;
        x = scale(m, s, f - s);
    }
    int g = f - s;
    std::uint64_t width = fives.value[s]; // twice the greatest distance, in 2^-g
    rounded sixteen = nearest_whole(x, g);
    // 16 digits are always close enough with X whole (g 0), where 10 X is not needed
    int g10 = std::max(g - 1, 0);
    std::uint64_t seventeen = nearest_whole(scale(m, s + 1, g10), g10).value;
    bool short_enough = 2 * sixteen.distance < width;
    std::uint64_t to_tens = (x.whole % 10) << g | x.rest; // down to a multiple of ten
    if (short_enough && 2 * std::min(to_tens, (std::uint64_t{10} << g) - to_tens) < width)
        return nullptr;
    // both are worked out and one taken without a branch, which would be guessed wrong often
    std::uint64_t digits = short_enough ? sixteen.value : seventeen;
    int fraction_digits = s + !short_enough;
    // Rounding never carries into the whole part, as the digits would then end in zeros:
    // it is the price's own, and the rest of the digits are below the comma.
    std::uint64_t whole = f < 64 ? m >> f : 0;
    std::uint64_t below = digits - whole * tens.value[fraction_digits];
    *out = '-'; // the first digit takes its place when the price is not negative
    out += bits >> 63;
    out = put_long_digits(out, whole, std::max(1, 16 - s));
    if (fraction_digits == 0)
        return out;
    *out = ',';
    return put_long_digits(out + 1, below, fraction_digits);
}

// A whole price from 2^53 up to below 10^21 in its shortest digits, zeros after them to its
// units: the library's fixed form would give every digit of the exact integer there, more
// than are needed to read back as it. Null for any other price.
static char* write_large_whole(char* out, double price) {
    double size = std::fabs(price);
    if (!(size >= 9007199254740992.0 && size < 1e21))
        return nullptr;
    // d.ddde+XX, at most 17 digits and the exponent from 15 to 20: the digits end at or
    // before the units
    char text[32];
    char* end = std::to_chars(text, text + sizeof text, size, std::chars_format::scientific).ptr;
    char* mark = std::find(text, end, 'e');
    int power = 0;
    std::from_chars(mark + 2, end, power); // after "e+"
    if (std::signbit(price))
        *out++ = '-';
    int digits = 0;
    for (const char* at = text; at < mark; ++at)
        if (*at != '.')
            out[digits++] = *at;
    for (; digits <= power; ++digits)
        out[digits] = '0';
    return out + digits;
}

// The shortest digits that read back as the same double, with a decimal comma: written out in
// full where a spreadsheet shows a number so (a million as 1000000, not 1e+06), with an
// exponent only for the very large and the very small.
char* write_price(char* out, double price) {
    if (char* end = write_cents(out, price))
        return end;
    if (char* end = write_long_price(out, price))
        return end;
    if (char* end = write_large_whole(out, price))
        return end;
    double size = std::fabs(price);
    bool plain = size == 0 || (size >= 1e-7 && size < 1e21);
    char* end = std::to_chars(out, out + 32, price,
                              plain ? std::chars_format::fixed : std::chars_format::scientific)
                    .ptr;
    for (char* at = out; at < end; ++at)
        if (*at == '.')
            *at = ',';
    return end;
}

namespace {

// A number as one locale writes it: digits, perhaps in groups of three between `group`, and
// after `mark` decimals, which may be none; the mantissa with at least one digit.
bool locale_number(const char* at, const char* end, char group, char mark) {
    const char* digits = at;
    while (at < end && *at >= '0' && *at <= '9')
        ++at;
    std::size_t first = static_cast<std::size_t>(at - digits);
    bool grouped = false;
    while (first >= 1 && first <= 3 && end - at >= 4 && at[0] == group) {
        const char* next = at + 1;
        while (next < end && next - at <= 4 && *next >= '0' && *next <= '9')
            ++next;
        if (next - at != 4)
            return false;
        at = next;
        grouped = true;
    }
    std::size_t decimals = 0;
    if (at < end && *at == mark) {
        ++at;
        for (; at < end && *at >= '0' && *at <= '9'; ++at)
            ++decimals;
    }
    return at == end && (first + decimals > 0 || grouped);
}

// The text a spreadsheet in Croatia or in English takes for a number: an optional sign, the
// mantissa of either, an optional exponent.
bool number_shaped(const char* at, const char* end) {
    if (at < end && (*at == '+' || *at == '-'))
        ++at;
    const char* mantissa_end = at;
    while (mantissa_end < end && *mantissa_end != 'e' && *mantissa_end != 'E')
        ++mantissa_end;
    if (mantissa_end < end) {
        const char* exponent = mantissa_end + 1;
        if (exponent < end && (*exponent == '+' || *exponent == '-'))
            ++exponent;
        if (exponent == end)
            return false;
        for (; exponent < end; ++exponent)
            if (*exponent < '0' || *exponent > '9')
                return false;
    }
    return locale_number(at, mantissa_end, '.', ',') || locale_number(at, mantissa_end, ',', '.');
}

// A number as both write it back: no sign, no zero before other digits, no grouping or
// exponent, decimals that do not end in 0 and are not three, which English reads as grouping,
// and no more than 15 significant digits.
bool written_back_alike(const char* at, const char* end) {
    const char* mark = at;
    while (mark < end && *mark != ',' && *mark != '.') {
        if (*mark < '0' || *mark > '9')
            return false;
        ++mark;
    }
    if (mark == at || (*at == '0' && mark - at > 1))
        return false;
    std::size_t decimals = 0;
    if (mark < end) {
        for (const char* d = mark + 1; d < end; ++d, ++decimals)
            if (*d < '0' || *d > '9')
                return false;
        if (decimals == 0 || decimals == 3 || end[-1] == '0')
            return false;
    }
    std::size_t whole = static_cast<std::size_t>(mark - at);
    std::size_t significant = (*at == '0' ? 0 : whole) + decimals;
    if (*at == '0' && mark < end)
        for (const char* d = mark + 1; d < end && *d == '0'; ++d)
            --significant; // zeros right after "0," count for nothing
    return significant <= 15;
}

} // namespace

name_change spreadsheet_name_change(const char* name, std::size_t length) {
    // a number begins with a digit, a decimal mark or a sign, which is guarded
    if (length == 0 || (name[length - 1] != ' ' && name[0] != ' ' && name[0] != ',' &&
                        name[0] != '.' && (name[0] < '0' || name[0] > '9')))
        return name_change::none;
    if (name[0] == ' ' || name[length - 1] == ' ')
        return name_change::spaces;
    if (name_needs_guard(name, length))
        return name_change::none;
    const char* end = name + length;
    return number_shaped(name, end) && !written_back_alike(name, end) ? name_change::number
                                                                      : name_change::none;
}

price_change spreadsheet_price_change(const char* cell, std::size_t length) {
    bool quoted = length >= 2 && *cell == '"';
    const char* text = cell + quoted;
    const char* end = cell + length - quoted;
    if (end - text == 2 && text[0] == '-' && text[1] == '0')
        return price_change::negative_zero;
    if (end - text >= 16) { // long enough for 16 digits
        // an exponent is the last four or five bytes, e, its sign and two or three digits
        const char* mantissa_end = end[-4] == 'e' ? end - 4 : end[-5] == 'e' ? end - 5 : end;
        bool comma = std::memchr(text, ',', static_cast<std::size_t>(end - text)) != nullptr;
        const char* first = text + (*text == '-');
        if (*first == '0') { // "0," and the zeros after it count for nothing
            comma = false;
            while (first < mantissa_end && (*first == '0' || *first == ','))
                ++first;
        }
        const char* last = mantissa_end;
        if (!comma && mantissa_end == end) // a whole number's zeros at its end
            while (last > first && last[-1] == '0')
                --last;
        if (static_cast<std::size_t>(last - first) - comma > 15)
            return price_change::too_many_digits;
    }
    // three digits after the comma at the end (an exponent ends in a sign and two or three)
    bool thousands = end - text >= 4 && end[-4] == ',';
    for (const char* at = end - 3; thousands && at < end; ++at)
        thousands = *at >= '0' && *at <= '9';
    return thousands ? price_change::read_as_thousands : price_change::none;
}

namespace {

// The name as the table has it, in UTF-8, in quotes.
void put_name(std::FILE* messages, const char* name, std::size_t length) {
    char text[sizeof(product::name) * 3 + 1];
    char* end = text;
    for (std::size_t i = 0; i < length; ++i)
        end = utf8_from_cp1250(end, static_cast<unsigned char>(name[i]));
    *end = '\0';
    std::fprintf(messages, "\"%s\"", text);
}

} // namespace

namespace {

void say_name_change(std::FILE* messages, const char* path, unsigned long number, const product& p,
                     std::size_t length, name_change name) {
    std::fprintf(messages, "%s: zapis %lu: naziv ", path, number);
    put_name(messages, p.name, length);
    std::fputs(name == name_change::number
                   ? " proracunska tablica uzima za broj i sprema drukcije\n"
                   : " ima razmak na pocetku ili kraju, koji proracunska tablica moze "
                     "ukloniti\n",
               messages);
}

void say_price_change(std::FILE* messages, const char* path, unsigned long number,
                      const char* price_cell, std::size_t price_length, price_change price) {
    char text[40];
    std::size_t text_length = std::min(sizeof text - 1, price_length);
    std::memcpy(text, price_cell, text_length);
    text[text_length] = '\0';
    if (text[0] == '"') { // the number alone, out of its quotes
        text[text_length - 1] = '\0';
        std::memmove(text, text + 1, text_length - 1);
    }
    if (price == price_change::negative_zero) {
        std::fprintf(messages, "%s: zapis %lu: cijenu -0 proracunska tablica sprema kao 0\n", path,
                     number);
    } else if (price == price_change::too_many_digits) {
        std::fprintf(messages,
                     "%s: zapis %lu: cijena %s ima vise od 15 znacajnih znamenki, koliko ih "
                     "proracunska tablica cuva\n",
                     path, number, text);
    } else {
        // read as a whole number: the comma gone, and the zeros before the first digit
        char english[40];
        char* to = english;
        for (const char* at = text; *at; ++at)
            if (*at != ',' &&
                !(*at == '0' && (to == english || (to == english + 1 && english[0] == '-'))))
                *to++ = *at;
        *to = '\0';
        std::fprintf(messages,
                     "%s: zapis %lu: cijenu %s proracunska tablica na engleskom cita kao %s "
                     "(zarez joj odvaja tisuce)\n",
                     path, number, text, english);
    }
}

} // namespace

// Every row of an export comes here: the checks first, the words only for what they find.
unsigned long warn_spreadsheet_changes(std::FILE* messages, const char* path, unsigned long number,
                                       const product& p, const char* price_cell,
                                       std::size_t price_length, unsigned long said) {
    std::size_t length = name_length(p.name);
    name_change name = spreadsheet_name_change(p.name, length);
    price_change price = spreadsheet_price_change(price_cell, price_length);
    if (name != name_change::none && said++ < max_named_warnings)
        say_name_change(messages, path, number, p, length, name);
    if (price != price_change::none && said < max_named_warnings)
        say_price_change(messages, path, number, price_cell, price_length, price);
    return (name != name_change::none) + (price != price_change::none);
}

void end_spreadsheet_warnings(std::FILE* messages, unsigned long warnings) {
    if (warnings == 0)
        return;
    if (warnings > max_named_warnings)
        std::fprintf(messages, "proizvodi-katalog: i jos %lu takvih upozorenja\n",
                     warnings - max_named_warnings);
    std::fputs("proizvodi-katalog: tablica je napravljena i uvoz je cita natrag tocno; "
               "proracunska tablica mijenja takve nazive i cijene kad je otvori i spremi\n"
               "proizvodi-katalog: nazive cuva radna knjiga: izvoz DATOTEKA TABLICA.xlsx (ili "
               ".ods)\n",
               messages);
}

char* write_row(char* out, const product& p, char** price_cell) {
    out = write_code(out, p.code);
    *out++ = ';';
    out = write_name(out, p.name);
    *out++ = ';';
    *price_cell = out;
    // in quotes, as a decimal comma would be split at by a double-click's import: every
    // price, so that no row waits to know whether its price has one
    *out = '"';
    out = write_price(out + 1, p.price);
    *out++ = '"';
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

void start_table(table_writer* writer, std::FILE* file) {
    writer->file = file;
    writer->failed = false;
    std::memcpy(writer->block, table_header, table_header_length);
    writer->used = table_header_length;
}

bool finish_table(table_writer* writer) {
    if (std::fwrite(writer->block, 1, writer->used, writer->file) != writer->used)
        writer->failed = true;
    writer->used = 0;
    if (std::fflush(writer->file) != 0)
        writer->failed = true;
    return !writer->failed;
}
