// The zip reader: the central directory, stored and deflated parts, nothing else. Every piece is
// taken through bytes_at, so that an archive in memory and one in a file meet the same checks.
#include "zip_read.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t get16(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0] | at[1] << 8);
}

std::uint32_t get32(const unsigned char* at) {
    return get16(at) | get16(at + 2) << 16;
}

const std::uint32_t end_signature = 0x06054b50, entry_signature = 0x02014b50,
                    local_signature = 0x04034b50, zip64_locator_signature = 0x07064b50;
const std::size_t end_size = 22, entry_size = 46, local_size = 30, locator_size = 20;

const char not_zip[] = "datoteka nije zip arhiva ili je skracena";
const char part_cut[] = "dio arhive je skracen";
const char read_error[] = "greska prilikom citanja datoteke";

bool fail(std::string* message, const char* text) {
    *message = text;
    return false;
}

// The `count` bytes at `offset`, which the caller has checked lie in the archive: where they are
// in memory, or read from the file into `buffer`. Null with a message when the file gives fewer,
// cut short since its length was taken (then `cut_text`), or cannot be read.
const unsigned char* bytes_at(zip_archive* archive, std::uint64_t offset, std::size_t count,
                              std::vector<unsigned char>* buffer, const char* cut_text,
                              std::string* message) {
    if (archive->bytes)
        return archive->bytes + offset;
    if (buffer->size() <= count)
        buffer->resize(count + 1); // never empty: null is for a failure
    // the offset lies within a length ftell gave, so a long holds it
    bool sought = std::fseek(archive->file, static_cast<long>(offset), SEEK_SET) == 0;
    std::size_t got = 0;
    for (std::size_t more = 1; sought && got < count && more > 0; got += more)
        more = std::fread(buffer->data() + got, 1, count - got, archive->file);
    if (sought && got == count)
        return buffer->data();
    if (sought && !std::ferror(archive->file)) {
        fail(message, cut_text);
        return nullptr;
    }
    archive->read_failed = true;
    fail(message, read_error);
    return nullptr;
}

// The end record: the last signature with room for its comment, which must end the file.
const unsigned char* find_end(const unsigned char* bytes, std::size_t size) {
    if (size < end_size)
        return nullptr;
    std::size_t lowest = size - end_size > 0xFFFF ? size - end_size - 0xFFFF : 0;
    for (std::size_t at = size - end_size + 1; at-- > lowest;) {
        const unsigned char* end = bytes + at;
        if (get32(end) == end_signature && at + end_size + get16(end + 20) == size)
            return end;
    }
    return nullptr;
}

// A name is looked up, never opened; still, one that would leave a folder it were unpacked
// in marks a crafted archive, and no spreadsheet writes one.
bool safe_name(const std::string& name) {
    if (name.empty() || name[0] == '/' ||
        name.find_first_of(std::string("\\:\0", 3)) != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t stop = name.find('/', start);
        if (stop == std::string::npos)
            stop = name.size();
        if (name.compare(start, stop - start, "..") == 0)
            return false;
        start = stop + 1;
    }
    return true;
}

struct span {
    std::uint64_t start, stop;
};

// Whether the local header at `local` (its fixed part before `limit`) is the one the entry of
// `part` describes, its data before `limit`, where the central directory ends; `*data` is then
// where the part's bytes start. False only when the file could not give the header.
bool header_agrees(zip_archive* archive, std::uint64_t local, std::size_t limit,
                   const zip_part& part, std::vector<unsigned char>* buffer, bool* agrees,
                   std::uint64_t* data, std::string* message) {
    const unsigned char* header = bytes_at(archive, local, local_size, buffer, not_zip, message);
    if (!header)
        return false;
    std::size_t name_size = get16(header + 26);
    *data = local + local_size + name_size + get16(header + 28);
    *agrees = get32(header) == local_signature && name_size == part.name.size() &&
              get16(header + 8) == part.method && *data <= limit &&
              limit - *data >= part.packed_size;
    if (!*agrees)
        return true;
    // compared only once the name is known to lie before the limit
    const unsigned char* name =
        bytes_at(archive, local + local_size, name_size, buffer, not_zip, message);
    if (!name)
        return false;
    *agrees = std::memcmp(name, part.name.data(), name_size) == 0;
    return true;
}

// The entry of the central directory at `at`, before `limit`, where the directory ends; the
// directory's bytes from `directory` on are at `entries`. Checked against its local header.
bool read_entry(zip_archive* archive, const unsigned char* entries, std::size_t directory,
                std::size_t limit, std::size_t* at, zip_part* part, span* region,
                std::vector<unsigned char>* buffer, std::string* message) {
    const unsigned char* entry = entries + (*at - directory);
    if (limit - *at < entry_size || get32(entry) != entry_signature)
        return fail(message, "sadrzaj arhive je ostecen");
    std::size_t name_size = get16(entry + 28);
    std::size_t rest = name_size + get16(entry + 30) + get16(entry + 32);
    if (limit - *at - entry_size < rest)
        return fail(message, "sadrzaj arhive je ostecen");
    std::uint32_t flags = get16(entry + 8);
    part->method = static_cast<std::uint16_t>(get16(entry + 10));
    part->crc = get32(entry + 16);
    part->packed_size = get32(entry + 20);
    part->size = get32(entry + 24);
    std::uint64_t local = get32(entry + 42);
    part->name.assign(reinterpret_cast<const char*>(entry + entry_size), name_size);
    *at += entry_size + rest;
    if (flags & 0x41) // encrypted, or strongly encrypted
        return fail(message, "arhiva je sifrirana; spremite tablicu bez lozinke");
    if (part->packed_size == 0xFFFFFFFF || part->size == 0xFFFFFFFF || local == 0xFFFFFFFF)
        return fail(message, "arhiva je u obliku zip64, koji se ovdje ne cita");
    if (part->method != 0 && part->method != 8)
        return fail(message, "dio arhive je sazet nacinom koji se ovdje ne cita");
    if (part->method == 0 && part->packed_size != part->size)
        return fail(message, "sadrzaj arhive je ostecen");
    if (!safe_name(part->name))
        return fail(message, "arhiva ima dio s imenom putanje izvan nje");
    if (local > limit || limit - local < local_size)
        return fail(message, "sadrzaj arhive je ostecen");
    bool agrees;
    std::uint64_t data;
    if (!header_agrees(archive, local, limit, *part, buffer, &agrees, &data, message))
        return false;
    if (!agrees)
        return fail(message, "zaglavlje dijela arhive ne odgovara njezinu sadrzaju");
    part->data_offset = data;
    *region = span{local, data + part->packed_size};
    return true;
}

// Every entry of the central directory, `size` bytes from `directory` on, which end at
// `limit`; no two parts share bytes or a name.
bool read_entries(zip_archive* archive, std::size_t directory, std::size_t size,
                  std::uint32_t count, std::string* message) {
    std::vector<unsigned char> held, buffer;
    // the end record said how large the directory is, and it lies within the file
    const unsigned char* entries = bytes_at(archive, directory, size, &held, not_zip, message);
    if (!entries)
        return false;
    std::size_t limit = directory + size;
    std::vector<span> regions;
    std::size_t at = directory;
    for (std::uint32_t i = 0; i < count; ++i) {
        zip_part part;
        span region;
        if (!read_entry(archive, entries, directory, limit, &at, &part, &region, &buffer, message))
            return false;
        region.stop = std::min<std::uint64_t>(region.stop, directory);
        if (region.stop < region.start || part.data_offset + part.packed_size > directory)
            return fail(message, "zaglavlje dijela arhive ne odgovara njezinu sadrzaju");
        archive->parts.push_back(part);
        regions.push_back(region);
    }
    if (at != limit)
        return fail(message, "sadrzaj arhive je ostecen");
    std::sort(regions.begin(), regions.end(),
              [](const span& a, const span& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < regions.size(); ++i)
        if (regions[i].start < regions[i - 1].stop)
            return fail(message, "dijelovi arhive se preklapaju");
    std::vector<const std::string*> names;
    for (const zip_part& part : archive->parts)
        names.push_back(&part.name);
    std::sort(names.begin(), names.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    for (std::size_t i = 1; i < names.size(); ++i)
        if (*names[i] == *names[i - 1])
            return fail(message, "arhiva ima dva dijela istog imena");
    return true;
}

// The end record, in the last 64 KiB and 22 bytes of the archive (a zip64 locator just before
// them), then the central directory it points to.
bool read_directory(zip_archive* archive, std::string* message) {
    // too short for an end record; an empty archive in memory may have no bytes to point at
    if (archive->size < end_size)
        return fail(message, not_zip);
    std::size_t tail = std::min<std::size_t>(archive->size, locator_size + end_size + 0xFFFF);
    std::size_t tail_at = archive->size - tail;
    std::vector<unsigned char> held;
    const unsigned char* last = bytes_at(archive, tail_at, tail, &held, not_zip, message);
    if (!last)
        return false;
    const unsigned char* end = find_end(last, tail);
    if (!end)
        return fail(message, not_zip);
    std::size_t end_at = tail_at + static_cast<std::size_t>(end - last);
    if (end_at >= locator_size && get32(end - locator_size) == zip64_locator_signature)
        return fail(message, "arhiva je u obliku zip64, koji se ovdje ne cita");
    std::uint32_t count = get16(end + 10), directory_size = get32(end + 12),
                  directory = get32(end + 16);
    if (get16(end + 4) != 0 || get16(end + 6) != 0 || get16(end + 8) != count)
        return fail(message, "arhiva je podijeljena na vise datoteka");
    if (directory > end_at || end_at - directory != directory_size)
        return fail(message, "sadrzaj arhive je ostecen ili je arhiva skracena");
    return read_entries(archive, directory, directory_size, count, message);
}

void start_archive(zip_archive* archive, const unsigned char* bytes, std::FILE* file,
                   std::size_t size) {
    archive->bytes = bytes;
    archive->file = file;
    archive->size = size;
    archive->parts.clear();
    archive->budget = inflation_budget(size);
    archive->read_failed = false;
}

} // namespace

std::uint64_t inflation_budget(std::size_t archive_size) {
    const std::uint64_t floor = 16u << 20, cap = 1u << 30;
    std::uint64_t budget = static_cast<std::uint64_t>(archive_size) * 100;
    return std::min(cap, std::max(floor, budget));
}

bool open_zip(const unsigned char* bytes, std::size_t size, zip_archive* archive,
              std::string* message) {
    start_archive(archive, bytes, nullptr, size);
    return read_directory(archive, message);
}

bool open_zip_file(std::FILE* file, zip_archive* archive, std::string* message) {
    start_archive(archive, nullptr, file, 0);
    long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    if (length < 0) {
        archive->read_failed = true;
        return fail(message, read_error);
    }
    start_archive(archive, nullptr, file, static_cast<std::size_t>(length));
    return read_directory(archive, message);
}

const zip_part* find_part(const zip_archive& archive, const char* name) {
    for (const zip_part& part : archive.parts)
        if (part.name == name)
            return &part;
    return nullptr;
}

namespace {

struct inflation {
    zip_archive* archive;
    const zip_part* part;
    std::uint64_t given;
    std::uint32_t crc;
    std::vector<unsigned char> packed; // the part's bytes as read from a file
};

// Counts and checks a block before the sink sees it.
bool give(inflation* state, const unsigned char* block, std::size_t size, zip_sink sink,
          void* context, bool* stopped, std::string* message) {
    if (size > state->part->size - state->given)
        return fail(message, "dio arhive je veci nego sto kaze njezin sadrzaj");
    if (size > state->archive->budget)
        return fail(message, "arhiva se raspakira u vise podataka nego sto tablica moze "
                             "imati; je li to zaista tablica?");
    state->archive->budget -= size;
    state->given += size;
    state->crc = static_cast<std::uint32_t>(crc32(state->crc, block, static_cast<uInt>(size)));
    if (!sink(context, reinterpret_cast<const char*>(block), size)) {
        *stopped = true;
        return false;
    }
    return true;
}

// The part's next `size` packed bytes, at `*at`, which then moves past them.
const unsigned char* next_packed(inflation* state, std::uint64_t* at, std::size_t size,
                                 std::string* message) {
    const unsigned char* bytes =
        bytes_at(state->archive, *at, size, &state->packed, part_cut, message);
    *at += size;
    return bytes;
}

bool inflate_part(inflation* state, zip_sink sink, void* context, bool* stopped,
                  std::string* message) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return fail(message, "nema dovoljno memorije za raspakiranje");
    std::uint64_t at = state->part->data_offset;
    std::uint64_t left = state->part->packed_size;
    unsigned char block[64 * 1024];
    int status = Z_OK;
    bool ok = true;
    while (ok && status != Z_STREAM_END) {
        if (stream.avail_in == 0 && left > 0) {
            uInt chunk = static_cast<uInt>(std::min<std::uint64_t>(left, 1u << 20));
            const unsigned char* in = next_packed(state, &at, chunk, message);
            if (!in) {
                ok = false;
                break;
            }
            stream.next_in = const_cast<unsigned char*>(in);
            stream.avail_in = chunk;
            left -= chunk;
        }
        stream.next_out = block;
        stream.avail_out = sizeof block;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            ok = fail(message, status == Z_MEM_ERROR   ? "nema dovoljno memorije za raspakiranje"
                               : status == Z_BUF_ERROR ? part_cut
                                                       : "dio arhive je ostecen");
            break;
        }
        std::size_t made = sizeof block - stream.avail_out;
        ok = give(state, block, made, sink, context, stopped, message);
        if (ok && status == Z_OK && made == 0 && stream.avail_in == 0 && left == 0)
            ok = fail(message, part_cut);
    }
    if (ok && (stream.avail_in != 0 || left != 0))
        ok = fail(message, "dio arhive je ostecen");
    inflateEnd(&stream);
    return ok;
}

bool copy_stored(inflation* state, zip_sink sink, void* context, bool* stopped,
                 std::string* message) {
    std::uint64_t at = state->part->data_offset;
    for (std::uint64_t left = state->part->size; left > 0;) {
        std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 16));
        const unsigned char* bytes = next_packed(state, &at, chunk, message);
        if (!bytes || !give(state, bytes, chunk, sink, context, stopped, message))
            return false;
        left -= chunk;
    }
    return true;
}

} // namespace

bool read_part(zip_archive* archive, const zip_part& part, zip_sink sink, void* context,
               std::string* message) {
    inflation state{archive, &part, 0, static_cast<std::uint32_t>(crc32(0, nullptr, 0)), {}};
    bool stopped = false;
    bool ok = part.method == 0 ? copy_stored(&state, sink, context, &stopped, message)
                               : inflate_part(&state, sink, context, &stopped, message);
    if (!ok)
        return false;
    if (state.given != part.size)
        return fail(message, "dio arhive je manji nego sto kaze njezin sadrzaj");
    if (state.crc != part.crc)
        return fail(message, "dio arhive je ostecen (CRC se ne slaze)");
    return true;
}

static bool append_text(void* context, const char* bytes, std::size_t size) {
    static_cast<std::string*>(context)->append(bytes, size);
    return true;
}

bool read_part_text(zip_archive* archive, const zip_part& part, std::string* text,
                    std::string* message) {
    text->clear();
    return read_part(archive, part, append_text, text, message);
}
