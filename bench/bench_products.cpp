// Load, report and the whole run at 1,000 to 1,000,000 records, beside a report written with
// one fprintf per line, to show what the formatting path buys, and the bytes of a report
// written with nothing formatted, to show what is left to buy.
#include "reference_report.h"
#include <proizvodi/process.h>
#include <proizvodi/products.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Seeded catalogue of `count` records with distinct codes; with `repeat_share`, that share of
// the records repeats an earlier code.
std::vector<product> make_catalogue(std::size_t count, double repeat_share) {
    std::mt19937_64 random(42);
    std::vector<product> records(count);
    std::uniform_real_distribution<double> price(-50, 5000);
    std::uniform_real_distribution<double> chance(0, 1);
    for (std::size_t i = 0; i < count; ++i) {
        product& p = records[i];
        std::memset(&p, 0, sizeof p);
        // odd multiples of a large odd number are distinct modulo 2^32 and look random
        p.code = static_cast<std::int32_t>(static_cast<std::uint32_t>(i * 2 + 1) * 2654435761u);
        if (i > 0 && chance(random) < repeat_share)
            p.code = records[random() % i].code;
        std::string name = "Artikal" + std::to_string(i);
        std::memcpy(p.name, name.c_str(), std::min(name.size(), sizeof p.name - 1));
        p.price = price(random);
    }
    return records;
}

// In memory where there is a memory file system, so that disk write-back does not blur the
// figures; TMPDIR chooses another place.
std::string scratch_path(const char* name) {
    const char* base = std::getenv("TMPDIR");
    std::string folder = base && *base ? base : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return folder + "/proizvodi-bench-" + name;
}

std::string write_catalogue(std::size_t count, double repeat_share) {
    std::string path = scratch_path(repeat_share > 0 ? "repeats.dat" : "distinct.dat");
    std::vector<product> records = make_catalogue(count, repeat_share);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(records.data(), sizeof(product), records.size(), file);
    std::fclose(file);
    return path;
}

struct list {
    product_node* first = nullptr;
    product_node* last = nullptr;
    void clear() {
        while (first) {
            product_node* next = first->next;
            std::free(first);
            first = next;
        }
        last = nullptr;
    }
    ~list() {
        clear();
    }
};

// The refusals of repeated codes go to /dev/null, not between the benchmark's lines.
struct quiet_stdout {
    int saved;
    quiet_stdout() {
        std::fflush(stdout);
        saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

void load_benchmark(benchmark::State& state, double repeat_share) {
    std::string path = write_catalogue(static_cast<std::size_t>(state.range(0)), repeat_share);
    quiet_stdout quiet;
    list products;
    for (auto _ : state) {
        load_products_tuned(&products.first, &products.last, path.c_str()); // as the program
        state.PauseTiming();
        products.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::remove(path.c_str());
}

void BM_Load(benchmark::State& state) {
    load_benchmark(state, 0);
}

void BM_LoadWithRepeats(benchmark::State& state) {
    load_benchmark(state, 0.15);
}

void loaded(list* products, std::size_t count) {
    std::string path = write_catalogue(count, 0);
    load_products(&products->first, &products->last, path.c_str());
    std::remove(path.c_str());
}

// The same report bytes written the plain way: one fprintf per line.
void report_with_fprintf(const product_node* first, const char* path) {
    std::FILE* file = std::fopen(path, "wb");
    write_reference_report(file, [&](product* p) {
        if (!first)
            return false;
        *p = first->data;
        first = first->next;
        return true;
    });
    std::fclose(file);
}

// Writes the report of a loaded catalogue with `write`, once per iteration.
void report_benchmark(benchmark::State& state, void (*write)(const product_node*, const char*)) {
    list products;
    loaded(&products, static_cast<std::size_t>(state.range(0)));
    std::string report = scratch_path("report.txt");
    for (auto _ : state)
        write(products.first, report.c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::remove(report.c_str());
}

void BM_Report(benchmark::State& state) {
    report_benchmark(state, write_report);
}

void BM_ReportFprintf(benchmark::State& state) {
    report_benchmark(state, report_with_fprintf);
}

// The floor of a report: as many bytes as it has, written in the same blocks, with nothing
// formatted. What is left of BM_Report above it is the formatting.
void report_floor(const product_node* first, const char* path) {
    static char block[64 * 1024];
    std::size_t left = 0;
    for (const product_node* node = first; node; node = node->next)
        left += 62; // a product line with its CR LF at the benchmark's widths
    std::memset(block, ' ', sizeof block);
    std::FILE* file = std::fopen(path, "wb");
    std::setvbuf(file, nullptr, _IONBF, 0);
    for (; left > 0; left -= std::min(left, sizeof block))
        std::fwrite(block, 1, std::min(left, sizeof block), file);
    std::fclose(file);
}

void BM_ReportFloor(benchmark::State& state) {
    report_benchmark(state, report_floor);
}

void BM_WholeRun(benchmark::State& state) {
    std::string path = write_catalogue(static_cast<std::size_t>(state.range(0)), 0);
    std::string report = scratch_path("run.txt");
    list products;
    for (auto _ : state) {
        load_products_tuned(&products.first, &products.last, path.c_str()); // as the program
        write_report(products.first, report.c_str());
        state.PauseTiming();
        products.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::remove(path.c_str());
    std::remove(report.c_str());
}

} // namespace

#define SIZES RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Load)->SIZES;
BENCHMARK(BM_LoadWithRepeats)->SIZES;
BENCHMARK(BM_Report)->SIZES;
BENCHMARK(BM_ReportFprintf)->SIZES;
BENCHMARK(BM_ReportFloor)->SIZES;
BENCHMARK(BM_WholeRun)->SIZES;

BENCHMARK_MAIN();
