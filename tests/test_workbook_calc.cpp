// Workbooks through LibreOffice Calc, when it is installed: what the writer makes, opened and
// saved by Calc in the same format, reads back with the same cells; and a typed sheet Calc
// makes from a table reads as Calc typed it.
#include "katalog_support.h"
#include "support.h"
#include "workbook_support.h"
#include "workbook_write.h"

#include <cstdlib>
#include <cstring>

namespace {

bool have_calc() {
    return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

// Calc, headless with a profile of its own, converting `file` into `into` in `folder`.
bool calc_convert(const scratch_dir& dir, const std::string& locale, const std::string& file,
                  const std::string& into, const std::string& filter = "") {
    std::string command = "cd '" + dir.path() + "' && LC_ALL=" + locale +
                          " soffice -env:UserInstallation=file://" + dir.path() +
                          "/profile --headless " + filter + " --convert-to " + into +
                          " --outdir out '" + file + "' >calc.log 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string write_to(const std::string& path, const std::vector<product>& products,
                     workbook_format format) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    workbook_writer* writer = new workbook_writer;
    bool ok = file && start_workbook(writer, file, format);
    for (const product& p : products)
        ok = ok && add_workbook_row(writer, p);
    ok = file && finish_workbook(writer) && ok;
    std::string message = writer->message;
    delete writer;
    if (file)
        std::fclose(file);
    return ok ? "" : message;
}

product item(std::int32_t code, const char* name, double price) {
    return make_product(code, name, price);
}

// Names a spreadsheet would take for numbers, dates or formulas, and prices of at most 15
// significant digits, the most Calc keeps.
const std::vector<product> awkward = {item(1, "007", 0.1),
                                      item(2, "00", 1000000),
                                      item(3, "+385", 1234.99),
                                      item(4, "1,50", 12345678901234.5),
                                      item(5, "1.000", 0.0000001),
                                      item(6, "12,000", -0.5),
                                      item(7, "1e5", 3.14159265358979),
                                      item(8, "  12  ", 1e21),
                                      item(9, "=1+1", 2.25),
                                      item(10, "26.12.2026", 100),
                                      item(11, "TRUE", 1e-300),
                                      item(12, "\xD0uve\xE8 \x80", 7)};

struct calc_case {
    workbook_format format;
    const char* extension;
    const char* locale;
};

void PrintTo(const calc_case& c, std::ostream* os) {
    *os << c.extension << " in " << c.locale;
}

// Runs where Calc is installed, as it must be in CI; is skipped elsewhere.
class WithCalc : public testing::TestWithParam<calc_case> {
  protected:
    void SetUp() override {
        if (!have_calc()) {
            if (in_ci())
                FAIL() << "soffice is not installed";
            GTEST_SKIP() << "soffice is not installed";
        }
    }
};

class SavedByCalc : public WithCalc {};

TEST_P(SavedByCalc, ReadsBackWithTheSameCells) {
    const calc_case& c = GetParam();
    scratch_dir dir;
    std::string name = std::string("katalog.") + c.extension;
    ASSERT_EQ("", write_to(dir.file(name), awkward, c.format));
    ASSERT_TRUE(calc_convert(dir, c.locale, name, c.extension)) << read_bytes(dir.file("calc.log"));
    read_sheet ours = read_cells(read_bytes(dir.file(name)), c.format);
    read_sheet calcs = read_cells(read_bytes(dir.file("out/" + name)), c.format);
    ASSERT_TRUE(ours.ok) << ours.message;
    ASSERT_TRUE(calcs.ok) << calcs.message;
    EXPECT_EQ(workbook_sheet_name, calcs.sheet);
    // each cell on its own; Calc writes a number in digits of its own ("1E+21" for 1e21), so
    // numbers are compared as doubles
    std::string theirs = calcs.cells;
    std::vector<std::string> a, b;
    for (const std::string* text : {&ours.cells, &theirs}) {
        std::vector<std::string>& cells = text == &ours.cells ? a : b;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text->size(); ++i)
            if (i == text->size() || (*text)[i] == '\n' ||
                ((*text)[i] == ' ' && i + 1 < text->size() && (*text)[i + 1] >= 'A' &&
                 (*text)[i + 1] <= 'Z' && text->find('=', i) < text->find(' ', i + 1))) {
                if (i > start)
                    cells.push_back(text->substr(start, i - start));
                start = i + 1;
            }
    }
    ASSERT_EQ(a.size(), b.size()) << theirs;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::size_t colon = a[i].find(':');
        if (a[i].compare(colon - 1, 1, "n") == 0 &&
            b[i].compare(0, colon + 1, a[i], 0, colon + 1) == 0) {
            EXPECT_EQ(std::strtod(a[i].c_str() + colon + 1, nullptr),
                      std::strtod(b[i].c_str() + colon + 1, nullptr))
                << a[i] << " / " << b[i];
        } else {
            EXPECT_TEXT(a[i], b[i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SavedByCalc,
                         testing::Values(calc_case{workbook_format::xlsx, "xlsx", "hr_HR.UTF-8"},
                                         calc_case{workbook_format::xlsx, "xlsx", "en_US.UTF-8"},
                                         calc_case{workbook_format::ods, "ods", "hr_HR.UTF-8"},
                                         calc_case{workbook_format::ods, "ods", "en_US.UTF-8"}));

class TypedByCalc : public WithCalc {};

// A table with a date, a truth value, a formula, an empty row and an extra column, typed by
// Calc's import as an English Calc types it.
TEST_P(TypedByCalc, ReadAsCalcTypedIt) {
    const calc_case& c = GetParam();
    scratch_dir dir;
    write_bytes(dir.file("typed.csv"), "sifra,naziv,cijena,extra\n"
                                       "101,Kafa,1.5,x\n"
                                       "\n"
                                       "102,=1+2,TRUE,2026-12-26\n"
                                       "103,  12  ,0.1,\n");
    ASSERT_TRUE(calc_convert(dir, c.locale, "typed.csv", c.extension,
                             "--infilter=CSV:44,34,76,1,1/1/2/2/3/1/4/1"))
        << read_bytes(dir.file("calc.log"));
    read_sheet got =
        read_cells(read_bytes(dir.file(std::string("out/typed.") + c.extension)), c.format);
    ASSERT_TRUE(got.ok) << got.message;
    EXPECT_EQ("typed", got.sheet);
    EXPECT_TEXT("A1=s:sifra B1=s:naziv C1=s:cijena D1=s:extra\n"
                "A2=n:101 B2=s:Kafa C2=n:1.5 D2=s:x\n"
                "A4=n:102 B4=s:=1+2 C4=b:true D4=d:" +
                    std::string(c.format == workbook_format::xlsx ? "46382" : "2026-12-26") +
                    "\nA5=n:103 B5=s:  12   C5=n:0.1\n",
                got.cells);
}

INSTANTIATE_TEST_SUITE_P(Formats, TypedByCalc,
                         testing::Values(calc_case{workbook_format::xlsx, "xlsx", "en_US.UTF-8"},
                                         calc_case{workbook_format::ods, "ods", "en_US.UTF-8"}));

} // namespace
