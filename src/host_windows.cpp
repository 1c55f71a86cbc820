// The host layer on Windows: paths are the system's own, the C runtime's text mode stores
// line ends as CR LF, and "pause" is the command interpreter's.
#include "host.h"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

std::FILE* host_open(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

bool host_write_text(std::FILE* file, const char* text, std::size_t length) {
    return std::fwrite(text, 1, length, file) == length;
}

char* host_file_name(const char* path) {
    std::size_t size = std::strlen(path) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, path, size);
    return copy;
}

std::FILE* host_create_new(const char* name) {
    int fd = _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
        _close(fd);
        _unlink(name);
    }
    return file;
}

bool host_sync(std::FILE* file) {
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

bool host_replace_file(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

long host_process_id() {
    return _getpid();
}

void host_pause() {
    // the interpreter writes its prompt itself; what the program wrote must come out first
    std::fflush(stdout);
    std::system("pause");
}
