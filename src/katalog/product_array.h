// Products in the order they came, in an array on the heap that grows by doubling: the rows of
// a table, or the records of a catalogue being changed.
#ifndef PROIZVODI_KATALOG_PRODUCT_ARRAY_H
#define PROIZVODI_KATALOG_PRODUCT_ARRAY_H

#include <proizvodi/record.h>

#include <cstddef>

struct product_array {
    product* records;
    std::size_t count;
    std::size_t capacity;
};

// Appends `p`. False, with the array unchanged, when there is no memory for it.
bool append_record(product_array* array, const product& p);

// Room for more than `count` records in all without growing. A hint: false, with the array as
// it was, when there is no memory for that many.
bool reserve_records(product_array* array, std::size_t count);

void free_records(product_array* array);

#endif
