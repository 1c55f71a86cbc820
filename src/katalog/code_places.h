// Where each code first stood: a row of a table or a record of a data file, counted from 1.
// The tables and files can hold millions of codes, so this is a hash table, grown by doubling.
#ifndef PROIZVODI_KATALOG_CODE_PLACES_H
#define PROIZVODI_KATALOG_CODE_PLACES_H

#include <cstddef>
#include <cstdint>

struct code_place {
    std::int32_t code;
    std::uint32_t place; // 0: a free slot
};

struct code_places {
    code_place* slots;
    std::size_t mask; // slots - 1, a power of two less one
    std::size_t used;
};

void open_places(code_places* places);
void close_places(code_places* places);

// The place `code` first stood at, or 0 when it is new: then `place` is kept for it. False
// when there is no memory to keep it.
bool first_place(code_places* places, std::int32_t code, std::uint32_t place,
                 std::uint32_t* earlier);

#endif
