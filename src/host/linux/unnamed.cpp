// A new file without a name on Linux, named only once it is whole, so that a run cut short
// leaves nothing behind.
#include "host/posix/target.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace proizvodi {

#if defined(O_TMPFILE)
// The name an open file is reached by in the process's own list of open files under /proc,
// from which any user may link a file that has no name yet.
struct open_file_name {
    char path[32];
    explicit open_file_name(int fd) {
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
};

// Whether the file open as `fd` can be reached by that name, as its naming will need: not
// where /proc is not mounted, as in a bare chroot.
static bool reachable_by_name(int fd) {
    struct stat by_name, by_fd;
    return stat(open_file_name(fd).path, &by_name) == 0 && fstat(fd, &by_fd) == 0 &&
           by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino;
}

// How a kernel or a file system refuses a file without a name: the flag unknown to it, which
// it reads as a folder opened for writing, or a file system that has no such files.
static bool unnamed_refused(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

std::FILE* host_create_unnamed(host_target* target) {
    // not O_EXCL, which would keep the file from ever being given a name
    int fd = openat(target->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode(target));
    bool refused_here = fd < 0 ? unnamed_refused(errno) : !reachable_by_name(fd);
    if (refused_here) {
        if (fd >= 0)
            close(fd);
        refused(target, ENOTSUP);
        return nullptr;
    }
    std::FILE* file = fd >= 0 ? with_permissions(fd, target) : nullptr;
    if (!file)
        refused(target, errno);
    return file;
}

bool host_name_beside(host_target* target, std::FILE* file, const char* temp) {
    // A rename over an old file makes some file systems start writing the new one out (ext4
    // does, lest a crash leave it empty), which takes a while for a large file. Started here,
    // before the file has a name, it leaves the rename quick, and so the moment short in which
    // a run cut short would leave the name behind. A hint: where it cannot be done, the rename
    // does it.
    if (target->file >= 0)
        sync_file_range(fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
    open_file_name name(fileno(file));
    return linkat(AT_FDCWD, name.path, target->folder, temp, AT_SYMLINK_FOLLOW) == 0 ||
           refused(target, errno);
}
#else
std::FILE* host_create_unnamed(host_target* target) {
    refused(target, ENOTSUP); // no file without a name on this host
    return nullptr;
}

bool host_name_beside(host_target* target, std::FILE*, const char*) {
    return refused(target, ENOTSUP);
}
#endif

} // namespace proizvodi
