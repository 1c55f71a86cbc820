// The array of products, grown by doubling, its pages huge ones where the host allows.
#include "product_array.h"

#include <proizvodi/catalogue_file.h>

#include <algorithm>
#include <cstdlib>

// Arrays that grow by doubling, on the heap. False, with nothing changed, when no memory.
template <typename T> static bool grow_array(T** items, std::size_t* capacity, std::size_t count) {
    if (count < *capacity)
        return true;
    std::size_t more = std::max<std::size_t>({*capacity * 2, count + 1, 1024});
    if (more > static_cast<std::size_t>(-1) / sizeof(T))
        return false;
    void* grown = std::realloc(*items, more * sizeof(T));
    if (!grown)
        return false;
    *items = static_cast<T*>(grown);
    *capacity = more;
    advise_huge_pages(grown, more * sizeof(T));
    return true;
}

bool append_record(product_array* array, const product& p) {
    if (!grow_array(&array->records, &array->capacity, array->count))
        return false;
    array->records[array->count++] = p;
    return true;
}

bool reserve_records(product_array* array, std::size_t count) {
    return grow_array(&array->records, &array->capacity, count);
}

void free_records(product_array* array) {
    std::free(array->records);
    array->records = nullptr;
    array->count = array->capacity = 0;
}
