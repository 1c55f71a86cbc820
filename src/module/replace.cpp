// Replacing a file as a whole, for the data file a save writes and the report a run writes.
#include "module/replace.h"

#include "host/paths.h"
#include "host/replacement.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace proizvodi {

// The longest temporary name: eight random characters and ".tmp".
constexpr std::size_t temp_name_chars = 12;

// A temporary name of `length` characters: random letters and digits, ending in ".tmp" where
// there is room for both.
static bool random_name(char* name, std::size_t length) {
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::size_t random_chars = length >= 8 ? length - 4 : length;
    unsigned char bytes[temp_name_chars];
    if (!host_random(bytes, random_chars))
        return false;
    for (std::size_t i = 0; i < random_chars; ++i)
        name[i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
    std::memcpy(name + random_chars, ".tmp", length - random_chars);
    name[length] = '\0';
    return true;
}

// Tries random names beside the target of the full length wherever a name beside it may be
// that long, so that a short target name does not make the names few enough to plant them
// all, until `take` takes one for the new file: a name that is taken, by a file or a link,
// is passed over. False when none could be taken; host_refused then says why.
template <typename Take> static bool take_a_name(const host_target* target, char* temp, Take take) {
    std::size_t length = std::min(temp_name_chars, host_name_length_beside(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!random_name(temp, length))
            return false;
        if (take())
            return true;
        if (host_refused(target) != host_refusal::name_taken)
            return false;
    }
    return false;
}

// A new file beside the target, created exclusively under a random name. Null when no file
// can be made; host_refused then says why.
static std::FILE* create_beside(host_target* target, char* temp) {
    std::FILE* file = nullptr;
    take_a_name(target, temp, [&] { return (file = host_create_beside(target, temp)) != nullptr; });
    return file;
}

// The new file for the content: one without a name where the host makes one, so that a run
// cut short leaves nothing behind, else one beside the target under the name in `temp`.
// Null when no file can be made; host_refused then says why.
static std::FILE* create_new(host_target* target, char* temp, bool* unnamed) {
    std::FILE* file = host_create_unnamed(target);
    *unnamed = file != nullptr;
    if (file || host_refused(target) != host_refusal::not_here)
        return file;
    return create_beside(target, temp);
}

// Writes the content and flushes it out of the stream, and to the disk when it must last.
// False when a write or the flush failed.
static bool write_flushed(std::FILE* file, const replacement& r) {
    return r.write(file, r.content) && (r.durable ? host_sync(file) : std::fflush(file) == 0);
}

// Writes the content, flushes it, and closes the file. False when a write, the flush or the
// close failed.
static bool write_closed(std::FILE* file, const replacement& r) {
    bool written = write_flushed(file, r);
    return std::fclose(file) == 0 && written;
}

// Writes a file that has a name beside the target; removes it when that failed.
static bool write_named(host_target* target, std::FILE* file, const char* temp,
                        const replacement& r) {
    if (write_closed(file, r))
        return true;
    host_remove_beside(target, temp);
    return false;
}

// Writes a file without a name and only then names it beside the target, under a random
// name in `temp`, and closes it. False, with no name left, when a write, the flush, the
// naming or the close failed.
static bool write_then_name(host_target* target, std::FILE* file, char* temp,
                            const replacement& r) {
    bool named = write_flushed(file, r) &&
                 take_a_name(target, temp, [&] { return host_name_beside(target, file, temp); });
    bool closed = std::fclose(file) == 0;
    if (named && !closed)
        host_remove_beside(target, temp);
    return named && closed;
}

// Overwrites the target where it is, as a plain "wb" does: not proof against a write cut short.
static bool write_in_place(host_target* target, const replacement& r) {
    std::FILE* file = host_write_in_place(target);
    return file && write_closed(file, r);
}

// An existing file that cannot be replaced, but that we may write: the folder allows no new
// file or no replacement of this one, the new file cannot be given all the old one has, or
// the file is mounted where it is (a single file given to a container) or the replacement
// cannot reach it.
static bool only_in_place(const host_target* target) {
    return host_refused(target) == host_refusal::not_allowed && host_target_exists(target);
}

// Writes to a new file and puts it in the target's place only when every write, the flush
// and the close succeeded, so that a failure leaves the old file as it was.
static bool replace_whole(host_target* target, const replacement& r) {
    if (host_must_write_in_place(target))
        return write_in_place(target, r);
    char temp[temp_name_chars + 1];
    bool unnamed;
    std::FILE* file = create_new(target, temp, &unnamed);
    if (!file)
        return only_in_place(target) && write_in_place(target, r);
    if (!(unnamed ? write_then_name(target, file, temp, r) : write_named(target, file, temp, r)))
        return false;
    if (!host_replace_target(target, temp, r.durable)) {
        bool in_place = only_in_place(target);
        host_remove_beside(target, temp);
        return in_place && write_in_place(target, r);
    }
    return !r.durable || host_sync_folder(target);
}

bool replace_file(const char* path, const replacement& r) {
    char* name = host_file_name(path);
    host_target* target = name ? host_open_target(name) : nullptr;
    std::free(name);
    bool replaced = target && replace_whole(target, r);
    if (target)
        host_close_target(target);
    return replaced;
}

} // namespace proizvodi
