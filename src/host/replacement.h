// What replacing a file whole needs of the host: the target and the folder it is in, a new
// file beside it, and the step that puts the one in the other's place.
#ifndef PROIZVODI_HOST_REPLACEMENT_H
#define PROIZVODI_HOST_REPLACEMENT_H

#include <cstddef>
#include <cstdio>

namespace proizvodi {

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

} // namespace proizvodi

#endif
