// The product list, its unique-code rule, and the product data file.
#include "products.h"

#include "code_index.h"
#include "host.h"
#include "records.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

static void say_duplicate() {
    std::fputs("Postoji, nece biti ubacen!!!", stdout);
}

static void say_out_of_memory() {
    std::fputs("\nNema dovoljno memorije\n", stdout);
}

int product_exists(const product_node* first, product p) {
    for (const product_node* node = first; node; node = node->next)
        if (node->data.code == p.code)
            return 1;
    return 0;
}

// Links a copy of `p` after the last node. False, with the list unchanged, when no memory.
static bool append_product(product_node** first, product_node** last, const product& p) {
    product_node* node = static_cast<product_node*>(std::malloc(sizeof(product_node)));
    if (!node) {
        say_out_of_memory();
        return false;
    }
    std::memcpy(&node->data, &p, sizeof p);
    node->next = nullptr;
    if (*first)
        (*last)->next = node;
    else
        *first = node;
    *last = node;
    return true;
}

void insert_product(product_node** first, product_node** last, product p) {
    if (product_exists(*first, p)) {
        say_duplicate();
        return;
    }
    append_product(first, last, p);
}

// Offers one record as insert_product would, with the index in place of the scan. False when
// the load must stop for want of memory.
static bool load_one(product_node** first, product_node** last, code_index* index,
                     const product& p) {
    code_probe probe;
    if (index_find(index, p.code, &probe)) {
        say_duplicate();
        return true;
    }
    if (!index_reserve(index, &probe)) {
        say_out_of_memory();
        return false;
    }
    if (!append_product(first, last, p))
        return false;
    index_add(index, &probe);
    return true;
}

// Records come in blocks, so the index slots of records a little ahead can be fetched into
// the cache while the current one is looked up: the lookups are what a large load waits on.
static void load_all(product_node** first, product_node** last, code_index* index,
                     record_reader* reader) {
    const std::size_t ahead = 8;
    const unsigned char* records;
    while (std::size_t count = next_records(reader, &records)) {
        for (std::size_t i = 0; i < count; ++i) {
            if (i + ahead < count)
                index_prefetch(index, record_at(records, i + ahead).code);
            if (!load_one(first, last, index, record_at(records, i)))
                return;
        }
    }
}

void load_products(product_node** first, product_node** last, const char* path) {
    // static: the reader's block is large, and one load runs at a time
    static record_reader reader;
    if (!open_records(&reader, path)) {
        std::printf("\nFile %s ne postoji\n", path);
        return;
    }
    code_index index;
    if (index_open(&index, *first, reader.expected)) {
        load_all(first, last, &index, &reader);
        index_close(&index);
    } else {
        say_out_of_memory();
    }
    close_records(&reader);
}

static bool write_all(std::FILE* file, const product_node* first) {
    static product block[2048];
    std::size_t count = 0;
    for (const product_node* node = first; node; node = node->next) {
        std::memcpy(&block[count++], &node->data, sizeof node->data);
        if (count == sizeof block / sizeof block[0]) {
            if (std::fwrite(block, sizeof block[0], count, file) != count)
                return false;
            count = 0;
        }
    }
    return std::fwrite(block, sizeof block[0], count, file) == count;
}

// A new file beside `target` under a name no other process uses: the target's, the process
// number and a counter. Null when it cannot be created; *temp then owns nothing.
static std::FILE* create_beside(const char* target, char** temp) {
    static unsigned counter;
    std::size_t size = std::strlen(target) + 48;
    *temp = static_cast<char*>(std::malloc(size));
    if (!*temp)
        return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(*temp, size, "%s.%ld.%u.tmp", target, host_process_id(), counter++);
        if (std::FILE* file = host_create_new(*temp))
            return file;
        if (errno != EEXIST)
            break;
    }
    std::free(*temp);
    *temp = nullptr;
    return nullptr;
}

// Writes the list to a new file and puts it in the target's place only when every write, the
// flush to the disk and the close succeeded, so that a failure leaves the old file as it was.
static bool replace_whole(const product_node* first, const char* target) {
    char* temp;
    std::FILE* file = create_beside(target, &temp);
    if (!file)
        return false;
    bool written = write_all(file, first) && host_sync(file);
    written = std::fclose(file) == 0 && written;
    bool placed = written && host_replace_file(temp, target);
    if (!placed)
        std::remove(temp);
    std::free(temp);
    return placed;
}

void save_products(const product_node* first, const char* path) {
    char* target = host_file_name(path);
    bool saved = target && replace_whole(first, target);
    std::free(target);
    if (!saved)
        std::fputs("Problem prilikom pristupa datoteci ", stdout);
}
