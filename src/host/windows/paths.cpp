// Files on Windows: the paths are the system's own, opened by their wide names.
#include "host/paths.h"
#include "host/windows/wide_names.h"

#include <cstdlib>
#include <cstring>

#include <io.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace proizvodi {

std::FILE* host_open(const char* path, const char* mode) {
    wchar_t wide_mode[8];
    std::size_t i = 0;
    for (; mode[i] && i + 1 < sizeof wide_mode / sizeof *wide_mode; ++i)
        wide_mode[i] = static_cast<unsigned char>(mode[i]);
    wide_mode[i] = L'\0';
    wchar_t* wide = wide_name(path);
    if (!wide)
        return nullptr;
    std::FILE* file = _wfopen(wide, wide_mode);
    std::free(wide);
    return file;
}

char* host_file_name(const char* path) {
    std::size_t size = std::strlen(path) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, path, size);
    return copy;
}

long long host_plain_file_length(std::FILE* file) {
    // the C library's seek is not to be trusted on a pipe here: ask what the handle is
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    LARGE_INTEGER size;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileSizeEx(handle, &size))
        return -1;
    return static_cast<long long>(size.QuadPart);
}

} // namespace proizvodi
