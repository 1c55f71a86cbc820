// The report file, byte for byte.
#include "support.h"
#include <proizvodi/products.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Writes the rows to a fresh file and hands back its raw bytes, so that CR LF pairs and padding
// reach the comparison unchanged. The capture must start before write_report, or its messages
// would miss the check.
std::string report_of(const std::vector<product>& rows) {
    scratch_dir dir;
    std::string path = dir.file("Izvjestaj.txt");
    row_list list(rows);
    CaptureStdout();
    write_report(list.first(), path.c_str());
    // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ("", GetCapturedStdout()) << "a report that succeeds prints nothing";
    return read_bytes(path);
}

// The text is spelled out here, not taken from expected_report. Each row is right-aligned in
// columns of 5, 10, 30 and 10 characters with a space between them: "Kafa" gets 26 spaces of
// padding after its separator. The last line has no line end.
TEST(WriteReport, TwoProductsByteForByte) {
    std::string expected = "----------------------------------------------\r\n"
                           "PROIZVODI\r\n"
                           "----------------------------------------------\r\n"
                           "   RB      Sifra                          Naziv     Cijena\r\n"
                           "    1        101                           Kafa   1.500000\r\n"
                           "    2        205                          Secer   2.250000\r\n"
                           "----------------------------------------------\r\n"
                           "Ukupno: 2";
    EXPECT_EQ(expected,
              report_of({make_product(101, "Kafa", 1.5), make_product(205, "Secer", 2.25)}));
}

// With no rows the closing rule follows the column titles directly, and the count is still
// written.
TEST(WriteReport, EmptyListGivesSixLines) {
    std::string expected = "----------------------------------------------\r\n"
                           "PROIZVODI\r\n"
                           "----------------------------------------------\r\n"
                           "   RB      Sifra                          Naziv     Cijena\r\n"
                           "----------------------------------------------\r\n"
                           "Ukupno: 0";
    EXPECT_TRUE(same_text(expected, report_of({})));
}

// One product line whose value sits at or past a column's bounds, between two ordinary lines
// that must keep their columns.
struct row_case {
    // Becomes the end of the gtest name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    product row;
};

const double inf = std::numeric_limits<double>::infinity();
const double nan_value = std::numeric_limits<double>::quiet_NaN();

// The price column holds ten characters, six of them decimals: 999.999999 fills it, while
// 999.9999996 rounds to 1000.000000, which takes eleven. A minus sign uses a column too, so
// -99.999999 fits and -100.000000 does not. For codes, -999999999 takes ten characters and INT_MIN
// eleven.
const row_case row_cases[] = {
    {"PriceOfAThousandWidensLine", make_product(1, "A", 1000)},
    {"PriceJustBelowBoundFits", make_product(1, "A", 999.999999)},
    {"PriceRoundingUpToAThousandWidens", make_product(1, "A", 999.9999996)},
    {"PriceOfMinusHundredWidensLine", make_product(1, "A", -100)},
    {"NegativePriceJustInsideFits", make_product(1, "A", -99.999999)},
    {"NegativeZeroPriceKeepsSign", make_product(1, "A", -0.0)},
    {"HugePrice", make_product(1, "A", 1e300)},
    {"LargestPrice", make_product(1, "A", std::numeric_limits<double>::max())},
    {"InfinitePrices", make_product(1, "A", -inf)},
    {"NotANumberPrice", make_product(1, "A", nan_value)},
    {"NegativeNotANumberPrice", make_product(1, "A", -nan_value)},
    {"NegativeCodeFits", make_product(-999999999, "A", 1)},
    {"TenDigitNegativeCodeWidens", make_product(INT_MIN, "A", 1)},
    {"LargestCode", make_product(INT_MAX, "A", 1)},
    {"NineteenCharacterName", make_product(1, "ABCDEFGHIJKLMNOPQRS", 1)},
    {"NameWithoutNulShowsTwentyBytes", full_name_record(1)},
    {"LineFeedInNameIsStoredAsCrLf", make_product(1, "Dva\nreda", 1)},
    {"EmptyName", make_product(1, "", 1)},
};

// gtest finds this overload through the argument's type and shows the case's name in place of a
// dump of the struct's bytes.
void PrintTo(const row_case& c, std::ostream* os) {
    *os << c.name;
}

class ReportRow : public testing::TestWithParam<row_case> {};

TEST_P(ReportRow, MatchesPrintfConversions) {
    std::vector<product> rows = {make_product(7, "Prije", 1.25), GetParam().row,
                                 make_product(8, "Poslije", 2.5)};
    EXPECT_TRUE(same_text(expected_report(rows), report_of(rows)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportRow, testing::ValuesIn(row_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pins the padding without expected_report: 30 columns less 19 characters leaves 11 spaces, after
// the single space that separates the columns.
TEST(WriteReport, NineteenCharacterNameHasElevenLeadingSpaces) {
    std::string report = report_of({make_product(1, "ABCDEFGHIJKLMNOPQRS", 1)});
    EXPECT_NE(std::string::npos,
              report.find("\r\n    1          1 " + std::string(11, ' ') + "ABCDEFGHIJKLMNOPQRS "));
}

TEST(WriteReport, NamesOfEveryLengthWithLineFeedsAndTheirLookalikes) {
    // a line feed, or a byte the quick test mistakes for one, at each place before the end of
    // a name or only after its NUL, where it must not show
    const char marks[] = {'\n', '\x02', '\x08', '\x01', '\xF5', '\xFF'};
    // Each mark gives 1 + 2 + ... + 21 = 231 rows, so the six marks give 1386.
    std::vector<product> rows;
    for (char mark : marks) {
        for (std::size_t length = 0; length <= 20; ++length) {
            // Runs up to and including length: at that last value no mark goes into the name
            // itself.
            for (std::size_t at = 0; at <= length; ++at) {
                // The code is the row's index, which tells which combination a differing line came
                // from.
                product p = make_product(static_cast<std::int32_t>(rows.size()), "", 1);
                // The order matters: marks fill the whole field, then x's cover the name, then the
                // NUL ends it, so marks remain behind the NUL. Length 3 with at 1 gives x, mark,
                // x, NUL, then marks to the end.
                std::memset(p.name, mark, sizeof p.name);
                std::memset(p.name, 'x', length);
                // A name of 20 fills the field and has no NUL.
                if (length < 20)
                    p.name[length] = '\0';
                if (at < length)
                    p.name[at] = mark;
                rows.push_back(p);
            }
        }
    }
    EXPECT_TRUE(same_text(expected_report(rows), report_of(rows)));
}

TEST(WriteReport, ManyRowsAcrossBlocks) {
    // more text than one output block holds, so that the lines cross block boundaries
    std::vector<product> rows;
    // Line lengths vary, so block ends fall at differing places in a line: every third name holds
    // a line feed, stored as two bytes, and prices from i = 2703 (1000.11) on outgrow their
    // column.
    for (int i = 0; i < 5000; ++i)
        rows.push_back(make_product(i - 2500, i % 3 ? "Artikal" : "Dugi naziv\nartikla", i * 0.37));
    EXPECT_TRUE(same_text(expected_report(rows), report_of(rows)));
}

TEST(WriteReport, ThousandsOfWidestLinesAcrossBlocks) {
    std::vector<product> rows = widest_rows(4000);
    EXPECT_TRUE(same_text(expected_report(rows), report_of(rows)));
}

// All rows are the same product, so only the row number differs from line to line.
TEST(WriteReport, RowNumbersCountOnPastTheirWidth) {
    // past 99,999 the number no longer fits its five columns and widens its line
    std::vector<product> rows(100002, make_product(3, "A", 0.5));
    std::string report = report_of(rows);
    EXPECT_TRUE(same_text(expected_report(rows), report));
    // The leading line end ties the number to the start of its line: 99999 fills the five columns
    // with no padding, and 100000 pushes the rest one column right.
    EXPECT_NE(std::string::npos, report.find("\r\n99999          3 "));
    EXPECT_NE(std::string::npos, report.find("\r\n100000          3 "));
}

// A null first node is the empty list. Its report is far shorter than the 10,000 old bytes, so any
// x left from them would show.
TEST(WriteReport, ReplacesLongerExistingReport) {
    scratch_dir dir;
    std::string path = dir.file("Izvjestaj.txt");
    write_bytes(path, std::string(10000, 'x'));
    write_report(nullptr, path.c_str());
    EXPECT_TRUE(same_text(expected_report({}), read_bytes(path)));
}

TEST(WriteReport, UnopenableFileSaysSo) {
    scratch_dir dir;
    // The folder "nema" is not created, and opening a file for writing does not create its folder.
    std::string path = dir.file("nema/Izvjestaj.txt");
    CaptureStdout();
    write_report(nullptr, path.c_str());
    EXPECT_EQ(report_message(path), GetCapturedStdout());
    EXPECT_FALSE(file_exists(path));
}

// /dev/full opens normally but fails each write for lack of space, so the error appears only once
// text is written out.
TEST(WriteReport, FullDiskSaysSoOnce) {
    SKIP_WITHOUT(writable("/dev/full"), "needs /dev/full, writable by this user");
    // Some 60 bytes a line makes about 180,000 bytes, enough for more than one write to fail.
    std::vector<product> rows(3000, make_product(1, "A", 1));
    row_list list(rows);
    CaptureStdout();
    write_report(list.first(), "/dev/full");
    // Compares the whole output, so a message repeated for a later failed write would not pass.
    EXPECT_EQ(report_message("/dev/full"), GetCapturedStdout());
    // and the next report starts afresh
    EXPECT_TRUE(same_text(expected_report(rows), report_of(rows)));
}

} // namespace
