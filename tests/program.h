// Running the built program the way a user does, in a folder that stands for C:\cdat.
#ifndef PROIZVODI_TESTS_PROGRAM_H
#define PROIZVODI_TESTS_PROGRAM_H

#include "support.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

// The program under test. PROIZVODI_TEST_RUNNER names a command that runs the program
// PROIZVODI_TEST_PROGRAM (a Windows build under Wine), and PROIZVODI_TEST_CDAT the folder that
// program sees as C:\cdat. Without them the native build runs with a drives folder of its own,
// under the emulator it was built for when it was built for another processor.
struct program_run {
    int exit_code = -1;     // -1 unless it exited normally
    int killed_by = 0;      // the signal that ended it, if one did
    bool timed_out = false; // killed after a minute, still running
    std::string console;    // standard output, line ends as on Linux
};

// Which program of the build to run: the product run, the driver of the module's other
// operations (PROIZVODI_TEST_DRIVER under a runner), or, for a Windows build alone, the driver
// built beside it whose every look at a file's attributes meets that file moved aside by
// another run's replacement.
enum class program_kind { run, driver, driver_moved_aside };

// Limits the program runs under, to make memory or disk run out on purpose; 0 is no limit.
struct run_limits {
    unsigned long address_space = 0; // bytes
    unsigned long file_size = 0;     // bytes
    bool console_closed = false;     // standard output a pipe whose reader has gone
    bool stdin_open = false;         // standard input a pipe that stays open, never written
};

class program_env {
  public:
    // The program named by the environment (see above), or with `native_build` the native
    // build of this tree whatever the environment says.
    explicit program_env(bool native_build = false);
    // The folder the program knows as C:\cdat, created empty; missing with `with_cdat` false.
    std::string cdat(bool with_cdat = true);
    const std::string& cdat_folder() const {
        return cdat_;
    }
    std::string cdat_file(const std::string& name) const {
        return cdat_ + "/" + name;
    }
    program_run run(const std::vector<std::string>& args = {}, const run_limits& limits = {},
                    program_kind kind = program_kind::run) const;
    // The program's argument vector and environment, for tests that start it themselves.
    std::vector<std::string> command(const std::vector<std::string>& args = {},
                                     program_kind kind = program_kind::run) const;
    std::vector<std::string> environment() const;
    // True for the native build, whose pause prompt is our own.
    bool native() const {
        return runner_.empty();
    }
    // True for a Windows build, where a read-only file is refused to every user.
    bool windows() const;

  private:
    program_run run_once(const std::vector<std::string>& args, const run_limits& limits,
                         program_kind kind) const;

    std::unique_ptr<scratch_dir> scratch_;
    std::string runner_;
    std::string drives_;
    std::string cdat_;
};

// Everything the console shows before the pause prompt, or the whole text when there is none.
std::string before_prompt(const std::string& console);

const char* const pause_prompt = "Press any key to continue . . . ";

// Whether a run under Wine never started: Wine's launcher now and then fails to start a program
// while many run, before the program runs at all, and says so on standard output. Such a run
// is started again; our programs never print this.
bool wine_could_not_start(const std::string& output);

// How often a run that Wine could not start is tried in all.
constexpr int wine_start_tries = 3;

// The strings as a null-ended vector of pointers into them, for execve and posix_spawn.
std::vector<char*> c_strings(std::vector<std::string>& strings);

// Runs the command `argv` in the environment `envp`, its standard streams on the null device,
// and kills it with SIGKILL once it has run for `delay`, unless it ended first. True when the
// kill ended it; `ran`, if given, gets how long it ran.
bool killed_after(std::vector<std::string> argv, std::vector<std::string> envp,
                  std::chrono::microseconds delay, std::chrono::microseconds* ran = nullptr);

// Runs `argv` in `envp` once whole, then again and again from `old_file` at `path`, killed at
// random moments of a whole run's length. Each time `path` must be the old or the new file
// whole, and nothing beside it that the whole run did not leave: the new file has no name
// while it is written. It gets one only in the instant before it takes the old one's place,
// and a kill that falls in that instant leaves it whole under that name; once in a run of
// kills is that instant, more often is a name given too soon.
testing::AssertionResult killed_runs_leave_one_whole(const std::vector<std::string>& argv,
                                                     const std::vector<std::string>& envp,
                                                     const std::string& path,
                                                     const std::string& old_file,
                                                     const std::string& new_file);

// How long a test waits for the program, or a shell, to get where it must.
constexpr std::chrono::seconds patience{10};

// Polls `done` every few milliseconds until it holds or the patience runs out.
template <typename Condition> bool within_patience(Condition done) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The state letter and parent of a process from /proc, or '?' when it is gone.
struct process_state {
    char state = '?';
    pid_t parent = 0;
};
process_state state_of(pid_t pid);

// True once the process is in the state `wanted` ('T': stopped, 'S': asleep), within patience.
bool in_state(pid_t pid, char wanted);

// Opens a new pseudo-terminal, both ends, the slave not as this process's controlling
// terminal; the slave's name, or "" where there is none.
std::string open_terminal(int* master, int* slave);

// Waits a moment for what the terminal shows next at its master end and adds it to `screen`;
// false once the terminal is closed.
bool read_terminal(int master, std::string& screen);

// Waits until the program has taken the terminal out of line mode, which it does only after
// the prompt.
bool awaits_key(int slave);

#endif
