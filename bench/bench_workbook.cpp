// A catalogue of 1,000 to 1,000,000 products written as an .xlsx workbook and read back into
// records, beside the import of the same catalogue's CSV table, which each should take no more
// than about three times. Each benchmark's peak memory (the process's, so run one at a time
// with --benchmark_filter) is its counter peak_MiB.
#include "commands.h"
#include "product_array.h"
#include "workbook_read.h"
#include "workbook_write.h"
#include "zip_read.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Each benchmark builds the same seeded catalogue for its size, prepares what its measured step
// starts from, and times the loop over that step. Files pass from one helper to the next:
// write_catalogue and write_xlsx make them, and read_file or the library's readers take them back.
// On the two direct reads, take_row rebuilds the records, so that their count can be held against
// the count written. Preparing the input, setting the counters and removing the scratch files stay
// outside the timed loop.
std::vector<product> make_catalogue(std::size_t count) {
    std::mt19937_64 random(42);
    std::vector<product> records(count);
    std::uniform_real_distribution<double> price(0, 5000);
    for (std::size_t i = 0; i < count; ++i) {
        product& p = records[i];
        // The records are written to file as raw bytes, so the unused end of the name must be zero
        // too.
        std::memset(&p, 0, sizeof p);
        // An odd number times an odd constant is distinct modulo 2^32, so no code repeats. For i =
        // 0 the product 2654435761 becomes the code -1640531535, so about half the codes are
        // negative.
        p.code = static_cast<std::int32_t>(static_cast<std::uint32_t>(i * 2 + 1) * 2654435761u);
        std::string name = "Artikal" + std::to_string(i);
        // One byte less than the field at most, so that the last zero stays as the name's end.
        std::memcpy(p.name, name.c_str(), std::min(name.size(), sizeof p.name - 1));
        // Cuts the price to whole cents: 1234.5678 becomes 123456.78, then 123456, then 1234.56.
        p.price = static_cast<double>(static_cast<long long>(price(random) * 100)) / 100;
    }
    return records;
}

std::string scratch_path(const char* name) {
    const char* base = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    std::string folder = base && *base ? base : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return folder + "/proizvodi-bench-workbook-" + name;
}

// The peak never falls while the process lives, so it includes making the catalogue and whatever
// ran before. Linux gives ru_maxrss in KiB: 204800 is shown as 200.
void peak(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

// The records as a catalogue file, as the commands read one.
void write_catalogue(const std::vector<product>& records, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        std::fwrite(records.data(), sizeof(product), records.size(), file);
        std::fclose(file);
    }
}

// True only if the start, every row, the finish and the close all succeed.
bool write_xlsx(const std::vector<product>& records, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    workbook_writer* writer = new workbook_writer;
    bool ok = start_workbook(writer, file, workbook_format::xlsx);
    for (const product& p : records)
        ok = ok && add_workbook_row(writer, p);
    // The finish stands before `ok` so that it runs even after a row has failed, and it must come
    // before the file is closed.
    ok = finish_workbook(writer) && ok;
    delete writer;
    // fclose comes first so that the file is closed in either case, and an error in flushing its
    // last bytes counts as a failed write.
    return std::fclose(file) == 0 && ok;
}

// A file that cannot be opened gives an empty string, which the workbook readers are then left to
// refuse.
std::string read_file(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    char block[1 << 16];
    for (std::size_t n; file && (n = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.append(block, n);
    if (file)
        std::fclose(file);
    return bytes;
}

// Each row made a record as the import will: the code and price converted, the name copied.
bool take_row(void* context, const workbook_row& row) {
    // Row 1 makes no record. Rows passed over return true, as a taken row does, so a product lost
    // here shows only in the caller's count.
    if (row.number == 1 || row.cells.size() < 3)
        return true;
    product p{};
    // strtol needs a NUL at the end, which the copy into a string supplies.
    p.code =
        static_cast<std::int32_t>(std::strtol(std::string(row.cells[0].text).c_str(), nullptr, 10));
    std::memcpy(p.name, row.cells[1].text.data(),
                std::min(row.cells[1].text.size(), sizeof p.name));
    p.price = std::strtod(std::string(row.cells[2].text).c_str(), nullptr);
    return append_record(static_cast<product_array*>(context), p);
}

// Each iteration opens the same path with "wb", which empties it, so the file does not grow from
// one to the next.
void BM_WriteXlsx(benchmark::State& state) {
    std::vector<product> records = make_catalogue(static_cast<std::size_t>(state.range(0)));
    std::string path = scratch_path("write.xlsx");
    for (auto _ : state)
        if (!write_xlsx(records, path))
            state.SkipWithError("the write failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    peak(state);
    std::remove(path.c_str());
}

// Reading the file into memory is timed too, and the peak includes the whole compressed file.
void BM_ReadXlsx(benchmark::State& state) {
    std::string path = scratch_path("read.xlsx");
    write_xlsx(make_catalogue(static_cast<std::size_t>(state.range(0))), path);
    for (auto _ : state) {
        std::string bytes = read_file(path);
        product_array records{nullptr, 0, 0};
        std::string sheet, message;
        // The count is compared as well, so a read that succeeds but drops rows is still a
        // failure.
        if (!read_workbook(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                           workbook_format::xlsx, &sheet, take_row, &records, &message) ||
            records.count != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("the read failed");
        // Freed in each iteration, failed or not; otherwise the peak would grow with the number of
        // iterations.
        free_records(&records);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    peak(state);
    std::remove(path.c_str());
}

// The same read from the file a piece at a time, as the import reads it, nothing held whole.
void BM_ReadXlsxFromFile(benchmark::State& state) {
    std::string path = scratch_path("read-file.xlsx");
    write_xlsx(make_catalogue(static_cast<std::size_t>(state.range(0))), path);
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        product_array records{nullptr, 0, 0};
        std::string sheet, message;
        zip_archive archive;
        // The order matters: a file that did not open never reaches open_zip_file, and an archive
        // that did not open is never read. The file stays open until the rows are taken.
        if (!file || !open_zip_file(file, &archive, &message) ||
            !read_workbook(&archive, workbook_format::xlsx, &sheet, take_row, &records, &message) ||
            records.count != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("the read failed");
        free_records(&records);
        if (file)
            std::fclose(file);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    peak(state);
    std::remove(path.c_str());
}

// Adds up the sizes of the pieces and ignores their bytes.
bool count_bytes(void* context, const char*, std::size_t size) {
    *static_cast<std::size_t*>(context) += size;
    return true;
}

// The sheet only inflated, its CRC checked, nothing parsed: the floor under BM_ReadXlsx.
void BM_InflateXlsx(benchmark::State& state) {
    std::string path = scratch_path("inflate.xlsx");
    write_xlsx(make_catalogue(static_cast<std::size_t>(state.range(0))), path);
    // Read once before the loop, so unlike BM_ReadXlsx the time holds no file reading.
    std::string bytes = read_file(path);
    std::size_t inflated = 0;
    for (auto _ : state) {
        zip_archive archive;
        std::string message;
        const zip_part* sheet = nullptr;
        if (open_zip(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &archive,
                     &message))
            sheet = find_part(archive, "xl/worksheets/sheet1.xml");
        // Set back to zero so that the total is one iteration's bytes, not the sum of them all.
        inflated = 0;
        // A null sheet covers both an archive that did not open and one without that part.
        if (!sheet || !read_part(&archive, *sheet, count_bytes, &inflated, &message))
            state.SkipWithError("the inflate failed");
    }
    // These are millions of bytes, while peak_MiB counts units of 1024 * 1024.
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["sheet_MB"] = static_cast<double>(inflated) / 1e6;
    std::remove(path.c_str());
}

// The same catalogue's CSV table imported, the measure the two above are held to.
void BM_ImportCsv(benchmark::State& state) {
    std::vector<product> records = make_catalogue(static_cast<std::size_t>(state.range(0)));
    std::string catalogue = scratch_path("catalogue.dat"), table = scratch_path("table.csv"),
                imported = scratch_path("imported.dat");
    // The CSV table is made by way of a catalogue file, since export_table takes paths; neither
    // step is timed.
    write_catalogue(records, catalogue);
    export_table(catalogue.c_str(), table.c_str());
    for (auto _ : state)
        if (import_table(table.c_str(), imported.c_str()) != 0)
            state.SkipWithError("the import failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    peak(state);
    std::remove(catalogue.c_str());
    std::remove(table.c_str());
    std::remove(imported.c_str());
}

// The companion's own `izvoz` to an .xlsx workbook and `uvoz` from it, as a user runs them:
// what the issue holds to the CSV import above.
void BM_ExportXlsx(benchmark::State& state) {
    std::vector<product> records = make_catalogue(static_cast<std::size_t>(state.range(0)));
    // The call is the same as for CSV; only the table's name differs, ending in .xlsx.
    std::string catalogue = scratch_path("export.dat"), table = scratch_path("export.xlsx");
    write_catalogue(records, catalogue);
    for (auto _ : state)
        if (export_table(catalogue.c_str(), table.c_str()) != 0)
            state.SkipWithError("the export failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    peak(state);
    std::remove(catalogue.c_str());
    std::remove(table.c_str());
}

void BM_ImportXlsx(benchmark::State& state) {
    std::string table = scratch_path("import.xlsx"), imported = scratch_path("import.dat");
    // The workbook comes straight from the records, so no catalogue file is needed here.
    write_xlsx(make_catalogue(static_cast<std::size_t>(state.range(0))), table);
    for (auto _ : state)
        if (import_table(table.c_str(), imported.c_str()) != 0)
            state.SkipWithError("the import failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    peak(state);
    std::remove(table.c_str());
    std::remove(imported.c_str());
}

} // namespace

// Gives four sizes, 1000, 10000, 100000 and 1000000, each read in the benchmarks as
// state.range(0).
#define SIZES RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_WriteXlsx)->SIZES;
BENCHMARK(BM_ReadXlsx)->SIZES;
BENCHMARK(BM_ReadXlsxFromFile)->SIZES;
BENCHMARK(BM_InflateXlsx)->SIZES;
BENCHMARK(BM_ImportCsv)->SIZES;
BENCHMARK(BM_ExportXlsx)->SIZES;
BENCHMARK(BM_ImportXlsx)->SIZES;

// The filter is a regular expression matched anywhere in the name, so BM_ReadXlsx also picks
// BM_ReadXlsxFromFile; for a peak of its own use BM_ReadXlsx/1000000$.
BENCHMARK_MAIN();
