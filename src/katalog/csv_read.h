// Reading a table as the region's spreadsheets write it into products, row by row, every
// refused row named with its line.
#ifndef PROIZVODI_KATALOG_CSV_READ_H
#define PROIZVODI_KATALOG_CSV_READ_H

#include "product_array.h"
#include <proizvodi/products.h>

#include <cstddef>
#include <cstdio>

enum class table_result { accepted, refused, no_memory, unreadable };

// How many refused rows are named before the rest are only counted.
constexpr unsigned long max_named_refusals = 20;

// Reads the table of `size` bytes at `text` into `out`, appending the rows in order. Each
// refused row is named on `messages` with `table` and its line; `accepted` only when no row
// was refused. With a refusal, `out` holds the rows that were not. The text is left as it was.
table_result read_table(char* text, std::size_t size, const char* table, product_array* out,
                        std::FILE* messages);

// The same for the table in `file`, read a block at a time; `unreadable` when a read failed.
// A table that is not UTF-8 is read a second time, as is one with a repeated code (to find
// where the code first stood): a plain file again from the disk, a pipe from what was kept.
table_result read_table_file(std::FILE* file, const char* table, product_array* out,
                             std::FILE* messages);

// The price in `text` as a table or a command line writes it: a decimal point, or a decimal
// comma with `comma` true, an exponent, spaces around it. False when it is no number or too
// large for a double; a number too small for one is its nearest, zero.
// The text is left as it was (a decimal comma is a point only while it is read).
bool parse_price(char* text, std::size_t length, bool comma, double* price);

// Most characters of a value a refusal quotes; a longer one ends in "...".
constexpr std::size_t quoted_characters = 40;

// A value as a refusal quotes it: UTF-8 whatever the table's code page, a control byte as '?'.
struct quoted_value {
    char text[quoted_characters * 4 + 4];
    std::size_t length;
};

// The `length` bytes at `text` as a refusal quotes them; `utf8` when they are UTF-8, else
// Windows-1250.
void quote(quoted_value* q, const char* text, std::size_t length, bool utf8);

// The word for `n` of a thing, as Croatian counts: 1, 21... `one`; 2-4, 22-24... `few`; else
// `many` ("znak", "znaka", "znakova").
const char* count_word(unsigned long n, const char* one, const char* few, const char* many);

// The same with a decimal point only, as a spreadsheet stores a number; such a text is only
// read, never written to.
bool parse_point_price(const char* text, std::size_t length, double* price);

// A price's decimal mark, as a price's text shows it.
enum class price_mark : unsigned char { none, point, comma };

// A price field read as the region's price lists write it (see read_price_text).
struct price_text {
    double value;        // read with its mark, when it has one, as the decimal mark
    price_mark decimal;  // the decimal mark it shows for certain; none when it shows none
    price_mark doubtful; // its one mark with three digits after it, which another locale
                         // writes between thousands: what it says depends on the table
};

// The price in a field as a spreadsheet saves one formatted for a price list: what
// parse_price reads, and thousands grouped (with a decimal comma: '.', space or no-break
// space between groups of three; with a decimal point: ',' where `comma` allows one), a
// currency sign or code before or after it ("€", "kn", "EUR", "HRK"), spaces or no-break
// spaces around. The text is UTF-8 with `utf8`, Windows-1250 without. False when it is none.
// The text is left as it was.
bool read_price_text(char* text, std::size_t length, bool comma, bool utf8, price_text* price);

// The code in `text`: a 32-bit integer, spaces around it. False when it is none.
bool parse_code(const char* text, std::size_t length, std::int32_t* code);

// A name with a control byte (below 0x20, or 0x7F) is refused as one with a NUL is: the check
// of a data file finds one, and a line break or a tab in a name breaks the listing's lines.
enum class name_status { ok, too_long, not_in_code_page, has_nul, control };

// The name in `text` as the 20 bytes of a record: its Windows-1250 bytes, zeros after. The
// text is UTF-8 with `utf8`, and Windows-1250 already without. A NUL is said before anything
// else, then the first of a control byte or a character the code page lacks, then the length.
name_status parse_name(const char* text, std::size_t length, bool utf8, char* name);

// The first byte of `text` below 0x20 or 0x7F, for a name parse_name found one in; 0 for none.
unsigned char control_byte(const char* text, std::size_t length);

#endif
