// The product catalogue: the record, the list that holds it, and the operations on both.
#ifndef PROIZVODI_PRODUCTS_H
#define PROIZVODI_PRODUCTS_H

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

// The list is a pair (first, last) of node pointers, both null when empty.

// 1 if a node of the list holds the code of `p`, otherwise 0.
int product_exists(const product_node* first, product p);

// Appends a copy of `p` unless its code is already in the list.
void insert_product(product_node** first, product_node** last, product p);

// Appends every record of the data file at `path`, in file order, refusing repeated codes.
void load_products(product_node** first, product_node** last, const char* path);

// Replaces the data file at `path` with the records of the list.
void save_products(const product_node* first, const char* path);

// Writes the list as a text report to `path`.
void write_report(const product_node* first, const char* path);

// Console listings.
void print_product(product p);
void print_products(const product_node* first);
void print_product_file(const char* path);

#endif
