#include "table_columns.h"

#include "cp1250.h"

#include <cstring>

namespace {

enum class column { other, code, name, price };

// A Windows-1250 letter in lower case, its caron or acute dropped: what a header's word is
// compared by, so that "ŠIFRA", "Šifra" and "sifra" are one word.
char plain_letter(int byte) {
    switch (byte) {
    case 0x8A: // S and s with caron
    case 0x9A:
        return 's';
    case 0x8E: // Z and z with caron
    case 0x9E:
        return 'z';
    case 0xC8: // C and c with caron, with acute
    case 0xE8:
    case 0xC6:
    case 0xE6:
        return 'c';
    case 0xD0: // D and d with stroke
    case 0xF0:
        return 'd';
    default:
        return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a')
                                          : static_cast<char>(byte);
    }
}

// The column a cell names. A word longer than any column's is none of them.
column named_column(const cell_text& cell, bool utf8) {
    const char* at = cell.text;
    const char* end = at + cell.length;
    while (at < end && *at == ' ')
        ++at;
    while (end > at && end[-1] == ' ')
        --end;
    if (utf8 && !valid_utf8(at, static_cast<std::size_t>(end - at)))
        return column::other;
    char word[8];
    std::size_t length = 0;
    while (at < end) {
        int byte = *at & 0xFF;
        if (byte < 0x80 || !utf8)
            ++at;
        else
            byte = cp1250_from_unicode(next_utf8(&at));
        if (length == sizeof word)
            return column::other;
        word[length++] = plain_letter(byte);
    }
    struct naming {
        const char* word;
        column names;
    };
    static const naming words[] = {{"sifra", column::code},   {"code", column::code},
                                   {"naziv", column::name},   {"name", column::name},
                                   {"cijena", column::price}, {"price", column::price}};
    for (const naming& n : words)
        if (std::strlen(n.word) == length && std::memcmp(n.word, word, length) == 0)
            return n.names;
    return column::other;
}

} // namespace

bool columns_of_header(const cell_text* cells, std::size_t count, bool utf8,
                       table_columns* columns) {
    bool seen[4] = {false, false, false, false};
    std::size_t place[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        column c = named_column(cells[i], utf8);
        int k = static_cast<int>(c);
        if (c == column::other)
            continue;
        if (seen[k])
            return false;
        seen[k] = true;
        place[k] = i;
    }
    if (!seen[1] || !seen[2] || !seen[3])
        return false;
    *columns = table_columns{place[1], place[2], place[3]};
    return true;
}
