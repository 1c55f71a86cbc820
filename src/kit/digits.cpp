// The digit tables, made when the program is built.
#include "kit/digits.h"

namespace proizvodi {

static constexpr four_digit_table every_four_digits() {
    // The empty braces zero the table first, since before C++20 a constexpr function may not leave
    // a local uninitialized.
    four_digit_table table{};
    for (int value = 0; value < 10000; ++value) {
        // No % 10 here, as value stays below 10000; 4072 gives '4', '0', '7', '2'.
        table.text[value][0] = static_cast<char>('0' + value / 1000);
        table.text[value][1] = static_cast<char>('0' + value / 100 % 10);
        table.text[value][2] = static_cast<char>('0' + value / 10 % 10);
        table.text[value][3] = static_cast<char>('0' + value % 10);
    }
    return table;
}

// A constexpr object is internal to its file by default; the extern declaration in digits.h, seen
// first, lets other files link to it.
constexpr four_digit_table digit_quads = every_four_digits();

// The pair for v starts at 2 * v. For 123456789 in nine digits, put_digits copies from index 3:
// the '1' of "01", then a '0' that the next store overwrites.
const char digit_pairs[201] = "00010203040506070809"
                              "10111213141516171819"
                              "20212223242526272829"
                              "30313233343536373839"
                              "40414243444546474849"
                              "50515253545556575859"
                              "60616263646566676869"
                              "70717273747576777879"
                              "80818283848586878889"
                              "90919293949596979899";

} // namespace proizvodi
