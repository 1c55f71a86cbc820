// The process and its console on Windows: "pause" is the command interpreter's.
#include "host/console.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>

namespace proizvodi {

// A standard stream the program was started without gets the null device, so that no file the
// program opens takes its place. Standard output gets it read-only: what the user asked to see
// there still fails, as it would with no stream at all.
static void fill_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1 && _get_osfhandle(fd) != -2)
            continue;
        int null = _open("NUL", fd == 2 ? _O_WRONLY : _O_RDONLY);
        if (null >= 0 && null != fd) {
            _dup2(null, fd);
            _close(null);
        }
    }
}

void host_start() {
    fill_standard_streams();
    // a failed write comes back as an error here already: no signal ends the process for it
}

void host_binary_stdout() {
    _setmode(_fileno(stdout), _O_BINARY);
}

void host_pause() {
    // the interpreter writes its prompt itself; what the program wrote must come out first
    std::fflush(stdout);
    std::system("pause");
}

} // namespace proizvodi
