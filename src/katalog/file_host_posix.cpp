// The companion's file questions on POSIX systems: a file is its device and inode, and a lock
// is flock's, which is the file's own and ends with the process however it ends.
#include "file_host.h"

#include <proizvodi/catalogue_file.h>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool stat_of(const char* path, struct stat* info) {
    char* name = host_name_of(path);
    if (!name) {
        errno = ENOMEM;
        return false;
    }
    bool found = stat(name, info) == 0;
    std::free(name);
    return found;
}

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the catalogue to hold it, making it when it is not there. -1, errno set, when neither
// can be done; a file that is there but cannot be opened is never taken for a missing one.
int open_to_hold(const char* name, bool* created) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    struct stat info;
    *created = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
    return fd;
}

// True when `fd` is still the file at `name`: another run may have put a new one in its place
// while this one waited for the lock.
bool still_in_place(int fd, const char* name) {
    struct stat held, now;
    return fstat(fd, &held) == 0 && stat(name, &now) == 0 && same_inode(held, now);
}

} // namespace

bool host_same_file(const char* a, const char* b) {
    struct stat first, second;
    return stat_of(a, &first) && stat_of(b, &second) && same_inode(first, second);
}

struct catalogue_lock {
    int fd;
    char* name;
    bool created;
};

catalogue_lock* host_lock_catalogue(const char* path, bool* created) {
    *created = false;
    char* name = host_name_of(path);
    if (!name) {
        errno = ENOMEM;
        return nullptr;
    }
    for (;;) {
        bool made = false;
        int fd = open_to_hold(name, &made);
        if (fd < 0)
            break;
        int locked;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            int error = errno;
            close(fd);
            errno = error;
            break;
        }
        if (!still_in_place(fd, name)) {
            close(fd); // replaced or removed meanwhile: hold the file that is there now
            continue;
        }
        auto* lock = static_cast<catalogue_lock*>(std::malloc(sizeof(catalogue_lock)));
        if (!lock) {
            close(fd);
            errno = ENOMEM;
            break;
        }
        *lock = {fd, name, made};
        *created = made;
        return lock;
    }
    std::free(name);
    return nullptr;
}

void host_unlock_catalogue(catalogue_lock* lock, bool remove_empty) {
    struct stat held, now;
    // lstat: a file made through a link stays, rather than the link going
    if (remove_empty && lock->created && fstat(lock->fd, &held) == 0 && held.st_size == 0 &&
        lstat(lock->name, &now) == 0 && same_inode(held, now))
        unlink(lock->name);
    close(lock->fd); // the lock goes with it
    std::free(lock->name);
    std::free(lock);
}

char** host_arguments(int*, char** argv) {
    return argv; // the bytes a terminal or a script gave
}

bool host_console_own() {
    return false; // a terminal outlives the programs it runs
}
