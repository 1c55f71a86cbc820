// A data file's numbers are little-endian whatever the host. Records pass between the file's
// bytes and memory only through these two copies; where the host is little-endian they are a
// plain copy, and where it is big-endian they also reverse the bytes of `code` and `price`.
#ifndef PROIZVODI_BYTE_ORDER_H
#define PROIZVODI_BYTE_ORDER_H

#include <proizvodi/record.h>

#include <cstdint>
#include <cstring>

namespace proizvodi {

#if defined(__BYTE_ORDER__)
constexpr bool host_big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
static_assert(host_big_endian || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a host with mixed byte order");
#elif defined(_WIN32)
constexpr bool host_big_endian = false; // every Windows target is little-endian
#else
#error "the host's byte order is unknown"
#endif

inline std::uint32_t reversed_bytes(std::uint32_t v) {
    return v >> 24 | (v >> 8 & 0xff00u) | (v << 8 & 0xff0000u) | v << 24;
}

inline std::uint64_t reversed_bytes(std::uint64_t v) {
    return static_cast<std::uint64_t>(reversed_bytes(static_cast<std::uint32_t>(v))) << 32 |
           reversed_bytes(static_cast<std::uint32_t>(v >> 32));
}

// The price moves as its bit pattern, never as a double value, so that every NaN payload
// stays as it was.
inline void reverse_numbers(product* p) {
    std::uint32_t code;
    std::memcpy(&code, &p->code, sizeof code);
    code = reversed_bytes(code);
    std::memcpy(&p->code, &code, sizeof code);
    std::uint64_t price;
    std::memcpy(&price, &p->price, sizeof price);
    price = reversed_bytes(price);
    std::memcpy(&p->price, &price, sizeof price);
}

// The record whose 32 bytes, as a data file holds them, start at `bytes`.
inline void record_from_file(product* p, const void* bytes) {
    std::memcpy(p, bytes, sizeof *p);
    if constexpr (host_big_endian)
        reverse_numbers(p);
}

// Writes `p` at `bytes` as a data file holds it.
inline void record_to_file(void* bytes, const product& p) {
    if constexpr (host_big_endian) {
        product in_file = p;
        reverse_numbers(&in_file);
        std::memcpy(bytes, &in_file, sizeof in_file);
    } else {
        std::memcpy(bytes, &p, sizeof p);
    }
}

} // namespace proizvodi

#endif
