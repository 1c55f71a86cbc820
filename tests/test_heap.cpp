// A large load that the program readied the heap for fills it in huge pages where the host has
// them and they come quickly, and small pages from the first huge page that comes slowly; it
// loads the same either way. A load alone leaves the heap's settings as they are. This
// executable links the module with clock_gettime and mallopt wrapped, so that a test says
// which of the huge pages the load tries come slowly, and sees every change of the heap's
// settings.
#include "support.h"
#include <proizvodi/process.h>
#include <proizvodi/products.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The module times each huge page it tries by two readings of the clock, before and after.
// Armed, the clock says that the tries from `slow_from_try` on took 10 ms, and the others 1 us.
bool clock_armed = false;
int slow_from_try = INT_MAX;
int clock_readings = 0;
long long fake_ns = 0;

int heap_settings = 0; // calls of mallopt

} // namespace

extern "C" int __real_mallopt(int parameter, int value);
extern "C" int __wrap_mallopt(int parameter, int value) {
    ++heap_settings;
    return __real_mallopt(parameter, value);
}

extern "C" int __real_clock_gettime(clockid_t clock, timespec* time);
extern "C" int __wrap_clock_gettime(clockid_t clock, timespec* time) {
    if (!clock_armed)
        return __real_clock_gettime(clock, time);
    int reading = clock_readings++;
    if (reading % 2 == 1)
        fake_ns += reading / 2 >= slow_from_try ? 10000000 : 1000;
    time->tv_sec = static_cast<time_t>(fake_ns / 1000000000);
    time->tv_nsec = static_cast<long>(fake_ns % 1000000000);
    return 0;
}

namespace {

// The word in brackets of the kernel's setting, "always", "madvise" or "never"; empty where
// the host has no such setting.
std::string huge_page_setting() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(in, line);
    std::size_t open = line.find('['), close = line.find(']');
    return open == std::string::npos || close < open ? "" : line.substr(open + 1, close - open - 1);
}

struct mapping {
    std::uintptr_t from, to;
    long huge_kb; // of its pages, in huge ones
};

// The process's own mappings, from its map.
std::vector<mapping> mappings() {
    std::vector<mapping> all;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    while (std::getline(smaps, line)) {
        unsigned long from, to;
        char dash;
        std::istringstream fields(line);
        if (fields >> std::hex >> from >> dash >> to && dash == '-')
            all.push_back({from, to, 0});
        else if (!all.empty() && line.rfind("AnonHugePages:", 0) == 0)
            all.back().huge_kb =
                std::strtol(line.c_str() + std::strlen("AnonHugePages:"), nullptr, 10);
    }
    return all;
}

// The kB in huge pages of the mapping that holds `address`.
long huge_kb_at(const std::vector<mapping>& all, const void* address) {
    auto at = reinterpret_cast<std::uintptr_t>(address);
    for (const mapping& m : all)
        if (m.from <= at && at < m.to)
            return m.huge_kb;
    return 0;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Which of the huge pages a load tries come slowly, and where its nodes must then lie. The
// load tries the first huge page of the code index, when its table holds a whole one, and
// then the nodes' pages in order; a page that came slowly is a huge one all the same.
struct slow_case {
    const char* name;
    int slow_from_try;  // INT_MAX: none
    bool later_in_huge; // the nodes in the middle of the list and three quarters down
    bool first_in_huge; // some of the first nodes; not looked at when false
};

const slow_case slow_cases[] = {
    {"QuickHugePagesHoldTheNodes", INT_MAX, true, true},
    // the index's page or the nodes' first came slowly: no more are tried
    {"SlowFromTheFirstLeavesTheNodesToSmallPages", 0, false, false},
    // the index's page or the nodes' first came quickly, then one slowly
    {"SlowFromTheSecondLeavesTheRestToSmallPages", 1, false, true},
};

void PrintTo(const slow_case& c, std::ostream* out) {
    *out << c.name;
}

class HugePages : public testing::TestWithParam<slow_case> {};

// The load of a catalogue of distinct codes, in this process; what went wrong on standard
// error, and the exit status 0 when nothing did. With huge pages off, every node must lie in
// small pages whatever the clock says.
[[noreturn]] void load_and_check(const std::string& path, std::int32_t count, slow_case c,
                                 bool huge_pages_on) {
    if (!huge_pages_on)
        c = {c.name, c.slow_from_try, false, false};
    clock_armed = true;
    slow_from_try = c.slow_from_try;
    product_node* glava = nullptr;
    product_node* rep = nullptr;
    load_products_tuned(&glava, &rep, path.c_str()); // as the program loads

    clock_armed = false;
    std::vector<mapping> all = mappings();
    bool ok = true;
    const product_node *middle = nullptr, *last_quarter = nullptr;
    bool some_in_huge = false;
    std::int32_t seen = 0;
    for (const product_node* node = glava; node; node = node->next, ++seen) {
        if (node->data.code != seen * 7 - 1000) {
            std::fprintf(stderr, "record %d has the code %d\n", seen, node->data.code);
            std::exit(1);
        }
        if (seen == count / 2)
            middle = node;
        if (seen == count / 4 * 3)
            last_quarter = node;
        if (seen < count / 8 && seen % 1000 == 0 && huge_kb_at(all, node) >= 2048)
            some_in_huge = true;
    }
    if (seen != count) {
        std::fprintf(stderr, "%d records of %d\n", seen, count);
        std::exit(1);
    }
    auto expect = [&](const char* what, bool huge, bool wanted) {
        if (huge != wanted) {
            std::fprintf(stderr, "%s: %s pages\n", what, huge ? "huge" : "small");
            ok = false;
        }
    };
    // in huge pages: a mapping that has a whole one; the nodes' when all came quickly, 8 MiB
    long later = c.later_in_huge ? 8 * 1024 : 1;
    expect("the middle node", huge_kb_at(all, middle) >= later, c.later_in_huge);
    expect("the node three quarters down", huge_kb_at(all, last_quarter) >= later, c.later_in_huge);
    if (c.first_in_huge || !huge_pages_on)
        expect("the first nodes", some_in_huge, c.first_in_huge);
    std::exit(ok ? 0 : 1);
}

} // namespace

// The catalogue of distinct codes the loads take: nodes of about 19 MiB, past the size that is
// advised.
const std::int32_t big_count = 400000;

std::string big_catalogue() {
    std::string bytes;
    bytes.reserve(big_count * sizeof(product));
    for (std::int32_t code = 0; code < big_count; ++code)
        bytes += record_bytes(make_product(code * 7 - 1000, "Kafa", code * 0.5));
    return bytes;
}

// Each load runs in a process of its own: once a huge page came slowly, the process tries no
// more of them.
TEST_P(HugePages, NodesLieWhereTheirPagesCameQuicklyAndEveryRecordIsKept) {
    if (sanitized())
        GTEST_SKIP() << "the sanitizer's own allocator takes the place of the heap";
    if (*PROIZVODI_EMULATOR)
        GTEST_SKIP() << "the emulator keeps the guest's memory in its own mappings";
    std::string setting = huge_page_setting();
    bool huge_pages_on = setting == "madvise" || setting == "always";
    scratch_dir dir;
    // kept until the load is done, so that the heap's own mapping threshold stays as it was
    std::string bytes = big_catalogue();
    write_bytes(dir.file("big.dat"), bytes);

    EXPECT_EXIT(load_and_check(dir.file("big.dat"), big_count, GetParam(), huge_pages_on),
                testing::ExitedWithCode(0), "^$");
}

INSTANTIATE_TEST_SUITE_P(Tries, HugePages, testing::ValuesIn(slow_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A library's caller keeps its heap as it set it: a load, however large, changes none of its
// settings; only the program's own request does. Each in a process of its own, so that the
// other tests' heap stays as it was.
namespace {

[[noreturn]] void load_and_count(const std::string& path, bool tuned) {
    heap_settings = 0;
    list_holder list;
    if (tuned)
        load_products_tuned(&list.first, &list.last, path.c_str());
    else
        load_products(&list.first, &list.last, path.c_str());
    if (!list.first)
        std::exit(2);
    std::exit(heap_settings == 0 ? 0 : 1);
}

} // namespace

TEST(HeapSettings, ALoadChangesNoneOnlyTheProgramsRequestDoes) {
    scratch_dir dir;
    std::string bytes = big_catalogue();
    write_bytes(dir.file("big.dat"), bytes);
    EXPECT_EXIT(load_and_count(dir.file("big.dat"), false), testing::ExitedWithCode(0), "^$");
#if defined(__GLIBC__)
    if (sanitized() || *PROIZVODI_EMULATOR)
        return; // the sanitizer's allocator, or the emulator's memory, is not readied
    EXPECT_EXIT(load_and_count(dir.file("big.dat"), true), testing::ExitedWithCode(1), "^$")
        << "the program's request shapes the heap";
#endif
}
