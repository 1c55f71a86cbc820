// The table writer.
#include "csv_write.h"

#include "cp1250.h"

#include <charconv>
#include <cmath>
#include <cstring>

const char table_header[] = "\xEF\xBB\xBFsifra;naziv;cijena\r\n";
const std::size_t table_header_length = sizeof table_header - 1;

static char* write_code(char* out, std::int32_t code) {
    return std::to_chars(out, out + 11, code).ptr;
}

// Which name bytes a table needs more than a copy of: a quote, the separator, a line break
// (the name goes in quotes) or a byte above ASCII (it takes more in UTF-8).
static bool needs_care(unsigned char byte) {
    return byte >= 0x80 || byte == ';' || byte == '"' || byte == '\n' || byte == '\r';
}

// In quotes only where a reader would otherwise split or end it there.
static char* write_name(char* out, const char* name) {
    std::size_t length = 0;
    bool plain = true;
    while (length < sizeof(product::name) && name[length] != 0) {
        plain = plain && !needs_care(static_cast<unsigned char>(name[length]));
        ++length;
    }
    if (plain) {
        std::memcpy(out, name, sizeof(product::name)); // the room is there; the end is ours
        return out + length;
    }
    bool quoted = false;
    for (std::size_t i = 0; i < length && !quoted; ++i)
        quoted = name[i] == ';' || name[i] == '"' || name[i] == '\n' || name[i] == '\r';
    if (quoted)
        *out++ = '"';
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

// The shortest digits that read back as the same double, with a decimal comma: written out in
// full where a spreadsheet shows a number so (a million as 1000000, not 1e+06), with an
// exponent only for the very large and the very small.
static char* write_price(char* out, double price) {
    if (char* end = write_cents(out, price))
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

char* write_row(char* out, const product& p) {
    out = write_code(out, p.code);
    *out++ = ';';
    out = write_name(out, p.name);
    *out++ = ';';
    out = write_price(out, p.price);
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
