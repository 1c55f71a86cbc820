// Any bytes as a workbook, .xlsx and .ods alike: no crash, hang or sanitizer report; a
// refusal always says why; the cells reported lie in the sheet, in order, with UTF-8 text; and
// read from a file a piece at a time, the same bytes give the same rows and the same message.
#include "cp1250.h"
#include "workbook_read.h"
#include "zip_read.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static void check(bool holds) {
    if (!holds)
        std::abort();
}

struct seen {
    std::uint32_t last_row;
    std::size_t rows;
};

static bool take_row(void* context, const workbook_row& row) {
    seen* s = static_cast<seen*>(context);
    check(row.number > s->last_row && row.number <= max_sheet_rows && !row.cells.empty());
    s->last_row = row.number;
    ++s->rows;
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        check(row.cells[i].column < max_sheet_columns);
        check(i == 0 || row.cells[i].column > row.cells[i - 1].column);
        check(valid_utf8(row.cells[i].text.data(), row.cells[i].text.size()));
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // a heap block of the exact size, so that a read past its end shows
    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    check(bytes != nullptr);
    if (size)
        std::memcpy(bytes, data, size);
    for (workbook_format format : {workbook_format::xlsx, workbook_format::ods}) {
        seen s{0, 0};
        std::string sheet, message;
        bool read = read_workbook(bytes, size, format, &sheet, take_row, &s, &message);
        if (!read)
            check(!message.empty());
        std::FILE* file = size ? fmemopen(bytes, size, "rb") : nullptr;
        if (!file)
            continue;
        seen from_file{0, 0};
        std::string file_sheet, file_message;
        zip_archive archive;
        bool file_read =
            open_zip_file(file, &archive, &file_message) &&
            read_workbook(&archive, format, &file_sheet, take_row, &from_file, &file_message);
        std::fclose(file);
        check(file_read == read && file_message == message && file_sheet == sheet &&
              from_file.rows == s.rows && from_file.last_row == s.last_row);
    }
    std::free(bytes);
    return 0;
}
