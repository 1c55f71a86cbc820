// Eight bytes at a time: text loaded into a machine word in the same order on every host, and
// the bytes of a word found by what they hold, without a branch per byte.
#ifndef PROIZVODI_KIT_WORDS_H
#define PROIZVODI_KIT_WORDS_H

#include "kit/bits.h"
#include "kit/byte_order.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace proizvodi {

// The `size` bytes at `at` as a number whose lowest byte is the first, whatever the host.
inline std::uint64_t load_bytes(const char* at, std::size_t size) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, size);
    if constexpr (host_big_endian)
        word = reversed_bytes(word);
    return word;
}

// The eight bytes at `at`, the first lowest.
inline std::uint64_t load_word(const char* at) {
    return load_bytes(at, 8);
}

// Stores the eight bytes of `word` at `at`, its lowest byte first.
inline void store_bytes(char* at, std::uint64_t word) {
    if constexpr (host_big_endian)
        word = reversed_bytes(word);
    std::memcpy(at, &word, sizeof word);
}

// A high bit in each byte of `word` that is zero, and perhaps in bytes after the first such:
// the lowest is always exact.
inline std::uint64_t zero_bytes(std::uint64_t word) {
    return (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
}

// The same for each byte that equals the byte repeated in `pattern`.
inline std::uint64_t bytes_equal(std::uint64_t word, std::uint64_t pattern) {
    return zero_bytes(word ^ pattern);
}

// Which byte of a word loaded as above a nonzero answer of the two marks first.
inline std::size_t first_marked_byte(std::uint64_t marks) {
    return static_cast<std::size_t>(trailing_zeros(marks)) / 8;
}

// The bytes of a name up to its NUL, or all 20 when it holds none.
inline std::size_t name_length(const char (&name)[20]) {
    std::uint64_t first = zero_bytes(load_bytes(name, 8));
    std::uint64_t second = zero_bytes(load_bytes(name + 8, 8));
    // the word's four bytes above the field's last four are zeros: no NUL means 20 bytes
    std::uint64_t last = zero_bytes(load_bytes(name + 16, 4));
    if (first)
        return first_marked_byte(first);
    if (second)
        return 8 + first_marked_byte(second);
    return 16 + first_marked_byte(last);
}

} // namespace proizvodi

#endif
