// A workbook (.xlsx, .ods) as a table of products: its first sheet read into records, all of
// them or none, and records written as one; a refused cell named by its sheet and place.
#ifndef PROIZVODI_KATALOG_WORKBOOK_TABLE_H
#define PROIZVODI_KATALOG_WORKBOOK_TABLE_H

#include "csv_read.h"
#include "product_array.h"
#include "workbook_read.h"

#include <cstdio>
#include <string>

// Whether `path` names a workbook by its ending (.xlsx or .ods, in any case), and which.
bool workbook_name(const char* path, workbook_format* format);

// Reads the workbook in `file`, from its start, into `out`, as read_table_file reads a table:
// each refused cell is named on `messages` with `table`, its sheet and its place.
table_result read_workbook_file(std::FILE* file, const char* table, product_array* out,
                                std::FILE* messages);

#endif
