// The product list, its unique-code rule, and the product data file.
#include <proizvodi/process.h>
#include <proizvodi/product_file.h>
#include <proizvodi/products.h>

#include "host/memory.h"
#include "kit/code_index.h"
#include "module/block_reader.h"
#include "module/replace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace proizvodi; // the module's own parts, behind the operations it defines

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
                index_prefetch(index, record_code_at(records, i + ahead));
            if (!load_one(first, last, index, record_at(records, i)))
                return;
        }
    }
}

// The load of an open file; `tuned` when the program asked for the heap to be readied.
static void load_open(product_node** first, product_node** last, record_reader* reader,
                      bool tuned) {
    code_index index;
    if (index_open(&index, *first, reader->expected)) {
        if (tuned)
            host_expect_heap(reader->expected, sizeof(product_node));
        load_all(first, last, &index, reader);
        index_close(&index);
    } else {
        say_out_of_memory();
    }
}

static void load(product_node** first, product_node** last, const char* path, bool tuned) {
    // each load its own reader, so that loads in two threads keep apart; on the stack, so that
    // the heap holds the index and the nodes alone, as the tuned load readies it for them
    record_reader reader;
    if (!open_records(&reader, path)) {
        std::printf("\nFile %s ne postoji\n", path);
        return;
    }
    load_open(first, last, &reader, tuned);
    close_records(&reader);
}

void load_products(product_node** first, product_node** last, const char* path) {
    load(first, last, path, false);
}

void load_products_tuned(product_node** first, product_node** last, const char* path) {
    load(first, last, path, true);
}

// Writes the records that `next` hands out, one a call until it hands out none, in blocks of
// whole records as a data file holds them. The block is on the stack, so that saves in two
// threads keep apart.
template <typename Next> static bool write_blocks(std::FILE* file, Next next) {
    product block[1024];
    const std::size_t whole = sizeof block / sizeof block[0];
    std::size_t count = 0;
    while (const product* p = next()) {
        record_to_file(&block[count++], *p);
        if (count == whole) {
            if (std::fwrite(block, sizeof block[0], count, file) != count)
                return false;
            count = 0;
        }
    }
    return std::fwrite(block, sizeof block[0], count, file) == count;
}

// Writes every record of the list, first to last.
static bool write_all(std::FILE* file, const void* list) {
    auto node = static_cast<const product_node*>(list);
    return write_blocks(file, [&]() -> const product* {
        if (!node)
            return nullptr;
        const product* p = &node->data;
        node = node->next;
        return p;
    });
}

bool replace_product_file(const product_node* first, const char* path) {
    // a catalogue is made once and must last: it reaches the disk before it is in place
    return replace_file(path, {write_all, first, true});
}

namespace {

struct record_run {
    const product* records;
    std::size_t count;
};

} // namespace

// Writes every record of the run, in its order.
static bool write_run(std::FILE* file, const void* content) {
    auto run = static_cast<const record_run*>(content);
    std::size_t at = 0;
    return write_blocks(
        file, [&]() -> const product* { return at < run->count ? &run->records[at++] : nullptr; });
}

bool replace_product_records(const product* records, std::size_t count, const char* path) {
    record_run run{records, count};
    return replace_file(path, {write_run, &run, true});
}

void save_products(const product_node* first, const char* path) {
    if (!replace_product_file(first, path))
        std::fputs("Problem prilikom pristupa datoteci ", stdout);
}
