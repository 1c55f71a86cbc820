// Reading a product data file record by record, in large blocks, telling the end of the file
// from a read error. Used by the load and by the console listing of a file.
#ifndef PROIZVODI_RECORDS_H
#define PROIZVODI_RECORDS_H

#include "products.h"

#include <cstdio>

struct record_reader {
    std::FILE* file;
    const char* path; // as the program names it, for messages
    std::size_t begin, end;
    unsigned char block[64 * 1024];
};

// Opens `path` for reading. False when it cannot be opened; nothing is printed.
bool open_records(record_reader* reader, const char* path);

// The next whole record, or false at the end of the file (a shorter remainder is no record)
// and on a read error.
bool next_record(record_reader* reader, product* record);

// Closes the file; when reading stopped on an error, says so first.
void close_records(record_reader* reader);

#endif
