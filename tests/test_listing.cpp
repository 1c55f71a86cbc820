// Console listings of one product, of the list, and of a data file.
#include "support.h"
#include <proizvodi/products.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <limits>

#include <sys/stat.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// the listing's own example: code 7, Kafa, 1.5
const product kafa_seven = make_product(7, "Kafa", 1.5);

// The expected text for one record. The precision in %30.20s stops the read after twenty bytes, so
// a name that fills its field with no NUL is still printed within bounds.
std::string listing_line(const product& p) {
    // The widest line fits: a price near -1e308 takes 317 characters, and the line feed, an
    // 11-character code, the name's 30 columns and two spaces bring it to 361.
    char line[512];
    std::snprintf(line, sizeof line, "\n%5d %30.20s %5lf", p.code, p.name, p.price);
    return line;
}

// Each line brings its own leading line feed, so nothing follows the last one and no records give
// an empty text.
std::string listing_of(const std::vector<product>& records) {
    std::string text;
    for (const product& p : records)
        text += listing_line(p);
    return text;
}

// Spelled out by hand, not through listing_line, so a mistake in that helper's format cannot hide
// here: 26 spaces and four letters fill the 30 columns.
TEST(PrintProduct, ExampleLineByteForByte) {
    CaptureStdout();
    print_product(kafa_seven);
    EXPECT_EQ("\n    7 " + std::string(26, ' ') + "Kafa 1.500000", GetCapturedStdout());
}

const product no_nul_name = full_name_record(-1, -3.14159265358979311600);

TEST(PrintProduct, EdgeValuesMatchPrintfConversions) {
    // Values that outgrow their columns, such as code 123456 in five, must widen the line and not
    // be cut; zero and NaN come with both signs.
    const std::vector<product> edges = {
        no_nul_name,
        make_product(INT_MIN, "ABCDEFGHIJKLMNOPQRS", -0.0),
        make_product(123456, "", 1e300),
        make_product(INT_MAX, "Dva\nreda", -std::numeric_limits<double>::infinity()),
        make_product(0, "N", std::numeric_limits<double>::quiet_NaN()),
        make_product(0, "N", -std::numeric_limits<double>::quiet_NaN()),
        make_product(99999, "Mali", 0.0000005),
    };
    for (const product& p : edges) {
        CaptureStdout();
        print_product(p);
        EXPECT_TRUE(same_text(listing_line(p), GetCapturedStdout())) << "code " << p.code;
    }
}

TEST(PrintProducts, EveryProductInListOrder) {
    row_list list({kafa_seven, no_nul_name, secer});
    CaptureStdout();
    print_products(list.first());
    // An empty list must add nothing to the captured text.
    print_products(nullptr);
    EXPECT_TRUE(same_text(listing_of({kafa_seven, no_nul_name, secer}), GetCapturedStdout()));
}

TEST(PrintProducts, ThousandsOfWidestLines) {
    std::vector<product> rows = widest_rows(3000);
    row_list list(rows);
    CaptureStdout();
    print_products(list.first());
    EXPECT_TRUE(same_text(listing_of(rows), GetCapturedStdout()));
}

// A data file as found on disk, and what listing it prints.
struct file_case {
    const char* name;
    // Decides what the test puts at the path: a file holding the bytes, nothing at all, or a
    // directory.
    enum { bytes, missing, folder } kind;
    std::string file;
    std::string console; // "@" stands for the file's path
};

void PrintTo(const file_case& c, std::ostream* os) {
    *os << c.name;
}

// The expected listings are computed before main starts, so kafa_seven and no_nul_name have to
// stay defined above this table.
const file_case file_cases[] = {
    {"EveryRecordInFileOrder", file_case::bytes, records_bytes({secer, kafa_seven}),
     listing_of({secer, kafa_seven})},
    {"RepeatedCodeListedEachTime", file_case::bytes, records_bytes({kafa_seven, secer, kafa_seven}),
     listing_of({kafa_seven, secer, kafa_seven})},
    {"PartRecordAtEndIgnored", file_case::bytes, records_bytes({kafa_seven}) + "12345",
     listing_of({kafa_seven})},
    {"NameWithoutNulShowsTwentyBytes", file_case::bytes, records_bytes({no_nul_name}),
     listing_of({no_nul_name})},
    {"WidestLinesAcrossReadBlocks", file_case::bytes, records_bytes(widest_rows(5000)),
     listing_of(widest_rows(5000))},
    {"EmptyFilePrintsNothing", file_case::bytes, "", ""},
    {"MissingFilePrintsOnlyItsMessage", file_case::missing, "", listing_message},
    {"UnreadableFileSaysSo", file_case::folder, "", read_error_message("@")},
};

class PrintProductFile : public testing::TestWithParam<file_case> {};

TEST_P(PrintProductFile, PrintsWholeRecords) {
    const file_case& c = GetParam();
    scratch_dir dir;
    std::string path = dir.file("Proizvodi.dat");
    if (c.kind == file_case::bytes) {
        write_bytes(path, c.file);
    } else if (c.kind == file_case::folder) {
        // Linux lets a directory be opened for reading and fails only at the read, which brings
        // out the read error and not the missing-file message.
        ASSERT_EQ(0, mkdir(path.c_str(), 0755));
    }
    std::string expected = c.console;
    // The scratch path is known only at run time. Just the first @ is replaced, so a case whose
    // listing holds one of its own would be altered.
    if (std::size_t at = expected.find('@'); at != std::string::npos)
        expected.replace(at, 1, path);
    CaptureStdout();
    print_product_file(path.c_str());
    EXPECT_TRUE(same_text(expected, GetCapturedStdout()));
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintProductFile, testing::ValuesIn(file_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Loading reports the second code 7 and keeps one record, while the direct listing prints both.
TEST(PrintProductFile, ListsRepeatsThatLoadRefuses) {
    scratch_dir dir;
    std::string path = dir.file("Proizvodi.dat");
    write_bytes(path, records_bytes({kafa_seven, kafa_seven}));
    list_holder list;
    CaptureStdout();
    load_products(&list.first, &list.last, path.c_str());
    print_products(list.first);
    std::string loaded = GetCapturedStdout();
    // GoogleTest allows one capture of stdout at a time, so the first is collected before this
    // starts.
    CaptureStdout();
    print_product_file(path.c_str());
    EXPECT_EQ(duplicate_message + listing_of({kafa_seven}), loaded);
    EXPECT_TRUE(same_text(listing_of({kafa_seven, kafa_seven}), GetCapturedStdout()));
}

TEST(PrintProductFile, DrivePathOpensInsideDrivesFolder) {
    scratch_dir dir;
    ASSERT_EQ(0, mkdir(dir.file("d").c_str(), 0755));
    write_bytes(dir.file("d/katalog.dat"), records_bytes({secer}));
    // Must be set before the call: D:\katalog.dat is then looked up as d/katalog.dat under this
    // folder, the drive letter in lower case.
    env_setting drives("PROIZVODI_DRIVES", dir.path().c_str());
    CaptureStdout();
    print_product_file("D:\\katalog.dat");
    EXPECT_TRUE(same_text(listing_of({secer}), GetCapturedStdout()));
}

} // namespace
