// The host layer on POSIX systems: Windows drive paths are mapped into a folder of drives,
// text files get CR LF line ends, and "pause" is done with the terminal directly.
#include "host.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// Where the drive letters live: WSL mounts the Windows drives under /mnt.
static const char* drives_folder() {
    const char* drives = std::getenv("PROIZVODI_DRIVES");
    return drives && *drives ? drives : "/mnt";
}

static bool is_drive_path(const char* path) {
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
}

// "X:\a\b" becomes DRIVES/x/a/b; any other path stays as it is. Heap memory, or null.
static char* host_path(const char* path) {
    if (!is_drive_path(path))
        return strdup(path);
    const char* drives = drives_folder();
    const char* rest = path + 3;
    std::size_t drives_length = std::strlen(drives);
    char* mapped = static_cast<char*>(std::malloc(drives_length + 3 + std::strlen(rest) + 1));
    if (!mapped)
        return nullptr;
    char* out = mapped;
    std::memcpy(out, drives, drives_length);
    out += drives_length;
    *out++ = '/';
    *out++ = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    *out++ = '/';
    for (; *rest; ++rest)
        *out++ = *rest == '\\' ? '/' : *rest;
    *out = '\0';
    return mapped;
}

std::FILE* host_open(const char* path, const char* mode) {
    char* mapped = host_path(path);
    if (!mapped)
        return nullptr;
    std::FILE* file = std::fopen(mapped, mode);
    std::free(mapped);
    return file;
}

bool host_write_text(std::FILE* file, const char* text, std::size_t length) {
    char wide[64 * 1024];
    std::size_t used = 0;
    const char* end = text + length;
    while (text < end) {
        // copy up to the next line feed, at most what fits with the CR it may need
        std::size_t room = sizeof wide - used - 1;
        std::size_t span = std::min(static_cast<std::size_t>(end - text), room);
        const char* feed = static_cast<const char*>(std::memchr(text, '\n', span));
        std::size_t plain = feed ? static_cast<std::size_t>(feed - text) : span;
        std::memcpy(wide + used, text, plain);
        used += plain;
        text += plain;
        if (feed) {
            wide[used++] = '\r';
            wide[used++] = '\n';
            ++text;
        }
        if (sizeof wide - used < 2 || text == end) {
            if (std::fwrite(wide, 1, used, file) != used)
                return false;
            used = 0;
        }
    }
    return true;
}

// A name beside the target that no other process uses: the target's, the process id and a
// counter. O_EXCL makes sure it is ours; 0666 lets the umask decide, as a plain create does.
static int create_beside(const char* final_path, char** temp_path) {
    static unsigned counter;
    std::size_t size = std::strlen(final_path) + 48;
    char* name = static_cast<char*>(std::malloc(size));
    if (!name)
        return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(name, size, "%s.%ld.%u.tmp", final_path, static_cast<long>(getpid()),
                      counter++);
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            *temp_path = name;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    std::free(name);
    return -1;
}

bool host_begin_replace(const char* path, host_replacement* replacement) {
    replacement->file = nullptr;
    replacement->temp_path = nullptr;
    replacement->final_path = host_path(path);
    if (!replacement->final_path)
        return false;
    int fd = create_beside(replacement->final_path, &replacement->temp_path);
    if (fd >= 0) {
        replacement->file = fdopen(fd, "wb");
        if (replacement->file)
            return true;
        close(fd);
        unlink(replacement->temp_path);
    }
    std::free(replacement->temp_path);
    std::free(replacement->final_path);
    replacement->temp_path = nullptr;
    replacement->final_path = nullptr;
    return false;
}

static void release(host_replacement* replacement) {
    std::free(replacement->temp_path);
    std::free(replacement->final_path);
    replacement->file = nullptr;
    replacement->temp_path = nullptr;
    replacement->final_path = nullptr;
}

bool host_finish_replace(host_replacement* replacement) {
    std::FILE* file = replacement->file;
    // fsync so that a rename never puts a file in place whose data is not yet on the disk
    bool written = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    written = std::fclose(file) == 0 && written;
    bool placed = written && std::rename(replacement->temp_path, replacement->final_path) == 0;
    if (!placed)
        unlink(replacement->temp_path);
    release(replacement);
    return placed;
}

void host_abandon_replace(host_replacement* replacement) {
    std::fclose(replacement->file);
    unlink(replacement->temp_path);
    release(replacement);
}

// The terminal's settings while a key is awaited, to be put back however the wait ends.
static struct termios saved_terminal;
static const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

static void restore_and_die(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    // the handler was reset on entry, so this ends the process as the signal would have
    raise(signal_number);
}

static void wait_for_key() {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0)
        return;
    struct sigaction handler {};
    handler.sa_handler = restore_and_die;
    handler.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&handler.sa_mask);
    struct sigaction previous[3];
    for (int i = 0; i < 3; ++i)
        sigaction(ending_signals[i], &handler, &previous[i]);

    struct termios raw = saved_terminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        char key;
        while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    }
    for (int i = 0; i < 3; ++i)
        sigaction(ending_signals[i], &previous[i], nullptr);
}

void host_pause() {
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);
    // only a person at a terminal can press a key; scripts and pipes go straight on
    if (isatty(STDIN_FILENO))
        wait_for_key();
    std::fputs("\n", stdout);
    std::fflush(stdout);
}
