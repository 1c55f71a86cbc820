// A table's bytes as the reader takes them: a block at a time from a file, or all at once
// from memory. A table can be read again from its start, since a table that turns out not to
// be UTF-8 is read again as Windows-1250: a plain file is read again from the disk, while
// what came through a pipe is kept as it comes.
#ifndef PROIZVODI_KATALOG_TABLE_SOURCE_H
#define PROIZVODI_KATALOG_TABLE_SOURCE_H

#include <cstddef>
#include <cstdio>

struct table_source {
    std::FILE* file;      // null when the whole table is in memory
    char* block;          // the bytes held; the whole table so far when `keep`
    std::size_t capacity; // of the block
    std::size_t held;     // bytes in the block
    std::size_t start;    // where the bytes not yet taken begin
    bool keep;            // nothing taken is dropped: the table is read again from memory
    bool ended;           // the table's last byte is in the block
    bool failed;          // a read failed
    bool no_memory;
    // UTF-16 with its byte-order mark, as a spreadsheet's "Unicode text" is, is held as UTF-8:
    // the reader sees the same bytes as from a table saved in UTF-8
    bool sniffed;        // the first bytes were looked at for the mark
    unsigned char utf16; // 0 for none, else 1 little-endian, 2 big-endian
    unsigned char* raw;  // the UTF-16 bytes read and not yet converted
    std::size_t raw_held;
    bool owned; // the block is the source's own, from a conversion in memory
};

// How much of a plain file is held at a time: enough that a read costs little beside the
// parsing of what it brought, little enough to stay in the cache while it is parsed.
constexpr std::size_t table_block_size = 256 * 1024;

// How many bytes of UTF-16 are read at a time: their UTF-8 fits in the room a block keeps.
constexpr std::size_t utf16_block_size = table_block_size / 4;

// The table of `size` bytes at `text`, which stays where it is, unchanged. A table in UTF-16
// is converted into a block of the source's own; `no_memory` says when there was no room.
void source_from_memory(table_source* source, const char* text, std::size_t size);

// The table in `file`, which stays open and the caller's. `length` is the file's length when
// it can be read again from its start, else -1.
void source_from_file(table_source* source, std::FILE* file, long long length);

// The bytes held and not yet taken.
inline const char* source_begin(const table_source* source) {
    return source->block + source->start;
}
inline const char* source_end(const table_source* source) {
    return source->block + source->held;
}

// Takes the bytes before `to`: they need not be held any longer.
inline void source_take(table_source* source, const char* to) {
    source->start = static_cast<std::size_t>(to - source->block);
}

// Brings more bytes after those held, keeping the ones not yet taken. False when none came:
// at the table's end, when a read failed or there was no memory (each said by its flag).
bool source_more(table_source* source);

// Starts the table again from its first byte. False when that read failed or there was no
// memory.
bool source_again(table_source* source);

// Frees what the source holds; a file stays open.
void source_close(table_source* source);

#endif
