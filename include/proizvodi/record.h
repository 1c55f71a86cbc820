// The record and the list node: the 32 bytes of a product, the same in memory and in a product
// data file, and the node that holds one in a list. Types alone, for every other part to
// build on.
#ifndef PROIZVODI_RECORD_H
#define PROIZVODI_RECORD_H

#include <cstddef>
#include <cstdint>

// One record, the same 32 bytes in memory and in a product data file.
struct product {
    std::int32_t code;
    char name[20]; // NUL-terminated when shorter than the field
    double price;
};

static_assert(sizeof(product) == 32, "a record is 32 bytes on disk");
static_assert(offsetof(product, code) == 0, "code starts the record");
static_assert(offsetof(product, name) == 4, "name follows code");
static_assert(offsetof(product, price) == 24, "price ends the record");

struct product_node {
    product data;
    product_node* next; // null on the last node
};

#endif
