// The process and its console on POSIX systems: "pause" is done with the terminal directly.
#include "host/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace proizvodi {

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

void host_binary_stdout() {
    // a POSIX stream adds nothing to what it is given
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

#ifdef PROIZVODI_COVERAGE
extern "C" void __gcov_dump(void);
#endif

static void restore_and_die(int signal_number) {
    put_terminal_back();
#ifdef PROIZVODI_COVERAGE
    __gcov_dump(); // a process ended by a signal writes no counts of its own
#endif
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
