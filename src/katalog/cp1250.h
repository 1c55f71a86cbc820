// Names are stored as Windows-1250 bytes, the single-byte code page of the region's Windows;
// tables carry them as Unicode. The mapping is our own table, so that every host gives the
// same bytes whatever conversions its system offers.
#ifndef PROIZVODI_KATALOG_CP1250_H
#define PROIZVODI_KATALOG_CP1250_H

#include <cstddef>
#include <cstdint>

// The character of each byte from 0x80 up. The five bytes the code page leaves unassigned
// stand for the control characters of the same number, as Windows' own conversion has them,
// so that every byte value goes out and comes back.
extern const std::uint16_t cp1250_upper_half[128];

inline std::uint32_t cp1250_to_unicode(unsigned char byte) {
    return byte < 0x80 ? byte : cp1250_upper_half[byte - 0x80];
}

// The byte of `character`, or -1 where the code page has none.
int cp1250_from_unicode(std::uint32_t character);

// Most bytes one character of the code page takes in UTF-8.
constexpr std::size_t max_utf8_per_byte = 3;

// Writes the UTF-8 of `byte`'s character at `out`; returns the end of what it wrote.
char* utf8_from_cp1250(char* out, unsigned char byte);

// Writes the UTF-8 of the character `c` (up to U+10FFFF) at `out`, at most four bytes;
// returns the end of what it wrote.
char* put_utf8(char* out, std::uint32_t c);

// True when the `size` bytes at `text` are well-formed UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut short.
bool valid_utf8(const char* text, std::size_t size);

// The character that starts at `*at` in well-formed UTF-8, moving `*at` past it.
std::uint32_t next_utf8(const char** at);

#endif
