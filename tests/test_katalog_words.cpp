// How the companion's messages count things in Croatian.
#include "katalog/csv_read.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs count_word over a table of numbers, passing the forms znak, znaka and znakova in that
// order, and expects the last two digits to be weighed before the last one, so that 21 gives znak
// while 11 and 111 give znakova.
struct count_case {
    unsigned long n;
    const char* word;
};

// GoogleTest finds this by the argument's type and shows a failing case as its number, not as raw
// bytes.
void PrintTo(const count_case& c, std::ostream* os) {
    *os << c.n;
}

class CountWord : public testing::TestWithParam<count_case> {};

TEST_P(CountWord, AsCroatianCounts) {
    EXPECT_STREQ(GetParam().word, count_word(GetParam().n, "znak", "znaka", "znakova"))
        << GetParam().n;
}

// the last digit decides, except in the teens
INSTANTIATE_TEST_SUITE_P(Cases, CountWord,
                         testing::Values(count_case{0, "znakova"}, count_case{1, "znak"},
                                         count_case{2, "znaka"}, count_case{4, "znaka"},
                                         count_case{5, "znakova"}, count_case{11, "znakova"},
                                         count_case{12, "znakova"}, count_case{14, "znakova"},
                                         count_case{21, "znak"}, count_case{24, "znaka"},
                                         count_case{111, "znakova"}, count_case{112, "znakova"},
                                         count_case{1001, "znak"}, count_case{1013, "znakova"}));

} // namespace
