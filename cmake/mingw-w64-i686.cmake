# Cross-compiling for 32-bit Windows with Debian's mingw-w64 toolchain.
set(MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
