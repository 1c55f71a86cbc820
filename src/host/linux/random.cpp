// The system's random bytes on Linux.
#include "host/replacement.h"

#include <cerrno>

#include <sys/random.h>

namespace proizvodi {

// Fills `count` bytes from getrandom, looping over short reads; on false the buffer may be partly
// filled.
bool host_random(unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t got = getrandom(bytes, count, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero fails too: without progress the loop might never end.
        if (got <= 0)
            return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace proizvodi
