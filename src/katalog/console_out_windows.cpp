// Console text on Windows: a console's own code page (852 in the region) is not the
// program's, so a console gets wide characters, which it shows whatever its code page.
// Files and pipes get the UTF-8 bytes as they are.
#include "console_out.h"

#include <cstdlib>

#include <io.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The console behind `stream`, or null when it leads to a file or a pipe.
HANDLE console_of(std::FILE* stream) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

// Writes the wide characters whole; a console may take fewer than it was given.
bool write_wide(HANDLE console, const wchar_t* text, DWORD count) {
    while (count > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(console, text, count, &written, nullptr) || written == 0)
            return false;
        text += written;
        count -= written;
    }
    return true;
}

} // namespace

bool console_shows_letters(std::FILE* stream) {
    return console_of(stream) != nullptr;
}

bool console_converts(std::FILE* stream) {
    return console_of(stream) != nullptr;
}

bool write_text(std::FILE* stream, const char* text, std::size_t size) {
    HANDLE console = console_of(stream);
    if (!console)
        return std::fwrite(text, 1, size, stream) == size;
    if (size == 0)
        return true;
    // what went to the stream before comes out first
    if (std::fflush(stream) != 0 || size > 0x7fffffff)
        return false;
    int length = static_cast<int>(size);
    int count = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    if (count <= 0)
        return false;
    wchar_t* wide = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * count));
    bool written = wide && MultiByteToWideChar(CP_UTF8, 0, text, length, wide, count) == count &&
                   write_wide(console, wide, static_cast<DWORD>(count));
    std::free(wide);
    return written;
}
