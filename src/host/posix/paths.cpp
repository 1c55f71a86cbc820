// Files on POSIX systems: Windows drive paths are mapped into a folder of drives.
#include "host/paths.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace proizvodi {

// Where the drive letters live: WSL mounts the Windows drives under /mnt.
static const char* drives_folder() {
    const char* drives = std::getenv("PROIZVODI_DRIVES");
    return drives && *drives ? drives : "/mnt";
}

static bool is_drive_path(const char* path) {
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
}

// "X:\a\b" becomes DRIVES/x/a/b; any other path stays as it is.
char* host_file_name(const char* path) {
    if (!is_drive_path(path))
        return strdup(path);
    const char* drives = drives_folder();
    const char* rest = path + 3;
    std::size_t drives_length = std::strlen(drives);
    char* mapped = static_cast<char*>(std::malloc(drives_length + 3 + std::strlen(rest) + 1));
    if (!mapped)
        return nullptr;
    char* out = mapped;
    std::memcpy(out, drives, drives_length);
    out += drives_length;
    *out++ = '/';
    *out++ = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    *out++ = '/';
    for (; *rest; ++rest)
        *out++ = *rest == '\\' ? '/' : *rest;
    *out = '\0';
    return mapped;
}

std::FILE* host_open(const char* path, const char* mode) {
    char* mapped = host_file_name(path);
    if (!mapped)
        return nullptr;
    std::FILE* file = std::fopen(mapped, mode);
    std::free(mapped);
    return file;
}

long long host_plain_file_length(std::FILE* file) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<long long>(info.st_size);
}

} // namespace proizvodi
