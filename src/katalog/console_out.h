// Text for people: the companion's messages, its help and its listing on a console. Messages
// are composed as UTF-8; a console that shows letters its own way gets them converted, and
// files and pipes get the bytes as they are.
#ifndef PROIZVODI_KATALOG_CONSOLE_OUT_H
#define PROIZVODI_KATALOG_CONSOLE_OUT_H

#include <cstddef>
#include <cstdio>

// True when `stream` is a console that shows UTF-8 text as letters: on POSIX a terminal whose
// locale (as the program set it) writes UTF-8, on Windows a console, which takes wide
// characters. Where it is false the listing goes out as the module writes it, byte for byte.
bool console_shows_letters(std::FILE* stream);

// True when write_text changes what it is given on its way to `stream` (a Windows console), so
// that text written to the stream another way would not show as it should.
bool console_converts(std::FILE* stream);

// Writes `size` bytes of UTF-8 text to `stream`: to a Windows console as its wide characters,
// elsewhere as they are. False when the write failed.
bool write_text(std::FILE* stream, const char* text, std::size_t size);

#endif
