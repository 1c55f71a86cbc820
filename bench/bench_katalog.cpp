// The companion's import and export of a table at 1,000 to 1,000,000 rows, beside the report
// of the same catalogue, which each should take no more than about twice, and beside the whole
// of what proizvodi does with it, its load and its report.
#include "commands.h"
#include <proizvodi/products.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The catalogue the report's benchmark uses: distinct codes, shop names, prices up to 5000 of
// all 17 digits; with `cents`, the prices rounded to whole cents, as a shop's are.
std::vector<product> make_catalogue(std::size_t count, bool cents) {
    std::mt19937_64 random(42);
    std::vector<product> records(count);
    std::uniform_real_distribution<double> price(-50, 5000);
    for (std::size_t i = 0; i < count; ++i) {
        product& p = records[i];
        std::memset(&p, 0, sizeof p);
        p.code = static_cast<std::int32_t>(static_cast<std::uint32_t>(i * 2 + 1) * 2654435761u);
        std::string name = "Artikal" + std::to_string(i);
        std::memcpy(p.name, name.c_str(), std::min(name.size(), sizeof p.name - 1));
        p.price = price(random);
        if (cents)
            p.price = static_cast<double>(static_cast<long long>(p.price * 100)) / 100;
    }
    return records;
}

// In memory where there is a memory file system; TMPDIR chooses another place.
std::string scratch_path(const char* name) {
    const char* base = std::getenv("TMPDIR");
    std::string folder = base && *base ? base : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return folder + "/proizvodi-bench-katalog-" + name;
}

std::string write_catalogue(std::size_t count, bool cents = false) {
    std::string path = scratch_path("catalogue.dat");
    std::vector<product> records = make_catalogue(count, cents);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(records.data(), sizeof(product), records.size(), file);
    std::fclose(file);
    return path;
}

void export_benchmark(benchmark::State& state, bool cents) {
    std::string catalogue = write_catalogue(static_cast<std::size_t>(state.range(0)), cents);
    std::string table = scratch_path("export.csv");
    for (auto _ : state)
        if (export_table(catalogue.c_str(), table.c_str()) != 0)
            state.SkipWithError("the export failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::remove(catalogue.c_str());
    std::remove(table.c_str());
}

void import_benchmark(benchmark::State& state, bool cents) {
    std::string catalogue = write_catalogue(static_cast<std::size_t>(state.range(0)), cents);
    std::string table = scratch_path("import.csv");
    export_table(catalogue.c_str(), table.c_str());
    std::string imported = scratch_path("imported.dat");
    for (auto _ : state)
        if (import_table(table.c_str(), imported.c_str()) != 0)
            state.SkipWithError("the import failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::remove(catalogue.c_str());
    std::remove(table.c_str());
    std::remove(imported.c_str());
}

void BM_Export(benchmark::State& state) {
    export_benchmark(state, false);
}

void BM_ExportCents(benchmark::State& state) {
    export_benchmark(state, true);
}

void BM_Import(benchmark::State& state) {
    import_benchmark(state, false);
}

void BM_ImportCents(benchmark::State& state) {
    import_benchmark(state, true);
}

// The module never frees a list it loads; a benchmark that loads one again and again must.
void free_list(product_node* first) {
    while (first) {
        product_node* next = first->next;
        std::free(first);
        first = next;
    }
}

// The report of the same catalogue, loaded once, as the measure of the two above.
void BM_Report(benchmark::State& state) {
    std::string catalogue = write_catalogue(static_cast<std::size_t>(state.range(0)));
    product_node* first = nullptr;
    product_node* last = nullptr;
    load_products(&first, &last, catalogue.c_str());
    std::string report = scratch_path("report.txt");
    for (auto _ : state)
        write_report(first, report.c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    free_list(first);
    std::remove(catalogue.c_str());
    std::remove(report.c_str());
}

// What proizvodi does with the same catalogue: loads it and writes its report.
void BM_WholeRun(benchmark::State& state) {
    std::string catalogue = write_catalogue(static_cast<std::size_t>(state.range(0)));
    std::string report = scratch_path("report.txt");
    for (auto _ : state) {
        product_node* first = nullptr;
        product_node* last = nullptr;
        load_products(&first, &last, catalogue.c_str());
        write_report(first, report.c_str());
        state.PauseTiming();
        free_list(first);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::remove(catalogue.c_str());
    std::remove(report.c_str());
}

} // namespace

#define SIZES RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Report)->SIZES;
BENCHMARK(BM_WholeRun)->SIZES;
BENCHMARK(BM_Export)->SIZES;
BENCHMARK(BM_Import)->SIZES;
BENCHMARK(BM_ExportCents)->SIZES;
BENCHMARK(BM_ImportCents)->SIZES;

BENCHMARK_MAIN();
