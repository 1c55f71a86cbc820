// The field conversions against the C library's own printf, value by value.
#include "module/fields.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace proizvodi; // the module's own parts

namespace {

// Each sweep compares a fixed set of values, the same on every host however slow (an emulated
// processor takes some fifteen times as long), in an order that reaches every path of the
// conversion within its first few thousand values. Together they compare some five million;
// each runs as a test of its own, so that they share the machine's cores.

std::string ours_price(double value, int width) {
    char out[max_field_chars + 8];
    return std::string(out, format_price(out, value, width));
}

std::string printf_price(double value, int width) {
    char out[max_field_chars + 8];
    std::snprintf(out, sizeof out, "%*lf", width, value);
    return out;
}

// True when both conversions of `value` at `width` give the same bytes; cheap when they do.
bool same_price(double value, int width) {
    char expected[max_field_chars + 8], actual[max_field_chars + 8];
    int length = std::snprintf(expected, sizeof expected, "%*lf", width, value);
    char* end = format_price(actual, value, width);
    return end - actual == length && std::memcmp(expected, actual, length) == 0;
}

// Compares the `count` values that `next` yields, each at one of the two price widths the
// program uses, in turn; fails at the first that differs, and when `next` runs out early.
template <typename Source> void compare_prices(long count, Source next) {
    double value;
    long checked = 0;
    for (; checked < count && next(&value); ++checked) {
        int width = checked % 2 ? 10 : 5;
        if (!same_price(value, width)) {
            ASSERT_EQ(printf_price(value, width), ours_price(value, width))
                << "value " << std::hexfloat << value << ", width " << width << ", the "
                << checked + 1 << "th of the sweep";
        }
    }
    EXPECT_EQ(count, checked) << "the sweep checked fewer values than it should";
}

double from_bits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(FormatPrice, EdgeValuesMatchPrintf) {
    const double edges[] = {0.0,
                            -0.0,
                            0.0000005, // not exactly halfway in binary: either side
                            0.0000015,
                            0.0000025,
                            -0.0000005,
                            0x1p-21, // the largest power of two that rounds to zero
                            0x1p-20,
                            0x1.0cp-21, // just above half a millionth
                            0.0078125,  // 7812.5 millionths exactly: to the even 7812
                            0.0234375,  // 23437.5 exactly: up to the even 23438
                            -0.0078125,
                            0.5,
                            0.9999995,
                            0.99999949999999,
                            1.0000005,
                            999.999999,
                            999.9999995,
                            -99.9999995,
                            1e15,
                            1e16,
                            0x1p31 - 0x1p-22, // the largest the integers convert
                            -0x1p31 + 0x1p-22,
                            0x1p31, // the first the library converts
                            0x1p32 - 0x1p-21,
                            0x1p53,
                            0x1p64,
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
    for (double edge : edges)
        for (int width : {0, 5, 10})
            EXPECT_EQ(printf_price(edge, width), ours_price(edge, width))
                << "value " << std::hexfloat << edge << ", width " << width;
}

TEST(FormatPrice, NotANumberKeepsItsSign) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ("       nan", ours_price(nan, 10));
    EXPECT_EQ("      -nan", ours_price(-nan, 10));
    EXPECT_EQ(" -nan", ours_price(-nan, 5));
    EXPECT_EQ("      -inf", ours_price(-std::numeric_limits<double>::infinity(), 10));
}

TEST(FormatPrice, ExactHalfwayCasesAndNeighboursMatchPrintf) {
    // an odd multiple of 2^-7 is an odd number of half millionths: a tie, decided to even
    std::mt19937_64 random(5);
    int step = 0;
    double tie = 0;
    compare_prices(900000, [&](double* v) {
        if (step % 3 == 0) {
            std::uint64_t odd = (random() >> (11 + random() % 53)) | 1;
            tie = std::ldexp(static_cast<double>(odd), -7) * (random() % 2 ? 1 : -1);
        }
        *v = step % 3 == 0 ? tie : std::nextafter(tie, step % 3 == 1 ? 1e300 : -1e300);
        ++step;
        return true;
    });
}

TEST(FormatPrice, NearHalfwayCasesAtSixDecimalsMatchPrintf) {
    // k + 0.5 millionths and the doubles on either side of it: where rounding goes wrong
    std::mt19937_64 random(1);
    std::uniform_int_distribution<long long> millionths(-5000000000LL, 5000000000LL);
    int step = 0;
    double base = 0;
    compare_prices(900000, [&](double* v) {
        if (step % 3 == 0)
            base = (static_cast<double>(millionths(random)) + 0.5) / 1e6;
        *v = step % 3 == 0 ? base : std::nextafter(base, step % 3 == 1 ? 1e300 : -1e300);
        ++step;
        return true;
    });
}

TEST(FormatPrice, ShopPricesMatchPrintf) {
    // half of them whole cents, as a shop writes them, half anywhere in between
    std::mt19937_64 random(2);
    std::uniform_real_distribution<double> price(-200, 20000);
    std::uniform_int_distribution<long> cents(-20000, 2000000);
    long step = 0;
    compare_prices(1000000, [&](double* v) {
        *v = step++ % 2 ? price(random) : static_cast<double>(cents(random)) / 100;
        return true;
    });
}

TEST(FormatPrice, EveryExponentMatchesPrintf) {
    // random significands under each exponent, one exponent after another in rounds, so that
    // the first 2,047 values meet them all; from 2^78 on most have twenty digits and more,
    // which printf is slow to write, and the library converts them anyway, so only every
    // tenth round goes there
    std::mt19937_64 random(6);
    const long rounds = 400; // of every exponent up to 2^77, and a tenth as many above
    long index = 0;
    compare_prices(rounds * 1101 + rounds / 10 * 946, [&](double* v) {
        long biased, round;
        do {
            biased = index % 2047;
            round = index / 2047;
            ++index;
        } while (biased > 1100 && round % 10 != 0);
        std::uint64_t sign = (random() & 1) << 63;
        std::uint64_t significand = random() >> 12;
        *v = from_bits(sign | static_cast<std::uint64_t>(biased) << 52 | significand);
        return round < rounds;
    });
}

TEST(FormatPrice, AnyBitPatternMatchesPrintf) {
    std::mt19937_64 random(3);
    // many have hundreds of digits, which printf is slow to write
    compare_prices(100000, [&](double* v) {
        *v = from_bits(random());
        return true;
    });
}

TEST(FormatInt, EveryWidthMatchesPrintf) {
    std::mt19937 random(4);
    // the first and last value of every length, either sign, where a digit count goes wrong
    std::vector<std::int32_t> edges = {0, 1, -1, INT_MAX, INT_MIN, INT_MIN + 1};
    for (std::int64_t power = 10; power <= INT_MAX; power *= 10)
        for (std::int64_t edge : {power - 1, power, 1 - power, -power})
            edges.push_back(static_cast<std::int32_t>(edge));
    const long edge_count = static_cast<long>(edges.size());
    long i = 0;
    for (; i < 600000; ++i) {
        // of every length: the bits of a random word, fewer of them each time, either sign
        std::uint32_t bits = random() >> (i % 32);
        std::int32_t value =
            i < edge_count ? edges[i] : static_cast<std::int32_t>(random() % 2 ? bits : 0u - bits);
        for (int width : {0, 5, 10}) {
            char expected[32], actual[max_field_chars + 8]; // the room a caller provides
            std::snprintf(expected, sizeof expected, "%*d", width, value);
            *format_int(actual, value, width) = '\0';
            ASSERT_STREQ(expected, actual) << "width " << width;
        }
    }
    EXPECT_EQ(600000, i);
}

TEST(FormatName, NamesOfEveryLengthMatchPrintf) {
    // whatever bytes a name holds and whatever follows its NUL: only the NUL ends it
    const char fillers[] = {'A', '\x01', '\x80', '\xFF', '\n'};
    for (char inside : fillers) {
        for (char after : fillers) {
            for (std::size_t length = 0; length <= 20; ++length) {
                char name[20];
                std::memset(name, after, sizeof name);
                for (std::size_t i = 0; i < length; ++i)
                    name[i] = i % 2 ? inside : 'a';
                if (length < 20)
                    name[length] = '\0';
                char expected[64], actual[max_field_chars + 8];
                std::snprintf(expected, sizeof expected, "%30.20s", name);
                *format_name(actual, name, 30) = '\0';
                EXPECT_STREQ(expected, actual) << "length " << length;
                ASSERT_EQ(length, name_length(name));
                *format_text(actual, name, length, 30) = '\0';
                EXPECT_STREQ(expected, actual) << "length " << length;
            }
        }
    }
}

} // namespace
