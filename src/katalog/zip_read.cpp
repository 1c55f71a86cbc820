// The zip reader: the central directory, stored and deflated parts, nothing else.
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
const std::size_t end_size = 22, entry_size = 46, local_size = 30;

bool fail(std::string* message, const char* text) {
    *message = text;
    return false;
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

// One entry of the central directory at `at` (room for it checked), against its local header.
bool read_entry(const unsigned char* bytes, std::size_t size, std::size_t directory,
                std::size_t* at, zip_part* part, span* region, std::string* message) {
    const unsigned char* entry = bytes + *at;
    if (directory - *at < entry_size || get32(entry) != entry_signature)
        return fail(message, "sadrzaj arhive je ostecen");
    std::size_t name_size = get16(entry + 28);
    std::size_t rest = name_size + get16(entry + 30) + get16(entry + 32);
    if (directory - *at - entry_size < rest)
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
    if (local > directory || directory - local < local_size)
        return fail(message, "sadrzaj arhive je ostecen");
    const unsigned char* header = bytes + local;
    std::uint64_t data = local + local_size + get16(header + 26) + get16(header + 28);
    if (get32(header) != local_signature || get16(header + 26) != name_size ||
        std::memcmp(header + local_size, part->name.data(), name_size) != 0 ||
        get16(header + 8) != part->method || data > directory ||
        directory - data < part->packed_size)
        return fail(message, "zaglavlje dijela arhive ne odgovara njezinu sadrzaju");
    part->data_offset = data;
    *region = span{local, data + part->packed_size};
    (void)size;
    return true;
}

} // namespace

std::uint64_t inflation_budget(std::size_t archive_size) {
    const std::uint64_t floor = 16u << 20, cap = 1u << 30;
    std::uint64_t budget = static_cast<std::uint64_t>(archive_size) * 100;
    return std::min(cap, std::max(floor, budget));
}

bool open_zip(const unsigned char* bytes, std::size_t size, zip_archive* archive,
              std::string* message) {
    archive->bytes = bytes;
    archive->size = size;
    archive->parts.clear();
    archive->budget = inflation_budget(size);
    const unsigned char* end = find_end(bytes, size);
    if (!end)
        return fail(message, "datoteka nije zip arhiva ili je skracena");
    std::size_t end_at = static_cast<std::size_t>(end - bytes);
    if (end_at >= 20 && get32(end - 20) == zip64_locator_signature)
        return fail(message, "arhiva je u obliku zip64, koji se ovdje ne cita");
    std::uint32_t count = get16(end + 10), directory_size = get32(end + 12),
                  directory = get32(end + 16);
    if (get16(end + 4) != 0 || get16(end + 6) != 0 || get16(end + 8) != count)
        return fail(message, "arhiva je podijeljena na vise datoteka");
    if (directory > end_at || end_at - directory != directory_size)
        return fail(message, "sadrzaj arhive je ostecen ili je arhiva skracena");
    std::vector<span> regions;
    std::size_t at = directory;
    for (std::uint32_t i = 0; i < count; ++i) {
        zip_part part;
        span region;
        if (!read_entry(bytes, size, end_at, &at, &part, &region, message))
            return false;
        region.stop = std::min<std::uint64_t>(region.stop, directory);
        if (region.stop < region.start || part.data_offset + part.packed_size > directory)
            return fail(message, "zaglavlje dijela arhive ne odgovara njezinu sadrzaju");
        archive->parts.push_back(part);
        regions.push_back(region);
    }
    if (at != end_at)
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

bool inflate_part(inflation* state, zip_sink sink, void* context, bool* stopped,
                  std::string* message) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK)
        return fail(message, "nema dovoljno memorije za raspakiranje");
    const unsigned char* in = state->archive->bytes + state->part->data_offset;
    std::uint64_t left = state->part->packed_size;
    unsigned char block[64 * 1024];
    int status = Z_OK;
    bool ok = true;
    while (ok && status != Z_STREAM_END) {
        if (stream.avail_in == 0 && left > 0) {
            uInt chunk = static_cast<uInt>(std::min<std::uint64_t>(left, 1u << 20));
            stream.next_in = const_cast<unsigned char*>(in);
            stream.avail_in = chunk;
            in += chunk;
            left -= chunk;
        }
        stream.next_out = block;
        stream.avail_out = sizeof block;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            ok = fail(message, status == Z_MEM_ERROR   ? "nema dovoljno memorije za raspakiranje"
                               : status == Z_BUF_ERROR ? "dio arhive je skracen"
                                                       : "dio arhive je ostecen");
            break;
        }
        std::size_t made = sizeof block - stream.avail_out;
        ok = give(state, block, made, sink, context, stopped, message);
        if (ok && status == Z_OK && made == 0 && stream.avail_in == 0 && left == 0)
            ok = fail(message, "dio arhive je skracen");
    }
    if (ok && (stream.avail_in != 0 || left != 0))
        ok = fail(message, "dio arhive je ostecen");
    inflateEnd(&stream);
    return ok;
}

} // namespace

bool read_part(zip_archive* archive, const zip_part& part, zip_sink sink, void* context,
               std::string* message) {
    inflation state{archive, &part, 0, static_cast<std::uint32_t>(crc32(0, nullptr, 0))};
    bool stopped = false;
    bool ok;
    if (part.method == 0) {
        ok = true;
        const unsigned char* at = archive->bytes + part.data_offset;
        for (std::uint64_t left = part.size; ok && left > 0;) {
            std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 16));
            ok = give(&state, at, chunk, sink, context, &stopped, message);
            at += chunk;
            left -= chunk;
        }
    } else {
        ok = inflate_part(&state, sink, context, &stopped, message);
    }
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
