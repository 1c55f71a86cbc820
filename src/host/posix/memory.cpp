// Memory on POSIX systems without Linux's huge pages: the hints change nothing.
#include "host/memory.h"

namespace proizvodi {

void host_advise_huge_pages(void*, std::size_t) {}

void host_expect_heap(std::size_t, std::size_t) {}

} // namespace proizvodi
