// Telling catalogues, tables and workbooks apart by their bytes.
#include "file_kind.h"

#include <proizvodi/products.h>

#include <cstring>

namespace {

// How much of a file's start tells text from a catalogue: a catalogue has a NUL in every
// record.
constexpr std::size_t first_bytes = 4096;

bool starts_with(const unsigned char* bytes, std::size_t size, const char* sign, std::size_t n) {
    return size >= n && std::memcmp(bytes, sign, n) == 0;
}

// A ZIP archive's first entry (.xlsx, .ods) or an OLE compound file (.xls).
bool workbook_sign(const unsigned char* bytes, std::size_t size) {
    return starts_with(bytes, size, "PK\x03\x04", 4) ||
           starts_with(bytes, size, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
}

// A byte order mark and then text: no character NUL (two zero bytes), and most characters of
// the first bytes ASCII, their other byte zero, as a table's are whatever its letters. A
// catalogue has a NUL in every name and zeros after it, which make such characters.
bool utf16_sign(const unsigned char* bytes, std::size_t size) {
    bool little = starts_with(bytes, size, "\xFF\xFE", 2);
    if (!little && !starts_with(bytes, size, "\xFE\xFF", 2))
        return false;
    std::size_t characters = 0, ascii = 0;
    for (std::size_t i = 2; i + 1 < size; i += 2) {
        unsigned char low = bytes[little ? i : i + 1], high = bytes[little ? i + 1 : i];
        if (low == 0 && high == 0)
            return false;
        ++characters;
        ascii += high == 0;
    }
    return ascii * 4 >= characters * 3;
}

bool has_nul(const unsigned char* bytes, std::size_t size) {
    return std::memchr(bytes, 0, size) != nullptr;
}

bool name_ended(const unsigned char* record) {
    return has_nul(record + offsetof(product, name), sizeof(product::name));
}

// What a file that is no sound catalogue is, by its first bytes.
file_kind damaged_kind(const unsigned char* start, std::size_t size, file_kind found) {
    if (workbook_sign(start, size))
        return file_kind::spreadsheet;
    if (!has_nul(start, size))
        return file_kind::text;
    return found;
}

} // namespace

bool catalogue_verdict(std::FILE* file, file_verdict* verdict) {
    static_assert(first_bytes % sizeof(product) == 0, "the start is whole records");
    unsigned char block[64 * 1024], start[first_bytes];
    std::size_t start_size = 0;
    unsigned long long size = 0, unended = 0;
    std::size_t got;
    std::size_t carried = 0; // bytes of a record begun at the end of the last block
    while ((got = std::fread(block + carried, 1, sizeof block - carried, file)) > 0) {
        if (start_size < first_bytes) {
            std::size_t more = got < first_bytes - start_size ? got : first_bytes - start_size;
            std::memcpy(start + start_size, block + carried, more);
            start_size += more;
        }
        std::size_t held = carried + got, whole = held / sizeof(product) * sizeof(product);
        for (std::size_t at = 0; at < whole && unended == 0; at += sizeof(product))
            if (!name_ended(block + at))
                unended = (size + at - carried) / sizeof(product) + 1;
        size += got;
        carried = held - whole;
        std::memmove(block, block + whole, carried);
    }
    if (std::ferror(file))
        return false;
    file_kind kind = file_kind::catalogue;
    if (utf16_sign(start, start_size))
        kind = file_kind::utf16_text;
    else if (unended != 0)
        kind = damaged_kind(start, start_size, file_kind::name_without_nul);
    else if (carried != 0)
        kind = damaged_kind(start, start_size, file_kind::stray_bytes);
    *verdict = {kind, unended, size};
    return true;
}

file_kind catalogue_start_verdict(const unsigned char* bytes, std::size_t size, bool* read_whole) {
    *read_whole = workbook_sign(bytes, size);
    if (utf16_sign(bytes, size))
        return file_kind::utf16_text;
    return size > 0 && !has_nul(bytes, size) ? file_kind::text : file_kind::catalogue;
}

bool plainly_no_catalogue(file_kind kind) {
    return kind == file_kind::text || kind == file_kind::utf16_text ||
           kind == file_kind::spreadsheet;
}

file_kind table_verdict(const unsigned char* bytes, std::size_t size) {
    if (workbook_sign(bytes, size))
        return file_kind::spreadsheet;
    // UTF-16 with its mark is a table the reader converts; a catalogue whose first code is
    // 65279 or 65534 starts with the mark too, and its NULs tell it apart
    return has_nul(bytes, size) && !utf16_sign(bytes, size) ? file_kind::catalogue
                                                            : file_kind::text;
}

const char* kind_words(file_kind kind) {
    switch (kind) {
    case file_kind::catalogue:
        return "datoteka proizvoda";
    case file_kind::text:
        return "tekst";
    case file_kind::utf16_text:
        return "tekst u UTF-16";
    case file_kind::spreadsheet:
        return "radna knjiga proracunske tablice (.xlsx, .ods ili .xls)";
    case file_kind::stray_bytes:
        return "datoteka s bajtovima iza zadnjeg cijelog zapisa";
    case file_kind::name_without_nul:
        return "datoteka s nazivom bez NUL";
    }
    return "";
}
