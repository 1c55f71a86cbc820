// Replacing a file on POSIX systems: the new file is made in the target's folder, opened by
// descriptor, so that a link planted meanwhile is never followed, and renamed into place.
#include "host/posix/target.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace proizvodi {

// The name of the file a symbolic link at `name` stands for, on the heap.
static char* link_destination(const char* name) {
    char link[PATH_MAX];
    ssize_t length = readlink(name, link, sizeof link - 1);
    if (length < 0)
        return nullptr;
    link[length] = '\0';
    const char* slash = std::strrchr(name, '/');
    // a relative link is read from the link's own folder
    std::size_t folder = link[0] == '/' || !slash ? 0 : static_cast<std::size_t>(slash - name + 1);
    char* joined = static_cast<char*>(std::malloc(folder + length + 1));
    if (joined) {
        std::memcpy(joined, name, folder);
        std::memcpy(joined + folder, link, static_cast<std::size_t>(length) + 1);
    }
    return joined;
}

// The file `name` finally stands for, following symbolic links as an open does (a link to
// nothing stands for the file an open would create), on the heap.
static char* follow_links(const char* name) {
    char* current = strdup(name);
    for (int hop = 0; current && hop < 40; ++hop) {
        struct stat info;
        if (lstat(current, &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        char* next = link_destination(current);
        std::free(current);
        current = next;
    }
    if (current)
        errno = ELOOP;
    std::free(current);
    return nullptr;
}

// Opens a folder to make, replace and remove files in it. A folder the user may write in or
// search but not read is opened for its names alone, where the host can.
static int open_folder_named(const char* folder, bool* listed) {
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *listed = fd >= 0;
#if defined(O_PATH)
    if (fd < 0 && errno == EACCES)
        fd = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
#elif defined(O_SEARCH)
    if (fd < 0 && errno == EACCES)
        fd = open(folder, O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#endif
    return fd;
}

// Opens the folder of `path` and keeps the last part of the path as the target's name.
static bool open_folder(host_target* target, const char* path) {
    const char* slash = std::strrchr(path, '/');
    char* folder = slash ? strndup(path, static_cast<std::size_t>(slash - path) + 1) : strdup(".");
    target->name = strdup(slash ? slash + 1 : path);
    if (folder && target->name)
        target->folder = open_folder_named(folder, &target->folder_listed);
    std::free(folder);
    struct stat info;
    if (target->folder < 0 || fstat(target->folder, &info) != 0)
        return false;
    target->folder_device = info.st_dev;
    return true;
}

host_target* host_open_target(const char* name) {
    host_target* target = static_cast<host_target*>(std::calloc(1, sizeof(host_target)));
    if (!target)
        return nullptr;
    target->file = target->folder = -1;
    // a device or a pipe, however its name leads there (/dev/stdout, a link to a pipe's name
    // under /proc), is written where it is, through the name as given
    struct stat named;
    if (stat(name, &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
        target->file = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (target->file >= 0 && fstat(target->file, &target->info) == 0)
            return target;
        host_close_target(target);
        return nullptr;
    }
    char* path = follow_links(name);
    bool opened = false;
    if (path) {
        // no O_TRUNC: the file is only to be cut once its replacement cannot be made
        target->file = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        opened = target->file >= 0 ? fstat(target->file, &target->info) == 0 : errno == ENOENT;
        opened = opened && open_folder(target, path);
    }
    std::free(path);
    if (!opened) {
        host_close_target(target);
        return nullptr;
    }
    return target;
}

bool refused(host_target* target, int error) {
    target->refusal = error == EEXIST                     ? host_refusal::name_taken
                      : error == ENOTSUP                  ? host_refusal::not_here
                      : error == EACCES || error == EPERM ? host_refusal::not_allowed
                      // mounted where it is, or not reached by a rename from its folder
                      : error == EBUSY || error == EXDEV ? host_refusal::not_allowed
                                                         : host_refusal::failed;
    return false;
}

host_refusal host_refused(const host_target* target) {
    return target->refusal;
}

bool host_target_exists(const host_target* target) {
    return target->file >= 0;
}

bool host_must_write_in_place(const host_target* target) {
    // a file on another device than its folder is a mount point, which no rename replaces
    return target->file >= 0 &&
           (!S_ISREG(target->info.st_mode) || target->info.st_dev != target->folder_device);
}

std::size_t host_name_length_beside(const host_target* target) {
    // the limit is on each part of a path, not on the whole
    long limit = fpathconf(target->folder, _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// Gives a new file the owner, group, attributes and mode of the file it is to replace, as far
// as this process may; a set-id bit is kept only with the owner it belongs to. The access list
// goes before the mode, and the file is its owner's alone until then, so that no one may do
// more with it at any moment than with the old file: a mode set first would open the group
// to all the list's mask allows. False with errno EPERM or ENOMEM when the attributes cannot
// all be copied.
static bool take_permissions(int fd, const host_target* target) {
    const struct stat& old = target->info;
    mode_t mode = old.st_mode & 07777;
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
            mode &= ~static_cast<mode_t>(S_ISGID);
    }
    if (!copy_attributes(target->file, fd))
        return false;
    if (fchmod(fd, mode) == 0)
        return true;
    errno = EIO; // not the folder's refusal
    return false;
}

// What a new file is created with: readable by its owner only until it has the old file's
// permissions; 0666 lets the umask decide for a file with nothing to replace, as a plain
// create does.
mode_t create_mode(const host_target* target) {
    return target->file >= 0 ? 0600 : 0666;
}

// The new file just created as `fd`, given the permissions of the file it is to replace, as a
// stream. Null, with `fd` closed, when that failed.
std::FILE* with_permissions(int fd, const host_target* target) {
    std::FILE* file = nullptr;
    if (target->file < 0 || take_permissions(fd, target))
        file = fdopen(fd, "wb");
    if (!file) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

std::FILE* host_create_beside(host_target* target, const char* temp) {
    int fd = openat(target->folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    create_mode(target));
    if (fd < 0) {
        refused(target, errno);
        return nullptr;
    }
    std::FILE* file = with_permissions(fd, target);
    if (!file) {
        refused(target, errno);
        unlinkat(target->folder, temp, 0);
    }
    return file;
}

bool host_replace_target(host_target* target, const char* temp, bool) {
    // a rename is the same step whether it is to last or not; the folder's sync makes it last
    return renameat(target->folder, temp, target->folder, target->name) == 0 ||
           refused(target, errno);
}

bool host_sync_folder(host_target* target) {
    // a folder that cannot be synced on its own (EINVAL) has nothing more to flush
    if (target->folder_listed)
        return fsync(target->folder) == 0 || errno == EINVAL;
    return sync_file_system(target);
}

void host_remove_beside(host_target* target, const char* temp) {
    unlinkat(target->folder, temp, 0);
}

std::FILE* host_write_in_place(host_target* target) {
    if (S_ISREG(target->info.st_mode) && ftruncate(target->file, 0) != 0)
        return nullptr;
    std::FILE* file = fdopen(target->file, "wb");
    if (file)
        target->file = -1; // closed with the stream
    return file;
}

void host_close_target(host_target* target) {
    if (target->file >= 0)
        close(target->file);
    if (target->folder >= 0)
        close(target->folder);
    std::free(target->name);
    std::free(target);
}

bool host_sync(std::FILE* file) {
    return std::fflush(file) == 0 && (fsync(fileno(file)) == 0 || errno == EINVAL);
}

} // namespace proizvodi
