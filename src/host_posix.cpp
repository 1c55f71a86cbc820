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

// "X:\a\b" becomes DRIVES/x/a/b; any other path stays as it is.
char* host_file_name(const char* path) {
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
    char* mapped = host_file_name(path);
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

std::FILE* host_create_new(const char* name) {
    // 0666 lets the umask decide, as a plain create does
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(name);
    }
    return file;
}

bool host_sync(std::FILE* file) {
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool host_replace_file(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

long host_process_id() {
    return static_cast<long>(getpid());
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
