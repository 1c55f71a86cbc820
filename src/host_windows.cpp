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

static char* copy_of(const char* text) {
    std::size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

// A name beside the target that no other process uses; _O_EXCL makes sure it is ours.
static int create_beside(const char* final_path, char** temp_path) {
    static unsigned counter;
    std::size_t size = std::strlen(final_path) + 48;
    char* name = static_cast<char*>(std::malloc(size));
    if (!name)
        return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(name, size, "%s.%d.%u.tmp", final_path, _getpid(), counter++);
        int fd = _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            *temp_path = name;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    std::free(name);
    return -1;
}

bool host_begin_replace(const char* path, host_replacement* replacement) {
    replacement->file = nullptr;
    replacement->temp_path = nullptr;
    replacement->final_path = copy_of(path);
    if (!replacement->final_path)
        return false;
    int fd = create_beside(replacement->final_path, &replacement->temp_path);
    if (fd >= 0) {
        replacement->file = _fdopen(fd, "wb");
        if (replacement->file)
            return true;
        _close(fd);
        _unlink(replacement->temp_path);
    }
    std::free(replacement->temp_path);
    std::free(replacement->final_path);
    replacement->temp_path = nullptr;
    replacement->final_path = nullptr;
    return false;
}

static void release(host_replacement* replacement) {
    std::free(replacement->temp_path);
    std::free(replacement->final_path);
    replacement->file = nullptr;
    replacement->temp_path = nullptr;
    replacement->final_path = nullptr;
}

bool host_finish_replace(host_replacement* replacement) {
    std::FILE* file = replacement->file;
    // _commit so that the move never puts a file in place whose data is not yet on the disk
    bool written = std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
    written = std::fclose(file) == 0 && written;
    bool placed = written && MoveFileExA(replacement->temp_path, replacement->final_path,
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!placed)
        _unlink(replacement->temp_path);
    release(replacement);
    return placed;
}

void host_abandon_replace(host_replacement* replacement) {
    std::fclose(replacement->file);
    _unlink(replacement->temp_path);
    release(replacement);
}

void host_pause() {
    // the interpreter writes its prompt itself; what the program wrote must come out first
    std::fflush(stdout);
    std::system("pause");
}
