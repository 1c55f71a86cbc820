// The Windows-1250 table and its inverse, and the UTF-8 the tables are written in.
#include "cp1250.h"

#include <cstring>

// Converts between Windows-1250 bytes, Unicode characters and UTF-8. The table below gives the
// character of each byte from 0x80 up; bytes below that are ASCII and stand for themselves. The
// way back goes through an inverse built from this table on the first lookup that needs it, with a
// search of the table for characters beyond its range. The UTF-8 reader does no checking of its
// own, so text has to pass valid_utf8 before next_utf8 walks it.
const std::uint16_t cp1250_upper_half[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // F8
};

namespace {

// Inverse of the table for U+0080 to U+017F, where most of its characters are; 0 where the
// code page has none. Built on first use from the table itself, so the two cannot disagree.
struct inverse_table {
    // Indexed by the character less 0x80. Zero is free to mean "none" because the bytes stored are
    // all 0x80 or above.
    unsigned char latin[0x100];
    bool built;
};

// Static storage starts as zeros, and build_inverse relies on that: it fills only the entries that
// have a byte.
inverse_table inverse;

void build_inverse() {
    for (unsigned byte = 0x80; byte < 0x100; ++byte) {
        std::uint32_t character = cp1250_upper_half[byte - 0x80];
        // Characters such as U+20AC would index past the array; cp1250_from_unicode finds those by
        // searching the table.
        if (character >= 0x80 && character < 0x180)
            inverse.latin[character - 0x80] = static_cast<unsigned char>(byte);
    }
    inverse.built = true;
}

} // namespace

// U+010D, for example, looks at latin[0x8D] and gives 0xE8, while U+20AC is past the inverse and
// is found at index 0 of the table, giving 0x80.
int cp1250_from_unicode(std::uint32_t character) {
    if (character < 0x80)
        return static_cast<int>(character);
    if (!inverse.built)
        build_inverse();
    if (character < 0x180) {
        unsigned char byte = inverse.latin[character - 0x80];
        return byte ? byte : -1;
    }
    // the few punctuation marks and accents further up
    for (unsigned i = 0; i < 128; ++i)
        if (cp1250_upper_half[i] == character)
            return static_cast<int>(0x80 + i);
    return -1;
}

// The lead byte carries the length and the top bits, each later byte six more bits: U+0160 becomes
// C5 A0. No NUL is added and the range of `c` is not checked.
char* put_utf8(char* out, std::uint32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | c >> 6);
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | c >> 12);
        *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | c >> 18);
        *out++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Table entries have 16 bits, so the four-byte form is not reached and max_utf8_per_byte holds.
char* utf8_from_cp1250(char* out, unsigned char byte) {
    return put_utf8(out, cp1250_to_unicode(byte));
}

bool valid_utf8(const char* text, std::size_t size) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = at + size;
    while (at < end) {
        // plain ASCII 32 bytes at a time, then eight, as most of a table is
        std::uint64_t words[4];
        if (end - at >= 32) {
            std::memcpy(words, at, 32);
            // A byte outside ASCII has its top bit set, so one test of the words ORed together
            // covers all 32 bytes.
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) == 0) {
                at += 32;
                continue;
            }
        }
        // memcpy because `at` may stand at any alignment; the length test comes first so that the
        // load stays inside the text.
        if (end - at >= 8 && (std::memcpy(words, at, 8), (words[0] & 0x8080808080808080u) == 0)) {
            at += 8;
            continue;
        }
        unsigned char lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        // C0 and C1 could only begin overlong forms, so they fall through to the refusal, as do
        // stray continuation bytes and F5 and above.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong below
            if (lead == 0xED)
                high = 0x9F; // surrogates above
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 90 80 80 is U+10000, the first character that needs four bytes; a lower second
            // byte would be overlong.
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F; // beyond U+10FFFF above
        } else {
            return false;
        }
        // The length is tested first, so that a sequence cut short is refused before its missing
        // bytes are read.
        if (static_cast<std::size_t>(end - at) < length || at[1] < low || at[1] > high)
            return false;
        // Starts at the third byte: the range test above has already settled the second.
        for (std::size_t i = 2; i < length; ++i)
            if ((at[i] & 0xC0) != 0x80)
                return false;
        at += length;
    }
    return true;
}

// Needs at least one whole character at `*at`, since the lead byte alone decides how many bytes
// are read. C4 8D gives 4 from the lead, then 4 << 6 | 0x0D, which is U+010D.
std::uint32_t next_utf8(const char** at) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(*at);
    std::uint32_t c = in[0];
    std::size_t length = 1;
    if (c >= 0xF0) {
        c &= 0x07;
        length = 4;
    } else if (c >= 0xE0) {
        c &= 0x0F;
        length = 3;
    } else if (c >= 0xC0) {
        c &= 0x1F;
        length = 2;
    }
    for (std::size_t i = 1; i < length; ++i)
        c = c << 6 | (in[i] & 0x3F);
    *at += length;
    return c;
}
