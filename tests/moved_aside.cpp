// Linked into products_driver_moved_aside, a Windows build of the driver in which every look at
// a file's attributes meets another run's replacement of that file halfway: the old file moved
// aside, the new one not yet in place. That moment falls between a save's open of its target
// and its look at the target's attributes far too rarely for runs at once to meet it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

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

// Points the program's own import of GetFileAttributesW, which the module calls through, at the
// function above.
bool redirect_attributes() {
    auto base = reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr));
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name; ++dll) {
        auto names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto named =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(named->Name), "GetFileAttributesW") != 0)
                continue;
            DWORD was;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                &was))
                return false;
            system_attributes = reinterpret_cast<decltype(system_attributes)>(slots->u1.Function);
            slots->u1.Function =
                reinterpret_cast<decltype(slots->u1.Function)>(&attributes_while_replaced);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
            return true;
        }
    }
    return false;
}

// before main, so that the driver itself stays as it is
const bool redirected = [] {
    if (redirect_attributes())
        return true;
    std::fputs("products_driver_moved_aside: the program imports no GetFileAttributesW\n", stderr);
    std::exit(3);
}();

} // namespace
