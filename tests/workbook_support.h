// Workbooks for the tests: zip archives made part by part, and a sheet's cells as one line of
// text ("A1=s:Kafa B1=n:1.5"), so that a comparison shows the first cell that differs.
#ifndef PROIZVODI_TESTS_WORKBOOK_SUPPORT_H
#define PROIZVODI_TESTS_WORKBOOK_SUPPORT_H

#include "workbook_read.h"

#include <cstdio>
#include <string>
#include <vector>

struct test_part {
    std::string name;
    std::string bytes;
    bool stored = false;
};

// A well-formed archive of the parts, deflated unless stored.
std::string make_zip(const std::vector<test_part>& parts);

// The parts of a minimal .xlsx around `sheet` (the worksheet's XML), with shared strings and
// styles when given; and of a minimal .ods around `table` (the table's XML).
std::vector<test_part> xlsx_parts(const std::string& sheet, const std::string& strings = "",
                                  const std::string& styles = "");
std::vector<test_part> ods_parts(const std::string& table);

struct read_sheet {
    bool ok;
    std::string sheet;
    std::string cells; // each row's cells, rows on lines of their own
    std::string message;
};

// The archive read from memory, or from a file it is written to, opened "rb" and read in
// pieces: the two ways the reader takes one.
enum class archive_source { memory, file };

// Reads the workbook in `bytes` into `sink`, as read_workbook does, from either source.
bool read_from(const std::string& bytes, archive_source source, workbook_format format,
               std::string* sheet, workbook_row_sink sink, void* context, std::string* message);

read_sheet read_cells(const std::string& bytes, workbook_format format,
                      archive_source source = archive_source::memory);

// Reads the workbook in `file`, open for reading, as the import does: its archive first.
read_sheet read_cells_of(std::FILE* file, workbook_format format);

#endif
