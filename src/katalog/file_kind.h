// What a file plainly is, before a command writes anything: a catalogue where a catalogue is
// to be changed, a table where a table is to be read or replaced. The signs never refuse a
// real catalogue: every record's name has a NUL within its 20 bytes, and a name may hold any
// byte after it.
#ifndef PROIZVODI_KATALOG_FILE_KIND_H
#define PROIZVODI_KATALOG_FILE_KIND_H

#include <cstddef>
#include <cstdio>

enum class file_kind {
    catalogue,       // whole records, each name ended within its field (an empty file too)
    text,            // no NUL at all in its first bytes: a table, or any other text
    utf16_text,      // text in UTF-16, as a spreadsheet's "Unicode text" is
    spreadsheet,     // a workbook (a ZIP archive, as .xlsx and .ods are, or an old .xls)
    stray_bytes,     // records, and bytes after the last whole one
    name_without_nul // a record whose name has no NUL in its field
};

struct file_verdict {
    file_kind kind;
    unsigned long long record; // the record of a name without a NUL, from 1
    unsigned long long size;   // of the whole file, in bytes
};

// Reads the whole of `file` from where it stands and says what it is; false when a read failed.
bool catalogue_verdict(std::FILE* file, file_verdict* verdict);

// What the first `size` bytes of a file (its first 4 KiB, or all of it) say of it as a
// catalogue, without reading the rest: text or UTF-16 text for certain, else a catalogue. A
// workbook's sign is no proof on its own: `read_whole` then says that the whole file decides.
file_kind catalogue_start_verdict(const unsigned char* bytes, std::size_t size, bool* read_whole);

// True when the kind is one a catalogue can never be, whatever else it holds: text or a
// workbook. A catalogue with stray bytes or a name without a NUL is still a damaged catalogue.
bool plainly_no_catalogue(file_kind kind);

// What the first `size` bytes of a file say of it as a table: `text` for a table (UTF-16 with
// its mark too), else the kind it plainly is (a workbook, or a catalogue for any NUL byte).
file_kind table_verdict(const unsigned char* bytes, std::size_t size);

// The kind in a few words, for a message.
const char* kind_words(file_kind kind);

#endif
