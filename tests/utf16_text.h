// UTF-8 text made UTF-16, for the tests and the fuzzer of tables a spreadsheet saves so.
#ifndef PROIZVODI_TESTS_UTF16_TEXT_H
#define PROIZVODI_TESTS_UTF16_TEXT_H

#include "cp1250.h"

#include <cstdint>
#include <string>

// The UTF-16 of well-formed UTF-8 text, little- or big-endian, with no mark of its own.
inline std::string utf16_text(const std::string& utf8, bool little) {
    std::string out;
    auto unit = [&](std::uint32_t u) {
        char low = static_cast<char>(u & 0xFF), high = static_cast<char>(u >> 8);
        out += little ? low : high;
        out += little ? high : low;
    };
    for (const char* at = utf8.data(); at < utf8.data() + utf8.size();) {
        std::uint32_t c = next_utf8(&at);
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

#endif
