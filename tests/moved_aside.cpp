// Linked into products_driver_moved_aside, a Windows build of the driver in which every look at
// a file's attributes meets another run's replacement of that file halfway: the old file moved
// aside, the new one not yet in place. That moment falls between a save's open of its target
// and its look at the target's attributes far too rarely for runs at once to meet it.
#include "import_redirect.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

decltype(&GetFileAttributesW) system_attributes;

DWORD WINAPI attributes_while_replaced(LPCWSTR name) {
    std::wstring aside = std::wstring(name) + L".aside";
    bool moved = MoveFileW(name, aside.c_str()) != 0;
    DWORD attributes = system_attributes(name);
    if (moved) // the other run's file put in place
        MoveFileW(aside.c_str(), name);
    return attributes;
}

// before main, so that the driver itself stays as it is; the module calls through the
// program's own import
const bool redirected = [] {
    system_attributes = reinterpret_cast<decltype(system_attributes)>(
        redirect_import("GetFileAttributesW", reinterpret_cast<void*>(&attributes_while_replaced)));
    if (system_attributes)
        return true;
    std::fputs("products_driver_moved_aside: the program imports no GetFileAttributesW\n", stderr);
    std::exit(3);
}();

} // namespace
