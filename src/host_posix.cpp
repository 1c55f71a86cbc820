// The host layer on POSIX systems: Windows drive paths are mapped into a folder of drives, and
// "pause" is done with the terminal directly.
#include "host.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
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

void host_start() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void host_binary_stdout() {
    // a POSIX stream adds nothing to what it is given
}

struct host_target {
    int file;         // the target open for writing; -1 when it does not exist yet
    int folder;       // the folder it is in, where its replacement is made
    char* name;       // its name in that folder
    struct stat info; // the target's, when it exists
};

// The name of the file a symbolic link at `name` stands for, on the heap.
static char* link_destination(const char* name) {
    char link[PATH_MAX];
    ssize_t length = readlink(name, link, sizeof link - 1);
    if (length < 0)
        return nullptr;
    link[length] = '\0';
    const char* slash = std::strrchr(name, '/');
    // a relative link is read from the link's own folder
    std::size_t folder = link[0] == '/' || !slash ? 0 : static_cast<std::size_t>(slash - name + 1);
    char* joined = static_cast<char*>(std::malloc(folder + length + 1));
    if (joined) {
        std::memcpy(joined, name, folder);
        std::memcpy(joined + folder, link, static_cast<std::size_t>(length) + 1);
    }
    return joined;
}

// The file `name` finally stands for, following symbolic links as an open does (a link to
// nothing stands for the file an open would create), on the heap.
static char* follow_links(const char* name) {
    char* current = strdup(name);
    for (int hop = 0; current && hop < 40; ++hop) {
        struct stat info;
        if (lstat(current, &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        char* next = link_destination(current);
        std::free(current);
        current = next;
    }
    if (current)
        errno = ELOOP;
    std::free(current);
    return nullptr;
}

// Opens the folder of `path` and keeps the last part of the path as the target's name.
static bool open_folder(host_target* target, const char* path) {
    const char* slash = std::strrchr(path, '/');
    char* folder = slash ? strndup(path, static_cast<std::size_t>(slash - path) + 1) : strdup(".");
    target->name = strdup(slash ? slash + 1 : path);
    if (folder && target->name)
        target->folder = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::free(folder);
    return target->folder >= 0;
}

host_target* host_open_target(const char* name) {
    host_target* target = static_cast<host_target*>(std::calloc(1, sizeof(host_target)));
    if (!target)
        return nullptr;
    target->file = target->folder = -1;
    char* path = follow_links(name);
    bool opened = false;
    if (path) {
        // no O_TRUNC: the file is only to be cut once its replacement cannot be made
        target->file = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        opened = target->file >= 0 ? fstat(target->file, &target->info) == 0 : errno == ENOENT;
        opened = opened && open_folder(target, path);
    }
    std::free(path);
    if (!opened) {
        host_close_target(target);
        return nullptr;
    }
    return target;
}

bool host_target_exists(const host_target* target) {
    return target->file >= 0;
}

bool host_must_write_in_place(const host_target* target) {
    return target->file >= 0 && !S_ISREG(target->info.st_mode);
}

std::size_t host_name_length_beside(const host_target* target) {
    // the limit is on each part of a path, not on the whole
    long limit = fpathconf(target->folder, _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// Gives a new file the owner, group and mode of the file it is to replace, as far as this
// process may; a set-id bit is kept only with the owner it belongs to.
static bool take_permissions(int fd, const struct stat& old) {
    mode_t mode = old.st_mode & 07777;
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
            mode &= ~static_cast<mode_t>(S_ISGID);
    }
    return fchmod(fd, mode) == 0;
}

std::FILE* host_create_beside(host_target* target, const char* temp) {
    bool replacing = target->file >= 0;
    // a replacement is readable by its owner only until it has the old file's permissions;
    // 0666 lets the umask decide for a new file, as a plain create does
    int fd = openat(target->folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    replacing ? 0600 : 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = nullptr;
    if (!replacing || take_permissions(fd, target->info))
        file = fdopen(fd, "wb");
    if (!file) {
        int error = errno;
        close(fd);
        unlinkat(target->folder, temp, 0);
        errno = error == EACCES || error == EPERM ? EIO : error; // not the folder's refusal
    }
    return file;
}

bool host_replace_target(host_target* target, const char* temp) {
    return renameat(target->folder, temp, target->folder, target->name) == 0;
}

bool host_sync_folder(host_target* target) {
    // a folder that cannot be synced on its own (EINVAL) has nothing more to flush
    return fsync(target->folder) == 0 || errno == EINVAL;
}

void host_remove_beside(host_target* target, const char* temp) {
    unlinkat(target->folder, temp, 0);
}

std::FILE* host_write_in_place(host_target* target) {
    if (S_ISREG(target->info.st_mode) && ftruncate(target->file, 0) != 0)
        return nullptr;
    std::FILE* file = fdopen(target->file, "wb");
    if (file)
        target->file = -1; // closed with the stream
    return file;
}

void host_close_target(host_target* target) {
    if (target->file >= 0)
        close(target->file);
    if (target->folder >= 0)
        close(target->folder);
    std::free(target->name);
    std::free(target);
}

bool host_random(unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t got = getrandom(bytes, count, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool host_sync(std::FILE* file) {
    return std::fflush(file) == 0 && (fsync(fileno(file)) == 0 || errno == EINVAL);
}

// The terminal's settings while a key is awaited, to be put back however the wait ends, and
// the settings of the wait itself, to be set up again when a stopped wait goes on.
static struct termios saved_terminal;
static struct termios raw_terminal;

static void restore_and_die(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    raise(signal_number); // ends the process as the signal would have
}

static void restore_and_stop(int);

// The signals that end or stop the process while the terminal is changed.
struct terminal_signal {
    int number;
    bool stops; // the process goes on when continued
};

constexpr terminal_signal stop_signal = {SIGTSTP, true};
constexpr terminal_signal terminal_signals[] = {
    {SIGINT, false}, {SIGQUIT, false}, {SIGTERM, false}, {SIGHUP, false}, stop_signal,
};
constexpr int terminal_signal_count = sizeof terminal_signals / sizeof terminal_signals[0];

static void install(const terminal_signal& s, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = s.stops ? restore_and_stop : restore_and_die;
    // an ending handler is reset on entry, so that its raise ends the process
    action.sa_flags = s.stops ? SA_NODEFER : SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(s.number, &action, previous);
    // a signal the process was started to ignore stays ignored
    if (previous && previous->sa_handler == SIG_IGN)
        sigaction(s.number, previous, nullptr);
}

static void restore_and_stop(int) {
    int saved_errno = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    signal(stop_signal.number, SIG_DFL);
    raise(stop_signal.number); // stops here, and returns once the process is continued
    install(stop_signal, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
    errno = saved_errno;
}

// Holds the terminal signals back, so that no handler runs while the terminal's settings and
// the handlers change; the mask before is kept in `before`.
static void hold_terminal_signals(sigset_t* before) {
    sigset_t set;
    sigemptyset(&set);
    for (const terminal_signal& s : terminal_signals)
        sigaddset(&set, s.number);
    sigprocmask(SIG_BLOCK, &set, before);
}

static void wait_for_key() {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0)
        return;
    raw_terminal = saved_terminal;
    raw_terminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw_terminal.c_cc[VMIN] = 1;
    raw_terminal.c_cc[VTIME] = 0;

    sigset_t before;
    hold_terminal_signals(&before);
    struct sigaction previous[terminal_signal_count];
    for (int i = 0; i < terminal_signal_count; ++i)
        install(terminal_signals[i], &previous[i]);
    bool raw = tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal) == 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (raw) {
        char key;
        while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
    }
    hold_terminal_signals(nullptr);
    if (raw)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    for (int i = 0; i < terminal_signal_count; ++i)
        sigaction(terminal_signals[i].number, &previous[i], nullptr);
    // a signal that came meanwhile takes its course now, with the terminal as it was
    sigprocmask(SIG_SETMASK, &before, nullptr);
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
