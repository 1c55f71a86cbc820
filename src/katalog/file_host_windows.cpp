// The companion's file questions on Windows: a file is its volume and file ID, and a lock is a
// byte range far past any catalogue's end, so that a run that reads the file is never kept
// from its bytes. The system's replacement of a file is no single step: for a moment the name
// is gone, and a run that came then would make a new file of its own. So runs on one machine
// first take a mutex named after the catalogue's full path, which no replacement touches; the
// byte range still holds off runs on other machines that share the folder.
#include "file_host.h"

#include <proizvodi/catalogue_file.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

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

// A name as the system takes it, wide, for as long as it is needed.
struct wide_path {
    wchar_t* name;
    explicit wide_path(const char* path) : name(host_wide_name_of(path)) {}
    ~wide_path() {
        std::free(name);
    }
    wide_path(const wide_path&) = delete;
    wide_path& operator=(const wide_path&) = delete;
};

// The UTF-8 form of a wide text, on the heap; null without memory.
char* utf8_of(const wchar_t* text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    char* bytes = length > 0 ? static_cast<char*>(std::malloc(length)) : nullptr;
    if (bytes &&
        WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, length, nullptr, nullptr) != length) {
        std::free(bytes);
        bytes = nullptr;
    }
    return bytes;
}

bool identity_at(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
    wide_path wide(path);
    HANDLE file = wide.name ? CreateFileW(wide.name, 0, share_all, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                            : INVALID_HANDLE_VALUE;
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
    wide_path wide(path);
    if (!wide.name) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file =
        CreateFileW(wide.name, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND)
        return file;
    file = CreateFileW(wide.name, GENERIC_READ | GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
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

// The name that one catalogue has however it is reached: its folder as the system names it
// finally (through a substituted drive, a link or another drive letter alike, by the volume's
// own name where it has one), and its own long name, in every letter's upper case, as Windows
// compares names. Its length, 0 when there is none.
DWORD catalogue_key(const wchar_t* path, wchar_t* key, DWORD size) {
    wchar_t full[MAX_PATH * 4];
    const DWORD room = sizeof full / sizeof *full;
    DWORD length = GetFullPathNameW(path, room, full, nullptr);
    if (length == 0 || length >= room)
        return 0;
    wchar_t long_name[MAX_PATH * 4];
    DWORD long_length = GetLongPathNameW(full, long_name, room);
    if (long_length > 0 && long_length < room) // there is such a file already
        std::memcpy(full, long_name, sizeof(wchar_t) * ((length = long_length) + 1));
    wchar_t* slash = std::wcsrchr(full, L'\\');
    if (!slash)
        return 0;
    *slash = L'\0';
    HANDLE folder = CreateFileW(full, 0, share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    DWORD folder_length = 0;
    if (folder != INVALID_HANDLE_VALUE) {
        folder_length = GetFinalPathNameByHandleW(folder, key, size, VOLUME_NAME_GUID);
        if (folder_length == 0 || folder_length >= size)
            folder_length = GetFinalPathNameByHandleW(folder, key, size, VOLUME_NAME_DOS);
        CloseHandle(folder);
    }
    if (folder_length == 0 || folder_length >= size) { // none: the full path as it is spelled
        folder_length = static_cast<DWORD>(slash - full);
        std::memcpy(key, full, sizeof(wchar_t) * (folder_length + 1));
    }
    std::size_t name_length = std::wcslen(slash + 1);
    if (folder_length + 1 + name_length >= size)
        return 0;
    key[folder_length] = L'\\';
    std::memcpy(key + folder_length + 1, slash + 1, sizeof(wchar_t) * (name_length + 1));
    DWORD key_length = folder_length + 1 + static_cast<DWORD>(name_length);
    CharUpperBuffW(key, key_length);
    return key_length;
}

// The mutex of the catalogue at `path`, held: named after its key. Null when it cannot be made.
HANDLE hold_mutex(const char* path) {
    wide_path wide(path);
    wchar_t key[MAX_PATH * 4];
    if (!wide.name || catalogue_key(wide.name, key, sizeof key / sizeof *key) == 0)
        return nullptr;
    // hashed as UTF-8, so that a plain ASCII path keeps the name it has always had
    char* bytes = utf8_of(key);
    if (!bytes)
        return nullptr;
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (const char* byte = bytes; *byte; ++byte)
        hash = (hash ^ static_cast<unsigned char>(*byte)) * 1099511628211ull;
    std::free(bytes);
    char name[64];
    std::snprintf(name, sizeof name, "Global\\proizvodi-katalog-%016llx",
                  static_cast<unsigned long long>(hash));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex)
        return nullptr;
    // abandoned: its last holder ended without letting go, and the catalogue is whole all the same
    DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return nullptr;
    }
    return mutex;
}

void let_go(HANDLE mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

} // namespace

bool host_same_file(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION first, second;
    return identity_at(a, &first) && identity_at(b, &second) && same_identity(first, second);
}

struct catalogue_lock {
    HANDLE mutex;
    HANDLE file;
    char* name;
    bool created;
};

// The file itself, locked, once the mutex is held.
static catalogue_lock* lock_file(const char* path, HANDLE mutex, bool* created) {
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
        // a run on another machine may have put a new file in its place while this one waited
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
        *lock = {mutex, file, name, made};
        *created = made;
        return lock;
    }
}

catalogue_lock* host_lock_catalogue(const char* path, bool* created) {
    *created = false;
    HANDLE mutex = hold_mutex(path);
    if (!mutex) {
        errno = EIO;
        return nullptr;
    }
    catalogue_lock* lock = lock_file(path, mutex, created);
    if (!lock)
        let_go(mutex);
    return lock;
}

void host_unlock_catalogue(catalogue_lock* lock, bool remove_empty) {
    LARGE_INTEGER size;
    BY_HANDLE_FILE_INFORMATION held, now;
    if (remove_empty && lock->created && GetFileSizeEx(lock->file, &size) && size.QuadPart == 0 &&
        identity_of(lock->file, &held) && identity_at(lock->name, &now) &&
        same_identity(held, now)) {
        wide_path wide(lock->name);
        if (wide.name)
            DeleteFileW(wide.name); // gone once the last handle closes
    }
    CloseHandle(lock->file); // the lock goes with it
    let_go(lock->mutex);
    std::free(lock->name);
    std::free(lock);
}

char** host_arguments(int* argc, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return nullptr;
    // kept for the whole run, as the system's own arguments are
    auto args =
        static_cast<char**>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(char*)));
    for (int i = 0; args && i < count; ++i) {
        if (!(args[i] = utf8_of(wide[i]))) {
            for (int j = 0; j < i; ++j)
                std::free(args[j]);
            std::free(args);
            args = nullptr;
        }
    }
    LocalFree(wide);
    *argc = args ? count : *argc;
    return args;
}

bool host_console_own() {
    // Explorer starts a console program with a console of its own, which closes with it; a
    // console window's interpreter, or a script's, shares its console instead
    DWORD processes[2];
    DWORD mode;
    return GetConsoleProcessList(processes, 2) == 1 &&
           GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}
