// The host's files as the program names them: one implementation per host is chosen when the
// program is built, here as for every part of the host layer; nothing else asks which host it
// is.
#ifndef PROIZVODI_HOST_PATHS_H
#define PROIZVODI_HOST_PATHS_H

#include <cstdio>

namespace proizvodi {

// Opens a file named the way the program names it ("C:\cdat\Proizvodi.dat"), with the mode
// "rb" or "wb" of fopen: byte for byte on every host. Null when the file cannot be opened.
std::FILE* host_open(const char* path, const char* mode);

// The host's own name for a file named the way the program names it, on the heap; null when
// there is no memory for it.
char* host_file_name(const char* path);

// The length of an open file that can be read again from its start (a plain file on a disk);
// -1 for anything else, such as a pipe, whose bytes are gone once read.
long long host_plain_file_length(std::FILE* file);

} // namespace proizvodi

#endif
