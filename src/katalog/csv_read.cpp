// The table reader: RFC 4180 fields, the separator of the first line, an optional header,
// UTF-8 or Windows-1250 text.
#include "csv_read.h"

#include "cp1250.h"
#include "host.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

bool append_record(product_array* array, const product& p) {
    if (array->count == array->capacity) {
        std::size_t capacity = array->capacity ? array->capacity * 2 : 1024;
        if (capacity > static_cast<std::size_t>(-1) / sizeof(product_node))
            return false;
        void* grown = std::realloc(array->nodes, capacity * sizeof(product_node));
        if (!grown)
            return false;
        array->nodes = static_cast<product_node*>(grown);
        array->capacity = capacity;
        host_advise_huge_pages(grown, capacity * sizeof(product_node));
    }
    array->nodes[array->count++].data = p;
    return true;
}

const product_node* link_records(product_array* array) {
    for (std::size_t i = 0; i < array->count; ++i)
        array->nodes[i].next = i + 1 < array->count ? &array->nodes[i + 1] : nullptr;
    return array->count ? array->nodes : nullptr;
}

void free_records(product_array* array) {
    std::free(array->nodes);
    array->nodes = nullptr;
    array->count = array->capacity = 0;
}

static void trim_spaces(const char** text, std::size_t* length) {
    while (*length > 0 && **text == ' ') {
        ++*text;
        --*length;
    }
    while (*length > 0 && (*text)[*length - 1] == ' ')
        --*length;
}

static bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// An optional sign and digits, nothing else: the shape of a code, whatever its size.
static bool integer_shaped(const char* text, std::size_t length) {
    trim_spaces(&text, &length);
    std::size_t at = length > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (at == length)
        return false;
    for (; at < length; ++at)
        if (!is_digit(text[at]))
            return false;
    return true;
}

bool parse_code(const char* text, std::size_t length, std::int32_t* code) {
    trim_spaces(&text, &length);
    const char* end = text + length;
    bool negative = text < end && *text == '-';
    if (text < end && (*text == '-' || *text == '+'))
        ++text;
    if (text == end)
        return false;
    std::int64_t value = 0;
    for (; text < end; ++text) {
        if (!is_digit(*text))
            return false;
        value = value * 10 + (*text - '0');
        if (value > 2147483648LL)
            return false;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return false;
    *code = static_cast<std::int32_t>(value);
    return true;
}

bool parse_price(char* text, std::size_t length, bool comma, double* price) {
    const char* start = text;
    trim_spaces(&start, &length);
    char* at = text + (start - text);
    char* end = at + length;
    bool negative = at < end && *at == '-';
    if (at < end && (*at == '-' || *at == '+'))
        ++at;
    // the shape is checked here, so that the conversion sees nothing it would take otherwise
    // (no "inf", "nan" or hexadecimal); the digits are gathered on the way
    char* digits = at;
    std::uint64_t whole = 0;
    int mantissa_digits = 0, decimals = 0;
    while (at < end && is_digit(*at)) {
        if (++mantissa_digits <= 19)
            whole = whole * 10 + static_cast<std::uint64_t>(*at - '0');
        ++at;
    }
    if (at < end && (*at == '.' || (comma && *at == ','))) {
        *at++ = '.';
        while (at < end && is_digit(*at)) {
            if (++mantissa_digits <= 19)
                whole = whole * 10 + static_cast<std::uint64_t>(*at - '0');
            ++decimals;
            ++at;
        }
    }
    if (mantissa_digits == 0)
        return false;
    bool exponent = at < end && (*at == 'e' || *at == 'E');
    if (exponent) {
        ++at;
        if (at < end && (*at == '-' || *at == '+'))
            ++at;
        if (at == end || !is_digit(*at))
            return false;
        while (at < end && is_digit(*at))
            ++at;
    }
    if (at != end)
        return false;
    // An integer below 2^53 and a power of ten up to 10^22 are exact doubles, and one
    // division, rounded as every IEEE division is, gives the nearest double to their
    // quotient, as the full conversion would: most prices need no more.
    static const double powers[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double value;
    if (!exponent && mantissa_digits <= 19 && whole < (1ull << 53) && decimals <= 22) {
        value = static_cast<double>(whole) / powers[decimals];
    } else {
        std::from_chars_result read = std::from_chars(digits, end, value);
        if (read.ec != std::errc() || read.ptr != end)
            return false; // out of range: no finite number
    }
    *price = negative ? -value : value;
    return true;
}

name_status parse_name(const char* text, std::size_t length, bool utf8, char* name) {
    std::memset(name, 0, sizeof(product::name));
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
        if (byte < 0)
            status = name_status::not_in_code_page;
        else if (count < sizeof(product::name) - 1)
            name[count] = static_cast<char>(byte);
        ++count;
    }
    if (status == name_status::ok && count > sizeof(product::name) - 1)
        status = name_status::too_long;
    return status;
}

namespace {

struct field {
    char* text;
    std::size_t length;
};

struct row {
    field fields[3];
    std::size_t count;  // every field, also past the third
    unsigned long line; // where the row starts
    bool unclosed;      // a quote runs to the end of the table
};

struct cursor {
    char* at;
    char* end;
    char separator;
    unsigned long line;
};

bool line_end_at(const char* at, const char* end) {
    return *at == '\n' || (*at == '\r' && at + 1 < end && at[1] == '\n');
}

// A high bit in each byte of `word` that equals the byte repeated in `pattern`, perhaps also in
// bytes after the first such; the first is always right.
inline std::uint64_t bytes_equal(std::uint64_t word, std::uint64_t pattern) {
    std::uint64_t x = word ^ pattern;
    return (x - 0x0101010101010101u) & ~x & 0x8080808080808080u;
}

// Where an unquoted field from `at` ends: the separator, a line end, or the table's end.
// Eight bytes at a time where the table has them, one at a time near its end.
char* field_end(const cursor* c, char* at) {
    const std::uint64_t ones = 0x0101010101010101u;
    const std::uint64_t separator = ones * static_cast<unsigned char>(c->separator);
    while (c->end - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        if (bytes_equal(word, separator) | bytes_equal(word, ones * '\n') |
            bytes_equal(word, ones * '\r'))
            break;
        at += 8;
    }
    while (at < c->end && *at != c->separator && !line_end_at(at, c->end))
        ++at;
    return at;
}

// Past a line end at `at`, counting it.
char* past_line_end(cursor* c, char* at) {
    ++c->line;
    return at + (*at == '\r' ? 2 : 1);
}

// The field at c->at, up to the separator or the line end after it; quotes are undone in
// place. Returns where it stopped.
char* read_field(cursor* c, row* r, field* f) {
    char* at = c->at;
    char* end = c->end;
    if (at < end && *at == '"') {
        char* out = ++at;
        f->text = out;
        for (;;) {
            if (at == end) {
                r->unclosed = true;
                break;
            }
            if (*at == '"') {
                if (at + 1 < end && at[1] == '"') {
                    *out++ = '"';
                    at += 2;
                    continue;
                }
                ++at;
                break;
            }
            if (*at == '\n')
                ++c->line;
            *out++ = *at++;
        }
        // anything between the closing quote and the separator is kept as it stands
        while (at < end && *at != c->separator && !line_end_at(at, end))
            *out++ = *at++;
        f->length = static_cast<std::size_t>(out - f->text);
        return at;
    }
    f->text = at;
    at = field_end(c, at);
    f->length = static_cast<std::size_t>(at - f->text);
    return at;
}

// The next row, past blank lines. False at the end of the table.
bool next_row(cursor* c, row* r) {
    while (c->at < c->end && line_end_at(c->at, c->end))
        c->at = past_line_end(c, c->at);
    if (c->at == c->end)
        return false;
    r->count = 0;
    r->line = c->line;
    r->unclosed = false;
    for (;;) {
        field f;
        char* at = read_field(c, r, &f);
        if (r->count < 3)
            r->fields[r->count] = f;
        ++r->count;
        if (at < c->end && *at == c->separator) {
            c->at = at + 1;
            continue;
        }
        c->at = at < c->end ? past_line_end(c, at) : at;
        return true;
    }
}

// The first of ';', ',' and tab outside quotes on the first line that is not blank.
char find_separator(const char* at, const char* end) {
    while (at < end && line_end_at(at, end))
        at += *at == '\r' ? 2 : 1;
    bool quoted = false;
    for (; at < end; ++at) {
        if (*at == '"')
            quoted = !quoted;
        else if (!quoted && (*at == ';' || *at == ',' || *at == '\t'))
            return *at;
        else if (!quoted && *at == '\n')
            break;
    }
    return ';';
}

// Arrays that grow by doubling, on the heap. False, with nothing changed, when no memory.
template <typename T> bool make_room(T** items, std::size_t* capacity, std::size_t count) {
    if (count < *capacity)
        return true;
    std::size_t more = std::max<std::size_t>({*capacity * 2, count + 1, 1024});
    if (more > static_cast<std::size_t>(-1) / sizeof(T))
        return false;
    void* grown = std::realloc(*items, more * sizeof(T));
    if (!grown)
        return false;
    *items = static_cast<T*>(grown);
    *capacity = more;
    host_advise_huge_pages(grown, more * sizeof(T));
    return true;
}

enum class reason : unsigned char {
    repeated,
    unclosed,
    fields,
    code,
    too_long,
    code_page,
    nul,
    price
};

// One refused row; a repeated code, found only once the whole table is read, sorts before
// anything else said of the same line and stands alone for it.
struct refusal {
    unsigned long line;
    reason why;
    long number;          // the code, or the number of fields
    unsigned long before; // the line that first had the code
};

struct refusal_list {
    refusal* items;
    std::size_t count, capacity;
};

bool refuse(refusal_list* list, unsigned long line, reason why, long number = 0,
            unsigned long before = 0) {
    if (!make_room(&list->items, &list->capacity, list->count))
        return false;
    list->items[list->count++] = refusal{line, why, number, before};
    return true;
}

// The code of each row, with its line. Repeated codes are found by sorting these once the
// table is read: one pass over memory in order, where looking each code up as it comes
// would wait on memory at every row of a large table.
struct code_line {
    std::uint32_t key; // the code, its sign bit flipped, so that keys sort as codes do
    std::uint32_t line;
};

struct code_line_list {
    code_line* items;
    std::size_t count, capacity;
};

// Sorts by key, keeping the order of lines within a key: two stable passes of 16 bits.
bool sort_code_lines(code_line_list* list) {
    if (list->count < 4096) { // too few for the counts to pay for their clearing
        std::stable_sort(list->items, list->items + list->count,
                         [](const code_line& a, const code_line& b) { return a.key < b.key; });
        return true;
    }
    code_line* spare = static_cast<code_line*>(std::malloc(list->count * sizeof(code_line) + 1));
    std::size_t* counts = static_cast<std::size_t*>(std::malloc(65536 * sizeof(std::size_t)));
    bool memory = spare && counts;
    if (spare)
        host_advise_huge_pages(spare, list->count * sizeof(code_line));
    for (int shift = 0; memory && shift < 32; shift += 16) {
        std::memset(counts, 0, 65536 * sizeof(std::size_t));
        for (std::size_t i = 0; i < list->count; ++i)
            ++counts[list->items[i].key >> shift & 0xFFFF];
        std::size_t at = 0;
        for (std::size_t digit = 0; digit < 65536; ++digit) {
            std::size_t here = counts[digit];
            counts[digit] = at;
            at += here;
        }
        for (std::size_t i = 0; i < list->count; ++i)
            spare[counts[list->items[i].key >> shift & 0xFFFF]++] = list->items[i];
        std::swap(spare, list->items);
    }
    std::free(spare);
    std::free(counts);
    return memory;
}

// Every row whose code an earlier row has, refused with the line of that first row.
bool refuse_repeats(code_line_list* codes, refusal_list* refused) {
    if (!sort_code_lines(codes))
        return false;
    for (std::size_t i = 1; i < codes->count; ++i) {
        const code_line& here = codes->items[i];
        if (here.key != codes->items[i - 1].key)
            continue;
        std::size_t first = i - 1;
        while (first > 0 && codes->items[first - 1].key == here.key)
            --first;
        long code = static_cast<long>(static_cast<std::int32_t>(here.key ^ 0x80000000u));
        if (!refuse(refused, here.line, reason::repeated, code, codes->items[first].line))
            return false;
    }
    return true;
}

void say_refusal(std::FILE* messages, const char* table, const refusal& r) {
    std::fprintf(messages, "%s:%lu: ", table, r.line);
    switch (r.why) {
    case reason::repeated:
        std::fprintf(messages, "sifra %ld vec je u retku %lu\n", r.number, r.before);
        break;
    case reason::unclosed:
        std::fputs("navodnici nisu zatvoreni\n", messages);
        break;
    case reason::fields:
        std::fprintf(messages, "broj polja je %ld, a mora biti 3\n", r.number);
        break;
    case reason::code:
        std::fputs("sifra nije cijeli broj od 32 bita\n", messages);
        break;
    case reason::too_long:
        std::fputs("naziv je duzi od 19 bajtova\n", messages);
        break;
    case reason::code_page:
        std::fputs("naziv ima znak kojeg nema u Windows-1250\n", messages);
        break;
    case reason::nul:
        std::fputs("naziv ima znak NUL\n", messages);
        break;
    case reason::price:
        std::fputs("cijena nije konacan broj\n", messages);
        break;
    }
}

// Names the refused rows in line order, one message a row, up to the limit, then counts the
// rest. Returns how many rows were refused.
unsigned long say_refusals(refusal_list* refused, const char* table, std::FILE* messages) {
    std::sort(refused->items, refused->items + refused->count,
              [](const refusal& a, const refusal& b) {
                  return a.line != b.line ? a.line < b.line : a.why < b.why;
              });
    unsigned long rows = 0;
    for (std::size_t i = 0; i < refused->count; ++i) {
        if (i > 0 && refused->items[i].line == refused->items[i - 1].line)
            continue;
        if (++rows <= max_named_refusals)
            say_refusal(messages, table, refused->items[i]);
    }
    if (rows > max_named_refusals)
        std::fprintf(messages, "%s: i jos %lu odbijenih redaka\n", table,
                     rows - max_named_refusals);
    return rows;
}

// Takes one row into `out`, or notes why not; its code, when it has one, into `codes`. False
// when there is no memory for either.
bool take_row(const row& r, bool utf8, bool comma, product_array* out, code_line_list* codes,
              refusal_list* refused) {
    if (r.count != 3)
        return refuse(refused, r.line, reason::fields, static_cast<long>(r.count));
    product p;
    std::memset(&p, 0, sizeof p);
    if (!parse_code(r.fields[0].text, r.fields[0].length, &p.code))
        return refuse(refused, r.line, reason::code);
    if (!make_room(&codes->items, &codes->capacity, codes->count))
        return false;
    codes->items[codes->count++] = {static_cast<std::uint32_t>(p.code) ^ 0x80000000u,
                                    static_cast<std::uint32_t>(r.line)};
    switch (parse_name(r.fields[1].text, r.fields[1].length, utf8, p.name)) {
    case name_status::ok:
        break;
    case name_status::too_long:
        return refuse(refused, r.line, reason::too_long);
    case name_status::not_in_code_page:
        return refuse(refused, r.line, reason::code_page);
    case name_status::has_nul:
        return refuse(refused, r.line, reason::nul);
    }
    if (!parse_price(r.fields[2].text, r.fields[2].length, comma, &p.price))
        return refuse(refused, r.line, reason::price);
    return append_record(out, p);
}

} // namespace

table_result read_table(char* text, std::size_t size, const char* table, product_array* out,
                        std::FILE* messages) {
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        size -= 3;
    }
    bool utf8 = valid_utf8(text, size);
    cursor c{text, text + size, find_separator(text, text + size), 1};
    bool comma = c.separator != ',';
    refusal_list refused{nullptr, 0, 0};
    code_line_list codes{nullptr, 0, 0};
    // room for as many rows as a table of this size has, when its rows are of a usual
    // length, so that a large table is not copied as it grows; more comes when needed
    // (a hint: where there is not that much, the arrays grow as they fill)
    std::size_t rows_likely = size / 24;
    make_room(&out->nodes, &out->capacity, rows_likely);
    make_room(&codes.items, &codes.capacity, rows_likely);
    bool memory = true;
    row r;
    for (bool first = true; memory && next_row(&c, &r); first = false) {
        if (r.unclosed) {
            memory = refuse(&refused, r.line, reason::unclosed);
            break; // the rest of the table is inside the quotes
        }
        if (first && !integer_shaped(r.fields[0].text, r.fields[0].length))
            continue; // a header
        memory = take_row(r, utf8, comma, out, &codes, &refused);
    }
    memory = memory && refuse_repeats(&codes, &refused);
    std::free(codes.items);
    unsigned long rows = memory ? say_refusals(&refused, table, messages) : 0;
    std::free(refused.items);
    if (!memory)
        return table_result::no_memory;
    return rows ? table_result::refused : table_result::accepted;
}
