#include "table_source.h"

#include <cstdlib>
#include <cstring>

void source_from_memory(table_source* source, const char* text, std::size_t size) {
    // never written: a source from memory is only read
    *source =
        table_source{nullptr, const_cast<char*>(text), size, size, 0, true, true, false, false};
}

void source_from_file(table_source* source, std::FILE* file, long long length) {
    *source = table_source{file, nullptr, 0, 0, 0, length < 0, false, false, false};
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

bool source_more(table_source* source) {
    if (source->ended || source->failed || source->no_memory || !room_after_held(source))
        return false;
    std::size_t room = source->capacity - source->held;
    std::size_t got = std::fread(source->block + source->held, 1, room, source->file);
    source->held += got;
    if (got < room) {
        // a short read is the end or an error, and only ferror tells which
        source->failed = std::ferror(source->file) != 0;
        source->ended = !source->failed;
    }
    return got > 0;
}

bool source_again(table_source* source) {
    source->start = 0;
    if (source->keep)
        return true; // everything read is still held
    source->held = 0;
    source->ended = false;
    if (std::fseek(source->file, 0, SEEK_SET) != 0) {
        source->failed = true;
        return false;
    }
    return true;
}

void source_close(table_source* source) {
    if (source->file)
        std::free(source->block);
    source->block = nullptr;
    source->capacity = source->held = source->start = 0;
}
