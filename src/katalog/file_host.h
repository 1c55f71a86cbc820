// What the companion needs of the host beyond the module's: whether two names are one file,
// and a lock that keeps two runs from changing one catalogue at once. Paths are named the way
// the program names its files ("C:\cdat\Proizvodi.dat").
#ifndef PROIZVODI_KATALOG_FILE_HOST_H
#define PROIZVODI_KATALOG_FILE_HOST_H

// True when both names lead to one existing file, however they lead there (links, "..", a
// second mount). False when they do not, or when either cannot be found.
bool host_same_file(const char* a, const char* b);

// A catalogue held for a read, a change and a save, so that no other run of the companion
// changes it meanwhile. The lock is only advisory: a run that just reads it is never kept
// waiting.
struct catalogue_lock;

// Waits until the catalogue at `path` is this run's alone. A catalogue that is not there yet
// is made, empty, so that there is a file to hold; `created` then says so. Null, with errno
// set, when the file can neither be opened nor made, or cannot be locked.
catalogue_lock* host_lock_catalogue(const char* path, bool* created);

// Lets the catalogue go. With `remove_empty`, a file the lock made is removed again while it is
// still empty and still in its place, so that a run that changed nothing leaves nothing.
void host_unlock_catalogue(catalogue_lock* lock, bool remove_empty);

// The program's arguments as the system gives them: on Windows read in UTF-16 and made UTF-8,
// whatever the system's code page, so that a name or a path keeps every letter (the file
// functions take UTF-8 names so); elsewhere `argv` itself. *argc is their number. Null
// without memory.
char** host_arguments(int* argc, char** argv);

// True when the console is the program's own and a person can answer on it: started from
// Explorer, not from a console window or a script, which keep their console when it ends.
bool host_console_own();

#endif
