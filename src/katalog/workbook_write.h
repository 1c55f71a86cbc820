// Writing products as a workbook, .xlsx or .ods, streamed: one sheet with the header row, the
// code as a number, the name as a text cell (so that no spreadsheet takes it for a number, a
// date or a formula) and the price as a number in the fewest digits that read back as the same
// double. Memory stays at a few blocks whatever the number of rows.
#ifndef PROIZVODI_KATALOG_WORKBOOK_WRITE_H
#define PROIZVODI_KATALOG_WORKBOOK_WRITE_H

#include "workbook_read.h"

#include <proizvodi/record.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The sheet's name.
extern const char workbook_sheet_name[];

// Most products a sheet holds below its header row.
constexpr std::uint32_t max_workbook_products = max_sheet_rows - 1;

struct zip_written {
    std::string name;
    std::uint32_t crc, packed_size, size, offset;
    std::uint16_t method;
};

struct deflate_batch;

struct workbook_writer {
    std::FILE* file;
    workbook_format format;
    bool failed;
    std::string message; // why, when it failed
    std::uint64_t offset;
    std::vector<zip_written> parts;
    std::uint32_t crc;
    std::uint64_t size, packed_size;
    std::uint32_t products;
    std::size_t batch;              // how much XML is deflated at once
    std::string text;               // XML not yet deflated
    std::string window;             // the end of what was, which the next slice may refer back to
    deflate_batch* batch_in_flight; // or null
};

// Memory running out in any of these fails the writer with the memory message (std::bad_alloc
// does not leave them).

// Starts the workbook in `file` (written from its start, in order, never sought): every part
// but the sheet's rows. False, with the message, when a write failed.
bool start_workbook(workbook_writer* writer, std::FILE* file, workbook_format format);

// One product's row. False with the message when the sheet is full, the price is no finite
// number, a name holds a character the format cannot keep, or a write failed; a writer that
// failed takes no more rows.
bool add_workbook_row(workbook_writer* writer, const product& p);

// Ends the sheet and the archive and flushes the stream. False when anything failed; the
// writer's memory is freed either way.
bool finish_workbook(workbook_writer* writer);

#endif
