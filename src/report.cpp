// The product report: title block, headings, one numbered line per product, the total.
#include "products.h"

#include "format.h"
#include "host.h"

#include <cstring>

// Report text collected in large blocks; after the first failed write nothing more is tried.
struct report_out {
    std::FILE* file;
    bool failed;
    std::size_t used;
    char block[64 * 1024];
};

static void flush_report(report_out* out) {
    if (!out->failed && out->used > 0 && !host_write_text(out->file, out->block, out->used))
        out->failed = true;
    out->used = 0;
}

// Room for `length` more bytes at the end of the block.
static char* reserve(report_out* out, std::size_t length) {
    if (sizeof out->block - out->used < length)
        flush_report(out);
    return out->block + out->used;
}

static void put(report_out* out, const char* text) {
    std::size_t length = std::strlen(text);
    std::memcpy(reserve(out, length), text, length);
    out->used += length;
}

static void put_end(report_out* out, char* end) {
    out->used = static_cast<std::size_t>(end - out->block);
}

// The longest product line: a line feed, three separators, and four fields at their widest.
constexpr std::size_t max_line_chars = 4 + 4 * max_field_chars;

static void put_headings(report_out* out) {
    char* at = reserve(out, max_line_chars);
    *at++ = '\n';
    at = format_text(at, "RB", 2, 5);
    *at++ = ' ';
    at = format_text(at, "Sifra", 5, 10);
    *at++ = ' ';
    at = format_text(at, "Naziv", 5, 30);
    *at++ = ' ';
    at = format_text(at, "Cijena", 6, 10);
    put_end(out, at);
}

static void put_product(report_out* out, int row, const product& p) {
    char* at = reserve(out, max_line_chars);
    *at++ = '\n';
    at = format_int(at, row, 5);
    *at++ = ' ';
    at = format_int(at, p.code, 10);
    *at++ = ' ';
    at = format_text(at, p.name, name_length(p.name), 30);
    *at++ = ' ';
    at = format_price(at, p.price, 10);
    put_end(out, at);
}

static void put_total(report_out* out, int count) {
    char* at = reserve(out, max_line_chars);
    std::memcpy(at, "\nUkupno: ", 9);
    put_end(out, format_int(at + 9, count, 0));
}

void write_report(const product_node* first, const char* path) {
    // static: the block is large, and one report is written at a time
    static report_out out;
    static const char linija[50] = "----------------------------------------------";
    out.file = host_open(path, "w");
    if (!out.file) {
        std::printf("\nProblem sa fajlom %s", path);
        return;
    }
    // the report keeps its own block, so the stream needs no buffer of its own
    std::setvbuf(out.file, nullptr, _IONBF, 0);
    out.failed = false;
    out.used = 0;
    put(&out, linija);
    put(&out, "\nPROIZVODI\n");
    put(&out, linija);
    put_headings(&out);
    int count = 0;
    for (const product_node* node = first; node; node = node->next)
        put_product(&out, ++count, node->data);
    put(&out, "\n");
    put(&out, linija);
    put_total(&out, count);
    flush_report(&out);
    bool closed = std::fclose(out.file) == 0;
    if (out.failed || !closed)
        std::printf("\nProblem sa fajlom %s", path);
}
