// Linked into proizvodi-katalog_own_console, a Windows build of the companion whose console
// has no other process on it, as the console Explorer gives a program it starts. Under Wine a
// program run from a terminal always shares its console with Wine's launcher, and a console
// made anew there takes no input.
#include "import_redirect.h"

#include <cstdio>
#include <cstdlib>

namespace {

DWORD WINAPI only_this_process(LPDWORD processes, DWORD count) {
    if (count > 0)
        processes[0] = GetCurrentProcessId();
    return 1;
}

// before main, so that the program itself stays as it is
const bool redirected = [] {
    if (redirect_import("GetConsoleProcessList", reinterpret_cast<void*>(&only_this_process)))
        return true;
    std::fputs("proizvodi-katalog_own_console: the program imports no GetConsoleProcessList\n",
               stderr);
    std::exit(3);
}();

} // namespace
