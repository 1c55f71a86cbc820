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

// Why the last step of a replacement that failed on a target did, as the steps after it need
// to know.
enum class host_refusal {
    none,
    name_taken,  // a file or a link has the name already: another may be tried
    not_here,    // the host or the folder's file system makes no file without a name
    not_allowed, // the folder allows no new file or no replacement of this one, the new file
                 // cannot be given all the target has, or the target cannot be replaced from
                 // its folder: an existing target may still be written where it is
    failed,      // anything else
};

host_refusal host_refused(const host_target* target);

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
// is no target yet. Null when it could not, host_refused saying why.
std::FILE* host_create_beside(host_target* target, const char* temp);

// Creates a file without a name in the target's folder and opens it for writing in binary
// mode, with the permissions host_create_beside gives, so that a run cut short leaves nothing
// behind. Null, host_refused saying why: not_here where the host or the folder's file system
// makes no such file, or could not name it later, and a named file is made instead.
std::FILE* host_create_unnamed(host_target* target);

// Gives the unnamed `file`, written and flushed whole, the name `temp` (without a folder) in
// the target's folder. False, host_refused saying why, when it could not.
bool host_name_beside(host_target* target, std::FILE* file, const char* temp);

// Puts `temp` in the target's place; `durable` when the replacement is to survive a power
// loss. False, host_refused saying why, when it could not.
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
