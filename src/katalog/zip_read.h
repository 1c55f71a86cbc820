// Reading the parts of a zip archive, as a workbook is: an untrusted file, held in memory or read
// from an open file a piece at a time. The central directory is checked against each part's own
// header, no two parts may share bytes, names are looked up as they are and never used as
// paths, and a part is inflated in blocks, within a limit, its size and CRC checked at its end.
#ifndef PROIZVODI_KATALOG_ZIP_READ_H
#define PROIZVODI_KATALOG_ZIP_READ_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct zip_part {
    std::string name;
    std::uint64_t data_offset; // where its stored or deflated bytes start
    std::uint64_t packed_size;
    std::uint64_t size;
    std::uint32_t crc;
    std::uint16_t method; // 0 stored, 8 deflated
};

struct zip_archive {
    // where the archive's bytes are: all of them in memory, or else in `file`, read as needed
    const unsigned char* bytes;
    std::FILE* file;
    std::size_t size;
    std::vector<zip_part> parts;
    // what the parts read from this archive may still inflate to, all together
    std::uint64_t budget;
    bool read_failed; // the file could not be read, whatever its content: the message says so
};

// Most bytes all the parts of one archive may inflate to: a hundred times the archive, at
// least 16 MiB and at most 1 GiB. A full sheet of a million rows fits; a small file that
// inflates to gigabytes does not.
std::uint64_t inflation_budget(std::size_t archive_size);

// Reads the central directory of the `size` bytes at `bytes`, which must outlive `archive`.
// False with a message (in the companion's words) when the archive is cut short, damaged,
// encrypted, split, in a form not read here, or has a part whose name is a path out of it.
bool open_zip(const unsigned char* bytes, std::size_t size, zip_archive* archive,
              std::string* message);

// The same for the archive in `file`, open for reading, which must stay open while `archive` is
// read: its end and central directory are read now, each part's bytes as it is read. Its length
// is taken with ftell, which a file of up to 1 GiB fits on every host. A file cut short while
// it is read is refused as cut short (its archive, or the part being read); a read that fails
// is refused with a message of its own and also sets `read_failed`.
bool open_zip_file(std::FILE* file, zip_archive* archive, std::string* message);

// The part named exactly `name`, or null.
const zip_part* find_part(const zip_archive& archive, const char* name);

// Takes the part's bytes block by block; false stops the read.
typedef bool (*zip_sink)(void* context, const char* bytes, std::size_t size);

// Inflates `part` into `sink`, taking what it gives from the archive's budget. False with a
// message when the part is damaged, inflates past the budget or its declared size, has another
// CRC, or the sink stopped it (then the message is left as it was).
bool read_part(zip_archive* archive, const zip_part& part, zip_sink sink, void* context,
               std::string* message);

// The whole part as a string, for the small parts of a workbook.
bool read_part_text(zip_archive* archive, const zip_part& part, std::string* text,
                    std::string* message);

#endif
