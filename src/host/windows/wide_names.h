// Windows names between the program's own text and the system's UTF-16 (see
// host_wide_name_of in catalogue_file.h). A name the program is
// given is UTF-8 where it is valid UTF-8 (the arguments, read wide, are made so), and otherwise
// in the system's ANSI code page, as names given to the module always were; plain ASCII is
// both.
#ifndef PROIZVODI_HOST_WINDOWS_WIDE_NAMES_H
#define PROIZVODI_HOST_WINDOWS_WIDE_NAMES_H

namespace proizvodi {

// The UTF-16 form of `name`, on the heap (to be freed); null without memory.
wchar_t* wide_name(const char* name);

} // namespace proizvodi

#endif
