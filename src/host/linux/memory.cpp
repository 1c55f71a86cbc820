// Memory in huge pages on Linux, for the heap of the C library it has.
#include "host/memory.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <malloc.h>
#include <sys/mman.h>

namespace proizvodi {

// The usual huge page; where the host's are larger or smaller, the advice is still sound.
constexpr std::size_t huge_page = 2 * 1024 * 1024;

#ifdef MADV_HUGEPAGE
static long long monotonic_ns() {
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// On a virtual machine whose host takes back the memory its guest leaves free, a fresh huge
// page costs the host a fault for each of its small pages: some 5 ms, where the small pages'
// own faults would cost about 1 ms and a huge page the host still backs 0.2 ms. The memory
// the kernel hands out next is as likely to be such memory again.
constexpr long long slow_huge_page_ns = 1000000;

// Faults in the page at `page` for writing, its bytes as they were, and tells whether that
// took longer than small pages would have.
static bool came_slowly(std::uintptr_t page) {
    long long start = monotonic_ns();
    // a write, for a read would map the zero page and leave the write to split it
    __atomic_fetch_add(reinterpret_cast<unsigned char*>(page), 0, __ATOMIC_RELAXED);
    return monotonic_ns() - start > slow_huge_page_ns;
}

// Once one huge page came slowly, no more are tried in this process; loads in two threads
// may both ask.
static std::atomic<bool> huge_pages_slow{false};

// Leaves [page, end) to small pages, and faults in those up to `need` at once: in one call
// they cost less than a fault each.
static void take_small_pages(std::uintptr_t page, std::uintptr_t need, std::uintptr_t end) {
    if (page >= end)
        return;
    madvise(reinterpret_cast<void*>(page), end - page, MADV_NOHUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    if (need > page) // refused by kernels before 5.14, and then the pages fault in one by one
        madvise(reinterpret_cast<void*>(page), (need < end ? need : end) - page,
                MADV_POPULATE_WRITE);
#endif
}

// Faults in the huge pages from `page` up to `need` while each comes quickly. From the first
// that comes slowly, the rest up to `end` are left to small pages.
static void fault_in_while_quick(std::uintptr_t page, std::uintptr_t need, std::uintptr_t end) {
    for (; page < need && !huge_pages_slow; page += huge_page)
        huge_pages_slow = came_slowly(page);
    if (huge_pages_slow)
        take_small_pages(page, need, end);
}

// Marks the whole huge pages of [start, start + bytes) for huge pages; false when there are
// none or the advice was refused. *first and *end bound them.
static bool advise_huge(void* start, std::size_t bytes, std::uintptr_t* first,
                        std::uintptr_t* end) {
    auto at = reinterpret_cast<std::uintptr_t>(start);
    *first = (at + huge_page - 1) & ~(huge_page - 1);
    *end = (at + bytes) & ~(huge_page - 1);
    return *end > *first &&
           madvise(reinterpret_cast<void*>(*first), *end - *first, MADV_HUGEPAGE) == 0;
}
#endif

void host_advise_huge_pages(void* start, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // the first page is tried, and tells for the rest, which are touched in no order
    std::uintptr_t first, end;
    if (advise_huge(start, bytes, &first, &end))
        fault_in_while_quick(first, first + huge_page, end);
#else
    (void)start;
    (void)bytes;
#endif
}

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
// What the C library's heap takes for a block of `size` bytes: the block and the size before
// it, rounded up to the heap's alignment.
static std::size_t heap_chunk(std::size_t size) {
    constexpr std::size_t word = sizeof(std::size_t);
    constexpr std::size_t align =
        2 * word > alignof(std::max_align_t) ? 2 * word : alignof(std::max_align_t);
    std::size_t chunk = (size + word + align - 1) & ~(align - 1);
    return chunk < 4 * word ? 4 * word : chunk;
}

// The C library's heap grows at its top, and blocks that are never freed are carved from there
// in order. One block of the whole size, taken from the heap rather than mapped on its own and
// given back at once, leaves the top that large; marked for huge pages before anything touches
// it, it is then filled a huge page at a fault. The pages the blocks will fill are faulted in
// here, in the order the blocks will take them, so that from the first that comes slowly the
// rest can be left to small pages.
void host_expect_heap(std::size_t blocks, std::size_t block_size) {
    std::size_t chunk = heap_chunk(block_size);
    // the heap's settings take an int
    if (blocks > INT_MAX / 4 / chunk)
        return;
    std::size_t bytes = blocks * chunk;
    // below a few huge pages the faults saved are too few to matter
    if (bytes < 4 * huge_page)
        return;
    std::size_t size = bytes + huge_page;
    mallopt(M_MMAP_MAX, 0); // from the heap itself, not a mapping of its own
    void* block = std::malloc(size);
    mallopt(M_MMAP_MAX, 65536); // the C library's default
    if (!block)
        return;
    std::uintptr_t first, end;
    if (advise_huge(block, size, &first, &end))
        fault_in_while_quick(first, reinterpret_cast<std::uintptr_t>(block) + bytes, end);
    // kept at the top when given back, rather than handed back to the system
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * size));
    std::free(block);
}
#else
void host_expect_heap(std::size_t, std::size_t) {}
#endif

} // namespace proizvodi
