// Field conversions shared by the report and the console listing. Each writes exactly what the
// printf conversion named beside it writes in the C locale, right-aligned and never cut, and
// returns the end of what it wrote. The caller provides max_field_chars bytes of room from
// `out`; the bytes past the returned end may have been used and hold nothing.
#ifndef PROIZVODI_FORMAT_H
#define PROIZVODI_FORMAT_H

#include <cstddef>
#include <cstdint>

// Widest field any conversion below can produce: a six-decimal DBL_MAX with its sign.
constexpr std::size_t max_field_chars = 330;

// The bytes of a name up to its NUL, or the whole field when it holds none.
std::size_t name_length(const char (&name)[20]);

char* format_int(char* out, std::int32_t value, int width);                    // "%<width>d"
char* format_text(char* out, const char* text, std::size_t length, int width); // "%<width>s"
char* format_name(char* out, const char (&name)[20], int width);               // "%<width>.20s"
char* format_price(char* out, double value, int width);                        // "%<width>lf"

#endif
