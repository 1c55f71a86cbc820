// Any bytes as a product data file: load, report, save and list them, and check the list
// against the plain rule (first record of each code, in file order), the report against the
// one printf would write for that list, names included, and the saved file against the list.
// Built with AddressSanitizer and UndefinedBehaviorSanitizer.
#include "reference_report.h"
#include <proizvodi/products.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

static std::string folder;

static std::string path_of(const char* name) {
    return folder + "/" + name;
}

static void remove_folder() {
    for (const char* name : {"Proizvodi.dat", "Izvjestaj.txt", "Kopija.dat"})
        unlink(path_of(name).c_str());
    rmdir(folder.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // memory-backed where there is one: every save syncs its file to the disk
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/proizvodi-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0]))
        std::abort();
    folder = pattern;
    std::atexit(remove_folder);
    // the listings and messages are not what is looked at here
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    return 0;
}

static std::string read_all(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        std::size_t got;
        while ((got = std::fread(block, 1, sizeof block, file)) > 0)
            bytes.append(block, got);
        std::fclose(file);
    }
    return bytes;
}

// The report as printf writes it, with the line ends the report stores.
static std::string expected_report(const std::string& records) {
    std::size_t at = 0;
    return reference_report([&](product* p) {
        if (at + sizeof *p > records.size())
            return false;
        std::memcpy(p, records.data() + at, sizeof *p);
        at += sizeof *p;
        return true;
    });
}

static void check(bool holds) {
    if (!holds)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input = path_of("Proizvodi.dat");
    if (std::FILE* file = std::fopen(input.c_str(), "wb")) {
        check(std::fwrite(data, 1, size, file) == size);
        check(std::fclose(file) == 0);
    }

    product_node* first = nullptr;
    product_node* last = nullptr;
    load_products(&first, &last, input.c_str());
    write_report(first, path_of("Izvjestaj.txt").c_str());
    save_products(first, path_of("Kopija.dat").c_str());
    print_products(first);
    print_product_file(input.c_str());

    std::string expected;
    std::set<std::int32_t> seen;
    for (std::size_t at = 0; at + sizeof(product) <= size; at += sizeof(product)) {
        std::int32_t code;
        std::memcpy(&code, data + at, sizeof code);
        if (seen.insert(code).second)
            expected.append(reinterpret_cast<const char*>(data + at), sizeof(product));
    }
    std::string listed;
    for (const product_node* node = first; node; node = node->next)
        listed.append(reinterpret_cast<const char*>(&node->data), sizeof node->data);
    check(listed == expected);
    check(read_all(path_of("Kopija.dat")) == expected);
    check(read_all(path_of("Izvjestaj.txt")) == expected_report(expected));
    check(first ? last && !last->next : !last);

    while (first) {
        product_node* next = first->next;
        std::free(first);
        first = next;
    }
    std::fflush(stdout);
    return 0;
}
