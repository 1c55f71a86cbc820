// Console text on POSIX systems: a terminal shows what its locale's code set says, and
// UTF-8 passes through to everything else as it is.
#include "console_out.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>
#include <unistd.h>

namespace {

// True when the locale's name says UTF-8 ("hr_HR.UTF-8", "C.utf8").
bool names_utf8(const char* name) {
    for (const char* at = name; *at; ++at) {
        const char* word = "utf8";
        const char* c = at;
        for (; *word && *c; ++c) {
            if (*c == '-' && word[0] == '8')
                continue;
            if (std::tolower(static_cast<unsigned char>(*c)) != *word)
                break;
            ++word;
        }
        if (!*word)
            return true;
    }
    return false;
}

// The code set of the locale the program chose is UTF-8; this layer changes none. A locale
// that is named but not installed leaves the C locale in place, yet the terminal is still set
// up for the code set its name says (the first of these variables that is set decides, as
// for the locale itself).
bool utf8_locale() {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        return true;
    static const char* const variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* variable : variables) {
        const char* name = std::getenv(variable);
        if (name && *name)
            return names_utf8(name);
    }
    return false;
}

} // namespace

bool console_shows_letters(std::FILE* stream) {
    return isatty(fileno(stream)) && utf8_locale();
}

bool console_converts(std::FILE*) {
    return false; // a terminal takes UTF-8 as it is
}

bool write_text(std::FILE* stream, const char* text, std::size_t size) {
    return std::fwrite(text, 1, size, stream) == size;
}
