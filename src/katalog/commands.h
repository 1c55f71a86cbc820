// The companion's commands. Each says what went wrong on standard error and returns the exit
// code: 0 done, 1 a problem with the data or a file (or, for the check, a finding).
#ifndef PROIZVODI_KATALOG_COMMANDS_H
#define PROIZVODI_KATALOG_COMMANDS_H

#include <cstddef>

// Every message starts with the program's name.
void say(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// `size` bytes of text to quote in a message, as UTF-8 at `out` (`room` bytes, NUL included):
// as they are when they are UTF-8, else taken as Windows-1250 and converted.
void utf8_quoted(const char* bytes, std::size_t size, char* out, std::size_t room);

// ispis: every record of the data file as the module's listing shows it, then a line feed.
int list_catalogue(const char* path);

// provjera: names each finding by record number.
int check_catalogue(const char* path);

// What an import is about to do, once the table is read and before the catalogue is replaced.
struct import_plan {
    const char* table;
    unsigned long rows;     // products in the table
    const char* path;       // the catalogue
    unsigned long products; // records in it now
    const char* previous;   // where it is kept, when it has any
};

// uvoz: replaces the data file with the rows of the table, all of them or none. A table with
// no rows is refused unless `empty_allowed`: a wrong or empty file would otherwise empty the
// catalogue. With `confirm`, the import goes on only when it returns true for the plan.
int import_table(const char* table, const char* path, bool empty_allowed = false,
                 bool (*confirm)(const import_plan& plan) = nullptr);

// izvoz: the records as a table, to `table`, or to standard output when it is null.
int export_table(const char* path, const char* table);

// dodaj: appends one product, already read from its arguments, unless the file has its code.
struct product;
int add_product(const char* path, const product& p);

#endif
