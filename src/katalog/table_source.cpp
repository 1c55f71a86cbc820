#include "table_source.h"

#include "cp1250.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

unsigned char utf16_mark(const unsigned char* bytes, std::size_t size) {
    if (size < 2)
        return 0;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE)
        return 1;
    return bytes[0] == 0xFE && bytes[1] == 0xFF ? 2 : 0;
}

// Converts the whole characters of the UTF-16 at `in` into UTF-8 at `out`, which has room for
// three bytes for each two; a character cut off by the end is left unless `last`, when it, and
// a surrogate without its pair, is U+FFFD. Returns the end of what was written; *used is how
// many bytes of `in` were taken.
char* utf8_from_utf16(const unsigned char* in, std::size_t size, bool little, bool last, char* out,
                      std::size_t* used) {
    auto unit = [&](std::size_t at) {
        return little ? static_cast<std::uint32_t>(in[at] | in[at + 1] << 8)
                      : static_cast<std::uint32_t>(in[at] << 8 | in[at + 1]);
    };
    std::size_t at = 0;
    while (size - at >= 2) {
        std::uint32_t c = unit(at);
        std::size_t step = 2;
        if (c >= 0xD800 && c < 0xDC00) {
            if (size - at < 4 && !last)
                break;
            std::uint32_t low = size - at >= 4 ? unit(at + 2) : 0;
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                step = 4;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xDC00 && c < 0xE000) {
            c = 0xFFFD;
        }
        out = put_utf8(out, c);
        at += step;
    }
    if (last && at < size) { // an odd byte at the end
        out = put_utf8(out, 0xFFFD);
        at = size;
    }
    *used = at;
    return out;
}

} // namespace

void source_from_memory(table_source* source, const char* text, std::size_t size) {
    // never written: a source from memory is only read
    *source = table_source{nullptr, const_cast<char*>(text),
                           size,    size,
                           0,       true,
                           true,    false,
                           false,   true,
                           0,       nullptr,
                           0,       false};
    unsigned char mark = utf16_mark(reinterpret_cast<const unsigned char*>(text), size);
    if (!mark)
        return;
    char* block = static_cast<char*>(std::malloc(size / 2 * 3 + 4));
    if (!block) {
        source->no_memory = true;
        source->held = source->capacity = 0;
        return;
    }
    std::size_t used;
    char* end = utf8_from_utf16(reinterpret_cast<const unsigned char*>(text), size, mark == 1, true,
                                block, &used);
    source->block = block;
    source->capacity = source->held = static_cast<std::size_t>(end - block);
    source->utf16 = mark;
    source->owned = true;
}

void source_from_file(table_source* source, std::FILE* file, long long length) {
    *source = table_source{file,  nullptr, 0,     0, 0,       length < 0, false,
                           false, false,   false, 0, nullptr, 0,          false};
}

// Room after the bytes held: the bytes taken go, unless they are kept, and the block grows
// when that leaves too little.
static bool room_after_held(table_source* source) {
    if (!source->keep && source->start > 0) {
        std::memmove(source->block, source->block + source->start, source->held - source->start);
        source->held -= source->start;
        source->start = 0;
    }
    if (source->capacity - source->held >= table_block_size / 2)
        return true;
    std::size_t capacity = source->capacity ? source->capacity * 2 : table_block_size;
    if (capacity < source->capacity) {
        source->no_memory = true;
        return false;
    }
    char* grown = static_cast<char*>(std::realloc(source->block, capacity));
    if (!grown) {
        source->no_memory = true;
        return false;
    }
    source->block = grown;
    source->capacity = capacity;
    return true;
}

// The end of the table or a failed read, after a short read.
static void short_read(table_source* source) {
    // a short read is the end or an error, and only ferror tells which
    source->failed = std::ferror(source->file) != 0;
    source->ended = !source->failed;
}

// Reads UTF-16 into the raw bytes and converts what it can. False when nothing came.
static bool more_utf16(table_source* source) {
    if (!source->raw) {
        source->raw = static_cast<unsigned char*>(std::malloc(utf16_block_size));
        if (!source->raw) {
            source->no_memory = true;
            return false;
        }
    }
    std::size_t room = utf16_block_size - source->raw_held;
    std::size_t got = std::fread(source->raw + source->raw_held, 1, room, source->file);
    source->raw_held += got;
    if (got < room)
        short_read(source);
    std::size_t used;
    char* end = utf8_from_utf16(source->raw, source->raw_held, source->utf16 == 1, source->ended,
                                source->block + source->held, &used);
    source->held = static_cast<std::size_t>(end - source->block);
    std::memmove(source->raw, source->raw + used, source->raw_held - used);
    source->raw_held -= used;
    return got > 0;
}

// The first two bytes, for a byte-order mark of UTF-16; other bytes are held as they are.
static bool sniff(table_source* source) {
    source->sniffed = true;
    unsigned char first[2];
    std::size_t got = std::fread(first, 1, sizeof first, source->file);
    if (got < sizeof first)
        short_read(source);
    source->utf16 = utf16_mark(first, got);
    if (source->utf16) {
        // the mark held as UTF-8's, as a table in memory has it: the reader takes off one mark
        // at the start, so that a U+FEFF after it stays the text's, as in a UTF-8 table
        std::memcpy(source->block + source->held, "\xEF\xBB\xBF", 3);
        source->held += 3;
        return true;
    }
    std::memcpy(source->block + source->held, first, got);
    source->held += got;
    return got > 0;
}

bool source_more(table_source* source) {
    if (source->ended || source->failed || source->no_memory || !room_after_held(source))
        return false;
    if (!source->sniffed) {
        bool got = sniff(source);
        if (source->ended || source->failed)
            return got;
    }
    if (source->utf16)
        return more_utf16(source);
    std::size_t room = source->capacity - source->held;
    std::size_t got = std::fread(source->block + source->held, 1, room, source->file);
    source->held += got;
    if (got < room)
        short_read(source);
    return got > 0;
}

bool source_again(table_source* source) {
    source->start = 0;
    if (source->keep)
        return true; // everything read is still held
    source->held = 0;
    source->ended = false;
    source->sniffed = false;
    source->utf16 = 0;
    source->raw_held = 0;
    if (std::fseek(source->file, 0, SEEK_SET) != 0) {
        source->failed = true;
        return false;
    }
    return true;
}

void source_close(table_source* source) {
    if (source->file || source->owned)
        std::free(source->block);
    std::free(source->raw);
    source->raw = nullptr;
    source->block = nullptr;
    source->capacity = source->held = source->start = 0;
}
