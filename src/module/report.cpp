// The product report: title block, headings, one numbered line per product, the total. Its
// lines end in CR LF on every host, as a Windows text file stores them; the report writes
// those bytes itself, to a file opened byte for byte, rather than have every line feed found
// again on the way out.
#include <proizvodi/products.h>

#include "module/fields.h"
#include "module/replace.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace proizvodi; // the module's own parts, behind the operations it defines

// The longest product line: CR LF, three separators, and four fields at their widest, a name
// of line feeds doubled.
constexpr std::size_t max_line_chars = 5 + 4 * max_field_chars + 20;

// Report text goes out in blocks of whole pages, so that each write fills whole pages of the
// file. After the first failed write nothing more is tried.
constexpr std::size_t report_block = 64 * 1024;

struct report_out {
    std::FILE* file;
    bool failed;
    std::size_t used;                          // below report_block between lines
    char block[report_block + max_line_chars]; // room for a line past a full block
};

static void write_out(report_out* out, std::size_t length) {
    if (!out->failed && length > 0 && std::fwrite(out->block, 1, length, out->file) != length)
        out->failed = true;
}

// Writes all the text held, to its last byte.
static void flush_report(report_out* out) {
    write_out(out, out->used);
    out->used = 0;
}

// Room for `length` more bytes at the end of the block.
static char* reserve(report_out* out, std::size_t length) {
    if (sizeof out->block - out->used < length)
        flush_report(out);
    return out->block + out->used;
}

// The text now ends at `end`. A full block goes out, and what ran past it moves to the front.
static void put_end(report_out* out, char* end) {
    out->used = static_cast<std::size_t>(end - out->block);
    if (out->used >= report_block) {
        write_out(out, report_block);
        out->used -= report_block;
        std::memmove(out->block, out->block + report_block, out->used);
    }
}

// Text as the report stores it: each line feed preceded by a carriage return.
static char* put_lines(char* at, const char* text, std::size_t length) {
    for (const char* end = text + length; text < end; ++text) {
        if (*text == '\n')
            *at++ = '\r';
        *at++ = *text;
    }
    return at;
}

static void put(report_out* out, const char* text) {
    std::size_t length = std::strlen(text);
    put_end(out, put_lines(reserve(out, 2 * length), text, length));
}

static char* put_line_start(char* at) {
    std::memcpy(at, "\r\n", 2);
    return at + 2;
}

static void put_headings(report_out* out) {
    char* at = put_line_start(reserve(out, max_line_chars));
    at = format_text(at, "RB", 2, 5);
    *at++ = ' ';
    at = format_text(at, "Sifra", 5, 10);
    *at++ = ' ';
    at = format_text(at, "Naziv", 5, 30);
    *at++ = ' ';
    at = format_text(at, "Cijena", 6, 10);
    put_end(out, at);
}

// The length of a name up to its NUL when no line feed comes before that, found a word at a
// time: a byte b with (b & 0xF5) == 0 is a NUL, a line feed, 0x02 or 0x08, and only when the
// first such byte is a NUL is the name plain. Otherwise, rarely, false.
static bool plain_name_length(const char (&name)[20], std::size_t* length) {
    using namespace conversion;
    constexpr std::uint64_t keep = 0xF5F5F5F5F5F5F5F5u;
    std::uint64_t first = zero_bytes(load_bytes(name, 8) & keep);
    std::uint64_t second = zero_bytes(load_bytes(name + 8, 8) & keep);
    // the word's four bytes above the field's last four are zeros: no NUL means 20 bytes
    std::uint64_t last = zero_bytes(load_bytes(name + 16, 4) & keep);
    std::size_t at;
    if (first)
        at = first_marked_byte(first);
    else if (second)
        at = 8 + first_marked_byte(second);
    else
        at = 16 + first_marked_byte(last);
    *length = at;
    return at == 20 || name[at] == '\0';
}

// A name is padded by the length it has, then stored with its line feeds as CR LF.
static char* put_name(char* at, const char (&name)[20]) {
    std::size_t length;
    if (plain_name_length(name, &length))
        return format_name_of_length(at, name, length, 30);
    length = name_length(name);
    at = format_text(at, "", 0, 30 - static_cast<int>(length));
    return put_lines(at, name, length);
}

// The row number as "%5d" shows it, counted up in its digits: cheaper than converting each.
struct row_number {
    char text[16]; // right-aligned in its first `width` characters
    int width;
};

static void count_rows_from_one(row_number* row) {
    std::memcpy(row->text, "    1           ", sizeof row->text);
    row->width = 5;
}

static void count_row(row_number* row) {
    char* last = row->text + row->width - 1;
    if (*last != '9') { // nine rows in ten
        ++*last;
        return;
    }
    int i = row->width - 1;
    while (i >= 0 && row->text[i] == '9')
        row->text[i--] = '0';
    if (i >= 0) {
        row->text[i] = row->text[i] == ' ' ? '1' : static_cast<char>(row->text[i] + 1);
    } else { // all nines and no space before them: the field widens by a digit
        std::memmove(row->text + 1, row->text, static_cast<std::size_t>(row->width));
        row->text[0] = '1';
        ++row->width;
    }
}

// One product line at `at`, with the row number the counter holds; counts on to the next
// row and returns the end of the line.
static char* put_product(char* at, row_number* row, const product& p) {
    at = put_line_start(at);
    std::memcpy(at, row->text, sizeof row->text); // the whole text: a fixed copy is cheaper
    at += row->width;
    // counted now, long before the next copy: a copy of bytes just stored would wait for them
    count_row(row);
    *at++ = ' ';
    at = format_int(at, p.code, 10);
    *at++ = ' ';
    at = put_name(at, p.name);
    *at++ = ' ';
    return format_price(at, p.price, 10);
}

// The product lines; returns how many. Each line starts below a full block, where a line
// always has room, and a block that fills goes out between lines.
static int put_products(report_out* out, const product_node* first) {
    row_number row;
    count_rows_from_one(&row);
    int count = 0;
    char* at = out->block + out->used;
    for (const product_node* node = first; node; node = node->next) {
        at = put_product(at, &row, node->data);
        ++count;
        if (at >= out->block + report_block) {
            put_end(out, at);
            at = out->block + out->used;
        }
    }
    put_end(out, at);
    return count;
}

static void put_total(report_out* out, int count) {
    char* at = reserve(out, max_line_chars);
    std::memcpy(at, "\r\nUkupno: ", 10);
    put_end(out, format_int(at + 10, count, 0));
}

// The whole report, written through a stream that nothing has been written to yet.
static bool write_text(std::FILE* file, const void* list) {
    // each report its own block, so that reports in two threads keep apart
    auto out = static_cast<report_out*>(std::malloc(sizeof(report_out)));
    if (!out)
        return false;
    static const char linija[50] = "----------------------------------------------";
    // the report keeps its own block, so the stream needs no buffer of its own
    std::setvbuf(file, nullptr, _IONBF, 0);
    out->file = file;
    out->failed = false;
    out->used = 0;
    put(out, linija);
    put(out, "\nPROIZVODI\n");
    put(out, linija);
    put_headings(out);
    int count = put_products(out, static_cast<const product_node*>(list));
    put(out, "\n");
    put(out, linija);
    put_total(out, count);
    flush_report(out);
    bool written = !out->failed;
    std::free(out);
    return written;
}

void write_report(const product_node* first, const char* path) {
    // Replaced whole, so that a run cut short or two runs at once never leave a torn report.
    // Not flushed to the disk: every run makes it again, and the flush would cost more than
    // the whole run.
    if (!replace_file(path, {write_text, first, false}))
        std::printf("\nProblem sa fajlom %s", path);
}
