# The hardening a distribution builds its packages with, for native GCC and Clang builds:
# checked string and memory functions where optimising, a stack protector, a read-only
# relocation table bound at start, and position-independent code (the library too, so that it
# links into a position-independent program or a shared library). A cross build or a sanitizer
# build turns it off: the sanitizers intercept the plain functions, not the checked ones.
option(PROIZVODI_HARDENING "Build with the usual hardening flags" ON)
if(NOT PROIZVODI_HARDENING OR WIN32 OR CMAKE_CROSSCOMPILING
   OR NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  return()
endif()

# A compiler that defines the level itself would warn about a second definition.
add_compile_options(
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>"
  -fstack-protector-strong)
add_link_options(-Wl,-z,relro,-z,now)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
