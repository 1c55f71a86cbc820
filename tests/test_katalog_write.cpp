// The table as a spreadsheet meets it: split at every separator its import dialog ticks, names
// it would take for formulas, and what it changes when it saves the table again.
#include "csv_read.h"
#include "csv_write.h"
#include "katalog_support.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string row_of(const product& p) {
    char out[max_row_chars];
    return std::string(out, write_row(out, p));
}

// The table's rows read back by the import; an empty vector, with the messages shown, when it
// refused any.
std::vector<product> imported(const std::string& rows) {
    std::string table = std::string(table_header, table_header_length) + rows;
    product_array out{nullptr, 0, 0};
    std::FILE* messages = std::tmpfile();
    table_result result = read_table(&table[0], table.size(), "t.csv", &out, messages);
    std::vector<product> records(out.records, out.records + out.count);
    free_records(&out);
    if (result != table_result::accepted) {
        std::rewind(messages);
        char line[256];
        while (std::fgets(line, sizeof line, messages))
            ADD_FAILURE() << line;
        records.clear();
    }
    std::fclose(messages);
    return records;
}

// The cells of one line as a spreadsheet's default import splits them: at ';', ',' and a tab
// alike outside quotes, a doubled quote inside them one quote.
std::vector<std::string> double_click_cells(const std::string& line) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
            cells.back() += '"';
            ++i;
        } else if (c == '"' && (quoted || cells.back().empty())) {
            quoted = !quoted;
        } else if (!quoted && (c == ';' || c == ',' || c == '\t')) {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

struct guard_case {
    const char* label;
    std::string name;
    std::string cell; // the name's cell in the row
    bool imported;    // a name with a control byte goes out, but uvoz refuses it
};

void PrintTo(const guard_case& c, std::ostream* os) {
    *os << c.label;
}

const guard_case guard_cases[] = {
    {"Equals", "=1+1", "'=1+1", true},
    {"Plus", "+385", "'+385", true},
    {"Minus", "-5", "'-5", true},
    {"At", "@SUM(A1)", "'@SUM(A1)", true},
    {"CommandInQuotes", "=cmd|' /c x'!A0", "'=cmd|' /c x'!A0", true},
    {"TabQuotedBehindTheApostrophe", "\tx", "\"'\tx\"", false},
    {"CarriageReturn", "\rx", "\"'\rx\"", false},
    {"SeparatorBehindTheApostrophe", "=a;b", "\"'=a;b\"", true},
    {"ApostropheBeforeAFormula", "'=x", "''=x", true},
    {"TwoApostrophes", "''", "'''", true},
    {"ApostropheBeforeTwo", "'''a", "''''a", true},
    {"HandTypedApostropheStays", "'abc", "'abc", true},
    {"ApostropheBeforeADigit", "'5", "'5", true},
    {"LoneApostrophe", "'", "'", true},
    {"FormulaSignInside", "a=b-c", "a=b-c", true},
    {"SpaceFirst", " =x", " =x", true},
    {"LongestName", "=234567890123456789", "'=234567890123456789", true},
};

class FormulaGuard : public testing::TestWithParam<guard_case> {};

TEST_P(FormulaGuard, BehindOneApostropheAndBackAsItWas) {
    const guard_case& c = GetParam();
    product p = make_product(7, c.name.c_str(), 2);
    ASSERT_TEXT("7;" + c.cell + ";\"2\"\r\n", row_of(p));
    if (!c.imported)
        return;
    std::vector<product> back = imported(row_of(p));
    ASSERT_EQ(1u, back.size());
    EXPECT_TEXT(record_bytes(p), record_bytes(back[0]));
}

INSTANTIATE_TEST_SUITE_P(Cases, FormulaGuard, testing::ValuesIn(guard_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// Every name of up to four bytes from the characters the rule looks at goes out with no cell
// a spreadsheet takes for a formula, and comes back byte for byte.
TEST(FormulaGuard, EveryShortNameOfTheCharactersItLooksAt) {
    const std::string alphabet = "'=+-@a";
    std::vector<product> records;
    std::string rows;
    std::vector<std::string> names = {""};
    for (std::size_t length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& name : names)
            if (name.size() == length - 1)
                for (char c : alphabet)
                    longer.push_back(name + c);
        names.insert(names.end(), longer.begin(), longer.end());
    }
    for (const std::string& name : names) {
        product p = make_product(static_cast<std::int32_t>(records.size()), name.c_str(), 1);
        std::string row = row_of(p);
        std::string cell = double_click_cells(row.substr(0, row.size() - 2))[1];
        ASSERT_TRUE(cell.empty() || std::string("=+-@").find(cell[0]) == std::string::npos)
            << name << " as " << row;
        records.push_back(p);
        rows += row;
    }
    std::vector<product> back = imported(rows);
    ASSERT_EQ(records.size(), back.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        ASSERT_TEXT(record_bytes(records[i]), record_bytes(back[i])) << "name " << names[i];
}

// Random records with the bytes that split or end a cell, and prices of every kind: each row
// opens as its three cells, the name and the price in theirs.
TEST(DoubleClickImport, EveryRowOpensAsItsThreeCells) {
    std::mt19937_64 random(31);
    const char bytes[] = {';', ',', '\t', '"', 'a', ' ', '=', '\'', '\xe8'};
    for (int i = 0; i < 20000; ++i) {
        std::string name(random() % 20, 'a');
        for (char& c : name)
            c = bytes[random() % sizeof bytes];
        std::uint64_t bits = random();
        double price;
        std::memcpy(&price, &bits, sizeof price);
        if (i % 2 == 0)
            price = static_cast<double>(random() % 1000000) / 100;
        if (!std::isfinite(price))
            price = 1;
        product p = make_product(1, name.c_str(), price);
        std::string row = row_of(p);
        std::vector<std::string> cells = double_click_cells(row.substr(0, row.size() - 2));
        ASSERT_EQ(3u, cells.size()) << row;
        std::string price_cell = cells[2];
        std::replace(price_cell.begin(), price_cell.end(), ',', '.');
        ASSERT_EQ(price, std::strtod(price_cell.c_str(), nullptr)) << row;
    }
}

std::string refusals_of(const std::string& rows, std::vector<product>* records) {
    std::string table = std::string(table_header, table_header_length) + rows;
    product_array out{nullptr, 0, 0};
    std::FILE* messages = std::tmpfile();
    read_table(&table[0], table.size(), "t.csv", &out, messages);
    records->assign(out.records, out.records + out.count);
    free_records(&out);
    std::string said = rewound_bytes(messages);
    std::fclose(messages);
    return said;
}

struct quoted_price_case {
    const char* label;
    std::string rows;
    std::vector<double> prices; // of the rows taken
    std::string refusals;
};

void PrintTo(const quoted_price_case& c, std::ostream* os) {
    *os << c.label;
}

// Every price goes out in quotes, and is read back as the row is split where it is plain
// inside them; anything else in the quotes is left to the general reading.
const quoted_price_case quoted_price_cases[] = {
    {"Plain", "1;a;\"2,5\"\r\n2;b;\"3\"\r\n", {2.5, 3}, ""},
    {"AtTheTablesEnd", "1;a;\"2,5\"", {2.5}, ""},
    {"DoubtfulMarkInQuotes",
     "1;a;\"1,5\"\r\n2;b;\"1.234\"\r\n",
     {1.5},
     "t.csv:3: cijena \"1.234\" moze biti 1234 ili 1,234: tocka odvaja tisuce u jednim "
     "tablicama, a decimale u drugima; napisite 1234 ili 1,234\n"},
    {"MoreAfterTheQuote",
     "1;a;\"2,5\"x\r\n2;b;\"3\"\r\n",
     {3},
     "t.csv:2: cijena \"2,5x\" nije broj\n"},
    {"SeparatorInside",
     "1;a;\"2,5;3\"\r\n2;b;\"3\"\r\n",
     {3},
     "t.csv:2: cijena \"2,5;3\" nije broj\n"},
    {"QuoteDoubledInside",
     "1;a;\"2,5\"\"\"\r\n2;b;\"3\"\r\n",
     {3},
     "t.csv:2: cijena \"2,5\"\" nije broj\n"},
    {"LineBreakInside",
     "1;a;\"2,5x\r\n\"\r\n2;b;\"3\"\r\n",
     {3},
     "t.csv:2: cijena \"2,5x??\" nije broj\n"},
};

class QuotedPrice : public testing::TestWithParam<quoted_price_case> {};

TEST_P(QuotedPrice, ReadAsThePlainOne) {
    const quoted_price_case& c = GetParam();
    std::vector<product> records;
    EXPECT_TEXT(c.refusals, refusals_of(c.rows, &records));
    std::vector<double> prices;
    for (const product& p : records)
        prices.push_back(p.price);
    EXPECT_EQ(c.prices, prices);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuotedPrice, testing::ValuesIn(quoted_price_cases),
                         [](const auto& info) { return std::string(info.param.label); });

struct name_change_case {
    const char* name;
    name_change change;
};

// What Calc 7.4 made of each name, opened as a double-click opens a table in hr-HR and in
// en-US and saved again: changed in either, or kept in both.
const name_change_case name_change_cases[] = {
    {"007", name_change::number},
    {"1,50", name_change::number},              // 1,5 in Croatia
    {"1e5", name_change::number},               // 100000
    {"1E5", name_change::number},               //
    {"12e-3", name_change::number},             // 0,012
    {"1.000", name_change::number},             // 1000 in Croatia, 1 in English
    {"12,000", name_change::number},            // 12 in Croatia, 12000 in English
    {",5", name_change::number},                // 0,5 in Croatia
    {".5", name_change::number},                // 0.5 in English
    {"5.", name_change::number},                //
    {"5,", name_change::number},                //
    {"1.234,56", name_change::number},          // 1234,56 in Croatia
    {"1,234.56", name_change::number},          // 1234.56 in English
    {"1,234", name_change::number},             // 1234 in English
    {"12345678901234567", name_change::number}, // 1,23456789012346E+016
    {"  12  ", name_change::spaces},
    {" Kafa", name_change::spaces},
    {"Kafa ", name_change::spaces},
    {"+385", name_change::none}, // behind its apostrophe: text
    {"-0", name_change::none},
    {"12", name_change::none},
    {"0", name_change::none},
    {"1,5", name_change::none},
    {"12.5", name_change::none},
    {"0,05", name_change::none},
    {"3,14159265358979", name_change::none},
    {"123456789012345", name_change::none},
    {"1.2.3", name_change::none},
    {"1,2,3", name_change::none},
    {"1 000", name_change::none},
    {"12%", name_change::none},
    {"1.2.", name_change::none},
    {"12:30", name_change::none},
    {"1/2", name_change::none},
    {"TRUE", name_change::none},
    {"12kn", name_change::none},
    {"1e", name_change::none},
    {"e5", name_change::none},
    {"0x10", name_change::none},
    {"'5", name_change::none},
    {"(5)", name_change::none},
    {"5-", name_change::none},
    {"1 2", name_change::none},
    {"", name_change::none},
};

class NameChange : public testing::TestWithParam<name_change_case> {};

TEST_P(NameChange, AsCalcChangedIt) {
    const name_change_case& c = GetParam();
    std::string name = c.name;
    EXPECT_EQ(static_cast<int>(c.change),
              static_cast<int>(spreadsheet_name_change(name.data(), name.size())));
}

INSTANTIATE_TEST_SUITE_P(Cases, NameChange, testing::ValuesIn(name_change_cases));

struct price_change_case {
    double price;
    price_change change;
};

void PrintTo(const price_change_case& c, std::ostream* os) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", c.price);
    *os << text;
}

// The same for prices as write_row writes them.
const price_change_case price_change_cases[] = {
    {-0.0, price_change::negative_zero},
    {0.0, price_change::none},
    {1.5, price_change::none},
    {1234.99, price_change::none},
    {1e6, price_change::none},
    {-0.5, price_change::none},
    {1e-7, price_change::none},
    {3.14159265358979, price_change::none},             // 15 digits: kept
    {123456789012345.6, price_change::too_many_digits}, // saved as 123456789012346
    {0.1 + 0.2, price_change::too_many_digits},
    {1e20 + 65536, price_change::too_many_digits}, // 100000000000000070000
    {1e20, price_change::none},
    {1.5e-10, price_change::none},
    {1.234, price_change::read_as_thousands}, // 1234 in English
    {0.125, price_change::read_as_thousands}, // 125
    {-12.345, price_change::read_as_thousands},
    {1.2345, price_change::none},
    {HUGE_VAL, price_change::none}, // refused by uvoz, found by the check
    {NAN, price_change::none},
};

class PriceChange : public testing::TestWithParam<price_change_case> {};

TEST_P(PriceChange, AsCalcChangedIt) {
    const price_change_case& c = GetParam();
    std::string row = row_of(make_product(1, "", c.price));
    std::string cell = row.substr(3, row.size() - 5); // between "1;;" and CR LF, quotes and all
    EXPECT_EQ(static_cast<int>(c.change),
              static_cast<int>(spreadsheet_price_change(cell.data(), cell.size())));
}

INSTANTIATE_TEST_SUITE_P(Cases, PriceChange, testing::ValuesIn(price_change_cases));

std::string said(const std::vector<product>& records) {
    std::FILE* messages = std::tmpfile();
    unsigned long warnings = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        char row[max_row_chars];
        char* price;
        char* end = write_row(row, records[i], &price);
        warnings += warn_spreadsheet_changes(messages, "p.dat", i + 1, records[i], price,
                                             static_cast<std::size_t>(end - 2 - price), warnings);
    }
    end_spreadsheet_warnings(messages, warnings);
    std::string text = rewound_bytes(messages);
    std::fclose(messages);
    return text;
}

const char warnings_end[] = "proizvodi-katalog: tablica je napravljena i uvoz je cita natrag "
                            "tocno; proracunska tablica mijenja takve nazive i cijene kad je "
                            "otvori i spremi\n"
                            "proizvodi-katalog: nazive cuva radna knjiga: izvoz DATOTEKA "
                            "TABLICA.xlsx (ili .ods)\n";

TEST(SpreadsheetWarnings, EachNamedWithItsValue) {
    std::string warned = said({make_product(1, "Kafa", 1.5), make_product(2, "007", 2),
                               make_product(3,
                                            " \x8a"
                                            "e\xe6"
                                            "er",
                                            -0.0),
                               make_product(4, "a", 0.1 + 0.2), make_product(5, "a", 0.125)});
    EXPECT_TEXT(std::string("p.dat: zapis 2: naziv \"007\" proracunska tablica uzima za broj i "
                            "sprema drukcije\n"
                            "p.dat: zapis 3: naziv \" \xc5\xa0"
                            "e\xc4\x87"
                            "er\" ima razmak na pocetku ili kraju, koji proracunska tablica "
                            "moze ukloniti\n"
                            "p.dat: zapis 3: cijenu -0 proracunska tablica sprema kao 0\n"
                            "p.dat: zapis 4: cijena 0,30000000000000004 ima vise od 15 "
                            "znacajnih znamenki, koliko ih proracunska tablica cuva\n"
                            "p.dat: zapis 5: cijenu 0,125 proracunska tablica na engleskom cita "
                            "kao 125 (zarez joj odvaja tisuce)\n") +
                    warnings_end,
                warned);
}

TEST(SpreadsheetWarnings, NoneForATableASpreadsheetKeeps) {
    EXPECT_TEXT("", said({make_product(1, "Kafa", 1.5), make_product(2, "=x", 2),
                          make_product(3, "12", 1e6)}));
}

// Twenty are named, a name and a price of one record each counting, and the rest counted.
TEST(SpreadsheetWarnings, TwentyNamedThenCounted) {
    std::vector<product> records;
    for (int i = 0; i < 10; ++i)
        records.push_back(make_product(i, "007", -0.0));
    records.push_back(make_product(10, "008", 1));
    records.push_back(make_product(11, "Kafa", -12.345));
    std::string warned = said(records);
    std::string last_named = "p.dat: zapis 10: cijenu -0 proracunska tablica sprema kao 0\n";
    std::size_t at = warned.find(last_named);
    ASSERT_NE(std::string::npos, at) << warned;
    EXPECT_TEXT(last_named + "proizvodi-katalog: i jos 2 takvih upozorenja\n" + warnings_end,
                warned.substr(at));
    // the named ones, then the count and the two closing lines
    EXPECT_EQ(20, std::count(warned.begin(), warned.end(), '\n') - 3);
}

} // namespace
