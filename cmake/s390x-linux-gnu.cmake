# Cross-compiling for big-endian Linux on s390x with Debian's cross toolchain; the programs run
# under qemu-user. Linked statically, so the emulator needs no s390x system libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-s390x)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# zlib for the workbooks: Debian's s390x packages cannot be installed beside the cross
# toolchain, so tools/check unpacks them here without installing them.
set(PROIZVODI_S390X_UNPACKED "${CMAKE_CURRENT_LIST_DIR}/../build/s390x-unpacked")
get_filename_component(PROIZVODI_S390X_UNPACKED "${PROIZVODI_S390X_UNPACKED}" ABSOLUTE)
if(EXISTS "${PROIZVODI_S390X_UNPACKED}/usr/include/zlib.h")
  list(APPEND CMAKE_FIND_ROOT_PATH "${PROIZVODI_S390X_UNPACKED}")
endif()
