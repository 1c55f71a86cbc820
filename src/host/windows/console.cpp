// The process and its console on Windows: "pause" is the command interpreter's.
#include "host/console.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>

namespace proizvodi {

void host_start() {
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
