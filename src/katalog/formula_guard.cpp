// The apostrophe before a name that a spreadsheet would take for a formula, both ways.
#include "formula_guard.h"

// What an apostrophe at the start of a field stands before: then it is the export's.
static bool guarded_start(const char* text, std::size_t length) {
    return length > 0 && (formula_start(text[0]) || text[0] == '\'');
}

bool name_needs_guard(const char* name, std::size_t length) {
    if (length == 0)
        return false;
    return formula_start(name[0]) || (name[0] == '\'' && guarded_start(name + 1, length - 1));
}

std::size_t guard_bytes(const char* field, std::size_t length) {
    return length > 0 && field[0] == '\'' && guarded_start(field + 1, length - 1) ? 1 : 0;
}
