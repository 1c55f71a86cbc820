// The companion's file questions on Windows: a file is its volume and file ID, and a lock is a
// byte range far past any catalogue's end, so that a run that reads the file is never kept
// from its bytes.
#include "file_host.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file's identity: no access asked, so that any file that can be found can be asked.
bool identity_of(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
    return GetFileInformationByHandle(file, info) != 0;
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool identity_at(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE file = CreateFileA(path, 0, share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool known = identity_of(file, info);
    CloseHandle(file);
    return known;
}

void errno_from_last_error() {
    DWORD error = GetLastError();
    errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
            : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                             : EIO;
}

// Opens the catalogue to hold it, making it when it is not there.
HANDLE open_to_hold(const char* path, bool* created) {
    HANDLE file = CreateFileA(path, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND)
        return file;
    file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    *created = file != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS;
    return file;
}

// Far past the end of any catalogue, which a run that reads the file never touches.
OVERLAPPED lock_place() {
    OVERLAPPED place;
    std::memset(&place, 0, sizeof place);
    place.Offset = 0;
    place.OffsetHigh = 0x7FFFFFFF;
    return place;
}

} // namespace

bool host_same_file(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION first, second;
    return identity_at(a, &first) && identity_at(b, &second) && same_identity(first, second);
}

struct catalogue_lock {
    HANDLE file;
    char* name;
    bool created;
};

catalogue_lock* host_lock_catalogue(const char* path, bool* created) {
    *created = false;
    for (;;) {
        bool made = false;
        HANDLE file = open_to_hold(path, &made);
        if (file == INVALID_HANDLE_VALUE) {
            errno_from_last_error();
            return nullptr;
        }
        OVERLAPPED place = lock_place();
        if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place)) {
            errno_from_last_error();
            CloseHandle(file);
            return nullptr;
        }
        // another run may have put a new file in its place while this one waited
        BY_HANDLE_FILE_INFORMATION held, now;
        if (!identity_of(file, &held) || !identity_at(path, &now) || !same_identity(held, now)) {
            CloseHandle(file);
            continue;
        }
        auto* lock = static_cast<catalogue_lock*>(std::malloc(sizeof(catalogue_lock)));
        char* name = _strdup(path);
        if (!lock || !name) {
            std::free(lock);
            std::free(name);
            CloseHandle(file);
            errno = ENOMEM;
            return nullptr;
        }
        *lock = {file, name, made};
        *created = made;
        return lock;
    }
}

void host_unlock_catalogue(catalogue_lock* lock, bool remove_empty) {
    LARGE_INTEGER size;
    BY_HANDLE_FILE_INFORMATION held, now;
    if (remove_empty && lock->created && GetFileSizeEx(lock->file, &size) && size.QuadPart == 0 &&
        identity_of(lock->file, &held) && identity_at(lock->name, &now) && same_identity(held, now))
        DeleteFileA(lock->name); // gone once the last handle closes
    CloseHandle(lock->file);     // the lock goes with it
    std::free(lock->name);
    std::free(lock);
}
