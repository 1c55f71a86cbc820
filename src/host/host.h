// Everything that differs between the hosts the program runs on. One implementation per host
// is chosen when the program is built; nothing else asks which host it is.
#ifndef PROIZVODI_HOST_H
#define PROIZVODI_HOST_H

#include <cstddef>
#include <cstdio>

namespace proizvodi {

// Opens a file named the way the program names it ("C:\cdat\Proizvodi.dat"), with the mode
// "rb" or "wb" of fopen: byte for byte on every host. Null when the file cannot be opened.
std::FILE* host_open(const char* path, const char* mode);

// The host's own name for a file named the way the program names it, on the heap; null when
// there is no memory for it.
char* host_file_name(const char* path);

// Readies the heap for `blocks` small blocks of `block_size` bytes, taken one after another and
// never given back, in huge pages where the host has them and they come quickly, so that
// filling it costs a few page faults instead of one per page. A hint: where it cannot be
// done, nothing changes. The memory the blocks will take may be faulted in at once.
void host_expect_heap(std::size_t blocks, std::size_t block_size);

// Asks for the pages of a large block of memory to be huge ones where the host has them and
// they come quickly, so that filling it costs a fault per huge page instead of one per page.
// A hint: where it cannot be done, nothing changes. Its first huge page may be faulted in at
// once.
void host_advise_huge_pages(void* start, std::size_t bytes);

// The length of an open file that can be read again from its start (a plain file on a disk);
// -1 for anything else, such as a pipe, whose bytes are gone once read.
long long host_plain_file_length(std::FILE* file);

// Sets the process up for a run: a write that fails, to a closed pipe or past a file-size
// limit, comes back as an error to the code that made it instead of ending the process, and a
// standard stream it was started without is the null device, so that no file it opens later
// takes that stream's place.
void host_start();

// Makes standard output byte for byte, as the files are: no carriage return added before a
// line feed.
void host_binary_stdout();

// A file about to be replaced as a whole, opened as an overwrite would open it: a symbolic
// link stands for the file it names.
struct host_target;

// Opens the file `name` (a host name) for writing without cutting it. Null where overwriting
// it would be refused, and when there is no memory.
host_target* host_open_target(const char* name);

// False when there is no such file yet: saving creates it.
bool host_target_exists(const host_target* target);

// True when the target is no plain file (a device, a pipe), or is mounted where it is (a single
// file given to a container), and so must be written where it is.
bool host_must_write_in_place(const host_target* target);

// How long the name of a file beside the target may be, without its folder: never less than
// the target's own name.
std::size_t host_name_length_beside(const host_target* target);

// Creates `temp` (a name without a folder) in the target's folder, exclusively, and opens it
// for writing in binary mode, with the permissions of the target (its access lists and other
// attributes included, where the host has them), or with those of a plain create when there
// is no target yet. Null, with errno EEXIST when the name is taken, EACCES or EPERM when the
// folder allows no new file or the new file cannot be given all the target has.
std::FILE* host_create_beside(host_target* target, const char* temp);

// Creates a file without a name in the target's folder and opens it for writing in binary
// mode, with the permissions host_create_beside gives, so that a run cut short leaves nothing
// behind. Null with errno ENOTSUP where the host or the folder's file system makes no such
// file, or could not name it later: a named file is made instead. Otherwise null as
// host_create_beside.
std::FILE* host_create_unnamed(host_target* target);

// Gives the unnamed `file`, written and flushed whole, the name `temp` (without a folder) in
// the target's folder. False, with errno EEXIST when the name is taken, when it could not.
bool host_name_beside(host_target* target, std::FILE* file, const char* temp);

// Puts `temp` in the target's place; `durable` when the replacement is to survive a power
// loss. False, with errno EACCES or EPERM where the folder allows no replacement of this file,
// EBUSY or EXDEV where the target cannot be replaced from its folder, when it could not.
bool host_replace_target(host_target* target, const char* temp, bool durable);

// Makes the replacement of the target survive a power loss. False when that failed.
bool host_sync_folder(host_target* target);

// Removes `temp` from the target's folder.
void host_remove_beside(host_target* target, const char* temp);

// The target itself, cut to nothing and opened for writing in binary mode. Null when it
// cannot be.
std::FILE* host_write_in_place(host_target* target);

// Closes what the target holds open and frees it.
void host_close_target(host_target* target);

// Fills `bytes` with random bytes from the system. False when it has none to give.
bool host_random(unsigned char* bytes, std::size_t count);

// Flushes a file opened for writing through to the disk. False when that failed; a file that
// cannot be synced (a pipe) is no failure.
bool host_sync(std::FILE* file);

// The command interpreter's "pause": the prompt, then a wait for one key where a person can
// press one. Console messages written before it stand before the prompt.
void host_pause();

} // namespace proizvodi

#endif
