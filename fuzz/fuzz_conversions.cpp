// Any 8 bytes as a price, as two codes and as a name: the field conversions must write exactly
// what snprintf writes for them, at every width the report and the listing use.
#include "module/fields.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

using namespace proizvodi; // the module's own parts

static void check_same(const char* expected, int expected_length, const char* actual,
                       const char* actual_end) {
    if (actual_end - actual != expected_length ||
        std::memcmp(expected, actual, static_cast<std::size_t>(expected_length)) != 0)
        std::abort();
}

static void check_price(double value, int width) {
    char expected[max_field_chars + 8], actual[max_field_chars + 8];
    int length = std::snprintf(expected, sizeof expected, "%*lf", width, value);
    check_same(expected, length, actual, format_price(actual, value, width));
}

static void check_int(std::int32_t value, int width) {
    char expected[32], actual[max_field_chars + 8];
    int length = std::snprintf(expected, sizeof expected, "%*d", width, value);
    check_same(expected, length, actual, format_int(actual, value, width));
}

// A name field of the 8 bytes over and over, ended by a NUL where the first byte says (or by
// none, when that is past the field), so that any bytes meet the search for the name's end.
static void check_name(const std::uint8_t* data) {
    char name[20];
    for (std::size_t i = 0; i < sizeof name; ++i)
        name[i] = static_cast<char>(data[i % 8]);
    std::size_t end = data[0] % 21;
    if (end < sizeof name)
        name[end] = '\0';
    char expected[64], actual[max_field_chars + 8];
    int length = std::snprintf(expected, sizeof expected, "%30.20s", name);
    check_same(expected, length, actual, format_name(actual, name, 30));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8)
        return 0;
    double price;
    std::memcpy(&price, data, sizeof price);
    std::int32_t codes[2];
    std::memcpy(codes, data, sizeof codes);
    for (int width : {0, 5, 10}) {
        check_price(price, width);
        check_int(codes[0], width);
        check_int(codes[1], width);
    }
    check_name(data);
    return 0;
}
