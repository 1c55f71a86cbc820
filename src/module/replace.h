// Replacing a file as a whole: the new content goes to a new file beside the old one, which
// takes the old one's place only once it is written, so that nobody ever sees it half-written
// and a failure leaves the old file as it was. Where the host can, the new file has no name
// until it is written, so that a run cut short leaves nothing beside the old one.
#ifndef PROIZVODI_REPLACE_H
#define PROIZVODI_REPLACE_H

#include <cstdio>

namespace proizvodi {

// What a replacement writes, and how far it must get before it is put in place.
struct replacement {
    // Writes the whole content to `file`, a stream no byte has gone to yet; false when a write
    // failed. Called a second time, with the target itself, where the new file was written
    // but could not take the target's place and the target is written where it is instead.
    bool (*write)(std::FILE* file, const void* content);
    const void* content;
    // Flushed to the disk before it takes the old file's place, and its folder after, so that
    // it survives a power loss. A file made again on every run needs neither.
    bool durable;
};

// Replaces the file `path`, named the way the program names its files, with what `r` writes.
// True when the new content took the old one's place whole, or, where the file can only be
// written where it is, was written there whole.
bool replace_file(const char* path, const replacement& r);

} // namespace proizvodi

#endif
