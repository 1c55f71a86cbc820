# Cross-compiling for 32-bit Windows with Debian's mingw-w64 toolchain.
set(MINGW_PROCESSOR i686)
# Doubles in SSE2 registers, as on every other host: the x87 unit divides in wider registers
# and rounds a second time on the way to a double, so that a price read from a table could
# come out a bit away from what the other hosts read. Every processor Windows still runs on
# has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
