// Windows names between UTF-8, the ANSI code page and UTF-16.
#include "host/windows/wide_names.h"

#include <cstdlib>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace proizvodi {

// Converts in three passes: a strict one picks the code page, the next measures, and the last
// fills the buffer.
wchar_t* wide_name(const char* name) {
    UINT page = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0) > 0
                    ? CP_UTF8
                    : CP_ACP;
    // The -1 takes in the closing null, so "ab" gives 3.
    int length = MultiByteToWideChar(page, 0, name, -1, nullptr, 0);
    if (length <= 0)
        return nullptr;
    auto wide = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * length));
    if (wide && MultiByteToWideChar(page, 0, name, -1, wide, length) != length) {
        // The caller gets only null, so the buffer must be freed here.
        std::free(wide);
        return nullptr;
    }
    return wide;
}

} // namespace proizvodi
