// The host layer on POSIX systems: Windows drive paths are mapped into a folder of drives, and
// "pause" is done with the terminal directly.
#include "host/host.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

namespace proizvodi {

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

// The usual huge page; where the host's are larger or smaller, the advice is still sound.
constexpr std::size_t huge_page = 2 * 1024 * 1024;

#ifdef MADV_HUGEPAGE
static long long monotonic_ns() {
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// On a virtual machine whose host takes back the memory its guest leaves free, a fresh huge
// page costs the host a fault for each of its small pages: some 5 ms, where the small pages'
// own faults would cost about 1 ms and a huge page the host still backs 0.2 ms. The memory
// the kernel hands out next is as likely to be such memory again.
constexpr long long slow_huge_page_ns = 1000000;

// Faults in the page at `page` for writing, its bytes as they were, and tells whether that
// took longer than small pages would have.
static bool came_slowly(std::uintptr_t page) {
    long long start = monotonic_ns();
    // a write, for a read would map the zero page and leave the write to split it
    __atomic_fetch_add(reinterpret_cast<unsigned char*>(page), 0, __ATOMIC_RELAXED);
    return monotonic_ns() - start > slow_huge_page_ns;
}

// Once one huge page came slowly, no more are tried in this process; loads in two threads
// may both ask.
static std::atomic<bool> huge_pages_slow{false};

// Leaves [page, end) to small pages, and faults in those up to `need` at once: in one call
// they cost less than a fault each.
static void take_small_pages(std::uintptr_t page, std::uintptr_t need, std::uintptr_t end) {
    if (page >= end)
        return;
    madvise(reinterpret_cast<void*>(page), end - page, MADV_NOHUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    if (need > page) // refused by kernels before 5.14, and then the pages fault in one by one
        madvise(reinterpret_cast<void*>(page), (need < end ? need : end) - page,
                MADV_POPULATE_WRITE);
#endif
}

// Faults in the huge pages from `page` up to `need` while each comes quickly. From the first
// that comes slowly, the rest up to `end` are left to small pages.
static void fault_in_while_quick(std::uintptr_t page, std::uintptr_t need, std::uintptr_t end) {
    for (; page < need && !huge_pages_slow; page += huge_page)
        huge_pages_slow = came_slowly(page);
    if (huge_pages_slow)
        take_small_pages(page, need, end);
}

// Marks the whole huge pages of [start, start + bytes) for huge pages; false when there are
// none or the advice was refused. *first and *end bound them.
static bool advise_huge(void* start, std::size_t bytes, std::uintptr_t* first,
                        std::uintptr_t* end) {
    auto at = reinterpret_cast<std::uintptr_t>(start);
    *first = (at + huge_page - 1) & ~(huge_page - 1);
    *end = (at + bytes) & ~(huge_page - 1);
    return *end > *first &&
           madvise(reinterpret_cast<void*>(*first), *end - *first, MADV_HUGEPAGE) == 0;
}
#endif

void host_advise_huge_pages(void* start, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // the first page is tried, and tells for the rest, which are touched in no order
    std::uintptr_t first, end;
    if (advise_huge(start, bytes, &first, &end))
        fault_in_while_quick(first, first + huge_page, end);
#else
    (void)start;
    (void)bytes;
#endif
}

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
// What the C library's heap takes for a block of `size` bytes: the block and the size before
// it, rounded up to the heap's alignment.
static std::size_t heap_chunk(std::size_t size) {
    constexpr std::size_t word = sizeof(std::size_t);
    constexpr std::size_t align =
        2 * word > alignof(std::max_align_t) ? 2 * word : alignof(std::max_align_t);
    std::size_t chunk = (size + word + align - 1) & ~(align - 1);
    return chunk < 4 * word ? 4 * word : chunk;
}

// The C library's heap grows at its top, and blocks that are never freed are carved from there
// in order. One block of the whole size, taken from the heap rather than mapped on its own and
// given back at once, leaves the top that large; marked for huge pages before anything touches
// it, it is then filled a huge page at a fault. The pages the blocks will fill are faulted in
// here, in the order the blocks will take them, so that from the first that comes slowly the
// rest can be left to small pages.
void host_expect_heap(std::size_t blocks, std::size_t block_size) {
    std::size_t chunk = heap_chunk(block_size);
    // the heap's settings take an int
    if (blocks > INT_MAX / 4 / chunk)
        return;
    std::size_t bytes = blocks * chunk;
    // below a few huge pages the faults saved are too few to matter
    if (bytes < 4 * huge_page)
        return;
    std::size_t size = bytes + huge_page;
    mallopt(M_MMAP_MAX, 0); // from the heap itself, not a mapping of its own
    void* block = std::malloc(size);
    mallopt(M_MMAP_MAX, 65536); // the C library's default
    if (!block)
        return;
    std::uintptr_t first, end;
    if (advise_huge(block, size, &first, &end))
        fault_in_while_quick(first, reinterpret_cast<std::uintptr_t>(block) + bytes, end);
    // kept at the top when given back, rather than handed back to the system
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * size));
    std::free(block);
}
#else
void host_expect_heap(std::size_t, std::size_t) {}
#endif

// A standard stream the program was started without gets the null device, so that no file the
// program opens becomes one. Standard output gets it read-only: what the user asked to see
// there still fails, as it would on the closed descriptor.
static void fill_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
        if (null >= 0 && null != fd) { // lower ones are open: it is `fd` unless raced
            dup2(null, fd);
            close(null);
        }
    }
}

void host_start() {
    fill_standard_streams();
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

long long host_plain_file_length(std::FILE* file) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<long long>(info.st_size);
}

void host_binary_stdout() {
    // a POSIX stream adds nothing to what it is given
}

struct host_target {
    int file;           // the target open for writing; -1 when it does not exist yet
    int folder;         // the folder it is in, where its replacement is made
    bool folder_listed; // opened for reading, so that it can be synced; else for its names only
    char* name;         // its name in that folder
    struct stat info;   // the target's, when it exists
    dev_t folder_device;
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

// Opens a folder to make, replace and remove files in it. A folder the user may write in or
// search but not read is opened for its names alone, where the host can.
static int open_folder_named(const char* folder, bool* listed) {
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *listed = fd >= 0;
#if defined(O_PATH)
    if (fd < 0 && errno == EACCES)
        fd = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
#elif defined(O_SEARCH)
    if (fd < 0 && errno == EACCES)
        fd = open(folder, O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#endif
    return fd;
}

// Opens the folder of `path` and keeps the last part of the path as the target's name.
static bool open_folder(host_target* target, const char* path) {
    const char* slash = std::strrchr(path, '/');
    char* folder = slash ? strndup(path, static_cast<std::size_t>(slash - path) + 1) : strdup(".");
    target->name = strdup(slash ? slash + 1 : path);
    if (folder && target->name)
        target->folder = open_folder_named(folder, &target->folder_listed);
    std::free(folder);
    struct stat info;
    if (target->folder < 0 || fstat(target->folder, &info) != 0)
        return false;
    target->folder_device = info.st_dev;
    return true;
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
    // a file on another device than its folder is a mount point, which no rename replaces
    return target->file >= 0 &&
           (!S_ISREG(target->info.st_mode) || target->info.st_dev != target->folder_device);
}

std::size_t host_name_length_beside(const host_target* target) {
    // the limit is on each part of a path, not on the whole
    long limit = fpathconf(target->folder, _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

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

// Gives the new file `to` the extended attributes of `from`, its access list among them, and
// takes from it any that `from` lacks (an access list it took from its folder). False, with
// errno EPERM where they cannot all be made the same, ENOMEM when there is no memory.
static bool copy_attributes(int from, int to) {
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

// Gives a new file the owner, group, attributes and mode of the file it is to replace, as far
// as this process may; a set-id bit is kept only with the owner it belongs to. The access list
// goes before the mode, and the file is its owner's alone until then, so that no one may do
// more with it at any moment than with the old file: a mode set first would open the group
// to all the list's mask allows. False with errno EPERM or ENOMEM when the attributes cannot
// all be copied.
static bool take_permissions(int fd, const host_target* target) {
    const struct stat& old = target->info;
    mode_t mode = old.st_mode & 07777;
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
            mode &= ~static_cast<mode_t>(S_ISGID);
    }
    if (!copy_attributes(target->file, fd))
        return false;
    if (fchmod(fd, mode) == 0)
        return true;
    errno = EIO; // not the folder's refusal
    return false;
}

// What a new file is created with: readable by its owner only until it has the old file's
// permissions; 0666 lets the umask decide for a file with nothing to replace, as a plain
// create does.
static mode_t create_mode(const host_target* target) {
    return target->file >= 0 ? 0600 : 0666;
}

// The new file just created as `fd`, given the permissions of the file it is to replace, as a
// stream. Null, with `fd` closed, when that failed.
static std::FILE* with_permissions(int fd, const host_target* target) {
    std::FILE* file = nullptr;
    if (target->file < 0 || take_permissions(fd, target))
        file = fdopen(fd, "wb");
    if (!file) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

std::FILE* host_create_beside(host_target* target, const char* temp) {
    int fd = openat(target->folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    create_mode(target));
    if (fd < 0)
        return nullptr;
    std::FILE* file = with_permissions(fd, target);
    if (!file) {
        int error = errno;
        unlinkat(target->folder, temp, 0);
        errno = error;
    }
    return file;
}

#if defined(__linux__) && defined(O_TMPFILE)
// The name an open file is reached by in the process's own list of open files under /proc,
// from which any user may link a file that has no name yet.
struct open_file_name {
    char path[32];
    explicit open_file_name(int fd) {
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
};

// Whether the file open as `fd` can be reached by that name, as its naming will need: not
// where /proc is not mounted, as in a bare chroot.
static bool reachable_by_name(int fd) {
    struct stat by_name, by_fd;
    return stat(open_file_name(fd).path, &by_name) == 0 && fstat(fd, &by_fd) == 0 &&
           by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino;
}

// How a kernel or a file system refuses a file without a name: the flag unknown to it, which
// it reads as a folder opened for writing, or a file system that has no such files.
static bool unnamed_refused(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

std::FILE* host_create_unnamed(host_target* target) {
    // not O_EXCL, which would keep the file from ever being given a name
    int fd = openat(target->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode(target));
    bool refused = fd < 0 ? unnamed_refused(errno) : !reachable_by_name(fd);
    if (refused) {
        if (fd >= 0)
            close(fd);
        errno = ENOTSUP;
        return nullptr;
    }
    return fd >= 0 ? with_permissions(fd, target) : nullptr;
}

bool host_name_beside(host_target* target, std::FILE* file, const char* temp) {
    // A rename over an old file makes some file systems start writing the new one out (ext4
    // does, lest a crash leave it empty), which takes a while for a large file. Started here,
    // before the file has a name, it leaves the rename quick, and so the moment short in which
    // a run cut short would leave the name behind. A hint: where it cannot be done, the rename
    // does it.
    if (target->file >= 0)
        sync_file_range(fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
    open_file_name name(fileno(file));
    return linkat(AT_FDCWD, name.path, target->folder, temp, AT_SYMLINK_FOLLOW) == 0;
}
#else
std::FILE* host_create_unnamed(host_target*) {
    errno = ENOTSUP; // no file without a name on this host
    return nullptr;
}

bool host_name_beside(host_target*, std::FILE*, const char*) {
    errno = ENOTSUP;
    return false;
}
#endif

bool host_replace_target(host_target* target, const char* temp, bool) {
    // a rename is the same step whether it is to last or not; the folder's sync makes it last
    return renameat(target->folder, temp, target->folder, target->name) == 0;
}

bool host_sync_folder(host_target* target) {
    // a folder that cannot be synced on its own (EINVAL) has nothing more to flush
    if (target->folder_listed)
        return fsync(target->folder) == 0 || errno == EINVAL;
#if defined(__linux__)
    // a folder that may not be read cannot be opened to be synced: its whole file system is,
    // reached through the file now in the target's place
    int fd = openat(target->folder, target->name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fd = openat(target->folder, target->name, O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    bool synced = fd >= 0 && syncfs(fd) == 0;
    if (fd >= 0)
        close(fd);
    return synced;
#else
    sync();
    return true;
#endif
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

// The terminal's settings before the wait, to be put back however it ends, and whether the
// terminal may hold the wait's own settings now. The handlers below read and write both.
static struct termios saved_terminal;
static volatile sig_atomic_t terminal_changed = 0;

static bool in_foreground() {
    pid_t group = tcgetpgrp(STDIN_FILENO);
    return group != -1 && group == getpgrp();
}

// Puts the terminal's settings back, from the foreground only: a job in the background that
// tried would be stopped for it, or change the terminal under the job that has it.
static void put_terminal_back() {
    if (terminal_changed && in_foreground()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        terminal_changed = 0;
    }
}

// The signals that end or stop the process while a key is awaited. The stops are Ctrl-Z and
// the terminal's own, sent to a job in the background that tries to use it.
struct terminal_signal {
    int number;
    bool stops; // the process goes on when continued
};

constexpr terminal_signal terminal_signals[] = {
    {SIGINT, false}, {SIGQUIT, false}, {SIGTERM, false}, {SIGHUP, false},
    {SIGTSTP, true}, {SIGTTIN, true},  {SIGTTOU, true},
};
constexpr int terminal_signal_count = sizeof terminal_signals / sizeof terminal_signals[0];

static void restore_and_die(int signal_number) {
    put_terminal_back();
    raise(signal_number); // reset on entry: ends the process as the signal would have
}

static void restore_and_stop(int signal_number);

static void install(const terminal_signal& s, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = s.stops ? restore_and_stop : restore_and_die;
    // no SA_RESTART: a wait cut by a stop is set up again, with the settings of that moment
    action.sa_flags = s.stops ? SA_NODEFER : SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(s.number, &action, previous);
    // a signal the process was started to ignore stays ignored
    if (previous && previous->sa_handler == SIG_IGN)
        sigaction(s.number, previous, nullptr);
}

static void restore_and_stop(int signal_number) {
    int saved_errno = errno;
    put_terminal_back();
    signal(signal_number, SIG_DFL);
    raise(signal_number); // stops here, and returns once the process is continued
    for (const terminal_signal& s : terminal_signals)
        if (s.number == signal_number)
            install(s, nullptr);
    errno = saved_errno;
}

// Holds back the signals above, or with `stops_only` the stops other than the terminal's own
// for output, which must reach a job in the background that tries to set the terminal up;
// the mask before is kept in `before`.
static void hold_signals(bool stops_only, sigset_t* before) {
    sigset_t set;
    sigemptyset(&set);
    for (const terminal_signal& s : terminal_signals)
        if (!stops_only || (s.stops && s.number != SIGTTOU))
            sigaddset(&set, s.number);
    sigprocmask(SIG_BLOCK, &set, before);
}

// Takes the terminal out of line mode and echo, from the terminal's settings as they are now,
// which the user may have changed while the program was stopped. From the background the
// terminal stops the job until it is in the foreground (SIGTTOU, caught above); the setup is
// then made again. Called with the other stops held back, never a signal that ends the
// process. False when the terminal cannot be had: not a terminal, or a job in the background
// that nobody can bring to the foreground (EIO).
static bool set_up_terminal(bool stop_on_output_ignored) {
    for (;;) {
        if (stop_on_output_ignored && !in_foreground())
            return false; // the system would let a job in the background change it
        bool read = tcgetattr(STDIN_FILENO, &saved_terminal) == 0;
        struct termios raw = saved_terminal;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        terminal_changed = read;
        if (read && tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
            return true;
        int error = errno;
        terminal_changed = 0;
        if (!read || error != EINTR)
            return false;
    }
}

// Waits for one key. Ctrl-Z and the terminal's stop for input are taken only while the wait
// sleeps, so that none can come between the setup and the sleep and leave the program asleep
// with the terminal already put back. A terminal left non-blocking by another program is
// waited on until a key comes, as is one whose wait a stop cut short.
static void wait_for_key(bool stop_on_output_ignored) {
    sigset_t waiting;
    hold_signals(true, &waiting);
    for (;;) {
        if (!terminal_changed && !set_up_terminal(stop_on_output_ignored))
            break;
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(STDIN_FILENO, &ready);
        int events = pselect(STDIN_FILENO + 1, &ready, nullptr, nullptr, nullptr, &waiting);
        if (events < 0 && errno == EINTR)
            continue;
        if (events < 0)
            break;
        char key;
        ssize_t got = read(STDIN_FILENO, &key, 1);
        if (got >= 0 || (errno != EINTR && errno != EAGAIN))
            break; // the key, or a terminal hung up: no key will come
    }
    // a stop held meanwhile takes its course now, with the handlers still in place
    sigprocmask(SIG_SETMASK, &waiting, nullptr);
}

static void wait_at_terminal() {
    sigset_t before;
    hold_signals(false, &before);
    struct sigaction previous[terminal_signal_count];
    for (int i = 0; i < terminal_signal_count; ++i)
        install(terminal_signals[i], &previous[i]);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    bool stop_on_output_ignored = false;
    for (int i = 0; i < terminal_signal_count; ++i)
        if (terminal_signals[i].number == SIGTTOU)
            stop_on_output_ignored = previous[i].sa_handler == SIG_IGN;

    wait_for_key(stop_on_output_ignored);

    // put back while the handlers still would, then the handlers as they were
    put_terminal_back();
    hold_signals(false, nullptr);
    for (int i = 0; i < terminal_signal_count; ++i)
        sigaction(terminal_signals[i].number, &previous[i], nullptr);
    // a signal that came meanwhile takes its course now
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void host_pause() {
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);
    // only a person at a terminal can press a key; scripts and pipes go straight on
    if (isatty(STDIN_FILENO))
        wait_at_terminal();
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

} // namespace proizvodi
