// The table reader: RFC 4180 fields, the separator of the first line, an optional header,
// UTF-8 or Windows-1250 text.
#include "csv_read.h"

#include "cp1250.h"
#include "fields_read.h"
#include "formula_guard.h"
#include "kit/code_index.h"
#include "kit/words.h"
#include "table_columns.h"
#include "table_source.h"
#include <proizvodi/catalogue_file.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

using namespace proizvodi; // the kit

namespace {

// A field of a row. A quoted field is undone into the row's scratch, at `offset` there, so
// that the table's own bytes stay as they are and can be read again.
struct field {
    char* text;
    std::size_t length;
    bool undone;
    std::size_t offset;
};

struct scratch {
    char* bytes;
    std::size_t capacity, used;
};

struct row {
    field fields[3];    // the code, the name and the price, wherever their columns stand
    field fourth;       // the field after the third, in a table of three columns
    std::size_t count;  // every field, also past the third
    unsigned long line; // where the row starts
    char* start;
    char* end;          // where its last field stopped
    bool beyond_filled; // a field not read is not empty
    bool unclosed;      // a quote runs to the end of what is held
    bool undone;        // a field's quotes were undone
    // the code and the price, when they were read as the row was split
    bool code_read, price_read;
    std::int32_t code;
    double price;
    price_mark mark; // the decimal mark of a price read on the way
};

struct cursor {
    char* at;
    char* end;
    char separator;
    unsigned long line;
    scratch* undone;
    bool no_memory;
    const table_columns* columns; // as a header named them; null for the three in order
};

// A line ends at LF, CR LF, or CR of its own, as some spreadsheets still write it.
bool line_end_at(const char* at) {
    return *at == '\n' || *at == '\r';
}

// Where an unquoted field from `at` ends: the separator, a line end, or the end of what is
// held. Eight bytes at a time where there are eight, one at a time near the end.
char* field_end(const cursor* c, char* at) {
    const std::uint64_t ones = 0x0101010101010101u;
    const std::uint64_t separator = ones * static_cast<unsigned char>(c->separator);
    while (c->end - at >= 8) {
        std::uint64_t word = load_word(at);
        std::uint64_t flags = bytes_equal(word, separator) | bytes_equal(word, ones * '\n') |
                              bytes_equal(word, ones * '\r');
        if (flags == 0) {
            at += 8;
            continue;
        }
        return at + first_marked_byte(flags);
    }
    while (at < c->end && *at != c->separator && !line_end_at(at))
        ++at;
    return at;
}

// Past a line end at `at`, counting it. Without a branch on whether a CR has its LF: the next
// row's start waits on this, and branches here cost a large table a tenth of its reading.
char* past_line_end(cursor* c, char* at) {
    ++c->line;
    const char* next = at + 1 < c->end ? at + 1 : at; // at the end, *at itself: no LF after CR
    return at + 1 + ((*at == '\r') & (*next == '\n'));
}

bool scratch_room(scratch* s, std::size_t more) {
    // allocated on first use even for an empty field, so that its text is never null
    if (s->bytes && s->capacity - s->used >= more)
        return true;
    std::size_t capacity = std::max({s->capacity * 2, s->used + more, std::size_t{4096}});
    char* grown = static_cast<char*>(std::realloc(s->bytes, capacity));
    if (!grown)
        return false;
    s->bytes = grown;
    s->capacity = capacity;
    return true;
}

// The quoted field at `at`, its quotes undone into the scratch. Returns where it stopped.
char* read_quoted(cursor* c, row* r, field* f, char* at) {
    char* end = c->end;
    // its closing quote first, with nothing written: a field cut off by the end of what is
    // held is read again once more has come
    char* close = ++at;
    for (;;) {
        close = static_cast<char*>(std::memchr(close, '"', static_cast<std::size_t>(end - close)));
        if (!close) {
            r->unclosed = true;
            return end;
        }
        if (close + 1 < end && close[1] == '"') {
            close += 2;
            continue;
        }
        break;
    }
    // anything between the closing quote and the separator is kept as it stands
    char* tail = close + 1;
    char* stop = tail;
    while (stop < end && *stop != c->separator && !line_end_at(stop))
        ++stop;
    scratch* s = c->undone;
    if (!scratch_room(s, static_cast<std::size_t>((close - at) + (stop - tail)))) {
        c->no_memory = true;
        return stop;
    }
    f->undone = r->undone = true;
    f->offset = s->used;
    char* out = s->bytes + s->used;
    while (at < close) {
        // a line break inside the quotes is counted as one outside them is; the closing
        // quote is there to look at after a CR
        if (*at == '\n' || (*at == '\r' && at[1] != '\n'))
            ++c->line;
        *out++ = *at;
        at += *at == '"' ? 2 : 1;
    }
    std::memcpy(out, tail, static_cast<std::size_t>(stop - tail));
    out += stop - tail;
    f->length = static_cast<std::size_t>(out - (s->bytes + f->offset));
    s->used += f->length;
    return stop;
}

// A code written plainly, then the separator: read as the row is split, so that where it
// ends needs no search of its own. Null for any other field, which the general reading then
// takes: a field read here is one parse_code reads alike.
[[gnu::always_inline]] inline char* quick_code(const cursor* c, char* at, std::int32_t* code) {
    char* stop = read_code(at, c->end, code);
    return stop && stop != c->end && *stop == c->separator ? stop : nullptr;
}

// A price written plainly, then the line's end or the end of what is held: read as the row is
// split, so that where it ends needs no search of its own. Null for any other field.
// A price whose value depends on the table's decimal mark is left to the general reading too.
// A price in quotes written plainly inside them, as izvoz writes every one, is read the same
// way, its closing quote then before the line's end; a comma in quotes is a decimal comma in
// any table, as the general reading takes it.
[[gnu::always_inline]] inline char* quick_price(const cursor* c, char* at, double* price,
                                                price_mark* mark) {
    bool quoted = at < c->end && *at == '"';
    number_digits n;
    char* stop = read_price_digits(at + quoted, c->end, quoted || c->separator != ',', price, n);
    if (!stop || doubtful_digits(n))
        return nullptr;
    if (quoted && (stop == c->end || *stop++ != '"'))
        return nullptr;
    if (!(stop == c->end || line_end_at(stop)))
        return nullptr;
    *mark = n.decimals == 0   ? price_mark::none
            : n.decimal_comma ? price_mark::comma
                              : price_mark::point;
    return stop;
}

// Where a field stands in its row: the code's and the price's are read on the way when they
// are written plainly, and a field past the third is read and not kept.
enum class place { code, name, price, beyond };

// The field at *at, up to the separator or the line end after it, as the row's field of its
// place, counted in r->count. Leaves *at past the separator and returns true when another
// field follows; otherwise leaves it where the field stopped.
[[gnu::always_inline]] inline bool read_field(cursor* c, row* r, char** at, place where) {
    field beyond;
    field* f = where != place::beyond ? &r->fields[static_cast<int>(where)]
               : r->count == 3        ? &r->fourth
                                      : &beyond;
    char* start = *at;
    char* stop;
    f->text = start;
    f->undone = false;
    if (where == place::price && (stop = quick_price(c, start, &r->price, &r->mark))) {
        r->price_read = true;
        bool quoted = *start == '"'; // the field is the price inside the quotes
        f->text = start + quoted;
        f->length = static_cast<std::size_t>(stop - quoted - f->text);
    } else if (start < c->end && *start == '"') {
        stop = read_quoted(c, r, f, start);
        if (c->no_memory || r->unclosed) {
            *at = stop;
            return false;
        }
    } else {
        if (where == place::code && (stop = quick_code(c, start, &r->code)))
            r->code_read = true;
        else
            stop = field_end(c, start);
        f->length = static_cast<std::size_t>(stop - start);
    }
    if (where == place::beyond)
        r->beyond_filled |= f->length != 0;
    ++r->count;
    *at = stop;
    if (stop == c->end || *stop != c->separator)
        return false;
    *at = stop + 1;
    return true;
}

void skip_blank_lines(cursor* c) {
    while (c->at < c->end && line_end_at(c->at))
        c->at = past_line_end(c, c->at);
}

// Where the field at `index` of a row stands among the columns a header named.
place place_of(const table_columns* columns, std::size_t index) {
    return index == columns->code    ? place::code
           : index == columns->name  ? place::name
           : index == columns->price ? place::price
                                     : place::beyond;
}

// Points the row's undone fields at their text in the scratch, now that it grows no more.
void point_at_undone(const cursor* c, row* r) {
    auto point = [&](field* f) {
        if (f->undone)
            f->text = c->undone->bytes + f->offset;
    };
    if (c->columns) {
        const std::size_t places[] = {c->columns->code, c->columns->name, c->columns->price};
        for (std::size_t i = 0; i < 3; ++i)
            if (places[i] < r->count)
                point(&r->fields[i]);
        return;
    }
    for (std::size_t i = 0; i < r->count && i < 4; ++i)
        point(i < 3 ? &r->fields[i] : &r->fourth);
}

// The fields of a row whose columns a header named, each in its place. Out of line: the usual
// row's reading stays as short as it was.
[[gnu::noinline]] char* read_named_fields(cursor* c, row* r, char* at) {
    while (read_field(c, r, &at, place_of(c->columns, r->count))) {
    }
    return at;
}

// The next row, past blank lines. False at the end of what is held, and when there was no
// memory to undo its quotes (c->no_memory).
bool next_row(cursor* c, row* r) {
    skip_blank_lines(c);
    if (c->at == c->end)
        return false;
    r->line = c->line;
    r->start = c->at;
    r->unclosed = r->undone = false;
    r->count = 0;
    r->code_read = r->price_read = r->beyond_filled = false;
    r->mark = price_mark::none;
    c->undone->used = 0;
    char* at = c->at;
    if (c->columns) {
        at = read_named_fields(c, r, at);
    } else if (read_field(c, r, &at, place::code) && read_field(c, r, &at, place::name) &&
               read_field(c, r, &at, place::price)) {
        // the usual row's three fields each read the way their place asks, straight through
        while (read_field(c, r, &at, place::beyond)) {
        }
    }
    r->end = at;
    if (c->no_memory)
        return false;
    if (r->unclosed) {
        c->at = at;
        return true;
    }
    c->at = at < c->end ? past_line_end(c, at) : at;
    if (r->undone)
        point_at_undone(c, r);
    return true;
}

// The first of ';', ',' and tab outside quotes on the first line, which starts at `at`; 0
// when that line does not end before `end` and more of the table is to come.
char find_separator(const char* at, const char* end, bool last) {
    bool quoted = false;
    for (; at < end; ++at) {
        if (*at == '"')
            quoted = !quoted;
        else if (!quoted && (*at == ';' || *at == ',' || *at == '\t'))
            return *at;
        else if (!quoted && (*at == '\n' || *at == '\r'))
            return ';';
    }
    return last ? ';' : 0;
}

// Just past the last line end in [at, end), where every row before it is whole unless a
// quote runs on; null when there is none. A CR that is the last byte held may be the first
// half of a CR LF, which only the next block shows: the line it ends waits for that.
char* past_last_line_end(char* at, char* end) {
    if (end > at && end[-1] == '\r')
        --end;
    while (end > at) {
        --end;
        if (*end == '\n' || *end == '\r')
            return end + 1;
    }
    return nullptr;
}

enum class reason : unsigned char {
    repeated,
    unclosed,
    fields,
    columns, // fewer fields than the columns a header named
    comma_price,
    code,
    too_long,
    code_page,
    nul,
    control,
    price,
    doubtful
};

} // namespace

void quote(quoted_value* q, const char* text, std::size_t length, bool utf8) {
    char* out = q->text;
    const char* end = text + length;
    std::size_t characters = 0;
    for (; text < end && characters < quoted_characters; ++characters) {
        unsigned char byte = static_cast<unsigned char>(*text);
        if (byte < 0x20 || byte == 0x7F) {
            *out++ = '?';
            ++text;
        } else if (byte < 0x80) {
            *out++ = *text++;
        } else if (!utf8) {
            out = utf8_from_cp1250(out, byte);
            ++text;
        } else { // a whole character: the table was found to be UTF-8
            std::size_t size = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            if (static_cast<std::size_t>(end - text) < size) { // a value cut short
                *out++ = '?';
                text = end;
                break;
            }
            std::memcpy(out, text, size);
            out += size;
            text += size;
        }
    }
    if (text < end) {
        std::memcpy(out, "...", 3);
        out += 3;
    }
    q->length = static_cast<std::size_t>(out - q->text);
}

namespace {

// One refused row.
struct refusal {
    unsigned long line;
    reason why;
    long number;          // the code, the number of fields, the control byte, or the length
    unsigned long before; // the line that first had the code, or the fields a header asks for
    price_mark mark;      // a doubtful price's mark
    price_mark decided;   // the decimal mark of the table's other prices, when they show one
    quoted_value value;   // what was refused
};

// The first refusals, in line order, as many as are named, and how many there were. A row is
// refused for one reason only, the first found.
struct refusal_list {
    refusal named[max_named_refusals];
    unsigned long count;
};

// Names a refusal in its line's place: most come in the table's order, but a doubtful price is
// refused only once the whole table has shown its decimal mark.
void refuse(refusal_list* list, const refusal& r) {
    std::size_t named = std::min<unsigned long>(list->count, max_named_refusals);
    std::size_t at = named;
    while (at > 0 && list->named[at - 1].line > r.line)
        --at;
    ++list->count;
    if (at == max_named_refusals)
        return;
    std::size_t kept = std::min<std::size_t>(named, max_named_refusals - 1);
    std::memmove(&list->named[at + 1], &list->named[at], (kept - at) * sizeof(refusal));
    list->named[at] = r;
}

refusal refusal_of(unsigned long line, reason why, long number = 0) {
    refusal r;
    r.line = line;
    r.why = why;
    r.number = number;
    r.before = 0;
    r.mark = r.decided = price_mark::none;
    r.value.length = 0;
    return r;
}

// The value quoted as the message says it.
void say_value(std::FILE* messages, const char* what, const refusal& r) {
    std::fprintf(messages, "%s \"%.*s\"", what, static_cast<int>(r.value.length), r.value.text);
}

// The words after a doubtful price: the two ways it reads, and how to write the one meant so
// that it reads one way only.
void say_doubtful(std::FILE* messages, const refusal& r) {
    say_value(messages, "cijena", r);
    std::string_view text(r.value.text, r.value.length);
    char mark = r.mark == price_mark::point ? '.' : ',';
    char other = mark == '.' ? ',' : '.';
    std::size_t at = std::min(text.find(mark), text.size());
    int whole_length = static_cast<int>(at);
    std::string_view decimals = text.substr(std::min(at + 1, text.size()));
    int decimals_length = static_cast<int>(decimals.size());
    std::fprintf(messages,
                 " moze biti %.*s%.*s ili %.*s%c%.*s: %s odvaja tisuce u jednim "
                 "tablicama, a decimale u drugima",
                 whole_length, text.data(), decimals_length, decimals.data(), whole_length,
                 text.data(), other, decimals_length, decimals.data(),
                 mark == '.' ? "tocka" : "zarez");
    // the table's own decimal mark reads the price one way; without one, a fourth decimal does
    if (r.decided != price_mark::none)
        std::fprintf(messages, "; napisite %.*s%.*s ili %.*s%c%.*s\n", whole_length, text.data(),
                     decimals_length, decimals.data(), whole_length, text.data(), other,
                     decimals_length, decimals.data());
    else
        std::fprintf(messages, "; napisite %.*s%.*s ili %.*s%c%.*s0\n", whole_length, text.data(),
                     decimals_length, decimals.data(), whole_length, text.data(), mark,
                     decimals_length, decimals.data());
}

// A price that a decimal comma parted in a table of commas, and the two ways to write it.
void say_comma_price(std::FILE* messages, const refusal& r) {
    say_value(messages, "cijena", r);
    int length = static_cast<int>(r.value.length);
    std::fprintf(messages,
                 " ima decimalni zarez, a polja su odvojena zarezom; napisite je u "
                 "navodnicima (\"%.*s\") ili s decimalnom tockom (",
                 length, r.value.text);
    for (std::size_t i = 0; i < r.value.length; ++i)
        std::fputc(r.value.text[i] == ',' ? '.' : r.value.text[i], messages);
    std::fputs(")\n", messages);
}

void say_refusal(std::FILE* messages, const char* table, const refusal& r) {
    std::fprintf(messages, "%s:%lu: ", table, r.line);
    switch (r.why) {
    case reason::repeated:
        std::fprintf(messages, "sifra %ld vec je u retku %lu\n", r.number, r.before);
        break;
    case reason::unclosed:
        std::fputs("navodnici otvoreni u ovom retku nisu zatvoreni\n", messages);
        break;
    case reason::fields:
        std::fprintf(messages, "redak ima %ld %s, a treba ih 3: sifru, naziv i cijenu", r.number,
                     count_word(static_cast<unsigned long>(r.number), "polje", "polja", "polja"));
        if (r.number > 3)
            std::fputs("; ima li tablica jos stupaca, neka ih prvi redak imenuje zaglavljem "
                       "(sifra, naziv, cijena)",
                       messages);
        std::fputc('\n', messages);
        break;
    case reason::columns:
        std::fprintf(messages, "redak ima %ld polja, a zaglavlje imenuje stupce do %lu. polja\n",
                     r.number, r.before);
        break;
    case reason::comma_price:
        say_comma_price(messages, r);
        break;
    case reason::code:
        say_value(messages, "sifra", r);
        std::fputs(" nije cijeli broj od -2147483648 do 2147483647\n", messages);
        break;
    case reason::too_long:
        say_value(messages, "naziv", r);
        std::fprintf(messages, " ima %ld %s, a smije najvise 19\n", r.number,
                     count_word(static_cast<unsigned long>(r.number), "znak", "znaka", "znakova"));
        break;
    case reason::code_page:
        say_value(messages, "naziv", r);
        std::fputs(" ima znak kojeg nema u Windows-1250\n", messages);
        break;
    case reason::nul:
        say_value(messages, "naziv", r);
        std::fputs(" ima znak NUL\n", messages);
        break;
    case reason::control:
        say_value(messages, "naziv", r);
        std::fprintf(messages, " ima kontrolni znak 0x%02lx\n", r.number);
        break;
    case reason::price:
        say_value(messages, "cijena", r);
        std::fputs(" nije broj\n", messages);
        break;
    case reason::doubtful:
        say_doubtful(messages, r);
        break;
    }
}

// Names the refused rows, up to the limit, then counts the rest.
void say_refusals(const refusal_list* refused, const char* table, std::FILE* messages) {
    for (unsigned long i = 0; i < refused->count && i < max_named_refusals; ++i)
        say_refusal(messages, table, refused->named[i]);
    if (refused->count > max_named_refusals)
        std::fprintf(messages, "%s: i jos %lu odbijenih redaka\n", table,
                     refused->count - max_named_refusals);
}

// One reading of the table, from its first byte.
struct reading {
    char separator; // 0 until the first line has shown it
    bool utf8;      // names are read as UTF-8; changed only before any row is taken
    bool check_utf8;
    bool rows_seen;
    unsigned long line;
    bool named;            // a header named the columns, other than the three in order
    table_columns columns; // where they stand, when it did
};

enum class step { go_on, stop, no_memory };

enum class read_end { done, again_as_cp1250, no_memory, unreadable };

// Hands each row of the table to `take(row, first)`, in order, until the table ends or take
// says stop. A row is handed over only once it is whole, so a row cut off by the end of a block
// waits for the next.
template <typename Take> read_end each_row(table_source* source, reading* r, Take take) {
    scratch undone{nullptr, 0, 0};
    read_end result = read_end::done;
    bool past_mark = false;
    for (bool more = true; more;) {
        char* begin = const_cast<char*>(source_begin(source));
        char* end = const_cast<char*>(source_end(source));
        char* limit = source->ended ? end : past_last_line_end(begin, end);
        if (!past_mark && (end - begin >= 3 || source->ended)) {
            if (end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
                begin += 3;
            past_mark = true;
        }
        cursor c{begin, limit ? limit : begin,           r->separator, r->line, &undone,
                 false, r->named ? &r->columns : nullptr};
        skip_blank_lines(&c);
        // rows are taken only from whole lines, past the byte-order mark, with the separator
        // known; until then more is read
        bool whole = past_mark && limit;
        if (whole && !r->separator && c.at < c.end)
            whole = (r->separator = c.separator = find_separator(c.at, c.end, source->ended));
        if (whole && r->check_utf8 && r->utf8 &&
            !valid_utf8(c.at, static_cast<std::size_t>(c.end - c.at))) {
            if (r->rows_seen) {
                result = read_end::again_as_cp1250;
                break;
            }
            r->utf8 = false;
        }
        row w;
        while (whole && next_row(&c, &w)) {
            if (w.unclosed && !source->ended) {
                c.at = w.start; // read again whole once more has come
                c.line = w.line;
                break;
            }
            step s = take(w, !r->rows_seen);
            r->rows_seen = true;
            c.columns = r->named ? &r->columns : nullptr; // as the header, if any, named them
            if (s != step::go_on || w.unclosed) {
                result = s == step::no_memory ? read_end::no_memory : read_end::done;
                more = false;
                break;
            }
        }
        if (c.no_memory) {
            result = read_end::no_memory;
            break;
        }
        if (!whole)
            c.at = begin, c.line = r->line;
        r->line = c.line;
        source_take(source, c.at);
        if (!more || (source->ended && c.at == end))
            break;
        if (!source_more(source) && !source->ended) {
            result = source->no_memory ? read_end::no_memory : read_end::unreadable;
            break;
        }
    }
    std::free(undone.bytes);
    return result;
}

// A row read whole whose code is yet to be looked up: the lookups trail the reading by a few
// rows, so that the index's slot for each code is fetched into the cache while the rows after
// it are read, rather than waited for.
struct pending_row {
    product p;
    unsigned long line;
};

constexpr std::size_t lookahead = 16;

// A price taken whose value depends on the decimal mark the whole table shows: its record, and
// what is said if that mark is not its own.
struct doubtful_price {
    std::size_t record;
    unsigned long line;
    price_mark mark;
    unsigned char length;
    char text[22];
};

struct doubtful_list {
    doubtful_price* prices;
    std::size_t count, capacity;
};

bool keep_doubtful(doubtful_list* list, const doubtful_price& d) {
    if (list->count == list->capacity) {
        std::size_t capacity = std::max<std::size_t>(list->capacity * 2, 64);
        void* grown = std::realloc(list->prices, capacity * sizeof(doubtful_price));
        if (!grown)
            return false;
        list->prices = static_cast<doubtful_price*>(grown);
        list->capacity = capacity;
    }
    list->prices[list->count++] = d;
    return true;
}

// Takes each row into `out`, or refuses it.
struct taking {
    bool utf8, comma;
    char separator;
    product_array* out;
    code_index codes;
    refusal_list refused;
    pending_row pending[lookahead]; // oldest at `first`, as a ring
    std::size_t first, waiting;
    unsigned marks; // the decimal marks that prices showed for certain, a bit for each
    doubtful_list doubtful;
    bool named; // the first row named the columns
    table_columns columns;
};

// What is wrong with a row found before its code is looked up, said once it is, unless the
// code is a repeat.
struct row_fault {
    reason why;
    long number;
    price_mark mark;
    quoted_value value;
};

// Looks a pending row's code up, then takes the row, or refuses it with `fault`. A repeated
// code is what is said of the row, whatever else is wrong with it.
step settle(taking* t, const pending_row& w, const row_fault* fault = nullptr,
            doubtful_price* doubtful = nullptr) {
    code_probe probe;
    if (index_find(&t->codes, w.p.code, &probe)) {
        refuse(&t->refused, refusal_of(w.line, reason::repeated, static_cast<long>(w.p.code)));
        return step::go_on;
    }
    if (!index_reserve(&t->codes, &probe))
        return step::no_memory;
    index_add(&t->codes, &probe);
    if (fault) {
        refusal r = refusal_of(w.line, fault->why, fault->number);
        r.value = fault->value;
        refuse(&t->refused, r);
        return step::go_on;
    }
    if (doubtful) {
        doubtful->record = t->out->count;
        if (!keep_doubtful(&t->doubtful, *doubtful))
            return step::no_memory;
    }
    return append_record(t->out, w.p) ? step::go_on : step::no_memory;
}

// Settles every pending row, in order: before a row is refused or settled on the spot, so
// that refusals stay in the table's order, and at the table's end.
step settle_all(taking* t) {
    for (; t->waiting > 0; --t->waiting) {
        step s = settle(t, t->pending[t->first]);
        t->first = (t->first + 1) % lookahead;
        if (s != step::go_on)
            return s;
    }
    return step::go_on;
}

// Refuses a row on the spot, once the rows before it are settled.
step refuse_now(taking* t, const refusal& r) {
    step s = settle_all(t);
    refuse(&t->refused, r);
    return s;
}

step refuse_value(taking* t, unsigned long line, reason why, const field& f) {
    refusal r = refusal_of(line, why);
    quote(&r.value, f.text, f.length, t->utf8);
    return refuse_now(t, r);
}

// Most cells of a header looked at, and the room their undone quotes take.
constexpr std::size_t max_header_cells = 64;
constexpr std::size_t header_room = 2048;

// The cells of the row from `at` to `end`, their quotes undone into `room`. A cell that does
// not fit in the room is left as one that names no column.
std::size_t header_cells(const char* at, const char* end, char separator, cell_text* cells,
                         char* room) {
    std::size_t count = 0, used = 0;
    for (;;) {
        cell_text cell{at, 0};
        if (at < end && *at == '"') {
            char* out = room + used;
            std::size_t n = 0;
            bool fits = true;
            for (++at; at < end;) {
                char c = *at++;
                if (c == '"' && (at == end || *at != '"'))
                    break;
                if (c == '"')
                    ++at;
                fits = fits && used + n < header_room;
                if (fits)
                    out[n++] = c;
            }
            for (; at < end && *at != separator; ++at) {
                fits = fits && used + n < header_room;
                if (fits)
                    out[n++] = *at;
            }
            cell = fits ? cell_text{out, n} : cell_text{"-", 1};
            used += fits ? n : 0;
        } else {
            while (at < end && *at != separator)
                ++at;
            cell.length = static_cast<std::size_t>(at - cell.text);
        }
        if (count < max_header_cells)
            cells[count++] = cell;
        if (at >= end)
            return count;
        ++at;
    }
}

// Whether the first row is a header, and the columns it names. A header either names the code,
// the name and the price, or has three fields, neither a code where the code stands nor a price
// where the price does. Any other row is a product, refused if it is no good one, so that a
// product's row is never dropped as a header nor a sheet of other columns taken.
bool take_header(taking* t, const row& r) {
    cell_text cells[max_header_cells];
    char room[header_room];
    std::size_t count = header_cells(r.start, r.end, t->separator, cells, room);
    table_columns c;
    if (columns_of_header(cells, count, t->utf8, &c)) {
        t->named = r.count != 3 || c.code != 0 || c.name != 1 || c.price != 2;
        t->columns = c;
        return true;
    }
    if (r.count != 3 || r.code_read || r.price_read)
        return false;
    std::int32_t code;
    double price;
    return !parse_code(r.fields[0].text, r.fields[0].length, &code) &&
           !parse_price(r.fields[2].text, r.fields[2].length, t->comma, &price);
}

// How many fields a row needs: three, or up to the last column a header named.
std::size_t fields_needed(bool named, const table_columns& c) {
    return named ? std::max({c.code, c.name, c.price}) + 1 : 3;
}

// Whether a row holds its code, name and price where they belong: exactly three fields, with
// only empty ones after them, or every column a header named.
bool row_fits(const row& r, bool named, const table_columns& c) {
    if (named)
        return r.count >= fields_needed(named, c);
    return r.count == 3 || (r.count > 3 && !r.beyond_filled);
}

// A row whose fields are all empty, as a spreadsheet saves an empty row: skipped as a blank
// line is.
bool empty_row(const row& r, bool named, const table_columns& c) {
    if (r.beyond_filled)
        return false;
    const std::size_t places[] = {named ? c.code : 0, named ? c.name : 1, named ? c.price : 2};
    for (std::size_t i = 0; i < 3; ++i)
        if (places[i] < r.count && r.fields[i].length != 0)
            return false;
    return true;
}

// Whether a field is a sign and digits, or starts with digits: the two halves of a price whose
// decimal comma parted it in a table of commas.
bool digits_only(const field& f) {
    std::size_t i = f.length > 0 && (f.text[0] == '-' || f.text[0] == '+');
    if (i == f.length)
        return false;
    for (; i < f.length; ++i)
        if (!is_digit(f.text[i]))
            return false;
    return true;
}

step refuse_fields(taking* t, const row& r) {
    refusal why =
        refusal_of(r.line, t->named ? reason::columns : reason::fields, static_cast<long>(r.count));
    why.before = fields_needed(t->named, t->columns);
    if (!t->named && t->separator == ',' && r.count == 4 && !r.fourth.undone &&
        !r.fields[2].undone && digits_only(r.fields[2]) && r.fourth.length > 0 &&
        is_digit(r.fourth.text[0])) {
        why.why = reason::comma_price;
        // the two fields as the row wrote them, the comma between them
        quoted_value whole, decimals;
        quote(&whole, r.fields[2].text, r.fields[2].length, t->utf8);
        quote(&decimals, r.fourth.text, r.fourth.length, t->utf8);
        std::memcpy(why.value.text, whole.text, whole.length);
        why.value.text[whole.length] = ',';
        std::memcpy(why.value.text + whole.length + 1, decimals.text,
                    std::min(decimals.length, sizeof why.value.text - whole.length - 1));
        why.value.length = std::min(whole.length + 1 + decimals.length, sizeof why.value.text);
    }
    return refuse_now(t, why);
}

// The fault of a row's name, if it has one.
bool name_fault(name_status status, const field& f, bool utf8, row_fault* fault) {
    switch (status) {
    case name_status::ok:
        return false;
    case name_status::too_long: {
        fault->why = reason::too_long;
        long characters = 0; // what parse_name counted: a character for each letter
        for (const char* at = f.text; at < f.text + f.length; ++characters)
            if (utf8 && (*at & 0x80))
                next_utf8(&at);
            else
                ++at;
        fault->number = characters;
        break;
    }
    case name_status::not_in_code_page:
        fault->why = reason::code_page;
        break;
    case name_status::has_nul:
        fault->why = reason::nul;
        break;
    case name_status::control:
        fault->why = reason::control;
        fault->number = control_byte(f.text, f.length);
        break;
    }
    quote(&fault->value, f.text, f.length, utf8);
    return true;
}

// A row whose name or price is refused, or whose price depends on the table's decimal mark:
// settled on the spot, while its text is there to quote.
[[gnu::noinline]] step take_unusual(taking* t, const row& r, const pending_row& w, name_status name,
                                    bool priced, price_mark doubtful) {
    step s = settle_all(t);
    if (s != step::go_on)
        return s;
    row_fault fault{reason::price, 0, price_mark::none, {}};
    bool faulty = name_fault(name, r.fields[1], t->utf8, &fault);
    if (!faulty && !priced) {
        faulty = true;
        quote(&fault.value, r.fields[2].text, r.fields[2].length, t->utf8);
    }
    if (faulty)
        return settle(t, w, &fault);
    doubtful_price d{0, r.line, doubtful, 0, {}};
    // kept whole characters only, as many as the room takes
    std::size_t length = std::min(r.fields[2].length, sizeof d.text);
    while (length < r.fields[2].length && length > 0 && t->utf8 &&
           (r.fields[2].text[length] & 0xC0) == 0x80)
        --length;
    d.length = static_cast<unsigned char>(length);
    std::memcpy(d.text, r.fields[2].text, d.length);
    return settle(t, w, nullptr, &d);
}

step take_row(taking* t, const row& r, bool first) {
    if (r.unclosed) {
        step s = refuse_now(t, refusal_of(r.line, reason::unclosed));
        return s == step::go_on ? step::stop : s; // the rest of the table is inside the quotes
    }
    if (first && take_header(t, r))
        return step::go_on;
    bool plain = r.code_read && r.price_read && r.count == 3;
    if (!plain && empty_row(r, t->named, t->columns))
        return step::go_on;
    if (!plain && !row_fits(r, t->named, t->columns))
        return refuse_fields(t, r);
    pending_row w;
    std::memset(&w.p, 0, sizeof w.p);
    w.line = r.line;
    if (r.code_read)
        w.p.code = r.code;
    else if (!parse_code(r.fields[0].text, r.fields[0].length, &w.p.code))
        return refuse_value(t, r.line, reason::code, r.fields[0]);
    index_prefetch(&t->codes, w.p.code);
    // the name from its field as the row holds it, quotes undone and izvoz's apostrophe off
    std::size_t guard = guard_bytes(r.fields[1].text, r.fields[1].length);
    name_status name =
        parse_name(r.fields[1].text + guard, r.fields[1].length - guard, t->utf8, w.p.name);
    price_text price{r.price, r.mark, price_mark::none};
    bool priced = r.price_read || read_price_text(r.fields[2].text, r.fields[2].length,
                                                  t->comma || r.fields[2].undone, t->utf8, &price);
    w.p.price = price.value;
    t->marks |= 1u << static_cast<unsigned>(price.decimal);
    if (name != name_status::ok || !priced || price.doubtful != price_mark::none)
        return take_unusual(t, r, w, name, priced, price.doubtful);
    step s = step::go_on;
    if (t->waiting == lookahead) {
        s = settle(t, t->pending[t->first]);
        t->first = (t->first + 1) % lookahead;
        --t->waiting;
    }
    t->pending[(t->first + t->waiting) % lookahead] = w;
    ++t->waiting;
    return s;
}

// The decimal mark of the table, as its prices showed it: the one mark shown, or with none
// shown the comma of a table not parted by commas (as the program's own tables are); none
// when both were shown or none can be.
price_mark table_decimal(unsigned marks, char separator) {
    bool point = marks & (1u << static_cast<unsigned>(price_mark::point));
    bool comma = marks & (1u << static_cast<unsigned>(price_mark::comma));
    if (point != comma)
        return point ? price_mark::point : price_mark::comma;
    return !point && separator != ',' ? price_mark::comma : price_mark::none;
}

// Refuses each doubtful price taken whose mark is not the table's decimal mark, and drops its
// record; the rest stand as they were read.
void settle_doubtful(taking* t) {
    if (t->doubtful.count == 0)
        return;
    price_mark decided = table_decimal(t->marks, t->separator);
    // the records before the first doubtful one stay where they are
    std::size_t next = 0, kept = t->doubtful.prices[0].record;
    for (std::size_t i = kept; i < t->out->count; ++i) {
        bool dropped = false;
        if (next < t->doubtful.count && t->doubtful.prices[next].record == i) {
            const doubtful_price& d = t->doubtful.prices[next++];
            if (d.mark != decided) {
                refusal r = refusal_of(d.line, reason::doubtful);
                r.mark = d.mark;
                r.decided = decided;
                quote(&r.value, d.text, d.length, t->utf8);
                refuse(&t->refused, r);
                dropped = true;
            }
        }
        if (!dropped)
            t->out->records[kept++] = t->out->records[i];
    }
    t->out->count = kept;
}

// The line where each named repeated code first stood, found by reading the table again: a
// row's code is known there only once some later row repeats it.
read_end find_first_lines(table_source* source, const taking* t, refusal_list* refused) {
    unsigned long last = 0;
    for (unsigned long i = 0; i < refused->count && i < max_named_refusals; ++i)
        if (refused->named[i].why == reason::repeated)
            last = refused->named[i].line;
    if (last == 0)
        return read_end::done;
    if (!source_again(source))
        return read_end::unreadable;
    reading again{t->separator, false, false, false, 1, t->named, t->columns};
    return each_row(source, &again, [&](const row& r, bool) {
        if (r.line >= last || r.unclosed)
            return step::stop;
        // a header has no code, so any row that fits with one was taken for a product
        std::int32_t code;
        if (!row_fits(r, t->named, t->columns) ||
            !parse_code(r.fields[0].text, r.fields[0].length, &code))
            return step::go_on;
        for (unsigned long i = 0; i < refused->count && i < max_named_refusals; ++i) {
            refusal& named = refused->named[i];
            if (named.why == reason::repeated && named.number == code && named.before == 0 &&
                named.line > r.line)
                named.before = r.line;
        }
        return step::go_on;
    });
}

table_result read_from(table_source* source, std::size_t rows_likely, const char* table,
                       product_array* out, std::FILE* messages) {
    // room for as many rows as a table of this size has, when its rows are of a usual
    // length, so that a large table is not copied as it grows; more comes when needed
    // (a hint: where there is not that much, the array grows as it fills)
    reserve_records(out, rows_likely);
    taking t{true, true, ';', out, {}, {}, {}, 0, 0, 0, {nullptr, 0, 0}, false, {0, 1, 2}};
    reading r{0, true, true, false, 1, false, {0, 1, 2}};
    if (!index_open(&t.codes, nullptr, rows_likely))
        return table_result::no_memory;
    read_end end;
    for (;;) {
        end = each_row(source, &r, [&](const row& w, bool first) {
            t.utf8 = r.utf8;
            t.separator = r.separator;
            t.comma = r.separator != ',';
            step s = take_row(&t, w, first);
            r.named = t.named;
            r.columns = t.columns;
            return s;
        });
        if (end == read_end::done && settle_all(&t) == step::no_memory)
            end = read_end::no_memory;
        if (end != read_end::again_as_cp1250)
            break;
        // not UTF-8 after all: every row is taken again, as Windows-1250
        out->count = 0;
        t.refused.count = 0;
        t.waiting = 0;
        t.marks = 0;
        t.doubtful.count = 0;
        t.named = false;
        index_close(&t.codes);
        if (!index_open(&t.codes, nullptr, rows_likely))
            return table_result::no_memory;
        r = reading{r.separator, false, false, false, 1, false, {0, 1, 2}};
        if (!source_again(source)) {
            end = read_end::unreadable;
            break;
        }
    }
    index_close(&t.codes);
    if (end == read_end::done)
        settle_doubtful(&t);
    std::free(t.doubtful.prices);
    if (end == read_end::done && t.refused.count > 0)
        end = find_first_lines(source, &t, &t.refused);
    if (end == read_end::no_memory)
        return table_result::no_memory;
    if (end == read_end::unreadable)
        return table_result::unreadable;
    say_refusals(&t.refused, table, messages);
    return t.refused.count ? table_result::refused : table_result::accepted;
}

} // namespace

table_result read_table(char* text, std::size_t size, const char* table, product_array* out,
                        std::FILE* messages) {
    table_source source;
    source_from_memory(&source, text, size);
    table_result result = source.no_memory ? table_result::no_memory
                                           : read_from(&source, size / 24, table, out, messages);
    source_close(&source);
    return result;
}

table_result read_table_file(std::FILE* file, const char* table, product_array* out,
                             std::FILE* messages) {
    long long length = plain_file_length(file);
    table_source source;
    source_from_file(&source, file, length);
    std::size_t rows_likely = length > 0 ? static_cast<std::size_t>(length / 24) : 0;
    table_result result = read_from(&source, rows_likely, table, out, messages);
    source_close(&source);
    return result;
}

const char* count_word(unsigned long n, const char* one, const char* few, const char* many) {
    unsigned long last = n % 10, teens = n % 100;
    if (last == 1 && teens != 11)
        return one;
    if (last >= 2 && last <= 4 && (teens < 12 || teens > 14))
        return few;
    return many;
}
