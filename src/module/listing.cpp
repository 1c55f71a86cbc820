// Console listings: one product, the list, or every record of a data file.
#include <proizvodi/products.h>

#include "module/block_reader.h"
#include "module/fields.h"

using namespace proizvodi; // the module's own parts, behind the operations it defines

void print_product(product p) {
    char line[4 + 3 * max_field_chars];
    char* at = line;
    *at++ = '\n';
    at = format_int(at, p.code, 5);
    *at++ = ' ';
    at = format_name(at, p.name, 30);
    *at++ = ' ';
    at = format_price(at, p.price, 5);
    std::fwrite(line, 1, static_cast<std::size_t>(at - line), stdout);
}

void print_products(const product_node* first) {
    for (const product_node* node = first; node; node = node->next)
        print_product(node->data);
}

void print_product_file(const char* path) {
    // each listing its own reader, so that listings in two threads keep apart
    record_reader reader;
    if (!open_records(&reader, path)) {
        std::fputs("Nije otvorena datoteka, bila je greska ", stdout);
        return;
    }
    const unsigned char* records;
    while (std::size_t count = next_records(&reader, &records))
        for (std::size_t i = 0; i < count; ++i)
            print_product(record_at(records, i));
    close_records(&reader);
}
