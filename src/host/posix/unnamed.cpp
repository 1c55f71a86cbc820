// POSIX systems make every new file with a name.
#include "host/posix/target.h"

#include <cerrno>

namespace proizvodi {

std::FILE* host_create_unnamed(host_target*) {
    errno = ENOTSUP; // no file without a name on this host
    return nullptr;
}

bool host_name_beside(host_target*, std::FILE*, const char*) {
    errno = ENOTSUP;
    return false;
}

} // namespace proizvodi
