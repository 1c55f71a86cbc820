// The wait for a key at the end of a run, on a real pseudo-terminal.
#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

// Signals that end a process by default write no core file in the test's folder.
void no_core_files() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// Runs the program in the foreground of the terminal `tty`, as a job of the session this
// process leads, the way an interactive shell does, so that the terminal can stop it; the
// program's number is written to `report`. The program starts with the signal `ignored` (when
// not 0) ignored, as under nohup, and its standard output sent to the file `output` when that
// is not empty. Ends as the program ended.
[[noreturn]] void be_shell(const std::string& tty_name, int report, int ignored,
                           const std::string& output, std::vector<std::string>& argv_strings,
                           std::vector<std::string>& env_strings) {
    setsid();
    int tty = open(tty_name.c_str(), O_RDWR); // becomes the controlling terminal
    no_core_files();
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN); // a job in the background may take the terminal so
        tcsetpgrp(tty, getpid());
        for (int s : {SIGTTOU, SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGHUP})
            signal(s, SIG_DFL);
        if (ignored)
            signal(ignored, SIG_IGN);
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        if (!output.empty()) {
            int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(file, 1);
            close(file);
        }
        std::vector<char*> argv, envp;
        for (std::string& s : argv_strings)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        for (std::string& s : env_strings)
            envp.push_back(&s[0]);
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    setpgid(job, job);
    if (write(report, &job, sizeof job) != sizeof job)
        _exit(125);
    int status;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

// The program started on a new pseudo-terminal, as the foreground job of its session, with
// the signal `ignored` ignored when it is not 0, and its standard output in the file `output`
// when that is not empty.
class terminal_run {
  public:
    terminal_run(const program_env& env, int ignored, const std::string& output = "") {
        // the slave kept open here so that the terminal's settings can be read whatever the
        // child does
        std::string slave_name = open_terminal(&master_, &slave_);
        // the settings the program starts with, read before it runs and can change them
        int report[2];
        if (slave_name.empty() || tcgetattr(slave_, &before_) != 0 || pipe(report) != 0)
            return;
        std::vector<std::string> argv_strings = env.command();
        std::vector<std::string> env_strings = env.environment();
        shell_ = fork();
        if (shell_ == 0)
            be_shell(slave_name, report[1], ignored, output, argv_strings, env_strings);
        close(report[1]);
        if (shell_ > 0 && read(report[0], &pid_, sizeof pid_) != sizeof pid_)
            pid_ = -1;
        close(report[0]);
    }
    ~terminal_run() {
        if (shell_ > 0 && !finished_) {
            if (pid_ > 0)
                kill(pid_, SIGKILL);
            kill(shell_, SIGKILL);
            waitpid(shell_, nullptr, 0);
        }
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
    }
    bool started() const {
        return pid_ > 0;
    }
    int slave() const {
        return slave_;
    }
    const termios& before() const {
        return before_;
    }
    pid_t pid() const {
        return pid_;
    }
    // Reads what the terminal shows until `text` has appeared or a few seconds have passed.
    bool read_until(const std::string& text) {
        auto deadline = clock_type::now() + patience;
        while (screen_.find(text) == std::string::npos && clock_type::now() < deadline)
            if (!read_terminal(master_, screen_))
                return false;
        return screen_.find(text) != std::string::npos;
    }
    const std::string& screen() const {
        return screen_;
    }
    void type(const char* keys) {
        ASSERT_GT(write(master_, keys, std::strlen(keys)), 0);
    }
    // The status once the program has ended, or -1 when it is still running after a while.
    int wait_status() {
        auto deadline = clock_type::now() + patience;
        int status;
        while (clock_type::now() < deadline) {
            pid_t done = waitpid(shell_, &status, WNOHANG);
            if (done == shell_) {
                finished_ = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    pid_t shell_ = -1;
    pid_t pid_ = -1; // the program
    termios before_{};
    bool finished_ = false;
    std::string screen_;
};

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// How the wait is ended: a signal sent, then keys typed at the terminal, and what must follow.
struct ending_case {
    const char* name;
    const char* keys;  // typed when not null
    int signal_number; // sent when not 0
    int killed_by;     // 0: the program must end normally with 0
    int stops;         // times stopped with Ctrl-Z and continued before the wait is ended
    int ignored;       // a signal the program is started with ignored, when not 0
};

void PrintTo(const ending_case& c, std::ostream* os) {
    *os << c.name;
}

const ending_case ending_cases[] = {
    {"OneKeyWithoutEnterEndsIt", "x", 0, 0, 0, 0},
    {"CtrlCEndsItAndRestoresTerminal", "\x03", 0, SIGINT, 0, 0},
    {"CtrlBackslashEndsItAndRestoresTerminal", "\x1c", 0, SIGQUIT, 0, 0},
    {"TerminateSignalRestoresTerminal", nullptr, SIGTERM, SIGTERM, 0, 0},
    {"HangupSignalRestoresTerminal", nullptr, SIGHUP, SIGHUP, 0, 0},
    {"CtrlZStopsWithTerminalRestoredThenKeyEndsIt", "x", 0, 0, 1, 0},
    {"CtrlZTwiceStopsTwice", "x", 0, 0, 2, 0},
    {"CtrlCAfterCtrlZStillRestoresTerminal", "\x03", 0, SIGINT, 1, 0},
    {"HangupIgnoredAtStartStaysIgnoredThenKeyEndsIt", "x", SIGHUP, 0, 0, SIGHUP},
    {"InterruptIgnoredAtStartStaysIgnoredThenKeyEndsIt", "x", SIGINT, 0, 0, SIGINT},
};

class PauseOnTerminal : public testing::TestWithParam<ending_case> {};

TEST_P(PauseOnTerminal, WaitsThenLeavesTerminalAsItWas) {
    const ending_case& c = GetParam();
    program_env env;
    if (!env.native())
        GTEST_SKIP() << "only the native build is started on a terminal here";
    env.cdat();
    terminal_run run(env, c.ignored);
    ASSERT_TRUE(run.started()) << "no pseudo-terminal here";

    ASSERT_TRUE(run.read_until(pause_prompt)) << run.screen();
    ASSERT_TRUE(awaits_key(run.slave()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(0, kill(run.pid(), 0)) << "the program did not wait";

    termios now;
    for (int stop = 0; stop < c.stops; ++stop) {
        run.type("\x1a");
        ASSERT_TRUE(in_state(run.pid(), 'T')) << "Ctrl-Z did not stop the program";
        ASSERT_EQ(0, tcgetattr(run.slave(), &now));
        EXPECT_TRUE(same_settings(run.before(), now)) << "the terminal stays changed while stopped";
        kill(run.pid(), SIGCONT);
        ASSERT_TRUE(awaits_key(run.slave())) << "the wait was not set up again";
    }
    if (c.signal_number) {
        kill(run.pid(), c.signal_number);
        if (c.keys) { // a signal that must not end the wait has had its time to
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (c.keys)
        run.type(c.keys);
    int status = run.wait_status();
    ASSERT_NE(-1, status) << "the program still waits";
    if (c.killed_by) {
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(c.killed_by, WTERMSIG(status));
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status));
        run.read_until(std::string(pause_prompt) + "\r\n");
        // the key is not echoed; the line feed after the prompt is the only output
        EXPECT_EQ(std::string(pause_prompt) + "\r\n",
                  run.screen().substr(run.screen().find(pause_prompt)));
    }
    ASSERT_EQ(0, tcgetattr(run.slave(), &now));
    EXPECT_TRUE(same_settings(run.before(), now));
}

INSTANTIATE_TEST_SUITE_P(Cases, PauseOnTerminal, testing::ValuesIn(ending_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Started from a terminal with its output sent to a file (`proizvodi > log`): a person is
// still there to press the key, so the program waits.
TEST(PauseWithOutputToFile, WaitsForKeyAtTerminal) {
    program_env env;
    if (!env.native())
        GTEST_SKIP() << "only the native build is started on a terminal here";
    env.cdat();
    scratch_dir dir;
    std::string log = dir.file("log.txt");
    terminal_run run(env, 0, log);
    ASSERT_TRUE(run.started()) << "no pseudo-terminal here";
    ASSERT_TRUE(awaits_key(run.slave())) << "the program did not wait for a key";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(0, kill(run.pid(), 0)) << "the program did not wait";
    run.type("x");
    int status = run.wait_status();
    ASSERT_NE(-1, status) << "the program still waits";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(missing_file_message("C:\\cdat\\Proizvodi.dat") + pause_prompt + "\n",
              read_bytes(log));
}

// Standard input that is no terminal but stays open (a pipe from a program that writes
// nothing): nobody can press a key there, so the program goes straight on.
TEST(PauseWithoutTerminal, OpenInputIsNotWaitedOn) {
    program_env env;
    if (!env.native())
        GTEST_SKIP() << "the Windows build's pause is the command interpreter's, which reads "
                        "any input";
    env.cdat();
    run_limits open_input;
    open_input.stdin_open = true;
    program_run run = env.run({}, open_input);
    ASSERT_FALSE(run.timed_out) << "the program waited on its input";
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ(missing_file_message("C:\\cdat\\Proizvodi.dat") + pause_prompt + "\n", run.console);
}

} // namespace
