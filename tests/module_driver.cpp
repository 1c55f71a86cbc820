// Drives the module's operations the run itself does not use, so that the same calls can be
// made on every host and their results compared: products_driver IN OUT loads IN, lists it,
// saves it to OUT and lists OUT straight from the disk.
#include <proizvodi/process.h>
#include <proizvodi/products.h>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: products_driver IN OUT\n", stderr);
        return 2;
    }
    start_process(); // as the run does
    product_node* first = nullptr;
    product_node* last = nullptr;
    load_products(&first, &last, argv[1]);
    print_products(first);
    save_products(first, argv[2]);
    print_product_file(argv[2]);
    return 0;
}
