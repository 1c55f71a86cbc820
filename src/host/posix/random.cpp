// The system's random bytes on POSIX systems, from its random device.
#include "host/replacement.h"

#include <cerrno>
#include <cstdio>

namespace proizvodi {

bool host_random(unsigned char* bytes, std::size_t count) {
    std::FILE* device = std::fopen("/dev/urandom", "rb");
    if (!device)
        return false;
    bool read = std::fread(bytes, 1, count, device) == count;
    std::fclose(device);
    return read;
}

} // namespace proizvodi
