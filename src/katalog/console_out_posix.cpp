// Console text on POSIX systems: a terminal shows what its locale's code set says, and
// UTF-8 passes through to everything else as it is.
#include "console_out.h"

#include <cstring>

#include <langinfo.h>
#include <unistd.h>

bool console_shows_letters(std::FILE* stream) {
    // the code set of the locale the program chose; this layer changes none
    return isatty(fileno(stream)) && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

bool console_converts(std::FILE*) {
    return false; // a terminal takes UTF-8 as it is
}

bool write_text(std::FILE* stream, const char* text, std::size_t size) {
    return std::fwrite(text, 1, size, stream) == size;
}
