// Reading a product data file record by record, in large blocks, telling the end of the file
// from a read error. Used by the load and by the console listing of a file.
#ifndef PROIZVODI_RECORDS_H
#define PROIZVODI_RECORDS_H

#include "kit/byte_order.h"
#include <proizvodi/record.h>

#include <cstdio>
#include <cstring>

namespace proizvodi {

struct record_reader {
    std::FILE* file;
    const char* path;     // as the program names it, for messages
    std::size_t expected; // whole records the file's length promises; 0 when unknown
    bool lost_place;      // the reading position could not be put back at the start
    std::size_t begin, end;
    unsigned char block[64 * 1024];
};

// Opens `path` for reading and measures it. False when it cannot be opened; nothing is
// printed.
bool open_records(record_reader* reader, const char* path);

// The whole records read next, at least one, in the reader's block at *records; 0 at the end
// of the file (a shorter remainder is no record) and on a read error.
std::size_t next_records(record_reader* reader, const unsigned char** records);

inline product record_at(const unsigned char* records, std::size_t i) {
    product p;
    record_from_file(&p, records + i * sizeof p);
    return p;
}

// The code alone of the record at `i`, without a copy of the rest.
inline std::int32_t record_code_at(const unsigned char* records, std::size_t i) {
    std::uint32_t code;
    std::memcpy(&code, records + i * sizeof(product) + offsetof(product, code), sizeof code);
    if constexpr (host_big_endian)
        code = reversed_bytes(code);
    return static_cast<std::int32_t>(code);
}

// Closes the file; when reading stopped on an error, says so first.
void close_records(record_reader* reader);

} // namespace proizvodi

#endif
