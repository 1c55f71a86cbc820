/*
 * Builds the command line, environment and folder for a program under test, starts it as a child
 * process and reports what it printed and how it ended. The constructor settles whether a runner
 * is used, and the command, the environment and the handling of the output follow from that
 * choice. Runs that are to be killed go another way, through posix_spawnp with no output kept, and
 * are judged by the bytes and names they leave in the folder. The last functions follow a process
 * through /proc and work a pseudo-terminal.
 */
#include "program.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <stdexcept>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

// A variable set to the empty string counts as not set.
static std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

program_env::program_env(bool native_build)
    : runner_(native_build ? "" : env_or("PROIZVODI_TEST_RUNNER", "")) {
    // Under a runner drives_ stays empty, and environment() then adds no PROIZVODI_DRIVES.
    if (runner_.empty()) {
        scratch_.reset(new scratch_dir);
        drives_ = scratch_->path();
        cdat_ = drives_ + "/c/cdat";
    } else {
        cdat_ = env_or("PROIZVODI_TEST_CDAT", "");
        if (cdat_.empty() || env_or("PROIZVODI_TEST_PROGRAM", "").empty())
            throw std::runtime_error(
                "PROIZVODI_TEST_RUNNER needs PROIZVODI_TEST_PROGRAM and PROIZVODI_TEST_CDAT");
    }
}

std::string program_env::cdat(bool with_cdat) {
    remove_tree(cdat_);
    if (with_cdat) {
        std::string parent = cdat_.substr(0, cdat_.rfind('/'));
        // The result is not looked at because the parent may exist already; if it could not be
        // made, the next mkdir fails and throws.
        mkdir(parent.c_str(), 0755);
        if (mkdir(cdat_.c_str(), 0755) != 0)
            throw std::runtime_error("cannot create " + cdat_);
    }
    return cdat_;
}

std::vector<std::string> program_env::command(const std::vector<std::string>& args,
                                              program_kind kind) const {
    std::vector<std::string> argv;
    if (!runner_.empty())
        argv.push_back(runner_);
    else if (*PROIZVODI_EMULATOR)
        argv.push_back(PROIZVODI_EMULATOR); // a build for another processor
    // For the moved-aside kind the name is cut at its last dot, so products_driver.exe becomes
    // products_driver_moved_aside.exe in the same folder.
    std::string driver = runner_.empty() ? PROIZVODI_DRIVER : env_or("PROIZVODI_TEST_DRIVER", "");
    if (kind == program_kind::driver)
        argv.push_back(driver);
    else if (kind == program_kind::driver_moved_aside)
        argv.push_back(driver.substr(0, driver.rfind('.')) + "_moved_aside.exe");
    else
        argv.push_back(runner_.empty() ? PROIZVODI_PROGRAM : env_or("PROIZVODI_TEST_PROGRAM", ""));
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<std::string> program_env::environment() const {
    std::vector<std::string> env;
    // An inherited PROIZVODI_DRIVES is dropped even when none is added below; rfind from position
    // 0 matches only at the start of the entry.
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("PROIZVODI_DRIVES=", 0) != 0)
            env.push_back(*entry);
    if (!drives_.empty())
        env.push_back("PROIZVODI_DRIVES=" + drives_);
    return env;
}

bool killed_after(std::vector<std::string> argv, std::vector<std::string> envp,
                  std::chrono::microseconds delay, std::chrono::microseconds* ran) {
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&streams, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    // These point into the by-value parameters, which therefore must not change before the spawn.
    std::vector<char*> args = c_strings(argv);
    std::vector<char*> env = c_strings(envp);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int spawned = posix_spawnp(&pid, args[0], &streams, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&streams);
    if (spawned != 0)
        throw std::runtime_error("posix_spawnp failed");
    int status = 0;
    auto deadline = start + delay;
    // polled, so that a run that ends first is not waited on for the whole delay
    for (bool sent = false;;) {
        // Before the kill this only looks; after it the call blocks, since the process is bound to
        // end and its status must still be collected.
        pid_t ended = waitpid(pid, &status, sent ? 0 : WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0 && errno != EINTR)
            throw std::runtime_error("waitpid failed");
        // If kill fails, sent stays false and the loop goes on polling.
        if (!sent && std::chrono::steady_clock::now() >= deadline)
            sent = kill(pid, SIGKILL) == 0;
        else if (!sent)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (ran)
        *ran = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
    // A process that ended by itself just before the signal keeps its own exit status, so it does
    // not count as killed.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

namespace {

// The names in `folder` that are not in `expected`, both sorted.
std::vector<std::string> names_beside(const std::string& folder,
                                      const std::vector<std::string>& expected) {
    std::vector<std::string> now = folder_entries(folder), beside;
    std::set_difference(now.begin(), now.end(), expected.begin(), expected.end(),
                        std::back_inserter(beside));
    return beside;
}

} // namespace

testing::AssertionResult killed_runs_leave_one_whole(const std::vector<std::string>& argv,
                                                     const std::vector<std::string>& envp,
                                                     const std::string& path,
                                                     const std::string& old_file,
                                                     const std::string& new_file) {
    const std::string folder = path.substr(0, path.rfind('/'));
    // the shortest of a few whole runs, so that a run slowed by others running meanwhile does
    // not put most kills past the end of the next
    std::chrono::microseconds whole = std::chrono::seconds(60);
    for (int run = 0; run < 3; ++run) {
        write_bytes(path, old_file);
        std::chrono::microseconds ran{0};
        // A true result here means that the run was still going after 60 seconds, which fails the
        // test like a wrong file does.
        if (killed_after(argv, envp, std::chrono::seconds(60), &ran) ||
            read_bytes(path) != new_file)
            return testing::AssertionFailure() << "the run, uncut, did not replace " << path;
        whole = std::min(whole, ran);
    }
    const std::vector<std::string> entries = folder_entries(folder);
    // The fixed seed repeats the same random sequence in each call, while the delays still scale
    // with the measured length.
    std::mt19937 random(30);
    int killed = 0, named_whole = 0;
    for (int kill = 0; kill < 24; ++kill) {
        write_bytes(path, old_file);
        std::chrono::microseconds at{
            std::uniform_int_distribution<long long>(0, whole.count())(random)};
        killed += killed_after(argv, envp, at);
        std::string now = read_bytes(path);
        if (now != old_file && now != new_file)
            return testing::AssertionFailure()
                   << "killed after " << at.count() << " us: a torn file of " << now.size();
        std::vector<std::string> beside = names_beside(folder, entries);
        // Allowed only with exactly one extra name, the target still holding the old bytes and the
        // extra file holding all the new ones.
        bool in_the_instant = beside.size() == 1 && now == old_file &&
                              read_bytes(folder + "/" + beside[0]) == new_file;
        if (!beside.empty() && !in_the_instant)
            return testing::AssertionFailure()
                   << "killed after " << at.count() << " us, left beside: " << beside[0];
        if (in_the_instant) {
            ++named_whole;
            // Removed so that the next round starts from the names in entries; left there, it
            // would be found beside the target again.
            std::remove((folder + "/" + beside[0]).c_str());
        }
    }
    if (named_whole > 1)
        return testing::AssertionFailure()
               << named_whole << " kills left the new file named beside: named long before its "
               << "rename";
    // With fewer than 8 of the 24 runs cut short, the checks above would have seen mostly finished
    // runs and shown little.
    if (killed < 8)
        return testing::AssertionFailure() << "only " << killed << " kills came before the end";
    return testing::AssertionSuccess();
}

// The pointers hold only while the vector and its strings stay unchanged. An empty string gives a
// pointer to its terminator, not null.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// Drops a CR only directly before an LF: "a\r\nb" becomes "a\nb", a lone CR stays, and "\r\r\n"
// keeps its first CR.
static std::string without_cr_before_lf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

static void limit(int resource, unsigned long value) {
    if (value == 0)
        return;
    // Soft and hard bound are set alike, so an unprivileged program cannot raise its limit again.
    rlimit bound{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    setrlimit(resource, &bound);
}

bool wine_could_not_start(const std::string& output) {
    return output.find("Application could not be started") != std::string::npos;
}

program_run program_env::run(const std::vector<std::string>& args, const run_limits& limits,
                             program_kind kind) const {
    program_run result = run_once(args, limits, kind);
    // The first run counts as a try, so with wine_start_tries at 3 there are at most two more; if
    // the last fails to start too, its result is returned as it is.
    for (int tries = 1;
         !native() && tries < wine_start_tries && wine_could_not_start(result.console); ++tries)
        result = run_once(args, limits, kind);
    return result;
}

program_run program_env::run_once(const std::vector<std::string>& args, const run_limits& limits,
                                  program_kind kind) const {
    std::vector<std::string> argv_strings = command(args, kind);
    std::vector<std::string> env_strings = environment();
    std::vector<char*> argv = c_strings(argv_strings);
    std::vector<char*> envp = c_strings(env_strings);

    child_options options;
    options.console_closed = limits.console_closed;
    options.stdin_open_pipe = limits.stdin_open;
    child_run child = run_in_child(
        [&] {
            // as a shell starts it: whatever the program does about these, it does itself
            signal(SIGPIPE, SIG_DFL);
            // Ignored signals stay ignored across exec, hence the resets. By default SIGXFSZ ends
            // a program that writes past the file size limit.
            signal(SIGXFSZ, SIG_DFL);
            // Limits carry over exec, so they bind whatever command comes first, a runner or
            // emulator included.
            limit(RLIMIT_AS, limits.address_space);
            limit(RLIMIT_FSIZE, limits.file_size);
            // execvp takes no environment argument and passes on environ, so this has to come
            // before it.
            environ = envp.data();
            execvp(argv[0], argv.data());
            // Reached only when exec failed; 127 is what a shell gives for a command it cannot
            // find.
            return 127;
        },
        options);
    program_run result;
    result.exit_code = child.exit_code;
    result.killed_by = child.killed_by;
    result.timed_out = child.timed_out;
    result.console = runner_.empty() ? child.console : without_cr_before_lf(child.console);
    return result;
}

bool program_env::windows() const {
    // Without arguments the program itself is the last element, after any runner or emulator.
    std::string program = command().back();
    return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

std::string before_prompt(const std::string& console) {
    std::size_t at = console.find("Press any key");
    return at == std::string::npos ? console : console.substr(0, at);
}

process_state state_of(pid_t pid) {
    std::string stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
    std::size_t after_name = stat.rfind(") "); // the name may hold anything, ") " too
    process_state s;
    if (after_name == std::string::npos || stat.size() < after_name + 4)
        return s;
    // In "42 (sh) S 7" the last ") " is at index 6, so the state letter is at 8 and the parent's
    // number starts at 10.
    s.state = stat[after_name + 2];
    s.parent = static_cast<pid_t>(std::atol(stat.c_str() + after_name + 4));
    return s;
}

// A process that is already gone reads as '?', so waiting for another state uses up the whole
// patience and gives false.
bool in_state(pid_t pid, char wanted) {
    return within_patience([&] { return state_of(pid).state == wanted; });
}

std::string open_terminal(int* master, int* slave) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave can be opened only after grantpt and unlockpt have both succeeded on the master.
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0)
        return "";
    // ptsname returns a buffer that a later call may overwrite, so the name is copied at once.
    std::string slave_name = ptsname(*master);
    *slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    return *slave < 0 ? "" : slave_name;
}

bool read_terminal(int master, std::string& screen) {
    pollfd ready{master, POLLIN, 0};
    // A timeout after 100 ms or an interrupted poll also returns true with nothing added, so
    // callers must look at screen to see whether anything came.
    if (poll(&ready, 1, 100) <= 0)
        return true;
    char block[512];
    ssize_t got = read(master, block, sizeof block);
    // On Linux the master's read fails with EIO once the last slave descriptor is closed, so an
    // error means closed here. A slave end the test itself holds open puts that off.
    if (got <= 0)
        return false;
    screen.append(block, static_cast<std::size_t>(got));
    return true;
}

bool awaits_key(int slave) {
    termios now;
    return within_patience([&] {
        // The settings belong to the terminal, not to a descriptor, so the test's own slave end
        // shows what the program has set. Both line mode and echo must be off.
        return tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON) && !(now.c_lflag & ECHO);
    });
}
