// A file's extended attributes on Linux, its POSIX access list among them, copied to the file
// that replaces it.
#include "host/posix/target.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/xattr.h>

namespace proizvodi {

// The names of the extended attributes of `fd`, NUL-separated, on the heap, their length in
// `length`. Null with errno ENOMEM when there is no memory, or another errno when they cannot
// be listed; a file system without attributes lists none.
static char* attribute_names(int fd, ssize_t* length) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0 && (errno == ENOTSUP || errno == ENOSYS))
            size = 0;
        if (size < 0)
            return nullptr;
        char* names = static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 1));
        if (!names) {
            errno = ENOMEM;
            return nullptr;
        }
        *length = size > 0 ? flistxattr(fd, names, static_cast<std::size_t>(size)) : 0;
        if (*length >= 0)
            return names;
        std::free(names);
        if (errno != ERANGE) // ERANGE: one was added meanwhile
            return nullptr;
    }
    return nullptr;
}

static bool listed(const char* names, ssize_t length, const char* name) {
    for (const char* at = names; at < names + length; at += std::strlen(at) + 1)
        if (std::strcmp(at, name) == 0)
            return true;
    return false;
}

// Sets the attribute `name` of `to` to its value on `from`, unless it already has that value.
static bool copy_attribute(int from, int to, const char* name) {
    ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size < 0)
        return false;
    std::size_t room = static_cast<std::size_t>(size);
    // both values in one block: the old one first, then what the new file already has
    char* values = static_cast<char*>(std::malloc(2 * room + 1));
    if (!values) {
        errno = ENOMEM;
        return false;
    }
    ssize_t got = fgetxattr(from, name, values, room);
    bool copied = got >= 0;
    if (copied) {
        ssize_t has = fgetxattr(to, name, values + room, room + 1);
        bool same = has == got && std::memcmp(values, values + room, room) == 0;
        copied = same || fsetxattr(to, name, values, static_cast<std::size_t>(got), 0) == 0;
    }
    int error = errno;
    std::free(values);
    errno = error;
    return copied;
}

bool copy_attributes(int from, int to) {
    ssize_t from_length = 0, to_length = 0;
    char* from_names = attribute_names(from, &from_length);
    char* to_names = from_names ? attribute_names(to, &to_length) : nullptr;
    bool copied = to_names != nullptr;
    for (const char* at = from_names; copied && at < from_names + from_length;
         at += std::strlen(at) + 1)
        copied = copy_attribute(from, to, at);
    for (const char* at = to_names; copied && at < to_names + to_length; at += std::strlen(at) + 1)
        if (!listed(from_names, from_length, at))
            copied = fremovexattr(to, at) == 0 || errno == ENODATA;
    int error = errno;
    std::free(from_names);
    std::free(to_names);
    errno = copied ? 0 : error == ENOMEM ? ENOMEM : EPERM;
    return copied;
}

} // namespace proizvodi
