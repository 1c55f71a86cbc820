// Any 8 bytes as a price and as two codes: the field conversions must write exactly what
// snprintf writes for them, at every width the report and the listing use.
#include "format.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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
    return 0;
}
