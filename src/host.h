// Everything that differs between the hosts the program runs on. One implementation per host
// is chosen when the program is built; nothing else asks which host it is.
#ifndef PROIZVODI_HOST_H
#define PROIZVODI_HOST_H

#include <cstddef>
#include <cstdio>

// Opens a file named the way the program names it ("C:\cdat\Proizvodi.dat"). Modes are those
// of fopen: "rb" and "wb" are byte for byte, "w" is a text file to be written with
// host_write_text. Null when the file cannot be opened.
std::FILE* host_open(const char* path, const char* mode);

// Writes `length` bytes of text to a file opened with "w", each line feed stored the way text
// files store line ends on Windows. False when a write failed.
bool host_write_text(std::FILE* file, const char* text, std::size_t length);

// The host's own name for a file named the way the program names it, on the heap; null when
// there is no memory for it.
char* host_file_name(const char* path);

// Creates the file `name` (a host name) and opens it for writing in binary mode, with the
// permissions a plain create gives. Null, with errno EEXIST among others, when the file
// already exists or cannot be created.
std::FILE* host_create_new(const char* name);

// Flushes a file opened for writing through to the disk. False when that failed.
bool host_sync(std::FILE* file);

// Puts the file `from` in the place of `to` (host names), replacing it. False when it could not.
bool host_replace_file(const char* from, const char* to);

// This process's number, to make names that no other process uses.
long host_process_id();

// The command interpreter's "pause": the prompt, then a wait for one key where a person can
// press one. Console messages written before it stand before the prompt.
void host_pause();

#endif
