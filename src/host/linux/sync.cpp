// The sync of a whole file system on Linux, reached through a file on it.
#include "host/posix/target.h"

#include <fcntl.h>
#include <unistd.h>

namespace proizvodi {

bool sync_file_system(const host_target* target) {
    // a folder that may not be read cannot be opened to be synced: its whole file system is,
    // reached through the file now in the target's place
    int fd = openat(target->folder, target->name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fd = openat(target->folder, target->name, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    bool synced = fd >= 0 && syncfs(fd) == 0;
    if (fd >= 0)
        close(fd);
    return synced;
}

} // namespace proizvodi
