/*
 * The real close runs first and its result is then replaced once, so a test arms the wrapper again
 * for each failure it wants; closing a read-only stream leaves it armed.
 */
#include "failing_close.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

bool fail_next_write_close = false;
int failed_closes = 0;

static bool open_for_writing(std::FILE* file) {
    int flags = fcntl(fileno(file), F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

extern "C" int __real_fclose(std::FILE* file);

extern "C" int __wrap_fclose(std::FILE* file) {
    bool fail = fail_next_write_close && open_for_writing(file);
    int result = __real_fclose(file); // closed whatever it reports, so that nothing leaks
    if (!fail)
        return result;
    fail_next_write_close = false;
    ++failed_closes;
    errno = EIO;
    return EOF;
}
