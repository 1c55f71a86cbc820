// Which columns of a table hold a product's code, name and price, as its first row names them.
// A row of cells from any source (a text table, a workbook) is read by the same rule.
#ifndef PROIZVODI_KATALOG_TABLE_COLUMNS_H
#define PROIZVODI_KATALOG_TABLE_COLUMNS_H

#include <cstddef>

// One cell's text, as it stands in its row.
struct cell_text {
    const char* text;
    std::size_t length;
};

// The place of each column in its row, from 0.
struct table_columns {
    std::size_t code, name, price;
};

// The columns that `count` cells of a first row name: a code ("sifra", "šifra" or "code"), a
// name ("naziv" or "name") and a price ("cijena" or "price"), in any case, with or without the
// region's diacritics, spaces around them; other cells name columns that are not read. False
// when the row is no such header: one of the three is not named, or is named twice. The text
// is UTF-8 with `utf8`, Windows-1250 without.
bool columns_of_header(const cell_text* cells, std::size_t count, bool utf8,
                       table_columns* columns);

#endif
