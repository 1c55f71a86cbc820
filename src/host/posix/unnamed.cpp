// POSIX systems make every new file with a name.
#include "host/posix/target.h"

#include <cerrno>

namespace proizvodi {

std::FILE* host_create_unnamed(host_target* target) {
    refused(target, ENOTSUP); // no file without a name on this host
    return nullptr;
}

bool host_name_beside(host_target* target, std::FILE*, const char*) {
    return refused(target, ENOTSUP);
}

} // namespace proizvodi
