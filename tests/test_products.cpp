// The product list, the unique-code rule, and loading and saving data files.
#include "support.h"
#include <proizvodi/products.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <thread>
#include <unordered_set>

#include <sys/stat.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

void expect_records(const std::vector<product>& expected, const list_holder& list) {
    std::vector<product> actual = list_records(list.first);
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (!same_bytes(expected[i], actual[i]))
            FAIL() << "record " << i << " of " << expected.size() << " is "
                   << testing::PrintToString(actual[i]) << ", not "
                   << testing::PrintToString(expected[i]);
    if (expected.empty())
        EXPECT_EQ(nullptr, list.last);
    else
        EXPECT_EQ(nullptr, list.last->next);
}

TEST(ProductExists, ComparesCodesOnly) {
    list_holder list;
    EXPECT_EQ(0, product_exists(nullptr, make_product(1, "A", 1)));
    insert_product(&list.first, &list.last, make_product(1, "A", 1));
    insert_product(&list.first, &list.last, make_product(-3, "B", 2));
    EXPECT_EQ(1, product_exists(list.first, make_product(-3, "other", 99)));
    EXPECT_EQ(1, product_exists(list.first, make_product(1, "B", 2)));
    EXPECT_EQ(0, product_exists(list.first, make_product(3, "B", 2)));
}

TEST(InsertProduct, AppendsInOrderAndRefusesRepeatedCode) {
    list_holder list;
    product first = make_product(10, "Kafa", 1.5);
    product second = make_product(20, "Kafa", 1.5);
    CaptureStdout();
    insert_product(&list.first, &list.last, first);
    insert_product(&list.first, &list.last, second);
    insert_product(&list.first, &list.last, make_product(10, "Secer", 9));
    EXPECT_EQ(duplicate_message, GetCapturedStdout());
    expect_records({first, second}, list);
}

// One load: what the list held before, the file's bytes, what the list holds after, and
// everything the console shows.
struct load_case {
    const char* name;
    std::vector<product> before;
    std::string file;
    std::vector<product> after;
    std::string console;
};

const product zero = make_product(0, "Nula", 0);
const product lowest = make_product(INT_MIN, "Min", -1);

std::string twice(const char* text) {
    return std::string(text) + text;
}

const load_case load_cases[] = {
    {"EmptyFileGivesEmptyList", {}, "", {}, ""},
    {"RecordsKeepFileOrder", {}, records_bytes({secer, kafa}), {secer, kafa}, ""},
    {"PartRecordAtEndIsIgnored",
     {},
     records_bytes({kafa, secer}) + std::string(6, 'x'),
     {kafa, secer},
     ""},
    {"CodeThreeTimesKeepsFirstRecordInItsPlace",
     {},
     records_bytes({kafa, make_product(101, "Drugi", 7), secer, make_product(101, "Treci", 8)}),
     {kafa, secer},
     twice(duplicate_message)},
    {"SameNameDifferentCodesBothKept",
     {},
     records_bytes({kafa, make_product(102, "Kafa", 1.5)}),
     {kafa, make_product(102, "Kafa", 1.5)},
     ""},
    {"ZeroAndLowestCodesAreOrdinary",
     {},
     records_bytes({zero, lowest, make_product(0, "Opet", 3), make_product(INT_MIN, "Opet", 4)}),
     {zero, lowest},
     twice(duplicate_message)},
    {"LoadAppendsAndChecksCodesAlreadyListed",
     {make_product(5, "Stari", 1), zero},
     records_bytes({make_product(5, "Novi", 2), kafa, make_product(0, "Novi", 2)}),
     {make_product(5, "Stari", 1), zero, kafa},
     twice(duplicate_message)},
};

void PrintTo(const load_case& c, std::ostream* os) {
    *os << c.name;
}

class LoadProducts : public testing::TestWithParam<load_case> {};

TEST_P(LoadProducts, BuildsListAndPrints) {
    const load_case& c = GetParam();
    scratch_dir dir;
    std::string path = dir.file("Proizvodi.dat");
    write_bytes(path, c.file);
    list_holder list;
    for (const product& p : c.before)
        insert_product(&list.first, &list.last, p);
    CaptureStdout();
    load_products(&list.first, &list.last, path.c_str());
    EXPECT_TRUE(same_text(c.console, GetCapturedStdout()));
    expect_records(c.after, list);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadProducts, testing::ValuesIn(load_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadProducts, ManyRecordsWithRepeatsMatchTheOneByOneRule) {
    // thousands of records, with codes that repeat often
    scratch_dir dir;
    std::vector<product> file;
    for (int i = 0; i < 20000; ++i)
        file.push_back(make_product((i * 7919) % 15013 - 7000, "P", i));
    write_bytes(dir.file("many.dat"), records_bytes(file));

    list_holder expected;
    CaptureStdout();
    for (const product& p : file)
        insert_product(&expected.first, &expected.last, p);
    std::string expected_console = GetCapturedStdout();

    list_holder loaded;
    CaptureStdout();
    load_products(&loaded.first, &loaded.last, dir.file("many.dat").c_str());
    EXPECT_TRUE(same_text(expected_console, GetCapturedStdout()));
    expect_records(list_records(expected.first), loaded);

    // a second load meets every code in the list already, thousands of them
    std::string every_record_refused;
    for (std::size_t i = 0; i < file.size(); ++i)
        every_record_refused += duplicate_message;
    CaptureStdout();
    load_products(&loaded.first, &loaded.last, dir.file("many.dat").c_str());
    EXPECT_TRUE(same_text(every_record_refused, GetCapturedStdout()));
    expect_records(list_records(expected.first), loaded);
}

// Loads of seeded random 32-bit codes, many of them repeated, one file after another into one
// list, the index sized from the list and the file: random codes land anywhere in it, its
// last slots too, where consecutive codes never go.
struct random_load_case {
    const char* name;
    std::size_t pool;               // distinct codes to draw from, code 0 among them
    std::vector<std::size_t> files; // records in each file, drawn from the pool
};

void PrintTo(const random_load_case& c, std::ostream* os) {
    *os << c.name;
}

const random_load_case random_load_cases[] = {
    {"SixHundredCodes", 600, {2000}},
    {"ThreeThousandCodes", 3000, {12000}},
    {"TwentyThousandCodes", 20000, {60000}},
    // the index holds the list's codes before the file is read
    {"FewRecordsIntoLongList", 20000, {50000, 300}},
    {"ManyRecordsIntoLongList", 5000, {8000, 20000}},
};

class RandomCodes : public testing::TestWithParam<random_load_case> {};

TEST_P(RandomCodes, KeepFirstRecordOfEachCode) {
    const random_load_case& c = GetParam();
    std::mt19937 random(20261221);
    std::vector<std::int32_t> pool(c.pool);
    for (std::int32_t& code : pool)
        code = static_cast<std::int32_t>(random());
    pool[0] = 0;

    scratch_dir dir;
    list_holder list;
    std::vector<product> expected;
    std::unordered_set<std::int32_t> seen;
    std::string console;
    double serial = 0; // every record its own price, to tell which of a code's records stayed
    for (std::size_t count : c.files) {
        std::vector<product> file;
        for (std::size_t i = 0; i < count; ++i) {
            product p = make_product(pool[random() % pool.size()], "R", ++serial);
            file.push_back(p);
            if (seen.insert(p.code).second)
                expected.push_back(p);
            else
                console += duplicate_message;
        }
        write_bytes(dir.file("Proizvodi.dat"), records_bytes(file));
        CaptureStdout();
        load_products(&list.first, &list.last, dir.file("Proizvodi.dat").c_str());
        EXPECT_TRUE(same_text(console, GetCapturedStdout()));
        console.clear();
    }
    expect_records(expected, list);
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomCodes, testing::ValuesIn(random_load_cases),
                         [](const auto& info) { return std::string(info.param.name); });
// The first record of each code, in file order, and how many records repeat a code.
std::vector<product> first_of_each_code(const std::vector<product>& file, std::size_t* repeats) {
    std::unordered_set<std::int32_t> seen;
    std::vector<product> kept;
    for (const product& p : file)
        if (seen.insert(p.code).second)
            kept.push_back(p);
    *repeats = file.size() - kept.size();
    return kept;
}

// The code whose mixing by the index's odd factor gives `mixed`: codes that mix to
// neighbouring values share a home slot, the worst crowding input can make.
std::int32_t code_mixing_to(std::uint32_t mixed) {
    std::uint32_t inverse = 0x9E3779B1u; // Newton's steps double the correct low bits
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - 0x9E3779B1u * inverse;
    return static_cast<std::int32_t>(mixed * inverse);
}

// Hundreds of codes for one home slot: most cannot be placed near it, and each must still be
// found again, within the load and by a second load into the same list. The mixed codes run
// from `first_mixed`: in the middle of the table; at its last slot, whose run wraps past the
// table's end; or down from the first slot's codes to the code 0, whose mixed value 0 is what
// an empty slot holds, and which comes last and so is crowded out of its home.
struct crowd_case {
    const char* name;
    std::uint32_t first_mixed;
    int step; // from one mixed code to the next
};

class CodesCrowdingOneHome : public testing::TestWithParam<crowd_case> {};

TEST_P(CodesCrowdingOneHome, AreAllKept) {
    const crowd_case& c = GetParam();
    scratch_dir dir;
    std::vector<product> file;
    for (std::uint32_t i = 0; i < 600; ++i)
        file.push_back(make_product(code_mixing_to(c.first_mixed + c.step * i), "Gust", i));
    for (std::uint32_t i = 0; i < 600; i += 7)
        file.push_back(make_product(code_mixing_to(c.first_mixed + c.step * i), "Opet", i));
    write_bytes(dir.file("crowd.dat"), records_bytes(file));
    std::size_t repeats;
    std::vector<product> expected = first_of_each_code(file, &repeats);

    list_holder list;
    CaptureStdout();
    load_products(&list.first, &list.last, dir.file("crowd.dat").c_str());
    EXPECT_EQ(repeats * std::strlen(duplicate_message), GetCapturedStdout().size());
    expect_records(expected, list);
    CaptureStdout();
    load_products(&list.first, &list.last, dir.file("crowd.dat").c_str());
    EXPECT_EQ(file.size() * std::strlen(duplicate_message), GetCapturedStdout().size());
    expect_records(expected, list);
}

const crowd_case crowd_cases[] = {
    {"InTheMiddle", 0x12345000u, 1},
    {"AtTheTablesEnd", 0xFFFFFFFFu - 599, 1},
    {"DownToCodeZero", 299, -1},
};

INSTANTIATE_TEST_SUITE_P(Homes, CodesCrowdingOneHome, testing::ValuesIn(crowd_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// More than a million codes, past the 524,288 (half of 2^20) that the smallest index holds: a crowd
// of codes for one home, a crowd for the table's last slots, whose runs wrap past its end to its
// first, then ordinary codes; then repeats of codes of every kind, and of every record around the
// smallest index's first growth, the code that made it grow among them.
std::vector<product> large_catalogue() {
    std::vector<product> file;
    for (std::uint32_t i = 0; i < 600; ++i)
        file.push_back(make_product(code_mixing_to(0x6789A000u + i), "Gust", i));
    for (std::uint32_t i = 0; i < 600; ++i)
        file.push_back(make_product(code_mixing_to(0xFFFFFFFFu - i), "Kraj", i));
    for (std::uint32_t i = 0; i < 1000003; ++i)
        file.push_back(make_product(static_cast<std::int32_t>(i * 7919u), "P", i));
    const std::size_t distinct = file.size();
    for (std::size_t i = 0; i < 100000; ++i)
        file.push_back(file[i * 10 % distinct]);
    for (std::size_t i = 520000; i < 530000; ++i)
        file.push_back(file[i]);
    return file;
}

// Loaded from a file, whose length sizes the index once, or through a pipe, which has no
// length, so that the index starts at its smallest and grows as the codes come.
class LargeLoad : public testing::TestWithParam<bool> {};

TEST_P(LargeLoad, KeepsFirstRecordOfEachCode) {
    bool through_pipe = GetParam();
    std::vector<product> file = large_catalogue();
    std::size_t repeats;
    std::vector<product> expected = first_of_each_code(file, &repeats);
    ASSERT_GT(expected.size(), 1000000u);

    scratch_dir dir;
    std::string path = dir.file("Proizvodi.dat");
    std::thread writer;
    if (through_pipe) {
        ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
        writer = std::thread([&] { write_bytes(path, records_bytes(file)); });
    } else {
        write_bytes(path, records_bytes(file));
    }
    list_holder list;
    CaptureStdout();
    load_products(&list.first, &list.last, path.c_str());
    std::string console = GetCapturedStdout();
    if (writer.joinable())
        writer.join();
    EXPECT_EQ(repeats * std::strlen(duplicate_message), console.size());
    EXPECT_EQ(std::string::npos, console.find("memorije"));
    expect_records(expected, list);
}

INSTANTIATE_TEST_SUITE_P(Sources, LargeLoad, testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "ThroughPipeGrowingTheIndex" : "FromFileSizingTheIndex");
});

TEST(LoadProducts, MissingFileSaysSoAndKeepsList) {
    scratch_dir dir;
    list_holder list;
    insert_product(&list.first, &list.last, kafa);
    std::string path = dir.file("nema.dat");
    CaptureStdout();
    load_products(&list.first, &list.last, path.c_str());
    EXPECT_EQ(missing_file_message(path), GetCapturedStdout());
    expect_records({kafa}, list);
}

TEST(LoadProducts, UnreadableFileSaysSoAndKeepsList) {
    // a folder opens for reading here, but every read of it fails
    scratch_dir dir;
    list_holder list;
    insert_product(&list.first, &list.last, kafa);
    CaptureStdout();
    load_products(&list.first, &list.last, dir.path().c_str());
    EXPECT_EQ(read_error_message(dir.path()), GetCapturedStdout());
    expect_records({kafa}, list);
}

TEST(LoadProducts, DrivePathOpensInsideDrivesFolder) {
    scratch_dir dir;
    ASSERT_EQ(0, mkdir(dir.file("c").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dir.file("c/cdat").c_str(), 0755));
    write_bytes(dir.file("c/cdat/Proizvodi.dat"), records_bytes({kafa}));
    env_setting drives("PROIZVODI_DRIVES", dir.path().c_str());
    list_holder list;
    CaptureStdout();
    load_products(&list.first, &list.last, "C:\\cdat\\Proizvodi.dat");
    load_products(&list.first, &list.last, "C:\\cdat\\Nema.dat");
    EXPECT_EQ(missing_file_message("C:\\cdat\\Nema.dat"), GetCapturedStdout());
    expect_records({kafa}, list);
}

// Records whose bytes after the name's NUL are not zero, and a name that fills its field.
std::vector<product> untidy_records() {
    product tail = make_product(1, "Ab", -0.0);
    std::memcpy(tail.name + 3, "\x01\xff junk", 7);
    product full = make_product(2, "", 1e300);
    std::memcpy(full.name, "ABCDEFGHIJKLMNOPQRST", 20);
    return {tail, full, make_product(-7, "Secer", 2.25)};
}

TEST(SaveProducts, RoundTripKeepsEveryByte) {
    scratch_dir dir;
    std::string path = dir.file("out.dat");
    list_holder saved;
    for (const product& p : untidy_records())
        insert_product(&saved.first, &saved.last, p);
    CaptureStdout();
    save_products(saved.first, path.c_str());
    list_holder loaded;
    load_products(&loaded.first, &loaded.last, path.c_str());
    EXPECT_EQ("", GetCapturedStdout());
    EXPECT_TRUE(same_records(records_bytes(untidy_records()), read_bytes(path)));
    expect_records(untidy_records(), loaded);
}

TEST(SaveProducts, EmptyListEmptiesExistingFile) {
    scratch_dir dir;
    std::string path = dir.file("out.dat");
    write_bytes(path, records_bytes({kafa, secer}));
    CaptureStdout();
    save_products(nullptr, path.c_str());
    EXPECT_EQ("", GetCapturedStdout());
    EXPECT_TRUE(file_exists(path));
    EXPECT_EQ("", read_bytes(path));
}

TEST(SaveProducts, ManyBlocksOfRecordsReplaceOldFile) {
    // around the 2,048 records a save writes at a time: one short, exactly, one over, and
    // several blocks with a part block at the end
    for (std::size_t count : {2047, 2048, 2049, 4096, 7000}) {
        std::vector<product> records;
        for (std::size_t i = 0; i < count; ++i)
            records.push_back(make_product(static_cast<std::int32_t>(i * 3), "Artikal", i / 4.0));
        row_list list(records);
        scratch_dir dir;
        std::string path = dir.file("out.dat");
        write_bytes(path, std::string(400000, 'x'));
        CaptureStdout();
        save_products(list.first(), path.c_str());
        EXPECT_EQ("", GetCapturedStdout());
        EXPECT_TRUE(same_records(records_bytes(records), read_bytes(path))) << count << " records";
        EXPECT_EQ(std::vector<std::string>{"out.dat"}, folder_entries(dir.path()));
    }
}

// A new file gets what a plain create gives, 0666 less the umask, whoever creates it.
class NewFilePermissions : public testing::TestWithParam<mode_t> {};

TEST_P(NewFilePermissions, AreThoseOfAPlainCreate) {
    mode_t mask = GetParam();
    scratch_dir dir;
    list_holder list;
    insert_product(&list.first, &list.last, kafa);
    mode_t old_mask = umask(mask);
    save_products(list.first, dir.file("out.dat").c_str());
    write_report(list.first, dir.file("report.txt").c_str());
    umask(old_mask);
    for (const char* name : {"out.dat", "report.txt"}) {
        struct stat info;
        ASSERT_EQ(0, stat(dir.file(name).c_str(), &info)) << name;
        EXPECT_EQ(0666 & ~mask, info.st_mode & 07777) << name << std::oct << ", umask " << mask;
    }
    EXPECT_TRUE(same_records(records_bytes({kafa}), read_bytes(dir.file("out.dat"))));
    EXPECT_EQ((std::vector<std::string>{"out.dat", "report.txt"}), folder_entries(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Umasks, NewFilePermissions,
                         testing::Values(mode_t{0}, mode_t{002}, mode_t{022}, mode_t{027},
                                         mode_t{077}),
                         [](const auto& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Umask%04o",
                                           static_cast<unsigned>(info.param));
                             return std::string(name);
                         });

// Two records as a little-endian PC writes them, spelled out byte by byte: a negative code,
// and a negative signalling NaN whose payload has bits in both halves of the price.
const char pc_bytes[] = "\xeb\x32\xa4\xf8"
                        "Kafa\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                        "\x00\x00\x00\x00\x00\x00\xf8\x3f"
                        "\xfe\xff\xff\xff"
                        "NaN\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                        "\x02\x00\x00\x00\x03\x00\xf4\xff";
static_assert(sizeof pc_bytes == 2 * sizeof(product) + 1, "two records and the literal's NUL");
const std::string pc_file(pc_bytes, sizeof pc_bytes - 1);

std::uint64_t price_bits(const product& p) {
    std::uint64_t bits;
    std::memcpy(&bits, &p.price, sizeof bits);
    return bits;
}

TEST(DataFile, NumbersAreLittleEndianWhateverTheHost) {
    scratch_dir dir;
    write_bytes(dir.file("pc.dat"), pc_file);
    list_holder list;
    CaptureStdout();
    load_products(&list.first, &list.last, dir.file("pc.dat").c_str());
    print_product_file(dir.file("pc.dat").c_str());
    save_products(list.first, dir.file("out.dat").c_str());
    EXPECT_EQ("\n-123456789" + std::string(27, ' ') + "Kafa 1.500000\n   -2" +
                  std::string(28, ' ') + "NaN  -nan",
              GetCapturedStdout());
    std::vector<product> loaded = list_records(list.first);
    ASSERT_EQ(2u, loaded.size());
    EXPECT_EQ(-123456789, loaded[0].code);
    EXPECT_EQ(1.5, loaded[0].price);
    EXPECT_EQ(-2, loaded[1].code);
    EXPECT_EQ(0xfff4000300000002u, price_bits(loaded[1]));
    EXPECT_TRUE(same_records(pc_file, read_bytes(dir.file("out.dat"))));
}

TEST(SaveProducts, UnreachableFolderSaysSoWithoutPath) {
    scratch_dir dir;
    std::string path = dir.file("nema/out.dat");
    CaptureStdout();
    save_products(nullptr, path.c_str());
    EXPECT_EQ(save_message, GetCapturedStdout());
    EXPECT_FALSE(file_exists(path));
}

// Two threads each load, save and report a catalogue of their own, over and over: each
// gets its own catalogue's bytes every time, as a load alone gives them.
TEST(Threads, LoadsSavesAndReportsOfTwoCataloguesKeepApart) {
    scratch_dir dir;
    std::vector<std::string> expected_reports;
    for (int which = 0; which < 2; ++which) {
        std::vector<product> records;
        for (int i = 0; i < 20000; ++i)
            records.push_back(make_product(which * 100000 + i, which ? "Drugi" : "Prvi", i));
        std::string name = dir.file("katalog" + std::to_string(which));
        write_bytes(name + ".dat", records_bytes(records));
        list_holder list;
        load_products(&list.first, &list.last, (name + ".dat").c_str());
        write_report(list.first, (name + ".txt").c_str());
        expected_reports.push_back(read_bytes(name + ".txt"));
    }
    std::vector<std::string> failures(2);
    auto work = [&](int which) {
        std::string name = dir.file("katalog" + std::to_string(which));
        std::string catalogue = read_bytes(name + ".dat");
        for (int round = 0; round < 20 && failures[which].empty(); ++round) {
            list_holder list;
            load_products(&list.first, &list.last, (name + ".dat").c_str());
            save_products(list.first, (name + ".kopija").c_str());
            write_report(list.first, (name + ".izvjestaj").c_str());
            if (read_bytes(name + ".kopija") != catalogue)
                failures[which] = "the saved catalogue differs in round " + std::to_string(round);
            else if (read_bytes(name + ".izvjestaj") != expected_reports[which])
                failures[which] = "the report differs in round " + std::to_string(round);
        }
    };
    std::thread other(work, 1);
    work(0);
    other.join();
    EXPECT_EQ("", failures[0]);
    EXPECT_EQ("", failures[1]);
}

} // namespace
