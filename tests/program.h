// Running the built program the way a user does, in a folder that stands for C:\cdat.
#ifndef PROIZVODI_TESTS_PROGRAM_H
#define PROIZVODI_TESTS_PROGRAM_H

#include "support.h"

#include <memory>
#include <string>
#include <vector>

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

// Which program of the build to run: the product run, or the driver of the module's other
// operations (PROIZVODI_TEST_DRIVER under a runner).
enum class program_kind { run, driver };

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
    std::unique_ptr<scratch_dir> scratch_;
    std::string runner_;
    std::string drives_;
    std::string cdat_;
};

// Everything the console shows before the pause prompt, or the whole text when there is none.
std::string before_prompt(const std::string& console);

const char* const pause_prompt = "Press any key to continue . . . ";

#endif
