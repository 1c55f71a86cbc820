// Bit scans on every compiler the program is built with: the processor's own instruction
// where the compiler offers it, and plain arithmetic where it does not.
#ifndef PROIZVODI_KIT_BITS_H
#define PROIZVODI_KIT_BITS_H

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace proizvodi {

// The number of zero bits below the lowest one of `x`, which is not 0.
inline int trailing_zeros(std::uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(x);
#elif defined(_MSC_VER) && defined(_M_X64)
    unsigned long at;
    _BitScanForward64(&at, x);
    return static_cast<int>(at);
#else
    // the lowest bit alone, found in a table of de Bruijn's sequence
    static const int place[64] = {0,  1,  48, 2,  57, 49, 28, 3,  61, 58, 50, 42, 38, 29, 17, 4,
                                  62, 55, 59, 36, 53, 51, 43, 22, 45, 39, 33, 30, 24, 18, 12, 5,
                                  63, 47, 56, 27, 60, 41, 37, 16, 54, 35, 52, 21, 44, 32, 23, 11,
                                  46, 26, 40, 15, 34, 20, 31, 10, 25, 14, 19, 9,  13, 8,  7,  6};
    return place[((x & (0 - x)) * 0x03F79D71B4CB0A89u) >> 58];
#endif
}

// The number of zero bits above the highest one of `x`, which is not 0.
inline int leading_zeros(std::uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_clzll(x);
#elif defined(_MSC_VER) && defined(_M_X64)
    unsigned long at;
    _BitScanReverse64(&at, x);
    return 63 - static_cast<int>(at);
#else
    int zeros = 0;
    for (std::uint64_t top = std::uint64_t{1} << 63; !(x & top); top >>= 1)
        ++zeros;
    return zeros;
#endif
}

} // namespace proizvodi

#endif
