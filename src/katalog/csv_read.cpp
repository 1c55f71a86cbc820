// The table reader: RFC 4180 fields, the separator of the first line, an optional header,
// UTF-8 or Windows-1250 text.
#include "csv_read.h"

#include "cp1250.h"
#include "fields_read.h"
#include "formula_guard.h"
#include "kit/code_index.h"
#include "kit/words.h"
#include "table_source.h"
#include <proizvodi/catalogue_file.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
    field fields[3];
    std::size_t count;  // every field, also past the third
    unsigned long line; // where the row starts
    char* start;
    bool unclosed; // a quote runs to the end of what is held
    bool undone;   // a field's quotes were undone
    // the code and the price, when they were read as the row was split
    bool code_read, price_read;
    std::int32_t code;
    double price;
};

struct cursor {
    char* at;
    char* end;
    char separator;
    unsigned long line;
    scratch* undone;
    bool no_memory;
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
char* quick_code(const cursor* c, char* at, std::int32_t* code) {
    char* stop = read_code(at, c->end, code);
    return stop && stop != c->end && *stop == c->separator ? stop : nullptr;
}

// A price written plainly, then the line's end or the end of what is held: read as the row is
// split, so that where it ends needs no search of its own. Null for any other field.
char* quick_price(const cursor* c, char* at, double* price) {
    char* stop = read_price(at, c->end, c->separator != ',', price);
    return stop && (stop == c->end || line_end_at(stop)) ? stop : nullptr;
}

// Where a field stands in its row: the code's and the price's are read on the way when they
// are written plainly, and a field past the third is read and not kept.
enum class place { code, name, price, beyond };

// The field at *at, up to the separator or the line end after it, as the row's field of its
// place, counted in r->count. Leaves *at past the separator and returns true when another
// field follows; otherwise leaves it where the field stopped.
inline bool read_field(cursor* c, row* r, char** at, place where) {
    field beyond;
    field* f = where == place::beyond ? &beyond : &r->fields[static_cast<int>(where)];
    char* start = *at;
    char* stop;
    f->text = start;
    f->undone = false;
    char* close; // a price in quotes written plainly inside them, as izvoz writes every one
    if (where == place::price && start < c->end && *start == '"' &&
        (close = read_price(start + 1, c->end, c->separator != ',', &r->price)) && close < c->end &&
        *close == '"' && (close + 1 == c->end || line_end_at(close + 1))) {
        r->price_read = true;
        f->text = start + 1;
        f->length = static_cast<std::size_t>(close - f->text);
        stop = close + 1;
    } else if (start < c->end && *start == '"') {
        stop = read_quoted(c, r, f, start);
        if (c->no_memory || r->unclosed) {
            *at = stop;
            return false;
        }
    } else {
        if (where == place::code && (stop = quick_code(c, start, &r->code)))
            r->code_read = true;
        else if (where == place::price && (stop = quick_price(c, start, &r->price)))
            r->price_read = true;
        else
            stop = field_end(c, start);
        f->length = static_cast<std::size_t>(stop - start);
    }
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
    r->code_read = r->price_read = false;
    c->undone->used = 0;
    char* at = c->at;
    // the usual row's three fields each read the way their place asks, straight through
    if (read_field(c, r, &at, place::code) && read_field(c, r, &at, place::name) &&
        read_field(c, r, &at, place::price))
        while (read_field(c, r, &at, place::beyond)) {
        }
    if (c->no_memory)
        return false;
    if (r->unclosed) {
        c->at = at;
        return true;
    }
    c->at = at < c->end ? past_line_end(c, at) : at;
    for (std::size_t i = 0; r->undone && i < r->count && i < 3; ++i)
        if (r->fields[i].undone)
            r->fields[i].text = c->undone->bytes + r->fields[i].offset;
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
    code,
    too_long,
    code_page,
    nul,
    control,
    price
};

// One refused row.
struct refusal {
    unsigned long line;
    reason why;
    long number;          // the code, the number of fields, or the control byte
    unsigned long before; // the line that first had the code; 0 until it is found
};

// The first refusals, in line order, as many as are named, and how many there were. A row is
// refused for one reason only, the first found.
struct refusal_list {
    refusal named[max_named_refusals];
    unsigned long count;
};

void refuse(refusal_list* list, unsigned long line, reason why, long number = 0) {
    if (list->count < max_named_refusals)
        list->named[list->count] = refusal{line, why, number, 0};
    ++list->count;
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
    case reason::control:
        std::fprintf(messages, "naziv ima kontrolni znak 0x%02lx\n", r.number);
        break;
    case reason::price:
        std::fputs("cijena nije konacan broj\n", messages);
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
        cursor c{begin, limit ? limit : begin, r->separator, r->line, &undone, false};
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
    name_status name;
    unsigned char control; // the name's first control byte, when it has one
    bool price;
};

constexpr std::size_t lookahead = 16;

// Takes each row into `out`, or refuses it.
struct taking {
    bool utf8, comma;
    product_array* out;
    code_index codes;
    refusal_list refused;
    pending_row pending[lookahead]; // oldest at `first`, as a ring
    std::size_t first, waiting;
};

// Looks a pending row's code up, then takes the row or refuses it. A repeated code is what is
// said of the row, whatever else is wrong with it.
step settle(taking* t, const pending_row& w) {
    code_probe probe;
    if (index_find(&t->codes, w.p.code, &probe)) {
        refuse(&t->refused, w.line, reason::repeated, static_cast<long>(w.p.code));
        return step::go_on;
    }
    if (!index_reserve(&t->codes, &probe))
        return step::no_memory;
    index_add(&t->codes, &probe);
    switch (w.name) {
    case name_status::ok:
        break;
    case name_status::too_long:
        refuse(&t->refused, w.line, reason::too_long);
        return step::go_on;
    case name_status::not_in_code_page:
        refuse(&t->refused, w.line, reason::code_page);
        return step::go_on;
    case name_status::has_nul:
        refuse(&t->refused, w.line, reason::nul);
        return step::go_on;
    case name_status::control:
        refuse(&t->refused, w.line, reason::control, w.control);
        return step::go_on;
    }
    if (!w.price) {
        refuse(&t->refused, w.line, reason::price);
        return step::go_on;
    }
    return append_record(t->out, w.p) ? step::go_on : step::no_memory;
}

// Settles every pending row, in order: before a row is refused on the spot, so that refusals
// stay in the table's order, and at the table's end.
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
step refuse_now(taking* t, unsigned long line, reason why, long number = 0) {
    step s = settle_all(t);
    refuse(&t->refused, line, why, number);
    return s;
}

// Whether the first row is a header: three fields, neither a code where the code stands nor a
// price where the price does. Any other row is a product, refused if it is no good one, so
// that a product's row is never dropped as a header nor a sheet of other columns taken.
bool header_row(const row& r, bool comma) {
    if (r.count != 3 || r.code_read || r.price_read)
        return false;
    std::int32_t code;
    double price;
    return !parse_code(r.fields[0].text, r.fields[0].length, &code) &&
           !parse_price(r.fields[2].text, r.fields[2].length, comma, &price);
}

step take_row(taking* t, const row& r, bool first) {
    if (r.unclosed) {
        step s = refuse_now(t, r.line, reason::unclosed);
        return s == step::go_on ? step::stop : s; // the rest of the table is inside the quotes
    }
    if (first && header_row(r, t->comma))
        return step::go_on;
    if (r.count != 3)
        return refuse_now(t, r.line, reason::fields, static_cast<long>(r.count));
    pending_row w;
    std::memset(&w.p, 0, sizeof w.p);
    w.line = r.line;
    if (r.code_read)
        w.p.code = r.code;
    else if (!parse_code(r.fields[0].text, r.fields[0].length, &w.p.code))
        return refuse_now(t, r.line, reason::code);
    index_prefetch(&t->codes, w.p.code);
    std::size_t guard = guard_bytes(r.fields[1].text, r.fields[1].length); // izvoz's apostrophe
    const char* name = r.fields[1].text + guard;
    std::size_t name_size = r.fields[1].length - guard;
    w.name = parse_name(name, name_size, t->utf8, w.p.name);
    w.control = w.name == name_status::control ? control_byte(name, name_size) : 0;
    w.price = r.price_read
                  ? (w.p.price = r.price, true)
                  : parse_price(r.fields[2].text, r.fields[2].length, t->comma, &w.p.price);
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

// The line where each named repeated code first stood, found by reading the table again: a
// row's code is known there only once some later row repeats it.
read_end find_first_lines(table_source* source, char separator, refusal_list* refused) {
    unsigned long last = 0;
    for (unsigned long i = 0; i < refused->count && i < max_named_refusals; ++i)
        if (refused->named[i].why == reason::repeated)
            last = refused->named[i].line;
    if (last == 0)
        return read_end::done;
    if (!source_again(source))
        return read_end::unreadable;
    reading again{separator, false, false, false, 1};
    return each_row(source, &again, [&](const row& r, bool) {
        if (r.line >= last || r.unclosed)
            return step::stop;
        // a header has no code, so any row of three fields with one was taken for a product
        std::int32_t code;
        if (r.count != 3 || !parse_code(r.fields[0].text, r.fields[0].length, &code))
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
    taking t{true, true, out, {}, {}, {}, 0, 0};
    reading r{0, true, true, false, 1};
    if (!index_open(&t.codes, nullptr, rows_likely))
        return table_result::no_memory;
    read_end end;
    for (;;) {
        end = each_row(source, &r, [&](const row& w, bool first) {
            t.utf8 = r.utf8;
            t.comma = r.separator != ',';
            return take_row(&t, w, first);
        });
        if (end == read_end::done && settle_all(&t) == step::no_memory)
            end = read_end::no_memory;
        if (end != read_end::again_as_cp1250)
            break;
        // not UTF-8 after all: every row is taken again, as Windows-1250
        out->count = 0;
        t.refused.count = 0;
        t.waiting = 0;
        index_close(&t.codes);
        if (!index_open(&t.codes, nullptr, rows_likely))
            return table_result::no_memory;
        r = reading{r.separator, false, false, false, 1};
        if (!source_again(source)) {
            end = read_end::unreadable;
            break;
        }
    }
    index_close(&t.codes);
    if (end == read_end::done && t.refused.count > 0)
        end = find_first_lines(source, r.separator, &t.refused);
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
    return read_from(&source, size / 24, table, out, messages);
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
