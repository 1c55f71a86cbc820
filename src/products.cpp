// The product list, its unique-code rule, and the product data file.
#include "products.h"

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

// The codes already in the list, so that a load does not scan the list once per record: an
// open-addressing table of 32-bit codes, at most half full. Slot value 0 means empty, so the
// code 0 is kept apart.
struct code_index {
    std::uint32_t* slots;
    std::size_t mask; // slot count minus one; the count is a power of two
    std::size_t used;
    bool has_zero;
};

static std::size_t slot_of(std::uint32_t code, std::size_t mask) {
    // Fibonacci hashing spreads codes that differ only in high or low bits alike
    return static_cast<std::size_t>((code * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

static bool index_contains(const code_index* index, std::int32_t code) {
    std::uint32_t key = static_cast<std::uint32_t>(code);
    if (key == 0)
        return index->has_zero;
    for (std::size_t i = slot_of(key, index->mask);; i = (i + 1) & index->mask) {
        if (index->slots[i] == key)
            return true;
        if (index->slots[i] == 0)
            return false;
    }
}

static void index_prefetch(const code_index* index, std::int32_t code) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(&index->slots[slot_of(static_cast<std::uint32_t>(code), index->mask)]);
#else
    (void)index;
    (void)code;
#endif
}

static void place(std::uint32_t* slots, std::size_t mask, std::uint32_t key) {
    std::size_t i = slot_of(key, mask);
    while (slots[i] != 0)
        i = (i + 1) & mask;
    slots[i] = key;
}

static bool index_grow(code_index* index) {
    std::size_t count = (index->mask + 1) * 2;
    if (count > SIZE_MAX / sizeof(std::uint32_t) / 2)
        return false;
    std::uint32_t* slots = static_cast<std::uint32_t*>(std::calloc(count, sizeof *slots));
    if (!slots)
        return false;
    for (std::size_t i = 0; i <= index->mask; ++i)
        if (index->slots[i] != 0)
            place(slots, count - 1, index->slots[i]);
    std::free(index->slots);
    index->slots = slots;
    index->mask = count - 1;
    return true;
}

// Room for one more code, so that adding it cannot fail once its node is linked.
static bool index_reserve(code_index* index) {
    return (index->used + 1) * 2 <= index->mask + 1 || index_grow(index);
}

static void index_add(code_index* index, std::int32_t code) {
    std::uint32_t key = static_cast<std::uint32_t>(code);
    if (key == 0) {
        index->has_zero = true;
        return;
    }
    place(index->slots, index->mask, key);
    ++index->used;
}

static bool index_open(code_index* index, const product_node* first) {
    index->mask = 1023;
    index->used = 0;
    index->has_zero = false;
    index->slots = static_cast<std::uint32_t*>(std::calloc(index->mask + 1, sizeof(std::uint32_t)));
    if (!index->slots)
        return false;
    for (const product_node* node = first; node; node = node->next) {
        if (!index_reserve(index)) {
            std::free(index->slots);
            return false;
        }
        index_add(index, node->data.code);
    }
    return true;
}

// Offers one record as insert_product would, with the index in place of the scan. False when
// the load must stop for want of memory.
static bool load_one(product_node** first, product_node** last, code_index* index,
                     const product& p) {
    if (index_contains(index, p.code)) {
        say_duplicate();
        return true;
    }
    if (!index_reserve(index)) {
        say_out_of_memory();
        return false;
    }
    if (!append_product(first, last, p))
        return false;
    index_add(index, p.code);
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
    if (index_open(&index, *first)) {
        load_all(first, last, &index, &reader);
        std::free(index.slots);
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
