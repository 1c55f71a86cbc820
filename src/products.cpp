// The product list, its unique-code rule, and the product data file.
#include "products.h"
#include "product_file.h"

#include "code_index.h"
#include "host.h"
#include "records.h"

#include <algorithm>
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
        // what malloc takes for a node, with room for its own bookkeeping
        host_expect_heap(reader.expected * (sizeof(product_node) + 2 * sizeof(void*)));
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
        record_to_file(&block[count++], node->data);
        if (count == sizeof block / sizeof block[0]) {
            if (std::fwrite(block, sizeof block[0], count, file) != count)
                return false;
            count = 0;
        }
    }
    return std::fwrite(block, sizeof block[0], count, file) == count;
}

// The longest temporary name: eight random characters and ".tmp".
constexpr std::size_t temp_name_chars = 12;

// A temporary name of `length` characters: random letters and digits, ending in ".tmp" where
// there is room for both.
static bool random_name(char* name, std::size_t length) {
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::size_t random_chars = length >= 8 ? length - 4 : length;
    unsigned char bytes[temp_name_chars];
    if (!host_random(bytes, random_chars))
        return false;
    for (std::size_t i = 0; i < random_chars; ++i)
        name[i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
    std::memcpy(name + random_chars, ".tmp", length - random_chars);
    name[length] = '\0';
    return true;
}

// A new file beside the target, under a random name of the full length wherever a name beside
// it may be that long, so that a short target name does not make the names few enough to
// plant them all. A name that is taken, by a file or a link, is passed over. Null when no
// file can be made; errno then says why.
static std::FILE* create_beside(host_target* target, char* temp) {
    std::size_t length = std::min(temp_name_chars, host_name_length_beside(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!random_name(temp, length))
            return nullptr;
        if (std::FILE* file = host_create_beside(target, temp))
            return file;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

// Writes the list to the disk and closes the file. False when a write, the flush to the disk
// or the close failed.
static bool write_closed(std::FILE* file, const product_node* first) {
    bool written = write_all(file, first) && host_sync(file);
    return std::fclose(file) == 0 && written;
}

// Overwrites the target where it is, as a plain "wb" does: not proof against a write cut short.
static bool write_in_place(host_target* target, const product_node* first) {
    std::FILE* file = host_write_in_place(target);
    return file && write_closed(file, first);
}

// An existing file that the folder does not let us replace, but that we may write.
static bool only_in_place(const host_target* target) {
    return (errno == EACCES || errno == EPERM) && host_target_exists(target);
}

// Writes the list to a new file and puts it in the target's place only when every write, the
// flush to the disk and the close succeeded, so that a failure leaves the old file as it was.
static bool replace_whole(host_target* target, const product_node* first) {
    if (host_must_write_in_place(target))
        return write_in_place(target, first);
    char temp[temp_name_chars + 1];
    std::FILE* file = create_beside(target, temp);
    if (!file)
        return only_in_place(target) && write_in_place(target, first);
    if (!write_closed(file, first)) {
        host_remove_beside(target, temp);
        return false;
    }
    if (!host_replace_target(target, temp)) {
        bool in_place = only_in_place(target);
        host_remove_beside(target, temp);
        return in_place && write_in_place(target, first);
    }
    return host_sync_folder(target);
}

bool replace_product_file(const product_node* first, const char* path) {
    char* name = host_file_name(path);
    host_target* target = name ? host_open_target(name) : nullptr;
    std::free(name);
    bool saved = target && replace_whole(target, first);
    if (target)
        host_close_target(target);
    return saved;
}

void save_products(const product_node* first, const char* path) {
    if (!replace_product_file(first, path))
        std::fputs("Problem prilikom pristupa datoteci ", stdout);
}
