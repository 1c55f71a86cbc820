// Any bytes as a table for the companion's import: no crash and no sanitizer report, every
// row it takes is a record a data file can hold with no control byte in its name, and what it
// takes, written out as a table again and read back, gives the same records byte for byte.
// Text in UTF-8 gives the same records in UTF-16 with its mark, read a block at a time.
#include "cp1250.h"
#include "csv_read.h"
#include "csv_write.h"
#include "utf16_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::FILE* messages;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    messages = std::fopen("/dev/null", "w");
    return messages ? 0 : 1;
}

static void check(bool holds) {
    if (!holds)
        std::abort();
}

// Reads `table` from a heap block of its exact size, so that a read past its end shows.
static table_result read_copy(const std::string& table, product_array* out) {
    char* text = static_cast<char*>(std::malloc(table.size() + 1));
    check(text != nullptr);
    std::memcpy(text, table.data(), table.size());
    table_result result = read_table(text, table.size(), "t.csv", out, messages);
    std::free(text);
    return result;
}

// The table in UTF-16, little-endian, with its mark; the text is well-formed UTF-8.
static std::string utf16_of(const std::string& utf8) {
    bool marked = utf8.compare(0, 3, "\xEF\xBB\xBF") == 0; // the mark is the one put first
    return "\xFF\xFE" + utf16_text(marked ? utf8.substr(3) : utf8, true);
}

// The same table read from a file, a block at a time, as uvoz reads it.
static table_result read_file(const std::string& table, product_array* out) {
    std::FILE* file = std::tmpfile();
    check(file != nullptr);
    check(std::fwrite(table.data(), 1, table.size(), file) == table.size());
    std::rewind(file);
    table_result result = read_table_file(file, "t.csv", out, messages);
    std::fclose(file);
    return result;
}

static bool same_records(const product_array& a, const product_array& b) {
    return a.count == b.count &&
           (a.count == 0 || std::memcmp(a.records, b.records, a.count * sizeof(product)) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    product_array first{nullptr, 0, 0};
    std::string input(reinterpret_cast<const char*>(data), size);
    table_result result = read_copy(input, &first);
    if (result == table_result::accepted) {
        std::string again = table_header;
        char row[max_row_chars];
        for (std::size_t i = 0; i < first.count; ++i) {
            const product& p = first.records[i];
            const char* nul = static_cast<const char*>(std::memchr(p.name, 0, sizeof p.name));
            check(nul != nullptr);
            for (const char* at = nul; at < p.name + sizeof p.name; ++at)
                check(*at == 0);
            for (const char* at = p.name; at < nul; ++at) // what the check of a file would find
                check(static_cast<unsigned char>(*at) >= 0x20 && *at != 0x7F);
            check(std::isfinite(p.price));
            for (std::size_t j = 0; j < i; ++j)
                check(first.records[j].code != p.code);
            again.append(row, write_row(row, p));
        }
        product_array second{nullptr, 0, 0};
        check(read_copy(again, &second) == table_result::accepted);
        check(second.count == first.count);
        for (std::size_t i = 0; i < first.count; ++i)
            check(std::memcmp(&first.records[i], &second.records[i], sizeof(product)) == 0);
        free_records(&second);
    }
    if (valid_utf8(input.data(), input.size())) {
        product_array wide{nullptr, 0, 0};
        check(read_file(utf16_of(input), &wide) == result);
        check(same_records(first, wide));
        free_records(&wide);
    }
    free_records(&first);
    return 0;
}
