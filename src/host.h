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

// A file that takes the place of `path` only when it was written whole.
struct host_replacement {
    std::FILE* file;  // binary, open for writing
    char* temp_path;  // where it is written until it is put in place
    char* final_path; // the host's name for the target
};

// Creates the new file beside `path`. False, with nothing created, when it cannot.
bool host_begin_replace(const char* path, host_replacement* replacement);

// Flushes and closes the new file and puts it in the target's place. On any failure the target
// stays as it was, the new file is removed, and the result is false.
bool host_finish_replace(host_replacement* replacement);

// Closes and removes the new file; the target stays as it was.
void host_abandon_replace(host_replacement* replacement);

// The command interpreter's "pause": the prompt, then a wait for one key where a person can
// press one. Console messages written before it stand before the prompt.
void host_pause();

#endif
