// The companion's pieces on their own: the code page, the row writer, the number readers, and
// tables written and read back.
#include "cp1250.h"
#include "csv_read.h"
#include "csv_write.h"
#include "decimal.h"
#include "katalog_support.h"
#include "support.h"
#include "table_columns.h"
#include "table_source.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <iconv.h>
#include <memory>
#include <random>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

double from_bits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string utf8_of(unsigned char byte) {
    char out[max_utf8_per_byte];
    return std::string(out, utf8_from_cp1250(out, byte));
}

TEST(CodePage, EveryByteGoesOutAsUtf8AndComesBack) {
    for (unsigned byte = 1; byte < 256; ++byte) {
        std::string text = utf8_of(static_cast<unsigned char>(byte));
        ASSERT_TRUE(valid_utf8(text.data(), text.size())) << byte;
        const char* at = text.data();
        std::uint32_t character = next_utf8(&at);
        EXPECT_EQ(text.data() + text.size(), at) << byte;
        EXPECT_EQ(cp1250_to_unicode(static_cast<unsigned char>(byte)), character) << byte;
        EXPECT_EQ(static_cast<int>(byte), cp1250_from_unicode(character)) << byte;
    }
}

TEST(CodePage, UnassignedBytesStandForTheControlCharactersOfTheirNumber) {
    for (unsigned byte : {0x81u, 0x83u, 0x88u, 0x90u, 0x98u})
        EXPECT_EQ(byte, cp1250_to_unicode(static_cast<unsigned char>(byte))) << byte;
}

// The system's conversion is not what the program uses; it is a second opinion on the table.
TEST(CodePage, AgreesWithTheSystemConversionOnEveryAssignedByte) {
    iconv_t to_utf8 = iconv_open("UTF-8", "WINDOWS-1250");
    if (to_utf8 == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "this system has no Windows-1250 conversion";
    int compared = 0;
    for (unsigned byte = 0x80; byte < 0x100; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[8];
        char* in_at = in;
        char* out_at = out;
        std::size_t in_left = 1, out_left = sizeof out;
        iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
        if (iconv(to_utf8, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1))
            continue; // unassigned there
        EXPECT_EQ(std::string(out, out_at), utf8_of(static_cast<unsigned char>(byte))) << byte;
        ++compared;
    }
    iconv_close(to_utf8);
    EXPECT_GE(compared, 123);
}

TEST(CodePage, CharactersItLacksHaveNoByte) {
    EXPECT_EQ(0x80, cp1250_from_unicode(0x20AC)); // euro
    EXPECT_EQ(0x8A, cp1250_from_unicode(0x0160)); // S with caron
    EXPECT_EQ(0xE9, cp1250_from_unicode(0x00E9)); // e with acute
    EXPECT_EQ(0xFF, cp1250_from_unicode(0x02D9)); // dot above, the last
    EXPECT_EQ(-1, cp1250_from_unicode(0x0100));   // A with macron: Baltic, not here
    EXPECT_EQ(-1, cp1250_from_unicode(0x00E0));   // a with grave: Western, not here
    EXPECT_EQ(-1, cp1250_from_unicode(0x4E00));
    EXPECT_EQ(-1, cp1250_from_unicode(0x1F600));
}

struct utf8_case {
    const char* name;
    std::string bytes;
    bool valid;
};

void PrintTo(const utf8_case& c, std::ostream* os) {
    *os << c.name;
}

const utf8_case utf8_cases[] = {
    {"Ascii", "Kafa;1,5\r\n", true},
    {"TwoThreeAndFourBytes", "\xc5\xa0\xe2\x82\xac\xf0\x9f\x98\x80", true},
    {"LargestCharacter", "\xf4\x8f\xbf\xbf", true},
    {"LoneContinuationByte", "a\x80", false},
    {"OverlongSlash", "\xc0\xaf", false},
    {"OverlongThreeBytes", "\xe0\x80\xaf", false},
    {"OverlongFourBytes", "\xf0\x80\x80\xaf", false},
    {"Surrogate", "\xed\xa0\x80", false},
    {"BeyondLargestCharacter", "\xf4\x90\x80\x80", false},
    {"CutShortAtTheEnd", "Kafa \xc5", false},
    {"CutShortBeforeAscii", "\xe2\x82;", false},
    {"Windows1250Text",
     "\x8a"
     "e\xe6"
     "er",
     false},
};

class Utf8 : public testing::TestWithParam<utf8_case> {};

TEST_P(Utf8, ValidOnlyWhenWellFormed) {
    const utf8_case& c = GetParam();
    EXPECT_EQ(c.valid, valid_utf8(c.bytes.data(), c.bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8, testing::ValuesIn(utf8_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Plain ASCII is passed over many bytes at a time: a byte that is no UTF-8 at any place among
// them, or a well-formed character there, must still be seen.
TEST(Utf8Runs, EveryPlaceInALongAsciiRun) {
    for (std::size_t place = 0; place < 80; ++place) {
        std::string text(80, 'a');
        text[place] = '\xe8';
        EXPECT_FALSE(valid_utf8(text.data(), text.size())) << place;
        text.replace(place, 1, "\xc4\x8d");
        EXPECT_TRUE(valid_utf8(text.data(), text.size())) << place;
    }
}

struct row_case {
    const char* name;
    product record;
    std::string row;
};

void PrintTo(const row_case& c, std::ostream* os) {
    *os << c.name;
}

product with_name_bytes(std::int32_t code, const std::string& bytes, double price) {
    product p = make_product(code, "", price);
    std::memcpy(p.name, bytes.data(), std::min(bytes.size(), sizeof p.name));
    return p;
}

const row_case row_cases[] = {
    {"Plain", make_product(101, "Kafa", 1.5), "101;Kafa;\"1,5\"\r\n"},
    {"NegativeCodeWholePrice", make_product(INT_MIN, "Najmanja", 100),
     "-2147483648;Najmanja;\"100\"\r\n"},
    {"EmptyName", make_product(0, "", 0.25), "0;;\"0,25\"\r\n"},
    {"SpacesKeptUnquoted", make_product(1, " Kafa ", 2), "1; Kafa ;\"2\"\r\n"},
    {"CommaQuoted", make_product(2, "Kafa, mljevena", 2), "2;\"Kafa, mljevena\";\"2\"\r\n"},
    {"SeparatorQuoted", make_product(3, "Kafa;mljevena", 2), "3;\"Kafa;mljevena\";\"2\"\r\n"},
    {"QuotesDoubled", make_product(4, "Rec \"x\"", 2), "4;\"Rec \"\"x\"\"\";\"2\"\r\n"},
    {"LineFeedQuoted", make_product(5, "Dva\nreda", 2), "5;\"Dva\nreda\";\"2\"\r\n"},
    {"CarriageReturnQuoted", make_product(6, "a\rb", 2), "6;\"a\rb\";\"2\"\r\n"},
    {"Windows1250AsUtf8",
     with_name_bytes(7,
                     "\x8a"
                     "e\xe6"
                     "er \x80",
                     1),
     "7;\xc5\xa0"
     "e\xc4\x87"
     "er \xe2\x82\xac;\"1\"\r\n"},
    {"UnassignedByteAsItsControl", with_name_bytes(8, "\x81", 1), "8;\xc2\x81;\"1\"\r\n"},
    {"BytesAfterTheNulLeftOut", with_name_bytes(9, std::string("Kafa\0xyz", 8), 1),
     "9;Kafa;\"1\"\r\n"},
    {"NameWithoutNulWhole", full_name_record(10, 1), "10;ABCDEFGHIJKLMNOPQRST;\"1\"\r\n"},
    {"ShortestTenth", make_product(11, "a", 0.1), "11;a;\"0,1\"\r\n"},
    {"ShortestNotRounded", make_product(12, "a", 0.1 + 0.2), "12;a;\"0,30000000000000004\"\r\n"},
    {"NegativeZero", make_product(13, "a", -0.0), "13;a;\"-0\"\r\n"},
    {"Large", make_product(14, "a", 1e300), "14;a;\"1e+300\"\r\n"},
    {"Largest", make_product(15, "a", DBL_MAX), "15;a;\"1,7976931348623157e+308\"\r\n"},
    {"SmallestSubnormal", make_product(16, "a", 5e-324), "16;a;\"5e-324\"\r\n"},
    {"ShopPrice", make_product(17, "a", 1234.99), "17;a;\"1234,99\"\r\n"},
    {"MillionWrittenOut", make_product(18, "a", 1e6), "18;a;\"1000000\"\r\n"},
    {"LargestWrittenOut", make_product(19, "a", std::nextafter(1e21, 0.0)),
     "19;a;\"999999999999999900000\"\r\n"},
    {"FromHereAnExponent", make_product(20, "a", 1e21), "20;a;\"1e+21\"\r\n"},
    {"SmallestWrittenOut", make_product(21, "a", -1e-7), "21;a;\"-0,0000001\"\r\n"},
    {"BelowItAnExponent", make_product(22, "a", 1.5e-8), "22;a;\"1,5e-08\"\r\n"},
    // whole numbers too large for every digit to count: the shortest digits, then zeros
    {"TwoToTheSixty", make_product(23, "a", 0x1p60), "23;a;\"1152921504606847000\"\r\n"},
    {"TwoToTheSixtyFourNegative", make_product(24, "a", -0x1p64),
     "24;a;\"-18446744073709552000\"\r\n"},
    {"SeventeenDigitsThenAZero", make_product(25, "a", 123456789012345678.0),
     "25;a;\"123456789012345680\"\r\n"},
    {"OneDigitThenZeros", make_product(26, "a", 1e20), "26;a;\"100000000000000000000\"\r\n"},
    {"TwoToTheFiftyThreeEveryDigit", make_product(27, "a", 0x1p53),
     "27;a;\"9007199254740992\"\r\n"},
    {"BelowTwoToTheFiftyThree", make_product(28, "a", 0x1p53 - 1), "28;a;\"9007199254740991\"\r\n"},
    {"EveryDigitCountsStill", make_product(29, "a", 0x1p54 + 4), "29;a;\"18014398509481988\"\r\n"},
};

class TableRow : public testing::TestWithParam<row_case> {};

TEST_P(TableRow, ExactBytes) {
    const row_case& c = GetParam();
    char out[max_row_chars];
    EXPECT_TEXT(c.row, std::string(out, write_row(out, c.record)));
}

INSTANTIATE_TEST_SUITE_P(Cases, TableRow, testing::ValuesIn(row_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TableRow, WidestRowFitsItsRoom) {
    product p = with_name_bytes(INT_MIN, std::string(20, '\x80'), -DBL_MIN * 3);
    char out[max_row_chars];
    EXPECT_LE(static_cast<std::size_t>(write_row(out, p) - out), max_row_chars);
    p = with_name_bytes(INT_MIN, std::string(20, '"'), -1.2345678901234567e-300);
    EXPECT_LE(static_cast<std::size_t>(write_row(out, p) - out), max_row_chars);
}
// A name's cell as one byte at a time gives it, for names of 'a's and one byte that needs
// care: in quotes where it holds a separator (';', ',' or a tab), a quote or a line break,
// each quote doubled, every byte its character's UTF-8.
std::string name_cell(const std::string& name) {
    bool quoted = name.find_first_of(std::string(";,\t\"\n\r")) != std::string::npos;
    std::string cell = quoted ? "\"" : "";
    // a tab or a CR first would make it a command: behind an apostrophe
    if (!name.empty() && (name[0] == '\t' || name[0] == '\r'))
        cell += '\'';
    for (char c : name) {
        if (c == '"')
            cell += '"';
        cell += utf8_of(static_cast<unsigned char>(c));
    }
    return quoted ? cell + "\"" : cell;
}

// The name is looked at eight bytes at a time: a byte that needs care is seen at every place
// of every length of name, and none after the name's end (its NUL, or the field's end), where
// the field may hold anything.
TEST(TableRow, EveryByteThatNeedsCareAtEveryPlaceOfEveryLength) {
    const char care[] = {'\x80', '\xff', '\xe8', ';', ',', '\t', '"', '\n', '\r'};
    for (std::size_t length = 0; length <= 20; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (char byte : care) {
                std::string name(length, 'a');
                if (at < length)
                    name[at] = byte; // else the name is plain
                // after its NUL, the bytes that would need care in it
                std::string field = name + std::string(1, '\0') + std::string(20, byte);
                product p = with_name_bytes(1, field, 1);
                char out[max_row_chars];
                ASSERT_TEXT("1;" + name_cell(name) + ";\"1\"\r\n",
                            std::string(out, write_row(out, p)))
                    << "length " << length << ", byte " << +static_cast<unsigned char>(byte)
                    << " at " << at;
            }
        }
    }
}

struct price_case {
    const char* text;
    bool comma;
    bool valid;
    double value;
};

const price_case price_cases[] = {
    {"1,5", true, true, 1.5},
    {"1.5", true, true, 1.5},
    {"1,5", false, false, 0},
    {"  2.25 ", false, true, 2.25},
    {"+3", true, true, 3},
    {"-0", true, true, -0.0},
    {"1e3", true, true, 1000},
    {"1,5E-2", true, true, 0.015},
    {".5", true, true, 0.5},
    {"5.", true, true, 5},
    {"0,30000000000000004", true, true, 0.30000000000000004},
    {"", true, false, 0},
    {" ", true, false, 0},
    {"inf", true, false, 0},
    {"nan", true, false, 0},
    {"-Infinity", true, false, 0},
    {"1e400", true, false, 0},
    {"1e99999999999999999999", true, false, 0},
    {"0,001e312", true, false, 0},
    {"0,000001e314", true, true, 1e308},
    // too small for a double: the nearest one, zero or a subnormal
    {"1e-400", true, true, 0},
    {"-1e-400", true, true, -0.0},
    {"1e-99999999999999999999", true, true, 0},
    {"4e-320", true, true, 4e-320},
    {"2.4703282292062327e-324", true, true, 0},
    {"2.4703282292062328e-324", true, true, 5e-324},
    {"1000000000e-410", true, true, 0},
    {"0,0000000001e-320", true, true, 0},
    {"0e999999", true, true, 0},
    {"0x10", true, false, 0},
    {"1.2.3", true, false, 0},
    {"1.234,5", true, false, 0},
    {"1 5", true, false, 0},
    {"--1", true, false, 0},
    {"1e", true, false, 0},
    {"1e+", true, false, 0},
    {",", true, false, 0},
    {"1,5 kn", true, false, 0},
    // eight digits are read at once: a byte just past '9' or before '0' among them
    {"12345678,12345678", true, true, 12345678.12345678},
    {"1234567:", true, false, 0},
    {"1,234567:8", true, false, 0},
    {"1234/5678", true, false, 0},
    {"00000000000000000000001,5", true, true, 1.5},
    // the text is as it was after it is read, whichever way the number went
    {"12345678901234567890,5", true, true, 12345678901234567890.5},
};

TEST(PriceText, ReadAsTheNearestDoubleOrRefused) {
    std::vector<price_case> cases(std::begin(price_cases), std::end(price_cases));
    std::string tiny = "0," + std::string(400, '0') + "1";
    std::string tiny_subnormal = "-0," + std::string(319, '0') + "4";
    std::string huge = "1" + std::string(400, '0') + ",5";
    cases.push_back({tiny.c_str(), true, true, 0});
    cases.push_back({tiny_subnormal.c_str(), true, true, -4e-320});
    cases.push_back({huge.c_str(), true, false, 0});
    for (const price_case& c : cases) {
        std::string text = c.text;
        double price = 12345;
        bool valid = parse_price(&text[0], text.size(), c.comma, &price);
        EXPECT_EQ(c.valid, valid) << '"' << c.text << '"';
        EXPECT_EQ(c.text, text) << "changed";
        if (c.valid && valid) {
            EXPECT_EQ(c.value, price) << c.text;
            EXPECT_EQ(std::signbit(c.value), std::signbit(price)) << c.text;
        }
    }
}

// A NUL or a byte above ASCII at each place of a name of each length a record holds: the NUL
// refused, the other byte read as a character (UTF-8 or Windows-1250), never copied as it is.
TEST(NameText, EveryByteThatIsNotPlainAsciiAtEveryPlaceOfEveryLength) {
    for (std::size_t length = 1; length < sizeof(product::name); ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string text = std::string(length, 'a') + ";"; // as in a row, the separator after
            char name[sizeof(product::name)];
            text[at] = '\0';
            for (bool utf8 : {true, false})
                EXPECT_EQ(name_status::has_nul, parse_name(text.data(), length, utf8, name))
                    << length << " " << at << " " << utf8;
            text[at] = '\xE8'; // a lone byte of a character: no UTF-8, and in Windows-1250 'č'
            EXPECT_NE(name_status::ok, parse_name(text.data(), length, true, name))
                << length << " " << at;
            std::string expected(sizeof name, '\0');
            expected.replace(0, length, text, 0, length);
            ASSERT_EQ(name_status::ok, parse_name(text.data(), length, false, name));
            EXPECT_TEXT(expected, std::string(name, sizeof name)) << length << " " << at;
        }
    }
}

std::vector<unsigned char> control_bytes() {
    std::vector<unsigned char> bytes;
    for (unsigned char byte = 1; byte < 0x20; ++byte)
        bytes.push_back(byte);
    bytes.push_back(0x7F);
    return bytes;
}

// The usual name is taken eight bytes at a time: a control byte is seen at every place of
// every length, in both code pages, and named; the bytes beside it in the words are no
// control, so that a byte just above one or just below 0x7F is taken.
TEST(NameText, EveryControlByteAtEveryPlaceOfEveryLength) {
    for (std::size_t length = 1; length < sizeof(product::name); ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (unsigned char byte : control_bytes()) {
                std::string text = std::string(length, '\x20') + ";";
                text[at] = static_cast<char>(byte);
                char name[sizeof(product::name)];
                for (bool utf8 : {true, false})
                    ASSERT_EQ(name_status::control, parse_name(text.data(), length, utf8, name))
                        << length << " " << at << " " << +byte << " " << utf8;
                EXPECT_EQ(byte, control_byte(text.data(), length));
            }
            std::string edges = std::string(length, '\x7E');
            edges[at] = '\x20';
            char name[sizeof(product::name)];
            EXPECT_EQ(name_status::ok, parse_name(edges.data(), length, true, name));
            EXPECT_EQ(0, control_byte(edges.data(), length));
        }
    }
}

TEST(CodeText, ThirtyTwoBitIntegersOnly) {
    const struct {
        const char* text;
        bool valid;
        std::int32_t code;
    } cases[] = {
        {"101", true, 101},
        {" -3 ", true, -3},
        {"+7", true, 7},
        {"007", true, 7},
        {"2147483647", true, INT_MAX},
        {"-2147483648", true, INT_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"00000000002147483647", true, INT_MAX},
        {"1234567:", false, 0},
        {"12345678:", false, 0},
        {"/1234567", false, 0},
        {"1.0", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"0x1", false, 0},
        {"1 2", false, 0},
        {"1\t", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t code = 55;
        bool valid = parse_code(c.text, std::strlen(c.text), &code);
        EXPECT_EQ(c.valid, valid) << '"' << c.text << '"';
        if (c.valid && valid) {
            EXPECT_EQ(c.code, code) << c.text;
        }
    }
}

// What read_table makes of `table`, with its messages.
struct table_read {
    table_result result;
    std::vector<product> records;
    std::string messages;
};

// A reading's result, its records (freed here) and what it said on `messages` (closed here).
table_read gathered(table_result result, product_array* out, std::FILE* messages) {
    table_read got;
    got.result = result;
    for (std::size_t i = 0; i < out->count; ++i)
        got.records.push_back(out->records[i]);
    free_records(out);
    got.messages = rewound_bytes(messages);
    std::fclose(messages);
    return got;
}

table_read read(const std::string& table) {
    std::FILE* messages = std::tmpfile();
    product_array out{nullptr, 0, 0};
    // exactly the table's bytes, with nothing after them: the sanitizer sees a read past its end
    std::unique_ptr<char[]> bytes(new char[table.size() + !table.size()]);
    std::memcpy(bytes.get(), table.data(), table.size());
    table_result result = read_table(bytes.get(), table.size(), "t.csv", &out, messages);
    EXPECT_TRUE(same_text(table, std::string(bytes.get(), table.size())))
        << "the table is left as it was";
    return gathered(result, &out, messages);
}

std::string table_of(const std::vector<product>& records) {
    std::string table = table_header;
    char row[max_row_chars];
    for (const product& p : records)
        table.append(row, write_row(row, p));
    return table;
}

// Random names (any byte but a control byte, zeros after) and random finite price bit patterns.
std::vector<product> random_catalogue(std::mt19937_64& random, std::size_t count) {
    std::vector<product> records;
    std::vector<std::int32_t> codes;
    for (std::size_t i = 0; i < count; ++i) {
        product p = make_product(0, "", 0);
        do {
            p.code = static_cast<std::int32_t>(random());
        } while (std::find(codes.begin(), codes.end(), p.code) != codes.end());
        codes.push_back(p.code);
        std::size_t length = random() % 20;
        for (std::size_t j = 0; j < length; ++j) // printable ASCII, or a byte above it
            p.name[j] =
                static_cast<char>(random() % 3 ? 0x20 + random() % 0x5F : 0x80 + random() % 0x80);
        std::uint64_t bits;
        do {
            bits = random();
            if (random() % 4 == 0) // now and then a small exponent, or a plain shop price
                bits &= 0x800fffffffffffffull | (random() % 2048) << 52;
            std::memcpy(&p.price, &bits, sizeof bits);
        } while (!std::isfinite(p.price));
        if (random() % 4 == 0)
            p.price = static_cast<double>(random() % 100000) / 100;
        records.push_back(p);
    }
    return records;
}

TEST(RoundTrip, RandomCataloguesComeBackByteForByte) {
    std::mt19937_64 random(18);
    for (int round = 0; round < 2000; ++round) {
        std::vector<product> records = random_catalogue(random, random() % 60);
        table_read got = read(table_of(records));
        ASSERT_EQ(table_result::accepted, got.result) << "round " << round << ": " << got.messages;
        ASSERT_TEXT(records_bytes(records), records_bytes(got.records)) << "round " << round;
    }
}

TEST(RoundTrip, EveryNameByteInEveryPosition) {
    std::vector<product> records;
    for (unsigned byte = 0x20; byte < 256; ++byte) {
        if (byte == 0x7F)
            continue; // control bytes are refused, below
        std::string name(19, 'a');
        name[byte % 19] = static_cast<char>(byte);
        records.push_back(with_name_bytes(static_cast<std::int32_t>(byte), name, byte));
    }
    table_read got = read(table_of(records));
    ASSERT_EQ(table_result::accepted, got.result) << got.messages;
    EXPECT_TEXT(records_bytes(records), records_bytes(got.records));
}

// A control byte refused wherever it stands in a row's name, UTF-8 or not, before the
// length; a NUL is said before it.
TEST(Refusals, EveryControlByteInANameNamed) {
    for (unsigned char byte : control_bytes()) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", byte);
        std::string control(1, static_cast<char>(byte));
        const std::string tables[] = {
            "sifra;naziv;cijena\n1;\"ab" + control + "cd\";1\n",
            "1;\"\xe8" + control + "\";1\n2;" + std::string(19, 'a') + ";2\n",
            "2;x;1\n1;\"" + std::string(25, 'a') + control + "\";1\n",
        };
        const std::string lines[] = {"2", "1", "2"};
        // quoted as UTF-8, the control byte shown as '?'
        const std::string quoted[] = {"ab?cd", "\xc4\x8d?", std::string(25, 'a') + "?"};
        for (std::size_t i = 0; i < std::size(tables); ++i) {
            table_read got = read(tables[i]);
            EXPECT_EQ(table_result::refused, got.result);
            EXPECT_TEXT("t.csv:" + lines[i] + ": naziv \"" + quoted[i] + "\" ima kontrolni znak " +
                            hex + "\n",
                        got.messages)
                << i;
        }
        table_read nul = read(std::string("1;\"a") + control + std::string(1, '\0') + "\";1\n");
        EXPECT_TEXT("t.csv:1: naziv \"a??\" ima znak NUL\n", nul.messages);
    }
}

TEST(Refusals, NamedUpToALimitThenCounted) {
    std::string table = "sifra;naziv;cijena\n";
    for (int i = 0; i < 25; ++i)
        table += "x;Kafa;1\n";
    table += "1;Kafa;1\n";
    table_read got = read(table);
    EXPECT_EQ(table_result::refused, got.result);
    std::string expected;
    for (int line = 2; line < 22; ++line)
        expected += "t.csv:" + std::to_string(line) +
                    ": sifra \"x\" nije cijeli broj od -2147483648 do 2147483647\n";
    expected += "t.csv: i jos 5 odbijenih redaka\n";
    EXPECT_TEXT(expected, got.messages);
}

// Refusals found at once (fields, codes, quotes) and those found once a row's code has been
// looked up (repeats, names, prices) are named in the table's order, and the first twenty of
// them in that order are the ones named.
TEST(Refusals, NamedInTheTablesOrderWhateverTheReason) {
    std::string table = "1;prvi;1\n";
    std::vector<std::int32_t> taken = {1};
    std::string expected;
    unsigned long count = 0;
    auto refused = [&](int line, const std::string& why) {
        if (++count <= max_named_refusals)
            expected += "t.csv:" + std::to_string(line) + ": " + why + "\n";
    };
    int line = 2;
    for (; line < 60; ++line) {
        std::string code = std::to_string(line * 10);
        switch (line % 9) {
        case 0:
            table += std::to_string((line - 1) * 10) + ";a;1\n";
            refused(line, "sifra " + std::to_string((line - 1) * 10) + " vec je u retku " +
                              std::to_string(line - 1));
            break;
        case 1:
            table += code + ";a\n";
            refused(line, "redak ima 2 polja, a treba ih 3: sifru, naziv i cijenu");
            break;
        case 2:
            table += code + ";dvadeset znakova ovdje;1\n";
            refused(line, "naziv \"dvadeset znakova ovdje\" ima 22 znaka, a smije najvise 19");
            break;
        case 4:
            table += "x" + code + ";a;1\n";
            refused(line, "sifra \"x" + code + "\" nije cijeli broj od -2147483648 do 2147483647");
            break;
        case 5:
            table += code + ";a;1,5 kuna\n";
            refused(line, "cijena \"1,5 kuna\" nije broj");
            break;
        case 6:
            table += "1;a;1\n";
            refused(line, "sifra 1 vec je u retku 1");
            break;
        case 7:
            table += code + ";\xE2\x84\x95;1\n"; // a letter Windows-1250 lacks
            refused(line, "naziv \"\xE2\x84\x95\" ima znak kojeg nema u Windows-1250");
            break;
        default:
            table += code + ";a;1\n";
            taken.push_back(line * 10);
        }
    }
    table += "\"" + std::to_string(line * 10) + ";a;1\n";
    refused(line, "navodnici otvoreni u ovom retku nisu zatvoreni");
    if (count > max_named_refusals)
        expected +=
            "t.csv: i jos " + std::to_string(count - max_named_refusals) + " odbijenih redaka\n";
    table_read got = read(table);
    EXPECT_EQ(table_result::refused, got.result);
    EXPECT_TEXT(expected, got.messages);
    std::vector<std::int32_t> codes;
    for (const product& p : got.records)
        codes.push_back(p.code);
    EXPECT_EQ(taken, codes) << "the rows not refused, in order";
}

} // namespace

namespace {

// A price's shortest digits as the library finds them, laid out in the table's form: in full
// from 10^-7 up to below 10^21 (a whole number with zeros after its digits to its units), with
// an exponent beyond, a decimal comma either way.
std::string full_price_text(double price) {
    char text[64];
    char* end = std::to_chars(text, text + sizeof text, price, std::chars_format::scientific).ptr;
    std::replace(text, end, '.', ',');
    std::string scientific(text, end);
    double size = std::fabs(price);
    if (!(size == 0 || (size >= 1e-7 && size < 1e21)))
        return scientific;
    std::string sign = std::signbit(price) ? "-" : "";
    std::size_t mark = scientific.find('e');
    std::string digits;
    for (std::size_t i = sign.size(); i < mark; ++i)
        if (scientific[i] != ',')
            digits += scientific[i];
    int power = std::stoi(scientific.substr(mark + 1));
    int count = static_cast<int>(digits.size());
    if (size == 0)
        return sign + "0";
    if (power >= count - 1)
        return sign + digits + std::string(static_cast<std::size_t>(power - count + 1), '0');
    if (power >= 0)
        return sign + digits.substr(0, static_cast<std::size_t>(power) + 1) + "," +
               digits.substr(static_cast<std::size_t>(power) + 1);
    return sign + "0," + std::string(static_cast<std::size_t>(-power - 1), '0') + digits;
}

std::string written_price(double price) {
    char row[max_row_chars];
    std::string written(row, write_row(row, make_product(1, "", price)));
    std::string cell = written.substr(3, written.size() - 5); // between "1;;" and CR LF
    // every price is in quotes
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"')
        return cell.substr(1, cell.size() - 2);
    return cell;
}

// The quick ways for prices of whole cents and for short decimals must give exactly what the
// full conversions give, also where they must step aside for them; and every price comes out
// in its shortest digits, the whole numbers too large for every digit to count among them.
TEST(PriceText, QuickWaysAgreeWithTheFullConversions) {
    std::mt19937_64 random(250);
    for (int i = 0; i < 300000; ++i) {
        double price;
        switch (i % 4) {
        case 3: // any bits from 2^50 up to 2^73, past where whole numbers need every digit
            price = from_bits((1023 + 50 + random() % 24) << 52 | random() >> 12);
            break;
        case 0: // whole cents of every size
            price = static_cast<double>(random() >> (random() % 64)) / 100;
            break;
        case 1: // near whole cents
            price = std::nextafter(static_cast<double>(random() % 10000000) / 100,
                                   random() % 2 ? 0.0 : 1e300);
            break;
        default: { // any finite bit pattern
            std::uint64_t bits = random();
            std::memcpy(&price, &bits, sizeof bits);
            if (!std::isfinite(price))
                continue;
        }
        }
        if (random() % 2)
            price = -price;
        ASSERT_EQ(full_price_text(price), written_price(price)) << std::hexfloat << price;
    }
    for (int i = 0; i < 300000; ++i) {
        std::string digits = std::to_string(random() >> (random() % 64));
        std::size_t point = random() % (digits.size() + 1);
        std::string text = digits.substr(0, point) + "." + digits.substr(point);
        if (random() % 3 == 0)
            text = std::string(random() % 8, '0') + text;
        double full;
        std::from_chars(text.data(), text.data() + text.size(), full);
        double quick = -1;
        std::string changed = text;
        ASSERT_TRUE(parse_price(&changed[0], changed.size(), true, &quick)) << text;
        ASSERT_EQ(full, quick) << text;
    }
}

} // namespace

namespace {

// Large enough that the codes are sorted by their digits, not compared: codes of both signs,
// each repeated once thousands of rows later.
TEST(Refusals, RepeatsFoundInALargeTableWithTheirFirstLines) {
    auto code_of = [](int line) { return ((line - 1) % 7000) * 7919 - 20000000; };
    std::string table;
    for (int line = 1; line <= 10000; ++line)
        table += std::to_string(code_of(line)) + ";a;1\n";
    table_read got = read(table);
    EXPECT_EQ(table_result::refused, got.result);
    std::string expected;
    for (int line = 7001; line < 7021; ++line)
        expected += "t.csv:" + std::to_string(line) + ": sifra " + std::to_string(code_of(line)) +
                    " vec je u retku " + std::to_string(line - 7000) + "\n";
    expected += "t.csv: i jos 2980 odbijenih redaka\n";
    EXPECT_TEXT(expected, got.messages);
}

} // namespace

namespace {

// Tables of several blocks, read from a file and through a pipe as uvoz reads them: a block at
// a time, rows cut by a block's end read whole once the rest has come, a table that turns out
// not to be UTF-8 read again, and repeats found a second time for their first lines. The whole
// table read in one piece is the measure, and a few facts of each case are checked outright.
struct stream_case {
    const char* name;
    std::string (*table)();
    table_result result;
    const char* first_message; // the start of what is said, or "" when nothing is
};

table_read read_stream(std::FILE* table) {
    std::FILE* messages = std::tmpfile();
    product_array out{nullptr, 0, 0};
    return gathered(read_table_file(table, "t.csv", &out, messages), &out, messages);
}

table_read read_from_file(const std::string& table) {
    std::FILE* file = std::tmpfile();
    std::fwrite(table.data(), 1, table.size(), file);
    std::rewind(file);
    table_read got = read_stream(file);
    std::fclose(file);
    return got;
}

// Rows of every length from 1 to 97 bytes and over, so that the blocks' ends fall at every
// place in a row: in a code, a name, a quote, between CR and LF, after a CR of its own. The
// quoted names of the rows before `broken_before` hold a line break, and are refused for it.
std::string many_rows(std::size_t bytes, const std::string& name_of_99th, int broken_before = 0) {
    std::string table = "\xEF\xBB\xBFsifra;naziv;cijena\r\n";
    const char* const line_ends[] = {"\n", "\r\n", "\r", "\r\n", "\n"};
    for (int i = 0; table.size() < bytes; ++i) {
        std::string name = std::string(static_cast<std::size_t>(i % 13), 'a');
        if (i % 99 == 98)
            name = name_of_99th;
        else if (i % 7 == 3)
            name = i < broken_before ? "\"x;\"\"y\"\"\nz\"" : "\"x;\"\"y\"\"z\"";
        table += std::to_string(i) + ";" + name + ";" + std::to_string(i % 1000) + "," +
                 std::to_string(i % 97) + line_ends[i % 5];
        if (i % 50 == 0)
            table += "\r\n";
    }
    return table;
}

// Every row over two lines, most of it after the line feed inside its quotes, so that nearly
// every block ends inside a quote and the row must wait for the next.
std::string rows_over_two_lines() {
    std::string table;
    for (int i = 0; table.size() < 8 * table_block_size; ++i)
        table += std::to_string(i) + ";\"a\nbcdefghijklmnopq\";1,5\n";
    return table + "x;a;1\n";
}

// The first block, read from a file, ends between a row's CR and what follows it (its LF, or
// the next row), and a row refused further on must be named with its own line either way.
std::string cut_after_carriage_return(const std::string& next) {
    std::string table;
    for (int i = 0; table.size() < table_block_size - 28; ++i)
        table += std::to_string(i) + ";a;1\r\n";
    std::size_t name = table_block_size - 10 - table.size(); // "999999;", then ";1" before CR
    table += "999999;" + std::string(name, 'b') + ";1\r" + next;
    for (int i = 0; i < 100; ++i)
        table += std::to_string(1000000 + i) + ";c;2\r";
    return table + "x;a;1\r\n";
}

const stream_case stream_cases[] = {
    {"CrLfCutByTheFirstBlock", [] { return cut_after_carriage_return("\n"); },
     table_result::refused, "t.csv:"},
    {"CrOfItsOwnEndsTheFirstBlock", [] { return cut_after_carriage_return(""); },
     table_result::refused, "t.csv:"},
    {"EveryRowOverTwoLines", rows_over_two_lines, table_result::refused, "t.csv:"},
    {"QuotesAndLineEndsCutByBlocks", [] { return many_rows(3 * table_block_size, "ok"); },
     table_result::accepted, ""},
    // every seventh row refused for the line break in its name: those after it must still be
    // read from the same lines, however the blocks cut them
    {"LineBreaksInQuotesCutByBlocks", [] { return many_rows(3 * table_block_size, "ok", INT_MAX); },
     table_result::refused,
     "t.csv:6: naziv \"x;\"y\"?z\" ima kontrolni znak 0x0a\n"
     "t.csv:14: naziv \"x;\"y\"?z\" ima kontrolni znak 0x0a\n"},
    // the last block shows that the table is Windows-1250, and every name is read again as such
    {"Windows1250ShownOnlyInTheLastBlock",
     [] { return many_rows(3 * table_block_size, "\xc4\x8d") + "999999;\xe8;1\n"; },
     table_result::accepted, ""},
    {"UnclosedQuoteInTheLastBlock",
     [] { return many_rows(2 * table_block_size, "ok") + "1000000;\"x;1\n"; },
     table_result::refused, "t.csv:"},
    {"RepeatsBlocksApart", [] { return many_rows(2 * table_block_size, "ok") + "7;a;1\n12;a;1\n"; },
     table_result::refused, "t.csv:"},
    // UTF-16 converted as it comes: blocks cut characters, pairs of surrogates and line ends
    {"Utf16LittleEndianCutByBlocks",
     [] { return utf16_text(many_rows(3 * table_block_size, "\xc4\x8d\xF0\x9F\x98\x80"), true); },
     table_result::refused, "t.csv:102: naziv \"\xc4\x8d\xF0\x9F\x98\x80\" ima znak"},
    {"Utf16BigEndianCutByBlocks",
     [] {
         return utf16_text(many_rows(3 * table_block_size, "\xc5\xa0"
                                                           "e\xc4\x87"
                                                           "er"),
                           false);
     },
     table_result::accepted, ""},
    // the first read of UTF-16 (after its mark) ends between the two halves of a character
    {"Utf16CharacterCutByTheFirstRead",
     [] {
         std::string table = "sifra;naziv;cijena\n";
         for (int i = 1; table.size() < utf16_block_size / 2 - 40; ++i)
             table += std::to_string(i) + ";a;1\n";
         std::size_t before = utf16_block_size / 2 - 1; // characters before the cut one
         table += "99999;" + std::string(before - table.size() - 6, 'b') + "\xF0\x9F\x98\x80;1\n";
         return utf16_text("\xEF\xBB\xBF" + table + "x;a;1\n", true);
     },
     table_result::refused, "t.csv:"},
    // a row longer than a block, lines inside it, then rows whose lines must still be right
    {"RowLongerThanABlock",
     [] {
         std::string table = "1;\"" + std::string(table_block_size, 'x') + "\n\n\";1\nx;a;1\n";
         return table + many_rows(table_block_size, "ok").substr(3) + "y;a;1\n";
     },
     table_result::refused,
     "t.csv:1: naziv \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" ima kontrolni znak 0x0a\n"
     "t.csv:4: sifra \"x\" nije"},
};

class Stream : public testing::TestWithParam<stream_case> {};

TEST_P(Stream, SameAsTheWholeTableAtOnce) {
    const stream_case& c = GetParam();
    std::string table = c.table();
    table_read whole = read(table);
    ASSERT_EQ(c.result, whole.result) << whole.messages;
    EXPECT_EQ(0u, whole.messages.find(c.first_message)) << whole.messages;
    table_read from_file = read_from_file(table);
    EXPECT_EQ(whole.result, from_file.result);
    EXPECT_TEXT(whole.messages, from_file.messages);
    EXPECT_TEXT(records_bytes(whole.records), records_bytes(from_file.records));
#ifndef _WIN32
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    pid_t writer = fork();
    if (writer == 0) {
        close(ends[0]);
        for (std::size_t at = 0; at < table.size();) {
            ssize_t put = write(ends[1], table.data() + at, table.size() - at);
            if (put <= 0)
                _exit(1);
            at += static_cast<std::size_t>(put);
        }
        _exit(0);
    }
    close(ends[1]);
    std::FILE* pipe_end = fdopen(ends[0], "rb");
    table_read through_pipe = read_stream(pipe_end);
    std::fclose(pipe_end);
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_EQ(whole.result, through_pipe.result);
    EXPECT_TEXT(whole.messages, through_pipe.messages);
    EXPECT_TEXT(records_bytes(whole.records), records_bytes(through_pipe.records));
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, Stream, testing::ValuesIn(stream_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stream, Windows1250ShownLateReadsEveryNameAgain) {
    table_read got =
        read_from_file(many_rows(3 * table_block_size, "\xc4\x8d") + "999999;\xe8;1\n");
    ASSERT_EQ(table_result::accepted, got.result) << got.messages;
    ASSERT_GT(got.records.size(), 99u);
    EXPECT_TEXT(std::string("\xc4\x8d\0", 3), std::string(got.records[98].name, 3));
    EXPECT_TEXT(std::string("x;\"y\"z\0", 7), std::string(got.records[3].name, 7));
    EXPECT_TEXT(std::string("\xe8\0", 2), std::string(got.records.back().name, 2));
}

TEST(Stream, RepeatsNamedWithTheLinesOfTheirFirstRows) {
    std::string table = many_rows(2 * table_block_size, "ok", 11);
    table_read got = read_from_file(table + "7;a;1\n12;a;1\n");
    ASSERT_EQ(table_result::refused, got.result);
    // lines before code 7: the header, a blank line after row 0, row 3 over two lines; row 10
    // over two more before code 12
    std::size_t lines = 0;
    for (std::size_t i = 0; i < table.size(); ++i)
        lines += table[i] == '\n' || (table[i] == '\r' && table[i + 1] != '\n');
    EXPECT_TEXT("t.csv:6: naziv \"x;\"y\"?z\" ima kontrolni znak 0x0a\n"
                "t.csv:14: naziv \"x;\"y\"?z\" ima kontrolni znak 0x0a\nt.csv:" +
                    std::to_string(lines + 1) + ": sifra 7 vec je u retku 11\nt.csv:" +
                    std::to_string(lines + 2) + ": sifra 12 vec je u retku 17\n",
                got.messages);
}

} // namespace

namespace {

// A code and a price written plainly are read as the row is split; anything else is left to
// the general readers. Either way a row must come out as those readers make of its fields.
TEST(PlainFields, ReadAsTheGeneralReadersReadThem) {
    std::mt19937_64 random(77);
    const char* near[] = {"2147483647",       "2147483648",       "-2147483648", "-2147483649",
                          "9007199254740991", "9007199254740992", "0000000001"};
    int quick = 0;
    for (int i = 0; i < 8000; ++i) {
        char separator = i % 2 ? ';' : ',';
        std::string alphabet = separator == ';' ? "0123456789-+.e ," : "0123456789-+.e ";
        auto some_text = [&](std::size_t most) {
            std::string text;
            if (random() % 4 == 0)
                return std::string(near[random() % std::size(near)]);
            std::size_t length = random() % (most + 1);
            for (std::size_t k = 0; k < length; ++k)
                text += random() % 3 ? static_cast<char>('0' + random() % 10)
                                     : alphabet[random() % alphabet.size()];
            return text;
        };
        std::string code = some_text(12), price = some_text(24);
        std::string table = std::string("sifra") + separator + "naziv" + separator + "cijena\n" +
                            code + separator + "n" + separator + price + (i % 3 ? "\n" : "\r\n");
        table_read got = read(table);
        std::int32_t expected_code = 0;
        double expected_price = 0;
        std::string text = price;
        price_text read_price;
        // a price that reads two ways stands only where it has the table's decimal mark: with
        // no other price, the comma of a table not parted by commas
        bool valid = parse_code(code.data(), code.size(), &expected_code) &&
                     read_price_text(&text[0], text.size(), separator != ',', true, &read_price) &&
                     (read_price.doubtful == price_mark::none ||
                      (separator == ';' && read_price.doubtful == price_mark::comma));
        expected_price = read_price.value;
        ASSERT_EQ(valid ? table_result::accepted : table_result::refused, got.result)
            << table << got.messages;
        if (!valid)
            continue;
        ASSERT_EQ(1u, got.records.size());
        EXPECT_EQ(expected_code, got.records[0].code) << table;
        EXPECT_TRUE(same_bytes(make_product(expected_code, "n", expected_price), got.records[0]))
            << table;
        quick += code.find_first_not_of("-0123456789") == std::string::npos &&
                 price.find_first_of(" e+") == std::string::npos;
    }
    EXPECT_GT(quick, 500) << "few rows were plain enough to be read the quick way";
}

} // namespace

namespace {

std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A value made from the generator; the same values on every host.
using price_maker = double (*)(std::mt19937_64& random);

struct long_price_sweep {
    const char* name;
    price_maker make;
    int count;
    int quick_at_least; // how many must take the quick way, so that it cannot quietly stop
};

void PrintTo(const long_price_sweep& c, std::ostream* os) {
    *os << c.name;
}

// Any bits with the exponent of 2^-20 to 2^52: of those, all but the short and 2^k.
double any_in_range(std::mt19937_64& random) {
    std::uint64_t biased = 1003 + random() % 73;
    return from_bits(biased << 52 | (random() & ((std::uint64_t{1} << 52) - 1)));
}

// A few steps of the last bit from 2^k, k around the range's ends and inside it.
double near_two_power(std::mt19937_64& random) {
    int k = -22 + static_cast<int>(random() % 78);
    double power = std::ldexp(1.0, k);
    int steps = static_cast<int>(random() % 5);
    for (int i = 0; i < steps; ++i)
        power = std::nextafter(power, random() % 2 ? 0.0 : 1e300);
    return power;
}

// Around 10^k, which the digits' count and the exponent's guess turn on.
double near_ten_power(std::mt19937_64& random) {
    int k = -7 + static_cast<int>(random() % 24);
    double power = std::pow(10.0, k);
    int steps = static_cast<int>(random() % 2000);
    std::uint64_t bits = bits_of(power);
    return from_bits(random() % 2 ? bits + steps : bits - steps);
}

// A decimal of 15, 16 or 17 digits read as a double, and now and then a neighbour of it: the
// prices at the very edges of each count.
double decimal_of_some_digits(std::mt19937_64& random) {
    int count = 15 + static_cast<int>(random() % 3);
    std::string digits = std::to_string(1 + random() % 9);
    for (int i = 1; i < count; ++i)
        digits += static_cast<char>('0' + random() % 10);
    int exponent = -7 - count + static_cast<int>(random() % 24);
    std::string text = digits + "e" + std::to_string(exponent);
    double value;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (random() % 3 == 0)
        value = std::nextafter(value, random() % 2 ? 0.0 : 1e300);
    return value;
}

// Exact ties at 17 digits: a quarter above a whole number of 16 digits, an eighth above one of
// 15, which the library rounds to the even last digit.
double tie_at_seventeen(std::mt19937_64& random) {
    if (random() % 2) {
        double whole = static_cast<double>((std::uint64_t{1} << 50) + random() % (1ull << 50));
        return whole + (random() % 2 ? 0.25 : 0.75);
    }
    double whole = static_cast<double>((std::uint64_t{1} << 49) + random() % (1ull << 49));
    return whole + static_cast<double>(1 + 2 * (random() % 4)) / 8;
}

// The range's own ends: 2^-20 and 2^53, and the binades beside them.
double at_the_range_ends(std::mt19937_64& random) {
    std::uint64_t biased = random() % 2 ? 1002 + random() % 2 : 1075 + random() % 2;
    std::uint64_t fraction = random() % 3 == 0 ? random() % 4 : random() >> 12;
    if (random() % 3 == 0)
        fraction = ((std::uint64_t{1} << 52) - 1) - fraction;
    return from_bits(biased << 52 | fraction);
}

const long_price_sweep long_price_sweeps[] = {
    {"AnyInRange", any_in_range, 200000, 180000},
    {"NearPowersOfTwo", near_two_power, 20000, 10000},
    {"NearPowersOfTen", near_ten_power, 50000, 40000},
    {"DecimalsOfFifteenToSeventeenDigits", decimal_of_some_digits, 200000, 120000},
    {"TiesAtSeventeenDigits", tie_at_seventeen, 20000, 20000},
    {"RangeEnds", at_the_range_ends, 20000, 8000},
};

class LongPrice : public testing::TestWithParam<long_price_sweep> {};

// The quick way for prices of 16 and 17 digits gives the full conversion's bytes, in a row and
// on its own, or steps aside; both signs, every value also negated.
TEST_P(LongPrice, SameAsTheFullConversion) {
    const long_price_sweep& c = GetParam();
    std::mt19937_64 random(2024);
    int quick = 0;
    for (int i = 0; i < c.count; ++i) {
        double price = c.make(random);
        for (double signed_price : {price, -price}) {
            std::string expected = full_price_text(signed_price);
            ASSERT_TEXT(expected, written_price(signed_price)) << std::hexfloat << signed_price;
            char text[64];
            if (char* end = write_long_price(text, signed_price)) {
                ASSERT_TEXT(expected, std::string(text, end)) << std::hexfloat << signed_price;
                ++quick;
            }
        }
    }
    EXPECT_GE(quick, 2 * c.quick_at_least);
}

INSTANTIATE_TEST_SUITE_P(Sweeps, LongPrice, testing::ValuesIn(long_price_sweeps),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the quick way must step aside: outside its range, 2^k (whose lower neighbour is nearer
// than its upper), and prices of 15 digits or fewer, which may have fewer still.
TEST(LongPrice, StepsAsideWhereItCannotBeSure) {
    const double aside[] = {0.0,
                            -0.0,
                            std::ldexp(1.0, -20),
                            std::nextafter(std::ldexp(1.0, -20), 0.0),
                            std::ldexp(1.0, 53),
                            std::ldexp(1.0, 52),
                            1.0,
                            0.1,
                            1234.5678,
                            123456789012345.0,
                            0.12345678901234,
                            1e15,
                            9007199254740993.0,
                            DBL_MAX,
                            5e-324,
                            HUGE_VAL,
                            std::nan("")};
    for (double price : aside) {
        char text[64];
        EXPECT_EQ(nullptr, write_long_price(text, price)) << std::hexfloat << price;
    }
    char text[64];
    EXPECT_NE(nullptr, write_long_price(text, std::nextafter(std::ldexp(1.0, -20), 1.0)));
    EXPECT_NE(nullptr, write_long_price(text, std::nextafter(std::ldexp(1.0, 53), 0.0)));
}

} // namespace

namespace {

// A decimal as the table writes it: the digits with a point `places` from their end.
std::string decimal_text(std::uint64_t digits, int places) {
    std::string text = std::to_string(digits);
    if (places > 0) {
        if (text.size() <= static_cast<std::size_t>(places))
            text.insert(0, static_cast<std::size_t>(places) + 1 - text.size(), '0');
        text.insert(text.size() - static_cast<std::size_t>(places), ".");
    }
    return text;
}

constexpr std::uint64_t max_nineteen_digits = 9999999999999999999u;

struct decimal_input {
    std::uint64_t digits;
    int places;
};

decimal_input any_decimal(std::mt19937_64& random) {
    int count = 1 + static_cast<int>(random() % 19);
    std::uint64_t limit = 1;
    for (int i = 0; i < count; ++i)
        limit *= 10;
    return {1 + random() % (limit - 1), static_cast<int>(random() % 20)};
}

// Integers next to a power of two, where the rounding carries into the next power.
decimal_input near_a_power_of_two(std::mt19937_64& random) {
    int power = 53 + static_cast<int>(random() % 11);
    std::uint64_t digits = (std::uint64_t{1} << power) + random() % 64 - 32;
    return {std::min(digits, max_nineteen_digits), static_cast<int>(random() % 20)};
}

// Exactly halfway between two doubles: (2m + 1) 2^k with 53 bits in m, and 2^k from 2^-places
// up, so that it has no more places than it is written with: (2m + 1) 5^places 2^(places + k).
decimal_input halfway(std::mt19937_64& random) {
    for (;;) {
        int places = static_cast<int>(random() % 5);
        std::uint64_t odd = ((std::uint64_t{1} << 53) | (random() >> 11)) | 1;
        unsigned shift = static_cast<unsigned>(random() % static_cast<unsigned>(places + 4));
        std::uint64_t fives = 1;
        for (int i = 0; i < places; ++i)
            fives *= 5;
        if (odd > (max_nineteen_digits >> shift) / fives)
            continue;
        return {(odd << shift) * fives, places};
    }
}

// The digits of a double's shortest form of 17 digits, as a price of any size.
decimal_input shortest_of_a_double(std::mt19937_64& random) {
    double value = std::ldexp(1.0 + static_cast<double>(random() >> 12) / 4503599627370496.0,
                              static_cast<int>(random() % 70) - 10);
    char text[32];
    char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
    std::string digits;
    int places = 0;
    bool point = false;
    for (const char* at = text; at < end; ++at) {
        if (*at == '.') {
            point = true;
            continue;
        }
        places += point;
        if (!digits.empty() || *at != '0') // leading zeros are no digits of the number
            digits += *at;
    }
    if (digits.size() > 19 || places > 19 || digits.empty())
        return any_decimal(random);
    return {std::stoull(digits), places};
}

struct decimal_sweep {
    const char* name;
    decimal_input (*make)(std::mt19937_64&);
    int count;
};

void PrintTo(const decimal_sweep& sweep, std::ostream* out) {
    *out << sweep.name;
}

const decimal_sweep decimal_sweeps[] = {
    {"AnyDigitsAnyPlaces", any_decimal, 400000},
    {"NearPowersOfTwo", near_a_power_of_two, 100000},
    {"HalfwayBetweenDoubles", halfway, 100000},
    {"ShortestFormsOfDoubles", shortest_of_a_double, 100000},
};

class NearestDouble : public testing::TestWithParam<decimal_sweep> {};

TEST_P(NearestDouble, SameAsTheFullConversion) {
    std::mt19937_64 random(1250);
    for (int i = 0; i < GetParam().count; ++i) {
        decimal_input in = GetParam().make(random);
        std::string text = decimal_text(in.digits, in.places);
        double full = 0, quick = -1;
        std::from_chars(text.data(), text.data() + text.size(), full);
        ASSERT_TRUE(nearest_double(in.digits, in.places, &quick)) << text;
        ASSERT_EQ(full, quick) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, NearestDouble, testing::ValuesIn(decimal_sweeps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NearestDouble, TiesGoToTheEvenNeighbour) {
    const struct {
        std::uint64_t digits;
        int places;
        double value;
    } cases[] = {
        {9007199254740993u, 0, 9007199254740992.0},   {9007199254740995u, 0, 9007199254740996.0},
        {18014398509481983u, 0, 18014398509481984.0}, {45035996273704965u, 1, 4503599627370496.0},
        {45035996273704975u, 1, 4503599627370498.0},  {max_nineteen_digits, 0, 1e19},
    };
    for (const auto& c : cases) {
        double value = 0;
        ASSERT_TRUE(nearest_double(c.digits, c.places, &value));
        EXPECT_EQ(c.value, value) << decimal_text(c.digits, c.places);
    }
}

TEST(NearestDouble, TakesOnlyWhatItCanRound) {
    double value = 7;
    EXPECT_FALSE(nearest_double(0, 3, &value));
    EXPECT_FALSE(nearest_double(12345, max_decimal_places + 1, &value));
    EXPECT_FALSE(nearest_double(12345, -1, &value));
    EXPECT_EQ(7, value);
}

} // namespace

namespace {

// Rows of plain products, codes from `first` on, to fill more than a block of the table so
// that what follows them comes only in a later block.
std::string filler_rows(int first, std::size_t bytes) {
    std::string rows;
    for (int code = first; rows.size() < bytes; ++code)
        rows += std::to_string(code) + ";a;1\n";
    return rows;
}

// Where the separator, the price's reading, a row's refusal and the table's code page meet.
struct dialect_case {
    const char* name;
    std::string table;
    std::string messages;
    std::vector<std::int32_t> codes; // the rows taken, in order
};

void PrintTo(const dialect_case& c, std::ostream* os) {
    *os << c.name;
}

const std::string late_windows_1250 = filler_rows(1000, table_block_size + 100) + "9;\xe8;1\n";

const dialect_case dialect_cases[] = {
    // a comma cannot be both the separator and the decimal mark: the price's comma parts it
    {"CommaTableUnquotedDecimalCommaIsAFourthField",
     "sifra,naziv,cijena\n1,Kafa,1,5\n2,Secer,2.25\n3,Caj,7\n",
     "t.csv:2: cijena \"1,5\" ima decimalni zarez, a polja su odvojena zarezom; napisite je u "
     "navodnicima (\"1,5\") ili s decimalnom tockom (1.5)\n",
     {2, 3}},
    // a quoted price has its own decimal mark, whatever the others'
    {"CommaTableQuotedDecimalCommaIsAPrice", "1,Kafa,\"1,5\"\n2,Secer,\"2.25\"\n", "", {1, 2}},
    {"CommaTableDecimalCommaWithExponentIsAFourthField",
     "1,Kafa,1,5e3\n2,Secer,1e3\n",
     "t.csv:1: cijena \"1,5e3\" ima decimalni zarez, a polja su odvojena zarezom; napisite je u "
     "navodnicima (\"1,5e3\") ili s decimalnom tockom (1.5e3)\n",
     {2}},
    {"SemicolonTableTakesTheDecimalComma", "1;Kafa;1,5\n2;Secer;\"2,25\"\n", "", {1, 2}},
    // a row refused for what is in it still holds its code: a later row with it is a repeat
    {"RowRefusedForItsNameHoldsItsCode",
     "1;dvadeset znakova ovdje;1\n2;a;1\n1;Kafa;1,5\n",
     "t.csv:1: naziv \"dvadeset znakova ovdje\" ima 22 znaka, a smije najvise 19\n"
     "t.csv:3: sifra 1 vec je u retku 1\n",
     {2}},
    {"RowRefusedForItsPriceHoldsItsCode",
     "sifra;naziv;cijena\n5;a;1,5 kuna\n5;Kafa;1,5\n6;b;inf\n6;c;1\n",
     "t.csv:2: cijena \"1,5 kuna\" nije broj\nt.csv:3: sifra 5 vec je u retku 2\n"
     "t.csv:4: cijena \"inf\" nije broj\nt.csv:5: sifra 6 vec je u retku 4\n",
     {}},
    {"RowRefusedForACharacterOutsideTheCodePageHoldsItsCode",
     "7;\xE2\x84\x95;1\n7;b;1\n",
     "t.csv:1: naziv \"\xE2\x84\x95\" ima znak kojeg nema u Windows-1250\n"
     "t.csv:2: sifra 7 vec je u retku 1\n",
     {}},
    // refusals found while the table was still taken for UTF-8 are found again, once each, when
    // a late byte shows that it is Windows-1250; the first place of a repeat as well
    {"RefusalsBeforeALateWindows1250ByteNamedOnce",
     // (three bytes of UTF-8 that are no letter of Windows-1250 are three letters of it)
     "sifra;naziv;cijena\n1;a;1\n1;b;1\n2;dvadeset znakova ovdje;1\n3;c;x\n4;\"d;\"\"e\"\"\";1\n"
     "5;\xE2\x84\x95;1\n" +
         late_windows_1250,
     "t.csv:3: sifra 1 vec je u retku 2\n"
     "t.csv:4: naziv \"dvadeset znakova ovdje\" ima 22 znaka, a smije najvise 19\n"
     "t.csv:5: cijena \"x\" nije broj\n",
     {1, 4, 5, 9}},
};

class Dialect : public testing::TestWithParam<dialect_case> {};

TEST_P(Dialect, RowsTakenAndRefusalsNamedOnce) {
    const dialect_case& c = GetParam();
    for (bool from_file : {false, true}) {
        SCOPED_TRACE(from_file ? "from a file" : "from memory");
        table_read got = from_file ? read_from_file(c.table) : read(c.table);
        EXPECT_EQ(c.messages.empty() ? table_result::accepted : table_result::refused, got.result);
        EXPECT_TEXT(c.messages, got.messages);
        std::vector<std::int32_t> codes;
        for (const product& p : got.records)
            if (p.code < 1000)
                codes.push_back(p.code);
        EXPECT_EQ(c.codes, codes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Dialect, testing::ValuesIn(dialect_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A spreadsheet's tables as its dialogs save them by default, in each locale of the region and
// beyond: each with the products it must give, or what it must say of its rows.
struct spreadsheet_case {
    const char* name;
    std::string table;
    std::string messages;
    std::vector<product> records; // those of codes below 1000, in order
};

void PrintTo(const spreadsheet_case& c, std::ostream* os) {
    *os << c.name;
}

// Rows of plain products under the header "naziv;sifra;cijena", codes from `first` on, to fill
// more than a block.
std::string named_rows(int first, std::size_t bytes) {
    std::string rows;
    for (int code = first; rows.size() < bytes; ++code)
        rows += "a;" + std::to_string(code) + ";1\n";
    return rows;
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

const std::string doubtful_point_message =
    " moze biti 1234 ili 1,234: tocka odvaja tisuce u jednim tablicama, a decimale u drugima";

const spreadsheet_case spreadsheet_cases[] = {
    // Save As offers ',' and quotes a price that holds the decimal comma
    {"CommaTableWithQuotedDecimalCommas",
     "101,Kava mljevena 250g,\"12,50\"\r\n102,Mlijeko,\"0,99\"\r\n103,Brasno,1500\r\n",
     "",
     {make_product(101, "Kava mljevena 250g", 12.5), make_product(102, "Mlijeko", 0.99),
      make_product(103, "Brasno", 1500)}},
    {"ThousandsWithPointsBeforeADecimalComma",
     "1;a;1.234,56\n2;b;\"1.500,00\"\n3;c;12,5\n4;d;1.234.567\n5;e;-1.000,5\n",
     "",
     {make_product(1, "a", 1234.56), make_product(2, "b", 1500), make_product(3, "c", 12.5),
      make_product(4, "d", 1234567), make_product(5, "e", -1000.5)}},
    {"ThousandsWithSpacesAndNoBreakSpacesInUtf8",
     "1;a;1 234,56\n2;b;1\xC2\xA0"
     "234,5\n3;c;12 345 678\n4;\xC4\x8D;7\n",
     "",
     {make_product(1, "a", 1234.56), make_product(2, "b", 1234.5), make_product(3, "c", 12345678),
      make_product(4, "\xe8", 7)}},
    // in Windows-1250 the no-break space is 0xA0 and the euro 0x80
    {"NoBreakSpaceAndEuroInWindows1250",
     "1;\xe8"
     "aj;1\xA0"
     "234,56\n2;b;\x80 3,20\n3;c;3,20\xA0\x80\n",
     "",
     {make_product(1,
                   "\xe8"
                   "aj",
                   1234.56),
      make_product(2, "b", 3.2), make_product(3, "c", 3.2)}},
    {"DecimalPointWithCommasBetweenThousands",
     "1;a;1,234.56\n2;b;12.5\n3;c;\"1,234,567\"\n",
     "",
     {make_product(1, "a", 1234.56), make_product(2, "b", 12.5), make_product(3, "c", 1234567)}},
    {"CommaTableOfDecimalPointsWithQuotedThousands",
     "1,a,\"1,234.56\"\n2,b,0.5\n",
     "",
     {make_product(1, "a", 1234.56), make_product(2, "b", 0.5)}},
    {"CurrencyBeforeOrAfterWithSpaces",
     "1;a;12,50 \xE2\x82\xAC\n2;b;\xE2\x82\xAC 12,50\n3;c;12,50 kn\n4;d;EUR 3,5\n5;e;3,5HRK\n"
     "6;f;-2,00 \xE2\x82\xAC\n7;g;1.234,50\xC2\xA0\xE2\x82\xAC\n8;h; 4 Kn \n",
     "",
     {make_product(1, "a", 12.5), make_product(2, "b", 12.5), make_product(3, "c", 12.5),
      make_product(4, "d", 3.5), make_product(5, "e", 3.5), make_product(6, "f", -2),
      make_product(7, "g", 1234.5), make_product(8, "h", 4)}},
    {"GroupsThatAreNotOfThree",
     "1;a;1.23,5\n2;b;12 34\n3;c;1.234 567,8\n4;d;1234.567,8\n5;e;1 234.5\n6;f;12,50 kuna\n",
     "t.csv:1: cijena \"1.23,5\" nije broj\nt.csv:2: cijena \"12 34\" nije broj\n"
     "t.csv:3: cijena \"1.234 567,8\" nije broj\nt.csv:4: cijena \"1234.567,8\" nije broj\n"
     "t.csv:5: cijena \"1 234.5\" nije broj\nt.csv:6: cijena \"12,50 kuna\" nije broj\n",
     {}},
    // a point before three digits is a decimal point or a thousands separator: the table's
    // other prices decide, and where they say comma it is refused
    {"DoubtfulPointInATableOfDecimalCommas",
     "1;a;12,50\n2;b;1.234\n3;c;1.234,5\n",
     "t.csv:2: cijena \"1.234\"" + doubtful_point_message + "; napisite 1234 ili 1,234\n",
     {make_product(1, "a", 12.5), make_product(3, "c", 1234.5)}},
    {"DoubtfulPointInACommaTableOfQuotedDecimalCommas",
     "1,a,\"12,50\"\n2,b,1.234\n",
     "t.csv:2: cijena \"1.234\"" + doubtful_point_message + "; napisite 1234 ili 1,234\n",
     {make_product(1, "a", 12.5)}},
    {"DoubtfulPointInACommaTableOfWholePrices",
     "1,a,1500\n2,b,1.234\n",
     "t.csv:2: cijena \"1.234\"" + doubtful_point_message + "; napisite 1234 ili 1.2340\n",
     {make_product(1, "a", 1500)}},
    {"DoubtfulCommaInATableOfDecimalPoints",
     "1;a;12.5\n2;b;1,234 kn\n",
     "t.csv:2: cijena \"1,234 kn\" moze biti 1234 kn ili 1.234 kn: zarez odvaja tisuce u jednim "
     "tablicama, a decimale u drugima; napisite 1234 kn ili 1.234 kn\n",
     {make_product(1, "a", 12.5)}},
    {"DoubtfulPointInATableOfDecimalPoints",
     "1,a,12.50\n2,b,1.234\n",
     "",
     {make_product(1, "a", 12.5), make_product(2, "b", 1.234)}},
    // the program's own tables: ';' and a decimal comma, whatever the prices
    {"DoubtfulCommaInASemicolonTableOfNoOtherMark",
     "1;a;1,234\n2;b;5\n",
     "",
     {make_product(1, "a", 1.234), make_product(2, "b", 5)}},
    {"DoubtfulPointDecidedByAPriceBlocksLater",
     "1;a;1.234\n" + filler_rows(1000, table_block_size + 100) + "2;b;0.5\n",
     "",
     {make_product(1, "a", 1.234), make_product(2, "b", 0.5)}},
    {"DoubtfulRefusedInItsLineAmongOthers",
     "1;a;12,50\n2;b;1.234\n3;b;x\n4;c;1\n4;d;2\n",
     "t.csv:2: cijena \"1.234\"" + doubtful_point_message +
         "; napisite 1234 ili 1,234\n"
         "t.csv:3: cijena \"x\" nije broj\nt.csv:5: sifra 4 vec je u retku 4\n",
     {make_product(1, "a", 12.5), make_product(4, "c", 1)}},
    // a value quoted from what was kept of it, never half a character
    {"DoubtfulPriceLongerThanItsKeptText",
     "1;a;12,50\n2;b;1.234" + std::string(16, ' ') + "\xE2\x82\xAC\n",
     "t.csv:2: cijena \"1.234" + std::string(16, ' ') + "\" moze biti 1234" + std::string(16, ' ') +
         " ili 1,234" + std::string(16, ' ') +
         ": tocka odvaja tisuce u jednim tablicama, a decimale u drugima; napisite 1234" +
         std::string(16, ' ') + " ili 1,234" + std::string(16, ' ') + "\n",
     {make_product(1, "a", 12.5)}},
    {"EmptyRowsSkippedLikeBlankLines",
     "sifra;naziv;cijena\n1;a;1\n;;\n;\n\"\";\"\";\"\"\n;;;;\n2;b;2\n",
     "",
     {make_product(1, "a", 1), make_product(2, "b", 2)}},
    {"EmptyFieldsAfterTheLastColumnIgnored",
     "1;a;1;;\n2;b;2;\n3;c;3;;x\n",
     "t.csv:3: redak ima 5 polja, a treba ih 3: sifru, naziv i cijenu; ima li tablica jos "
     "stupaca, neka ih prvi redak imenuje zaglavljem (sifra, naziv, cijena)\n",
     {make_product(1, "a", 1), make_product(2, "b", 2)}},
    {"HeaderNamesColumnsInAnyOrderAndCase",
     "Naziv;CIJENA;\xC5\xA0ifra\nKava;12,50;101\nSol;0,99;102\n",
     "",
     {make_product(101, "Kava", 12.5), make_product(102, "Sol", 0.99)}},
    {"HeaderWithOtherColumnsIgnored",
     "kolicina;sifra;dobavljac;naziv;cijena;\n5;101;Franck;Kava;12,50;\n;102;;Sol;1;x\n",
     "",
     {make_product(101, "Kava", 12.5), make_product(102, "Sol", 1)}},
    {"HeaderInEnglishInACommaTable",
     "Price,Code,Name\n\"12,50\",101,Kava\n3,102,\"Caj, zeleni\"\n",
     "",
     {make_product(101, "Kava", 12.5), make_product(102, "Caj, zeleni", 3)}},
    {"HeaderInWindows1250",
     "\x8a"
     "ifra;naziv;\x8a"
     "ifra2;cijena\n101;\xe8"
     "aj;7;1\n",
     "",
     {make_product(101,
                   "\xe8"
                   "aj",
                   1)}},
    {"HeaderColumnsKeptInEveryBlock",
     "naziv;sifra;cijena\na;1;1,5\n" + named_rows(1000, table_block_size + 100) + "b;2;2,5\n",
     "",
     {make_product(1, "a", 1.5), make_product(2, "b", 2.5)}},
    {"RowShorterThanTheColumnsItsHeaderNamed",
     "sifra;x;naziv;cijena\n101;a\n102;b;Sol;1\n",
     "t.csv:2: redak ima 2 polja, a zaglavlje imenuje stupce do 4. polja\n",
     {make_product(102, "Sol", 1)}},
    {"HeaderNamingACodeTwiceIsARow",
     "sifra;code;naziv;cijena\n",
     "t.csv:1: redak ima 4 polja, a treba ih 3: sifru, naziv i cijenu; ima li tablica jos "
     "stupaca, neka ih prvi redak imenuje zaglavljem (sifra, naziv, cijena)\n",
     {}},
    {"RepeatedCodeNamedWithItsFirstLineUnderAHeader",
     "naziv;sifra;cijena\na;5;1\nb;6;2\nc;5;3\n",
     "t.csv:4: sifra 5 vec je u retku 2\n",
     {make_product(5, "a", 1), make_product(6, "b", 2)}},
    {"NameTooLongQuotedInUtf8WithItsLength",
     "1;" + std::string(21, '\xe8') + ";1\n2;" + std::string(45, 'a') + ";2\n",
     "t.csv:1: naziv \"" + repeated("\xc4\x8d", 21) +
         "\" ima 21 znak, a smije najvise 19\n"
         "t.csv:2: naziv \"" +
         std::string(40, 'a') + "...\" ima 45 znakova, a smije najvise 19\n",
     {}},
    // the manual's three tables of one catalogue
    {"ManualsTableOfCommas",
     "101,Kava mljevena 250g,\"12,50\"\n102,\"Caj, zeleni\",\"1.234,00\"\n",
     "",
     {make_product(101, "Kava mljevena 250g", 12.5), make_product(102, "Caj, zeleni", 1234)}},
    {"ManualsTableOfSemicolonsWithCurrency",
     "101;Kava mljevena 250g;12,50 \xE2\x82\xAC\n102;Caj, zeleni;1.234,00 \xE2\x82\xAC\n",
     "",
     {make_product(101, "Kava mljevena 250g", 12.5), make_product(102, "Caj, zeleni", 1234)}},
    {"ManualsTableInTheEnglishManner",
     "code;name;price\n101;Kava mljevena 250g;12.50\n102;Caj, zeleni;\"1,234.00\"\n",
     "",
     {make_product(101, "Kava mljevena 250g", 12.5), make_product(102, "Caj, zeleni", 1234)}},
    {"Utf16LittleEndianTabbed",
     utf16_text("\xEF\xBB\xBF\xC5\xA0ifra\tnaziv\tcijena\r\n1\t\xC4\x8D"
                "aj\t1,5\r\n2\t\xF0\x9F\x98\x80\t2\r\n",
                true),
     "t.csv:3: naziv \"\xF0\x9F\x98\x80\" ima znak kojeg nema u Windows-1250\n",
     {make_product(1,
                   "\xe8"
                   "aj",
                   1.5)}},
    {"Utf16BigEndianTabbed",
     utf16_text("\xEF\xBB\xBF"
                "1\t\xC4\x8D"
                "aj\t1.234,5 \xE2\x82\xAC\r\n",
                false),
     "",
     {make_product(1,
                   "\xe8"
                   "aj",
                   1234.5)}},
};

class SpreadsheetTable : public testing::TestWithParam<spreadsheet_case> {};

TEST_P(SpreadsheetTable, RecordsOrRefusalsAsTheLocaleWroteThem) {
    const spreadsheet_case& c = GetParam();
    for (bool from_file : {false, true}) {
        SCOPED_TRACE(from_file ? "from a file" : "from memory");
        table_read got = from_file ? read_from_file(c.table) : read(c.table);
        EXPECT_EQ(c.messages.empty() ? table_result::accepted : table_result::refused, got.result);
        EXPECT_TEXT(c.messages, got.messages);
        std::vector<product> records;
        for (const product& p : got.records)
            if (p.code < 1000)
                records.push_back(p);
        EXPECT_TEXT(records_bytes(c.records), records_bytes(records));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpreadsheetTable, testing::ValuesIn(spreadsheet_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

struct header_case {
    const char* name;
    std::vector<std::string> cells;
    bool utf8;
    bool header;
    table_columns columns;
};

void PrintTo(const header_case& c, std::ostream* os) {
    *os << c.name;
}

const header_case header_cases[] = {
    {"InOrder", {"sifra", "naziv", "cijena"}, true, true, {0, 1, 2}},
    {"EnglishInAnyOrderAndCase", {"Price", "NAME", "x", "Code"}, true, true, {3, 1, 0}},
    {"CaronInUtf8UpperCaseWithSpaces",
     {" \xC5\xA0IFRA ", "Naziv", "Cijena"},
     true,
     true,
     {0, 1, 2}},
    {"CaronInWindows1250",
     {"\x8a"
      "ifra",
      "naziv", "cijena"},
     false,
     true,
     {0, 1, 2}},
    {"OtherColumnsAround", {"", "kolicina", "naziv", "sifra", "cijena", ""}, true, true, {3, 2, 4}},
    {"ACodeNamedTwice", {"sifra", "code", "naziv", "cijena"}, true, false, {}},
    {"NoPrice", {"sifra", "naziv", "iznos"}, true, false, {}},
    {"WordsThatOnlyStartAsAColumnsName", {"sifra1", "nazivi", "cijena"}, true, false, {}},
    {"Windows1250ReadAsUtf8NamesNothing",
     {"\x8a"
      "ifra",
      "naziv", "cijena"},
     true,
     false,
     {}},
};

class HeaderColumns : public testing::TestWithParam<header_case> {};

TEST_P(HeaderColumns, NamedByTheFirstRowsCells) {
    const header_case& c = GetParam();
    std::vector<cell_text> cells;
    for (const std::string& text : c.cells)
        cells.push_back(cell_text{text.data(), text.size()});
    table_columns got{99, 99, 99};
    ASSERT_EQ(c.header, columns_of_header(cells.data(), cells.size(), c.utf8, &got));
    if (c.header) {
        EXPECT_EQ(c.columns.code, got.code);
        EXPECT_EQ(c.columns.name, got.name);
        EXPECT_EQ(c.columns.price, got.price);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderColumns, testing::ValuesIn(header_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
