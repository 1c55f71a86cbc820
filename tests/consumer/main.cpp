// consumer IN REPORT: loads the catalogue IN with the module, lists it on the console and
// writes its report to REPORT, as a program built on the installed library would.
#include <proizvodi/products.h>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: consumer IN REPORT\n", stderr);
        return 2;
    }
    product_node* first = nullptr;
    product_node* last = nullptr;
    load_products(&first, &last, argv[1]);
    print_products(first);
    write_report(first, argv[2]);
    return 0;
}
