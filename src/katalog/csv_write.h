// Writing products as a table that a spreadsheet set up for the region opens right by a
// double-click: UTF-8 with a byte-order mark, ';' between fields, a decimal comma, CR LF, and
// in quotes every price and every name that holds ',', as its import dialog splits at tabs,
// commas and semicolons alike.
#ifndef PROIZVODI_KATALOG_CSV_WRITE_H
#define PROIZVODI_KATALOG_CSV_WRITE_H

#include <proizvodi/products.h>

#include <cstddef>
#include <cstdio>

// The byte-order mark and the header line.
extern const char table_header[];
extern const std::size_t table_header_length;

// Most bytes one row takes: a ten-digit code with its sign, a name of 20 bytes of three UTF-8
// bytes each in quotes behind an apostrophe, the longest shortest price in quotes, two
// separators and CR LF.
constexpr std::size_t max_row_chars = 11 + 1 + (2 + 1 + 20 * 3) + 1 + (2 + 32) + 2;

// Writes the row of `p` at `out`, which has room for max_row_chars; returns its end, and puts
// where the price's cell starts in `*price_cell`. The name stops at its NUL, or at the end of
// its field when it has none.
char* write_row(char* out, const product& p, char** price_cell);

inline char* write_row(char* out, const product& p) {
    char* price_cell;
    return write_row(out, p, &price_cell);
}

// A price of 16 or 17 significant digits from 2^-20 up to below 2^53 (most prices that are not
// whole cents) as write_row writes it; null for any other, with nothing written. May use 34
// bytes from `out`.
char* write_long_price(char* out, double price);

// A price in the fewest digits that read back as the same double, with a decimal comma, as
// write_row writes it; at most 32 bytes from `out`. Returns the end.
char* write_price(char* out, double price);

// What a spreadsheet does to a name when it opens the table and saves it again.
enum class name_change {
    none,
    number, // it takes the name for a number and writes that number its own way
    spaces, // a space at its start or end, which a spreadsheet may trim
};

// The change to the name (`length` bytes, Windows-1250) in a spreadsheet set up for Croatia or
// for English: a number its own way in either, or spaces at an end. A name the table holds
// behind an apostrophe is text to a spreadsheet, and stays.
name_change spreadsheet_name_change(const char* name, std::size_t length);

// What a spreadsheet does to a price as write_row writes it.
enum class price_change {
    none,
    negative_zero,     // saved as 0
    too_many_digits,   // more than the 15 significant digits a spreadsheet keeps
    read_as_thousands, // three decimals: a spreadsheet in English reads the comma as grouping
};

// The change to the price whose cell (`length` bytes, quotes and all) write_row wrote: the
// written text is read, not the price again, as an export checks every row.
price_change spreadsheet_price_change(const char* cell, std::size_t length);

// Says on `messages`, as "PATH: zapis NUMBER: ...", what a spreadsheet will change in the
// record, whose price's cell write_row wrote (`price_length` bytes at `price_cell`), while
// `said` (the warnings before it) is below max_named_warnings; returns how many warnings the
// record gives.
constexpr unsigned long max_named_warnings = 20;
unsigned long warn_spreadsheet_changes(std::FILE* messages, const char* path, unsigned long number,
                                       const product& p, const char* price_cell,
                                       std::size_t price_length, unsigned long said);

// After the last record: the warnings past those named, and which table keeps what they name.
void end_spreadsheet_warnings(std::FILE* messages, unsigned long warnings);

// A table written in large blocks, every write checked.
struct table_writer {
    std::FILE* file;
    bool failed;
    std::size_t used;
    char block[64 * 1024];
};

// Starts the table with its header.
void start_table(table_writer* writer, std::FILE* file);

// Adds the row of `p`; returns where its price's cell starts, in the block, which the row
// ends at block + used, after CR LF.
inline const char* add_row(table_writer* writer, const product& p) {
    if (sizeof writer->block - writer->used < max_row_chars) {
        if (std::fwrite(writer->block, 1, writer->used, writer->file) != writer->used)
            writer->failed = true;
        writer->used = 0;
    }
    char* price_cell;
    char* end = write_row(writer->block + writer->used, p, &price_cell);
    writer->used = static_cast<std::size_t>(end - writer->block);
    return price_cell;
}

// Writes what is left and flushes the stream. False when any write failed.
bool finish_table(table_writer* writer);

#endif
