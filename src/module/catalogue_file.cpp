// The catalogue files a program works with, on the module's own parts.
#include <proizvodi/catalogue_file.h>

#include "host/memory.h"
#include "host/paths.h"
#include "kit/byte_order.h"
#include "module/replace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace proizvodi; // the module's own parts, behind the operations it defines

std::FILE* open_named_file(const char* path, const char* mode) {
    return host_open(path, mode);
}

char* host_name_of(const char* path) {
    return host_file_name(path);
}

long long plain_file_length(std::FILE* file) {
    return host_plain_file_length(file);
}

struct catalogue_reader {
    std::FILE* file;
    std::size_t carried; // bytes of a record begun at the end of the last block
    std::size_t after;   // where they are: after the records last handed out
    bool failed;
    product records[2048];
};

catalogue_reader* open_catalogue_reader(const char* path) {
    auto reader = static_cast<catalogue_reader*>(std::malloc(sizeof(catalogue_reader)));
    if (!reader) {
        errno = ENOMEM;
        return nullptr;
    }
    reader->file = host_open(path, "rb");
    if (!reader->file) {
        int error = errno;
        std::free(reader);
        errno = error;
        return nullptr;
    }
    reader->carried = reader->after = 0;
    reader->failed = false;
    return reader;
}

std::size_t next_catalogue_records(catalogue_reader* reader, const product** records) {
    // the records are read into place; a record begun at the last block's end goes first
    auto bytes = reinterpret_cast<unsigned char*>(reader->records);
    std::size_t held = reader->carried;
    std::memmove(bytes, bytes + reader->after, held);
    reader->after = 0;
    while (held < sizeof(product)) {
        std::size_t got = std::fread(bytes + held, 1, sizeof reader->records - held, reader->file);
        if (got == 0) {
            reader->failed = std::ferror(reader->file) != 0;
            reader->carried = held;
            return 0;
        }
        held += got;
    }
    std::size_t whole = held / sizeof(product);
    if constexpr (host_big_endian)
        for (std::size_t i = 0; i < whole; ++i)
            reverse_numbers(&reader->records[i]); // as the file holds them, read in place
    *records = reader->records;
    reader->carried = held - whole * sizeof(product);
    reader->after = whole * sizeof(product);
    return whole;
}

bool catalogue_read_whole(const catalogue_reader* reader) {
    return !reader->failed;
}

std::size_t catalogue_rest_bytes(const catalogue_reader* reader) {
    return reader->carried;
}

bool rewind_catalogue_reader(catalogue_reader* reader) {
    reader->carried = reader->after = 0;
    reader->failed = std::fseek(reader->file, 0, SEEK_SET) != 0;
    return !reader->failed;
}

void close_catalogue_reader(catalogue_reader* reader) {
    std::fclose(reader->file); // only read: its close has nothing to report
    std::free(reader);
}

bool replace_whole_file(const char* path, bool (*write)(std::FILE* file, const void* content),
                        const void* content, bool durable) {
    return replace_file(path, {write, content, durable});
}

void advise_huge_pages(void* start, std::size_t bytes) {
    host_advise_huge_pages(start, bytes);
}
