// Memory shaped for speed where the host allows it: hints, which change nothing where they
// cannot be followed.
#ifndef PROIZVODI_HOST_MEMORY_H
#define PROIZVODI_HOST_MEMORY_H

#include <cstddef>

namespace proizvodi {

// Readies the heap for `blocks` small blocks of `block_size` bytes, taken one after another and
// never given back, in huge pages where the host has them and they come quickly, so that
// filling it costs a few page faults instead of one per page. A hint: where it cannot be
// done, nothing changes. The memory the blocks will take may be faulted in at once.
void host_expect_heap(std::size_t blocks, std::size_t block_size);

// Asks for the pages of a large block of memory to be huge ones where the host has them and
// they come quickly, so that filling it costs a fault per huge page instead of one per page.
// A hint: where it cannot be done, nothing changes. Its first huge page may be faulted in at
// once.
void host_advise_huge_pages(void* start, std::size_t bytes);

} // namespace proizvodi

#endif
