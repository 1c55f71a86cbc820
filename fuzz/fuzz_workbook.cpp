// Any bytes as a workbook, .xlsx and .ods alike: no crash, hang or sanitizer report; a
// refusal always says why; the cells reported lie in the sheet, in order, with UTF-8 text.
#include "cp1250.h"
#include "workbook_read.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

static void check(bool holds) {
    if (!holds)
        std::abort();
}

struct seen {
    std::uint32_t last_row;
};

static bool take_row(void* context, const workbook_row& row) {
    seen* s = static_cast<seen*>(context);
    check(row.number > s->last_row && row.number <= max_sheet_rows && !row.cells.empty());
    s->last_row = row.number;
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
        seen s{0};
        std::string sheet, message;
        if (!read_workbook(bytes, size, format, &sheet, take_row, &s, &message))
            check(!message.empty());
    }
    std::free(bytes);
    return 0;
}
