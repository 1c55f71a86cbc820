// Memory that runs out and reads that fail, where and when a test says. This executable links
// the module with calloc and fread wrapped (-Wl,--wrap=calloc,--wrap=fread): a test arms a
// wrapper, and the index's tables cannot get more than a given size, or a read of a file
// opened for reading delivers part of what it asks for and then meets a disk error.
#include "commands.h"
#include "support.h"
#include <proizvodi/catalogue_file.h>
#include <proizvodi/products.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

std::size_t calloc_limit = 0; // when not 0, a calloc of more bytes fails
int reads_until_error = -1;   // reads that succeed before the one that fails; -1: none fails
std::size_t bytes_read = 0;   // delivered by the reads counted above, the failing one's too

ino_t reads_of = 0;
bool short_reads = false; // every read of bytes brings 37 of them at most, and fewer than asked //
                          // when set, only the reads of this file are counted and fail

bool read_only(std::FILE* file) {
    int flags = fcntl(fileno(file), F_GETFL);
    struct stat info;
    bool watched = reads_of == 0 || (fstat(fileno(file), &info) == 0 && info.st_ino == reads_of);
    return watched && flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
}

} // namespace

extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
    if (calloc_limit && size && count > calloc_limit / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_calloc(count, size);
}

extern "C" std::size_t __real_fread(void* buffer, std::size_t size, std::size_t count,
                                    std::FILE* file);
extern "C" std::size_t __wrap_fread(void* buffer, std::size_t size, std::size_t count,
                                    std::FILE* file) {
    // a read that brings less than it was asked for, as a stream of another library may
    if (short_reads && size == 1 && count > 1 && read_only(file))
        return __real_fread(buffer, 1, count > 37 ? 37 : count - 1, file);
    if (reads_until_error < 0 || !read_only(file))
        return __real_fread(buffer, size, count, file);
    if (reads_until_error-- > 0) {
        std::size_t got = __real_fread(buffer, size, count, file);
        bytes_read += got * size;
        return got;
    }
    // a third of what is asked for comes, and then the file's descriptor is a folder's, whose
    // every read fails: the stream meets a real error in the same call
    std::size_t got = __real_fread(buffer, size, count / 3, file);
    bytes_read += got * size;
    int folder = open("/", O_RDONLY | O_DIRECTORY);
    dup2(folder, fileno(file));
    close(folder);
    return got + __real_fread(static_cast<char*>(buffer) + got * size, size, count - got, file);
}

namespace {

// More distinct codes than the smallest index holds before it grows, some repeated: a file
// whose length promises an index larger than memory allows.
std::vector<product> many_codes() {
    std::vector<product> file;
    for (std::uint32_t i = 0; i < 1000000; ++i) {
        file.push_back(make_product(static_cast<std::int32_t>(i * 7919u), "P", i));
        if (i % 1000 == 999)
            file.push_back(file[file.size() / 2]);
    }
    return file;
}

// What a load that stops for want of memory once `kept` codes are in the list must print:
// the refusals of the repeats before the record it could not take, then the message once.
std::string console_when_stopped(const std::vector<product>& file, std::size_t kept) {
    std::unordered_set<std::int32_t> seen;
    std::string console;
    for (const product& p : file) {
        if (seen.count(p.code)) {
            console += duplicate_message;
        } else {
            if (seen.size() == kept)
                break;
            seen.insert(p.code);
        }
    }
    return console + memory_message;
}

// The index's tables may take no more than the smallest of them, 2^20 two-byte slots.
class IndexMemory : public testing::TestWithParam<bool> {};

TEST_P(IndexMemory, LoadStopsOnceWithTheFirstRecords) {
    // Through a pipe the smallest index must grow; from a file the index the file's length
    // asks for is refused, and the load falls back to the smallest. Either way it goes as far
    // as that takes it, says so once, and keeps what it loaded.
    bool through_pipe = GetParam();
    std::vector<product> file = many_codes();
    std::size_t repeats;
    std::vector<product> expected;
    {
        std::unordered_set<std::int32_t> seen;
        for (const product& p : file)
            if (seen.insert(p.code).second)
                expected.push_back(p);
        repeats = file.size() - expected.size();
    }
    ASSERT_GT(repeats, 0u);
    scratch_dir dir;
    std::string path = dir.file("Proizvodi.dat");
    std::thread writer;
    // the load stops reading early: the writer meets a closed pipe, which must not end the test
    void (*old_handler)(int) = std::signal(SIGPIPE, SIG_IGN);
    if (through_pipe) {
        ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
        writer = std::thread([&] {
            int fd = open(path.c_str(), O_WRONLY);
            std::string bytes = records_bytes(file);
            for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
                ssize_t put = write(fd, bytes.data() + at, bytes.size() - at);
                if (put <= 0)
                    break;
                at += static_cast<std::size_t>(put);
            }
            if (fd >= 0)
                close(fd);
        });
    } else {
        write_bytes(path, records_bytes(file));
    }
    list_holder list;
    CaptureStdout();
    calloc_limit = std::size_t{2} << 20;
    load_products(&list.first, &list.last, path.c_str());
    calloc_limit = 0;
    std::string console = GetCapturedStdout();
    if (writer.joinable())
        writer.join();
    std::signal(SIGPIPE, old_handler);

    std::vector<product> loaded = list_records(list.first);
    ASSERT_GT(loaded.size(), expected.size() / 2) << "the load did not go as far as it could";
    ASSERT_LT(loaded.size(), expected.size()) << "memory did not run out";
    EXPECT_TRUE(same_text(console_when_stopped(file, loaded.size()), console));
    for (std::size_t i = 0; i < loaded.size(); ++i)
        ASSERT_TRUE(same_bytes(expected[i], loaded[i]))
            << "record " << i << ": " << testing::PrintToString(loaded[i]);
    EXPECT_EQ(nullptr, list.last->next);
}

INSTANTIATE_TEST_SUITE_P(Sources, IndexMemory, testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "PipeWhoseIndexCannotGrow" : "FileWhoseIndexCannotHaveItsSize");
});

// A read error part way through a data file, in its first read or a later one, met by a load
// or by a listing of the file: the whole records read before stay, and the error is told.
struct read_error_case {
    const char* name;
    bool listing;
    int reads_before; // reads that succeed before the failing one
};

void PrintTo(const read_error_case& c, std::ostream* os) {
    *os << c.name;
}

const read_error_case read_error_cases[] = {
    {"LoadKeepsRecordsOfTheFailingRead", false, 0},
    {"LoadKeepsRecordsOfEarlierReads", false, 1},
    {"ListingShowsRecordsOfTheFailingRead", true, 0},
    {"ListingShowsRecordsOfEarlierReads", true, 1},
};

class ReadError : public testing::TestWithParam<read_error_case> {};

TEST_P(ReadError, RecordsReadBeforeStay) {
    const read_error_case& c = GetParam();
    std::vector<product> file;
    for (int i = 0; i < 10000; ++i)
        file.push_back(make_product(i, "Artikal", i * 0.5));
    scratch_dir dir;
    std::string path = dir.file("Proizvodi.dat");
    write_bytes(path, records_bytes(file));

    list_holder list;
    bytes_read = 0;
    CaptureStdout();
    reads_until_error = c.reads_before;
    if (c.listing)
        print_product_file(path.c_str());
    else
        load_products(&list.first, &list.last, path.c_str());
    reads_until_error = -1;
    std::string console = GetCapturedStdout();

    std::size_t whole = bytes_read / sizeof(product);
    ASSERT_GT(whole, 0u);
    ASSERT_LT(whole, file.size()) << "no read failed";
    std::vector<product> before(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(whole));
    std::string expected;
    if (c.listing) {
        char line[128];
        for (const product& p : before) {
            std::snprintf(line, sizeof line, "\n%5d %30.20s %5lf", p.code, p.name, p.price);
            expected += line;
        }
    }
    expected += read_error_message(path);
    EXPECT_TRUE(same_text(expected, console));
    if (!c.listing) {
        std::vector<product> loaded = list_records(list.first);
        ASSERT_EQ(before.size(), loaded.size());
        for (std::size_t i = 0; i < before.size(); ++i)
            ASSERT_TRUE(same_bytes(before[i], loaded[i])) << "record " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadError, testing::ValuesIn(read_error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A table with more codes than an index of 2^20 slots holds, when the index cannot grow: the
// import says so once and writes nothing. The codes are looked up a few rows behind the
// reading, so the last row's lookup, where the index must first grow, comes after the end.
TEST(ImportMemory, SaidOnceAndTheFileLeftAsItWas) {
    const std::size_t table_holds = std::size_t{1} << 19;
    for (std::size_t rows : {table_holds + 1, table_holds + 1000}) {
        std::string table;
        for (std::size_t i = 0; i < rows; ++i)
            table += std::to_string(i) + ";a;1\n";
        scratch_dir dir;
        std::string table_path = dir.file("t.csv");
        std::string path = dir.file("Proizvodi.dat");
        write_bytes(table_path, table);
        write_bytes(path, old_bytes);
        CaptureStderr();
        calloc_limit = std::size_t{2} << 20;
        int exit_code = import_table(table_path.c_str(), path.c_str());
        calloc_limit = 0;
        std::string said = GetCapturedStderr();
        EXPECT_EQ(1, exit_code) << rows;
        EXPECT_TRUE(same_text("proizvodi-katalog: nema dovoljno memorije\n", said)) << rows;
        EXPECT_TRUE(same_text(old_bytes, read_bytes(path))) << rows;
    }
}

// A table read a block at a time whose first, second or third read fails: the import says so
// and writes nothing, whatever rows it had taken by then.
TEST(ImportReadError, SaidAndTheFileLeftAsItWas) {
    std::string table;
    for (int i = 0; table.size() < (std::size_t{3} << 20); ++i)
        table += std::to_string(i) + ";Artikal;1,5\n";
    scratch_dir dir;
    std::string table_path = dir.file("t.csv");
    std::string path = dir.file("Proizvodi.dat");
    write_bytes(table_path, table);
    struct stat info;
    ASSERT_EQ(0, stat(table_path.c_str(), &info));
    for (int reads_before = 0; reads_before < 3; ++reads_before) {
        write_bytes(path, old_bytes);
        CaptureStderr();
        reads_of = info.st_ino; // the table's: the catalogue is read too, before it is replaced
        reads_until_error = reads_before;
        int exit_code = import_table(table_path.c_str(), path.c_str());
        reads_until_error = -1;
        reads_of = 0;
        std::string said = GetCapturedStderr();
        EXPECT_EQ(1, exit_code) << reads_before;
        EXPECT_TRUE(same_text(
            "proizvodi-katalog: greska prilikom citanja tablice " + table_path + "\n", said))
            << reads_before;
        EXPECT_TRUE(same_text(old_bytes, read_bytes(path))) << reads_before;
    }
}

#if PROIZVODI_WORKBOOKS
// The workbook `izvoz` makes of `records`, at `table_path`.
void export_workbook(const scratch_dir& dir, const std::vector<product>& records,
                     const std::string& table_path) {
    std::string source = dir.file("izvor.dat");
    write_bytes(source, records_bytes(records));
    CaptureStderr();
    ASSERT_EQ(0, export_table(source.c_str(), table_path.c_str())) << GetCapturedStderr();
    GetCapturedStderr();
}

// A workbook whose reads fail in turn, from the first look at its kind through its directory
// to the last block of its sheet: each time the import says the table could not be read and
// writes nothing, until no read fails and it imports.
TEST(ImportReadError, AWorkbookSaidAndTheFileLeftAsItWasWhicheverReadFails) {
    std::vector<product> records;
    for (int i = 0; i < 200000; ++i) // varied, so that they deflate no more than a shop's do
        records.push_back(make_product(static_cast<std::int32_t>(i * 2654435761u),
                                       ("Artikal " + std::to_string(i * 7919 % 1000003)).c_str(),
                                       0.01 * i));
    scratch_dir dir;
    std::string table_path = dir.file("t.xlsx"), path = dir.file("Proizvodi.dat");
    export_workbook(dir, records, table_path);
    struct stat info;
    ASSERT_EQ(0, stat(table_path.c_str(), &info));
    ASSERT_GT(info.st_size, 3 << 20) << "its sheet is not read in several blocks";
    int reads_before = 0;
    for (bool met = true; met; ++reads_before) {
        write_bytes(path, old_bytes);
        CaptureStderr();
        reads_of = info.st_ino;
        reads_until_error = reads_before;
        int exit_code = import_table(table_path.c_str(), path.c_str());
        met = reads_until_error < 0; // the failing read came
        reads_until_error = -1;
        reads_of = 0;
        std::string said = GetCapturedStderr();
        if (!met) {
            EXPECT_EQ(0, exit_code) << said;
            EXPECT_TRUE(same_text(records_bytes(records), read_bytes(path)));
            break;
        }
        EXPECT_EQ(1, exit_code) << reads_before;
        EXPECT_TRUE(same_text(
            "proizvodi-katalog: greska prilikom citanja tablice " + table_path + "\n", said))
            << reads_before;
        EXPECT_TRUE(same_text(old_bytes, read_bytes(path))) << reads_before;
    }
    EXPECT_GT(reads_before, 8) << "the workbook was read in fewer pieces than it has";
}

// A read that brings less than it was asked for is no end of the file: the workbook's pieces
// are read on until they are whole.
TEST(ImportShortReads, AWorkbookIsReadWhole) {
    std::vector<product> records;
    for (int i = 0; i < 20000; ++i)
        records.push_back(make_product(i + 1, ("Artikal " + std::to_string(i)).c_str(), 0.5 * i));
    scratch_dir dir;
    std::string table_path = dir.file("t.xlsx"), path = dir.file("Proizvodi.dat");
    export_workbook(dir, records, table_path);
    write_bytes(path, old_bytes);
    CaptureStderr();
    short_reads = true;
    int exit_code = import_table(table_path.c_str(), path.c_str());
    short_reads = false;
    std::string said = GetCapturedStderr();
    EXPECT_EQ(0, exit_code) << said;
    EXPECT_TRUE(same_text(records_bytes(records), read_bytes(path)));
}
#endif

} // namespace

namespace {

// Reads that bring a record's bytes in pieces, its start in one and its end in the next: the
// catalogue reader hands out every record whole all the same, and the bytes after the last.
TEST(CatalogueReader, RecordsCutAcrossReadsComeOutWhole) {
    std::vector<product> records;
    for (int i = 0; i < 3000; ++i)
        records.push_back(make_product(i * 3 - 100, i % 2 ? "Neparni" : "Parni", i * 0.25));
    scratch_dir dir;
    std::string path = dir.file("Proizvodi.dat");
    write_bytes(path, records_bytes(records) + "abcde");
    catalogue_reader* reader = open_catalogue_reader(path.c_str());
    ASSERT_NE(nullptr, reader);
    short_reads = true;
    std::vector<product> read;
    const product* block;
    while (std::size_t count = next_catalogue_records(reader, &block))
        read.insert(read.end(), block, block + count);
    short_reads = false;
    EXPECT_TRUE(catalogue_read_whole(reader));
    EXPECT_EQ(5u, catalogue_rest_bytes(reader));
    close_catalogue_reader(reader);
    ASSERT_EQ(records.size(), read.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        ASSERT_TRUE(same_bytes(records[i], read[i])) << "record " << i;
}

// A previous version that can only be written where it is (another user's, in a folder such as
// /tmp, which no rename by this one may replace) is written whole, not left empty.
TEST(PreviousVersion, WrittenWhereItIsWhenItCannotBeReplaced) {
    scratch_dir dir;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 01777));
    std::string table = dir.file("t.csv"), path = dir.file("P.dat"), previous = path + ".bak";
    const std::string old_catalogue =
        records_bytes({make_product(1, "Staro", 1), make_product(2, "Staro", 2)});
    write_bytes(table, "7;Novo;7\n");
    write_bytes(path, old_catalogue);
    write_bytes(previous, "older");
    ASSERT_EQ(0, chmod(previous.c_str(), 0666)); // root's, and anyone may write it
    ASSERT_EQ(0, chown(path.c_str(), nobody().uid, nobody().gid));
    child_run child =
        as_nobody(dir, [&] { return import_table(table.c_str(), path.c_str()) == 0 ? 0 : 1; });
    SKIP_UNLESS_CHILD_RAN(child, dir);
    EXPECT_EQ(0, child.exit_code);
    EXPECT_TRUE(same_text(old_catalogue, read_bytes(previous)));
    EXPECT_TRUE(same_text(records_bytes({make_product(7, "Novo", 7)}), read_bytes(path)));
}

} // namespace
