// A large load fills the heap in huge pages where the host has them, and loads the same.
#include "products.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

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

// The kB in huge pages of the mapping that holds `address`, from the process's own map.
long huge_kb_at(const void* address) {
    auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long from, to;
        char dash;
        std::istringstream fields(line);
        if (fields >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
        } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            return std::strtol(line.c_str() + std::strlen("AnonHugePages:"), nullptr, 10);
        }
    }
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

} // namespace

TEST(HugePages, NodesOfALargeLoadLieInHugePagesAndEveryRecordIsKept) {
    if (sanitized())
        GTEST_SKIP() << "the sanitizer's own allocator takes the place of the heap";
    if (*PROIZVODI_EMULATOR)
        GTEST_SKIP() << "the emulator keeps the guest's memory in its own mappings";
    std::string setting = huge_page_setting();
    if (setting != "madvise" && setting != "always")
        GTEST_SKIP() << "transparent huge pages are off on this host (\"" << setting << "\")";
    scratch_dir dir;
    const std::int32_t count = 400000; // nodes of about 19 MiB, past the size that is advised
    std::string bytes;
    bytes.reserve(count * sizeof(product));
    for (std::int32_t code = 0; code < count; ++code)
        bytes += record_bytes(make_product(code * 7 - 1000, "Kafa", code * 0.5));
    write_bytes(dir.file("big.dat"), bytes);

    product_node* glava = nullptr;
    product_node* rep = nullptr;
    load_products(&glava, &rep, dir.file("big.dat").c_str());

    // a node near the middle, where the heap's growth for this load surely is
    const product_node* middle = glava;
    std::int32_t seen = 0;
    for (const product_node* node = glava; node; node = node->next, ++seen) {
        if (seen == count / 2)
            middle = node;
        ASSERT_EQ(node->data.code, seen * 7 - 1000) << "record " << seen;
    }
    EXPECT_EQ(seen, count);
    EXPECT_GE(huge_kb_at(middle), 8 * 1024) << "the nodes' pages are small ones";
}
