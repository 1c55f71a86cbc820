// Reading a product data file in large blocks, whole records at a time.
#include "module/block_reader.h"

#include "host/paths.h"

namespace proizvodi {

// The records the file's length promises, found by seeking to its end and back; a file that
// cannot seek (a pipe) promises nothing. It is a hint: the file may change while it is read.
static void measure(record_reader* reader) {
    reader->expected = 0;
    reader->lost_place = false;
    if (std::fseek(reader->file, 0, SEEK_END) != 0) {
        std::clearerr(reader->file); // nothing has been read yet that this could hide
        return;
    }
    long length = std::ftell(reader->file);
    if (length > 0)
        reader->expected = static_cast<std::size_t>(length) / sizeof(product);
    reader->lost_place = std::fseek(reader->file, 0, SEEK_SET) != 0;
}

bool open_records(record_reader* reader, const char* path) {
    reader->file = host_open(path, "rb");
    if (!reader->file)
        return false;
    // the reader keeps its own block, so the stream needs no buffer of its own
    std::setvbuf(reader->file, nullptr, _IONBF, 0);
    reader->path = path;
    reader->begin = reader->end = 0;
    measure(reader);
    return true;
}

std::size_t next_records(record_reader* reader, const unsigned char** records) {
    if (reader->lost_place)
        return 0;
    std::size_t left = reader->end - reader->begin;
    if (left < sizeof(product)) {
        std::memmove(reader->block, reader->block + reader->begin, left);
        reader->begin = 0;
        reader->end = left;
        while (reader->end < sizeof(product)) {
            std::size_t got = std::fread(reader->block + reader->end, 1,
                                         sizeof reader->block - reader->end, reader->file);
            if (got == 0)
                return 0;
            reader->end += got;
        }
    }
    std::size_t count = (reader->end - reader->begin) / sizeof(product);
    *records = reader->block + reader->begin;
    reader->begin += count * sizeof(product);
    return count;
}

void close_records(record_reader* reader) {
    if (reader->lost_place || std::ferror(reader->file))
        std::printf("\nGreska prilikom citanja fajla %s\n", reader->path);
    std::fclose(reader->file);
}

} // namespace proizvodi
