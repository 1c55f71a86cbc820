// The catalogue files a program works with, on the module's own parts.
#include <proizvodi/catalogue_file.h>

#include "host/memory.h"
#include "host/paths.h"
#include "module/block_reader.h"
#include "module/replace.h"
#ifdef _WIN32
#include "host/windows/wide_names.h"
#endif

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

#ifdef _WIN32
wchar_t* host_wide_name_of(const char* path) {
    return wide_name(path);
}
#endif

long long plain_file_length(std::FILE* file) {
    return host_plain_file_length(file);
}

// The module's own block reader, and its records handed out as the host holds them.
struct catalogue_reader {
    record_reader raw;
    // One slot for each whole record the raw block can hold, so no count from next_records
    // overruns it.
    product records[sizeof(record_reader::block) / sizeof(product)];
};

catalogue_reader* open_catalogue_reader(const char* path) {
    auto reader = static_cast<catalogue_reader*>(std::malloc(sizeof(catalogue_reader)));
    if (!reader) {
        errno = ENOMEM;
        return nullptr;
    }
    if (!open_records(&reader->raw, path)) {
        // free may change errno, so the reason the open failed is kept across it for the caller.
        int error = errno;
        std::free(reader);
        errno = error;
        return nullptr;
    }
    return reader;
}

// The records handed out last only until the next call, which overwrites them. A count of 0 means
// the end or a failure; catalogue_read_whole tells which.
std::size_t next_catalogue_records(catalogue_reader* reader, const product** records) {
    const unsigned char* bytes;
    std::size_t count = next_records(&reader->raw, &bytes);
    for (std::size_t i = 0; i < count; ++i)
        reader->records[i] = record_at(bytes, i);
    *records = reader->records;
    return count;
}

bool catalogue_read_whole(const catalogue_reader* reader) {
    return !reader->raw.lost_place && !std::ferror(reader->raw.file);
}

// Whole records are taken off as they are handed out, so after a count of 0 this is the cut-off
// tail: three records and 5 bytes leave 5.
std::size_t catalogue_rest_bytes(const catalogue_reader* reader) {
    return reader->raw.end - reader->raw.begin;
}

bool rewind_catalogue_reader(catalogue_reader* reader) {
    // Bytes still held from the old position would otherwise be handed out before those from the
    // start.
    reader->raw.begin = reader->raw.end = 0;
    reader->raw.lost_place = std::fseek(reader->raw.file, 0, SEEK_SET) != 0;
    return !reader->raw.lost_place;
}

void close_catalogue_reader(catalogue_reader* reader) {
    std::fclose(reader->raw.file); // only read: its close has nothing to report
    std::free(reader);
}

// `write` may run twice, first for a new file and again in place when that file cannot take the
// target's, so it must produce everything from `content` each time.
bool replace_whole_file(const char* path, bool (*write)(std::FILE* file, const void* content),
                        const void* content, bool durable) {
    return replace_file(path, {write, content, durable});
}

void advise_huge_pages(void* start, std::size_t bytes) {
    host_advise_huge_pages(start, bytes);
}
