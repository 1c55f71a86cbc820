// Names that a spreadsheet would take for a formula or a command when it opens a table: those
// beginning with '=', '+', '-', '@', a tab or a CR. The table holds them behind one apostrophe,
// which a spreadsheet keeps as part of the text, and the import takes it off again. So that
// every name comes back as it went, a name that itself begins with an apostrophe followed by
// one of those, or by another apostrophe, gets one too; a hand-typed 'abc stays 'abc.
#ifndef PROIZVODI_KATALOG_FORMULA_GUARD_H
#define PROIZVODI_KATALOG_FORMULA_GUARD_H

#include <cstddef>

// True when a cell beginning with `c` is a formula or a command to some spreadsheet.
constexpr bool formula_start(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// True when the name (`length` bytes) is written behind an apostrophe.
bool name_needs_guard(const char* name, std::size_t length);

// 1 when the name's field begins with an apostrophe that the export put there, else 0: the
// bytes to skip.
std::size_t guard_bytes(const char* field, std::size_t length);

#endif
