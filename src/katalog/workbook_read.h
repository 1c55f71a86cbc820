// Reading the first sheet of a workbook, .xlsx or .ods, as rows of typed cells: what the
// import needs to tell a name kept as text from a number, and a date or a truth value from
// either. An untrusted file, read within the bounds of a sheet.
#ifndef PROIZVODI_KATALOG_WORKBOOK_READ_H
#define PROIZVODI_KATALOG_WORKBOOK_READ_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class workbook_format { xlsx, ods };

// The largest sheet a spreadsheet holds.
constexpr std::uint32_t max_sheet_rows = 1048576;
constexpr std::uint32_t max_sheet_columns = 16384;
// Most cells with a value a sheet may report, repeats counted: a full sheet of sixteen columns.
constexpr std::uint64_t max_sheet_cells = std::uint64_t{max_sheet_rows} * 16;

enum class cell_kind {
    string,  // text, as shown
    number,  // any number style but a date's: text is the stored value, e.g. "1.5", "1E-3"
    boolean, // text "true" or "false"
    date,    // a date or a time: text is what is stored (a day number, or an ISO date)
    error,   // a formula's error: text as shown, e.g. "#DIV/0!"
};

struct workbook_cell {
    std::uint32_t column; // from 0, A
    cell_kind kind;
    // UTF-8; it points into the reader's own bytes, valid only while the sink has the row, so
    // that a plain cell is never copied
    std::string_view text;
    // a number's value (of a number or a date) where its text is a plain decimal, read once
    // here for every use; otherwise not `valued`
    bool valued;
    double value;
};

// A row with at least one cell of a value, its cells in column order; empty cells and empty
// rows are not reported.
struct workbook_row {
    std::uint32_t number; // from 1, as the sheet numbers it
    std::vector<workbook_cell> cells;
};

// Takes each row; false stops the read, which then fails with the message as the sink left it.
typedef bool (*workbook_row_sink)(void* context, const workbook_row& row);

// The message of a read or a write that ran out of memory, and the room every message of
// these has before it is cut.
extern const char workbook_memory_message[];
constexpr std::size_t max_message_size = 256;

// Sets `message` to it, or leaves it empty when even that takes memory there is not.
void say_out_of_memory(std::string* message);

// Reads the first sheet of the workbook in the `size` bytes at `bytes`: its name into
// `sheet` before the first row, then its rows in order. False with a message in the
// companion's words when the file is no such workbook, is damaged, cut short or hostile, memory
// ran out (also in the sink: std::bad_alloc does not leave here), or the sink stopped; an
// empty message when there was not even memory for one.
bool read_workbook(const unsigned char* bytes, std::size_t size, workbook_format format,
                   std::string* sheet, workbook_row_sink sink, void* context, std::string* message);

// The same from an archive already open, in memory or in its file (open_zip_file), whose parts
// are read as the sheet needs them.
struct zip_archive;
bool read_workbook(zip_archive* archive, workbook_format format, std::string* sheet,
                   workbook_row_sink sink, void* context, std::string* message);

// A cell's name as a spreadsheet shows it: column 1, row 7 is "B7".
std::string cell_name(std::uint32_t column, std::uint32_t row);

#endif
