// Memory on Windows.
#include "host/memory.h"

namespace proizvodi {

// Large pages need a privilege that a shop's user does not have.
void host_expect_heap(std::size_t, std::size_t) {}

void host_advise_huge_pages(void*, std::size_t) {}

} // namespace proizvodi
