// What the companion's tests share: byte comparisons that show where two texts part.
#ifndef PROIZVODI_TESTS_KATALOG_SUPPORT_H
#define PROIZVODI_TESTS_KATALOG_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// A few bytes of `text` from `at`, control and non-ASCII bytes as \xNN.
inline std::string shown_bytes(const std::string& text, std::size_t at) {
    std::string out;
    for (std::size_t i = at; i < text.size() && i < at + 24; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        }
    }
    return at >= text.size() ? "(the end)" : "\"" + out + "\"";
}

// Equal bytes, or where they first differ, not the whole of both.
inline testing::AssertionResult same_text(const std::string& expected, const std::string& actual) {
    if (expected == actual)
        return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    std::size_t line = 1;
    for (std::size_t i = 0; i < at; ++i)
        line += expected[i] == '\n';
    return testing::AssertionFailure()
           << "first difference at byte " << at << " (line " << line << ") of " << expected.size()
           << " expected, " << actual.size() << " got\n  expected " << shown_bytes(expected, at)
           << "\n  got      " << shown_bytes(actual, at);
}

#define EXPECT_TEXT(expected, actual) EXPECT_TRUE(same_text(expected, actual))
#define ASSERT_TEXT(expected, actual) ASSERT_TRUE(same_text(expected, actual))

#endif
