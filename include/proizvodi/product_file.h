// What a program that makes catalogues needs of the module beside its operations: a save that
// tells whether it succeeded, and says nothing, so that the caller chooses its own words.
#ifndef PROIZVODI_PRODUCT_FILE_H
#define PROIZVODI_PRODUCT_FILE_H

#include "record.h"

#include <cstddef>

// Replaces the data file at `path` with the records of the list, as save_products does, but
// prints nothing. True when the new file took the old one's place whole.
bool replace_product_file(const product_node* first, const char* path);

// The same for `count` records in an array, in their order, for a program that holds its
// records so rather than in a list.
bool replace_product_records(const product* records, std::size_t count, const char* path);

#endif
