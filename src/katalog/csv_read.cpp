// The table reader: RFC 4180 fields, the separator of the first line, an optional header,
// UTF-8 or Windows-1250 text.
#include "csv_read.h"

#include "code_places.h"
#include "cp1250.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

bool append_record(product_array* array, const product& p) {
    if (array->count == array->capacity) {
        std::size_t capacity = array->capacity ? array->capacity * 2 : 1024;
        if (capacity > static_cast<std::size_t>(-1) / sizeof(product))
            return false;
        void* grown = std::realloc(array->records, capacity * sizeof(product));
        if (!grown)
            return false;
        array->records = static_cast<product*>(grown);
        array->capacity = capacity;
    }
    array->records[array->count++] = p;
    return true;
}

void free_records(product_array* array) {
    std::free(array->records);
    array->records = nullptr;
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
    if (!integer_shaped(text, length))
        return false;
    trim_spaces(&text, &length);
    bool negative = text[0] == '-';
    std::size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
    std::int64_t value = 0;
    for (; at < length; ++at) {
        value = value * 10 + (text[at] - '0');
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
    // (no "inf", "nan" or hexadecimal)
    char* digits = at;
    std::size_t mantissa_digits = 0;
    while (at < end && is_digit(*at)) {
        ++at;
        ++mantissa_digits;
    }
    if (at < end && (*at == '.' || (comma && *at == ','))) {
        *at++ = '.';
        while (at < end && is_digit(*at)) {
            ++at;
            ++mantissa_digits;
        }
    }
    if (mantissa_digits == 0)
        return false;
    if (at < end && (*at == 'e' || *at == 'E')) {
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
    double value;
    std::from_chars_result read = std::from_chars(digits, end, value);
    if (read.ec != std::errc() || read.ptr != end)
        return false; // out of range: no finite number
    *price = negative ? -value : value;
    return true;
}

name_status parse_name(const char* text, std::size_t length, bool utf8, char* name) {
    std::memset(name, 0, sizeof(product::name));
    const char* end = text + length;
    std::size_t count = 0;
    name_status status = name_status::ok;
    while (text < end) {
        int byte = utf8 ? cp1250_from_unicode(next_utf8(&text)) : *text++ & 0xFF;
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
    while (at < end && *at != c->separator && !line_end_at(at, end))
        ++at;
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

struct refusals {
    const char* table;
    std::FILE* messages;
    unsigned long count;
};

void refuse(refusals* r, unsigned long line, const char* why) {
    if (++r->count <= max_named_refusals)
        std::fprintf(r->messages, "%s:%lu: %s\n", r->table, line, why);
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
    refusals refused{table, messages, 0};
    code_places places;
    open_places(&places);
    table_result result = table_result::accepted;
    row r;
    for (bool first = true; next_row(&c, &r); first = false) {
        if (r.unclosed) {
            refuse(&refused, r.line, "navodnici nisu zatvoreni");
            break; // the rest of the table is inside the quotes
        }
        if (first && !integer_shaped(r.fields[0].text, r.fields[0].length))
            continue; // a header
        if (r.count != 3) {
            char why[64];
            std::snprintf(why, sizeof why, "broj polja je %lu, a mora biti 3",
                          static_cast<unsigned long>(r.count));
            refuse(&refused, r.line, why);
            continue;
        }
        product p;
        std::memset(&p, 0, sizeof p);
        if (!parse_code(r.fields[0].text, r.fields[0].length, &p.code)) {
            refuse(&refused, r.line, "sifra nije cijeli broj od 32 bita");
            continue;
        }
        std::uint32_t earlier;
        if (!first_place(&places, p.code, static_cast<std::uint32_t>(r.line), &earlier)) {
            result = table_result::no_memory;
            break;
        }
        if (earlier != 0) {
            char why[64];
            std::snprintf(why, sizeof why, "sifra %ld vec je u retku %lu",
                          static_cast<long>(p.code), static_cast<unsigned long>(earlier));
            refuse(&refused, r.line, why);
            continue;
        }
        switch (parse_name(r.fields[1].text, r.fields[1].length, utf8, p.name)) {
        case name_status::ok:
            break;
        case name_status::too_long:
            refuse(&refused, r.line, "naziv je duzi od 19 bajtova");
            continue;
        case name_status::not_in_code_page:
            refuse(&refused, r.line, "naziv ima znak kojeg nema u Windows-1250");
            continue;
        case name_status::has_nul:
            refuse(&refused, r.line, "naziv ima znak NUL");
            continue;
        }
        if (!parse_price(r.fields[2].text, r.fields[2].length, comma, &p.price)) {
            refuse(&refused, r.line, "cijena nije konacan broj");
            continue;
        }
        if (!append_record(out, p)) {
            result = table_result::no_memory;
            break;
        }
    }
    close_places(&places);
    if (result == table_result::no_memory)
        return result;
    if (refused.count > max_named_refusals)
        std::fprintf(messages, "%s: i jos %lu odbijenih redaka\n", table,
                     refused.count - max_named_refusals);
    return refused.count ? table_result::refused : table_result::accepted;
}
