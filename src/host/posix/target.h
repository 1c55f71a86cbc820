// The target of a replacement on POSIX systems, as the parts of the replacement share it.
#ifndef PROIZVODI_HOST_POSIX_TARGET_H
#define PROIZVODI_HOST_POSIX_TARGET_H

#include "host/replacement.h"

#include <cstdio>

#include <sys/stat.h>
#include <sys/types.h>

namespace proizvodi {

struct host_target {
    int file;           // the target open for writing; -1 when it does not exist yet
    int folder;         // the folder it is in, where its replacement is made
    bool folder_listed; // opened for reading, so that it can be synced; else for its names only
    char* name;         // its name in that folder
    struct stat info;   // the target's, when it exists
    dev_t folder_device;
    host_refusal refusal; // of the last step that failed
};

// Keeps why a step failed, from the errno it failed with; false, for the step to return.
bool refused(host_target* target, int error);

// What a new file is created with, for a target that has a file or none yet.
mode_t create_mode(const host_target* target);

// The new file just created as `fd`, given the permissions of the file it is to replace, as a
// stream. Null, with `fd` closed, when that failed.
std::FILE* with_permissions(int fd, const host_target* target);

// Gives the new file `to` the extended attributes of `from`, its access list among them, and
// takes from it any that `from` lacks (an access list it took from its folder). False, with
// errno EPERM where they cannot all be made the same, ENOMEM when there is no memory. Where the
// host has no such attributes, there is nothing to copy.
bool copy_attributes(int from, int to);

// Makes the file system of the target's folder sync everything it holds, for a folder that
// cannot be opened to be synced on its own. False when that failed.
bool sync_file_system(const host_target* target);

} // namespace proizvodi

#endif
