// Replacing a file on Windows: the system's own replacement, which keeps the old file's
// attributes, security descriptor and creation time.
// rand_s, the system's random numbers, is declared only on request
#define _CRT_RAND_S
#include "host/replacement.h"
#include "host/paths.h"
#include "host/windows/wide_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace proizvodi {

struct host_target {
    char* name;         // as given
    std::size_t folder; // the length of its folder, separator included
    bool exists;
    host_refusal refusal; // of the last step that failed
};

host_refusal host_refused(const host_target* target) {
    return target->refusal;
}

// Whether the file `name` is there, as an overwrite would find it; `refused` says whether an
// overwrite would be refused: the file cannot be opened so, or is read-only.
static bool target_there(const wchar_t* name, bool* refused) {
    // opened as an overwrite opens it, so that a read-only file is refused the same way
    HANDLE file =
        CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool exists = file != INVALID_HANDLE_VALUE;
    if (exists)
        CloseHandle(file);
    *refused = !exists && GetLastError() != ERROR_FILE_NOT_FOUND;
    if (!exists)
        return false;
    // the attribute refuses writing to every user, also where a privileged one could open it;
    // a file gone meanwhile (another run's replacement moved it aside) has none
    DWORD attributes = GetFileAttributesW(name);
    *refused = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    return true;
}

host_target* host_open_target(const char* name) {
    wchar_t* wide = wide_name(name);
    if (!wide)
        return nullptr;
    bool refused = true;
    bool exists = target_there(wide, &refused);
    std::free(wide);
    if (refused)
        return nullptr;
    host_target* target = static_cast<host_target*>(std::malloc(sizeof(host_target)));
    if (!target)
        return nullptr;
    target->name = host_file_name(name);
    if (!target->name) {
        std::free(target);
        return nullptr;
    }
    std::size_t folder = std::strlen(name);
    while (folder > 0 && !std::strchr("\\/:", name[folder - 1]))
        --folder;
    target->folder = folder;
    target->exists = exists;
    target->refusal = host_refusal::none;
    return target;
}

bool host_target_exists(const host_target* target) {
    return target->exists;
}

bool host_must_write_in_place(const host_target*) {
    return false;
}

std::size_t host_name_length_beside(const host_target* target) {
    // the limit is on the whole path: a name beside fits within the path length the target
    // has, or within the system's limit where that leaves more room
    std::size_t path = std::max<std::size_t>(std::strlen(target->name), MAX_PATH - 1);
    return path - target->folder;
}

// The path of `temp` in the target's folder, on the heap.
static char* beside(const host_target* target, const char* temp) {
    std::size_t length = std::strlen(temp);
    char* path = static_cast<char*>(std::malloc(target->folder + length + 1));
    if (path) {
        std::memcpy(path, target->name, target->folder);
        std::memcpy(path + target->folder, temp, length + 1);
    }
    return path;
}

// The full path of `name`, on the heap; null without memory. The system's replacement makes a
// file of its own in the replaced file's folder, which it takes from the name it is given: a
// name with no folder, relative to the working folder, gave it none, and was not replaced.
static wchar_t* full_wide_name(const char* name) {
    wchar_t* wide = wide_name(name);
    if (!wide)
        return nullptr;
    DWORD length = GetFullPathNameW(wide, 0, nullptr, nullptr);
    wchar_t* full = length ? static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * length)) : nullptr;
    if (full && GetFullPathNameW(wide, length, full, nullptr) >= length) {
        std::free(full);
        full = nullptr;
    }
    std::free(wide);
    return full;
}

// The same path as the system takes it, wide, on the heap (made full where `full`); null
// without memory.
static wchar_t* wide_beside(const host_target* target, const char* temp, bool full) {
    char* path = beside(target, temp);
    wchar_t* wide = path ? (full ? full_wide_name(path) : wide_name(path)) : nullptr;
    std::free(path);
    return wide;
}

std::FILE* host_create_beside(host_target* target, const char* temp) {
    target->refusal = host_refusal::failed;
    std::FILE* file = nullptr;
    wchar_t* wide = wide_beside(target, temp, false);
    if (!wide)
        return nullptr;
    int fd = _wopen(wide, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
        file = _fdopen(fd, "wb");
        if (!file) {
            _close(fd);
            _wunlink(wide);
        }
    } else if (errno == EEXIST) {
        target->refusal = host_refusal::name_taken;
    } else if (errno == EACCES) {
        target->refusal = host_refusal::not_allowed;
    }
    std::free(wide);
    return file;
}

std::FILE* host_create_unnamed(host_target* target) {
    target->refusal = host_refusal::not_here; // a file is made with its name here
    return nullptr;
}

bool host_name_beside(host_target* target, std::FILE*, const char*) {
    target->refusal = host_refusal::not_here;
    return false;
}

// Puts the file `path` in the place of `name`. Another run may be replacing the same file at
// the same moment: the file is then found moved aside for a moment, or another one already in
// its place, and the step is tried again as the file is now, a few times.
static bool put_in_place(const wchar_t* name, const wchar_t* path, bool exists, bool durable,
                         host_refusal* refusal) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // the system's own replacement keeps the old file's attributes and security descriptor
        bool placed = exists ? ReplaceFileW(name, path, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                            nullptr, nullptr) != 0
                             : MoveFileExW(path, name, durable ? MOVEFILE_WRITE_THROUGH : 0) != 0;
        if (placed)
            return true;
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            *refusal = host_refusal::not_allowed;
            return false;
        }
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
            exists = false; // no file in its place now
        else if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            exists = true;
        else if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT && error != ERROR_SHARING_VIOLATION &&
                 error != ERROR_UNABLE_TO_REMOVE_REPLACED)
            break;
        Sleep(attempt < 10 ? 0 : 1);
    }
    *refusal = host_refusal::failed;
    return false;
}

bool host_replace_target(host_target* target, const char* temp, bool durable) {
    target->refusal = host_refusal::failed;
    wchar_t* wide_path = wide_beside(target, temp, true);
    wchar_t* wide_target = full_wide_name(target->name);
    bool placed = wide_path && wide_target &&
                  put_in_place(wide_target, wide_path, target->exists, durable, &target->refusal);
    std::free(wide_target);
    std::free(wide_path);
    return placed;
}

bool host_sync_folder(host_target*) {
    return true; // a folder is written through with the move itself
}

void host_remove_beside(host_target* target, const char* temp) {
    if (wchar_t* wide = wide_beside(target, temp, false)) {
        _wunlink(wide);
        std::free(wide);
    }
}

std::FILE* host_write_in_place(host_target* target) {
    return host_open(target->name, "wb");
}

void host_close_target(host_target* target) {
    std::free(target->name);
    std::free(target);
}

bool host_random(unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        unsigned int value;
        if (rand_s(&value) != 0)
            return false;
        bytes[i] = static_cast<unsigned char>(value);
    }
    return true;
}

bool host_sync(std::FILE* file) {
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

} // namespace proizvodi
