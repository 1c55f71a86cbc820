// The sync of a whole file system on POSIX systems, which have only the sync of them all.
#include "host/posix/target.h"

#include <unistd.h>

namespace proizvodi {

bool sync_file_system(const host_target*) {
    sync();
    return true;
}

} // namespace proizvodi
