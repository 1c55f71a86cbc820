// The field conversions against the C library's own printf, value by value.
#include "format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// Each check stops after this many values or this much time, whichever comes first, so that
// it stays a test on a slow or instrumented build.
const long max_values = 2000000;
const auto time_budget = std::chrono::seconds(4);

std::string ours_price(double value, int width) {
    char out[max_field_chars + 8];
    return std::string(out, format_price(out, value, width));
}

std::string printf_price(double value, int width) {
    char out[max_field_chars + 8];
    std::snprintf(out, sizeof out, width == 5 ? "%5lf" : "%10lf", value);
    return out;
}

// Compares both price widths for every value `next` yields until it returns false.
template <typename Source> void compare_prices(Source next) {
    auto deadline = std::chrono::steady_clock::now() + time_budget;
    double value;
    long checked = 0;
    while (checked < max_values && next(&value)) {
        for (int width : {5, 10})
            ASSERT_EQ(printf_price(value, width), ours_price(value, width))
                << "value with bits " << std::hexfloat << value << ", width " << width;
        if (++checked % 4096 == 0 && std::chrono::steady_clock::now() > deadline)
            break;
    }
}

TEST(FormatPrice, EdgeValuesMatchPrintf) {
    const double edges[] = {0.0,
                            -0.0,
                            0.0000005, // exactly halfway is not representable: either side
                            0.0000015,
                            0.0000025,
                            -0.0000005,
                            0.5,
                            1.0000005,
                            999.999999,
                            999.9999995,
                            -99.9999995,
                            1e15,
                            1e16,
                            1e22,
                            1e23,
                            1e300,
                            -1e300,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::lowest(),
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    std::size_t i = 0;
    compare_prices([&](double* v) {
        if (i == sizeof edges / sizeof edges[0])
            return false;
        *v = edges[i++];
        return true;
    });
}

TEST(FormatPrice, NotANumberKeepsItsSign) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ("       nan", ours_price(nan, 10));
    EXPECT_EQ("      -nan", ours_price(-nan, 10));
    EXPECT_EQ(" -nan", ours_price(-nan, 5));
    EXPECT_EQ("      -inf", ours_price(-std::numeric_limits<double>::infinity(), 10));
}

TEST(FormatPrice, HalfwayCasesAtSixDecimalsMatchPrintf) {
    // k + 0.5 millionths and the doubles on either side of it: where rounding goes wrong
    std::mt19937_64 random(1);
    std::uniform_int_distribution<long long> millionths(-5000000000LL, 5000000000LL);
    int step = 0;
    double base = 0;
    compare_prices([&](double* v) {
        if (step % 3 == 0)
            base = (static_cast<double>(millionths(random)) + 0.5) / 1e6;
        *v = step % 3 == 0 ? base : std::nextafter(base, step % 3 == 1 ? 1e300 : -1e300);
        ++step;
        return true;
    });
}

TEST(FormatPrice, ShopPricesMatchPrintf) {
    std::mt19937_64 random(2);
    std::uniform_real_distribution<double> price(-200, 20000);
    compare_prices([&](double* v) {
        *v = price(random);
        return true;
    });
}

TEST(FormatPrice, AnyBitPatternMatchesPrintf) {
    std::mt19937_64 random(3);
    long left = 300000; // many have hundreds of digits, which printf is slow to write
    compare_prices([&](double* v) {
        std::uint64_t bits = random();
        std::memcpy(v, &bits, sizeof bits);
        return left-- > 0;
    });
}

TEST(FormatInt, EveryWidthMatchesPrintf) {
    std::mt19937 random(4);
    auto deadline = std::chrono::steady_clock::now() + time_budget;
    const std::int32_t edges[] = {0,           1,       -1,        9999,       10000,
                                  -9999,       -10000,  999999999, -999999999, 1000000000,
                                  -1000000000, INT_MAX, INT_MIN};
    for (long i = 0; i < max_values; ++i) {
        std::int32_t value = i < 13 ? edges[i] : static_cast<std::int32_t>(random());
        for (int width : {0, 5, 10}) {
            char expected[32], actual[32];
            std::snprintf(expected, sizeof expected, "%*d", width, value);
            *format_int(actual, value, width) = '\0';
            ASSERT_STREQ(expected, actual) << "width " << width;
        }
        if (i % 4096 == 0 && std::chrono::steady_clock::now() > deadline)
            break;
    }
}

TEST(FormatText, NamesOfEveryLengthMatchPrintf) {
    char name[20];
    std::memset(name, 'A', sizeof name);
    for (std::size_t length = 0; length <= 20; ++length) {
        if (length < 20)
            name[length] = '\0';
        char expected[64], actual[64];
        std::snprintf(expected, sizeof expected, "%30.20s", name);
        *format_text(actual, name, name_length(name), 30) = '\0';
        EXPECT_STREQ(expected, actual) << "length " << length;
        if (length < 20)
            name[length] = 'B';
    }
}

} // namespace
