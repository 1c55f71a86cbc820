// What a program that works with catalogues needs beside the operations of products.h: files
// named the way the program names them, a catalogue read a block of records at a time, and a
// file replaced whole with what the program writes, as a save replaces a catalogue.
#ifndef PROIZVODI_CATALOGUE_FILE_H
#define PROIZVODI_CATALOGUE_FILE_H

#include "record.h"

#include <cstddef>
#include <cstdio>

// Opens a file named the way the program names it ("C:\cdat\Proizvodi.dat"; see products.h),
// with the mode "rb" or "wb" of fopen, byte for byte on every host. Null when it cannot be
// opened, errno saying why.
std::FILE* open_named_file(const char* path, const char* mode);

// The host's own name for such a file, on the heap (to be freed); null without memory.
char* host_name_of(const char* path);

#ifdef _WIN32
// The wide name Windows opens such a file by, on the heap (to be freed); null without memory.
// The path is taken as UTF-8 where it is valid UTF-8, else in the system's ANSI code page, as
// it always was; a plain ASCII path is both.
wchar_t* host_wide_name_of(const char* path);
#endif

// The length of an open file that can be read again from its start (a plain file on a disk);
// -1 for anything else, such as a pipe, whose bytes are gone once read.
long long plain_file_length(std::FILE* file);

// A product data file read a block of whole records at a time.
struct catalogue_reader;

// Opens the data file at `path` for reading. Null when it cannot be opened (errno saying why)
// or there is no memory; nothing is printed.
catalogue_reader* open_catalogue_reader(const char* path);

// The whole records read next, at least one, at *records, valid until the next call; 0 at the
// end of the file and when a read failed.
std::size_t next_catalogue_records(catalogue_reader* reader, const product** records);

// True when the file was read to its end; false when a read failed.
bool catalogue_read_whole(const catalogue_reader* reader);

// The bytes after the last whole record, once next_catalogue_records has given 0.
std::size_t catalogue_rest_bytes(const catalogue_reader* reader);

// Starts again from the first record. False when the file cannot be read again so.
bool rewind_catalogue_reader(catalogue_reader* reader);

// Closes the file and frees the reader.
void close_catalogue_reader(catalogue_reader* reader);

// Replaces the file at `path` whole with what `write` writes to the new file (a stream nothing
// has gone to; false when a write failed), as a save replaces a catalogue: the old file stays
// as it was when anything fails. `write` may be called a second time, from the start, where
// the file can only be written where it is. With `durable`, the new file and its place reach
// the disk before this returns. True when the new content took the old one's place whole.
bool replace_whole_file(const char* path, bool (*write)(std::FILE* file, const void* content),
                        const void* content, bool durable);

// Asks for the pages of a large block of memory the caller owns to be huge ones where the host
// has them and they come quickly. A hint: where it cannot be followed, nothing changes.
void advise_huge_pages(void* start, std::size_t bytes);

#endif
