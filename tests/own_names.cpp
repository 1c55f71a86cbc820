// A program with names of its own that the module uses inside it: it links with the module,
// and each call reaches its own definition or the module's, as it should.
#include <proizvodi/products.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

// Names the module's parts have inside it.
int host_open = 0;
void replace_file() {}
int index_open(int value) {
    return value + 1;
}
struct record_reader {
    int own;
};
void open_records(record_reader* reader) {
    reader->own = 7;
}

int main(int argc, char* argv[]) {
    if (argc != 2)
        return 2;
    record_reader reader;
    open_records(&reader);
    replace_file();
    product_node* first = nullptr;
    product_node* last = nullptr;
    product p;
    std::memset(&p, 0, sizeof p);
    for (int code : {1, 2, 1}) {
        p.code = code;
        insert_product(&first, &last, p);
    }
    save_products(first, argv[1]);
    product_node* again = nullptr;
    product_node* again_last = nullptr;
    load_products(&again, &again_last, argv[1]);
    int records = 0;
    for (const product_node* node = again; node; node = node->next)
        ++records;
    std::printf("\n%d %d %d\n", records, reader.own, index_open(host_open));
    return 0;
}
