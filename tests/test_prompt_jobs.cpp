// The wait for a key under job control: the program run by a real interactive bash on a
// pseudo-terminal, stopped, sent to the background, killed, and given a non-blocking terminal.
#include "program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// True once the process has ended; the shell may take note of it only later.
bool gone(pid_t pid) {
    return within_patience([&] {
        char state = state_of(pid).state;
        return state == '?' || state == 'Z' || state == 'X';
    });
}

// The one child of `parent`, once it has one; -1 when none comes.
pid_t child_of(pid_t parent) {
    pid_t found = -1;
    within_patience([&] {
        DIR* proc = opendir("/proc");
        if (!proc)
            return true;
        while (const dirent* entry = readdir(proc)) {
            pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
            if (pid > 0 && state_of(pid).parent == parent)
                found = pid;
        }
        closedir(proc);
        return found > 0;
    });
    return found;
}

// An interactive bash on a new pseudo-terminal, as a user has it, with the environment the
// program needs.
class shell_session {
  public:
    explicit shell_session(const program_env& env) {
        std::string slave_name = open_terminal(&master_, &slave_);
        if (slave_name.empty())
            return;
        std::vector<std::string> env_strings = env.environment();
        for (const char* setting : {"TERM=dumb", "PS1=", "PS2=", "INPUTRC=/dev/null",
                                    "HISTFILE=/dev/null", "PROMPT_COMMAND="})
            env_strings.push_back(setting);
        std::vector<char*> envp = c_strings(env_strings);
        shell_ = fork();
        if (shell_ == 0) {
            setsid();
            int tty = open(slave_name.c_str(), O_RDWR); // the session's controlling terminal
            dup2(tty, 0);
            dup2(tty, 1);
            dup2(tty, 2);
            char* argv[] = {const_cast<char*>("bash"), const_cast<char*>("--norc"),
                            const_cast<char*>("--noprofile"), const_cast<char*>("-i"), nullptr};
            execve("/bin/bash", argv, envp.data());
            _exit(127);
        }
        started_ = shell_ > 0 && command("echo \"READ\"\"Y\"", "READY\r\n");
    }
    ~shell_session() {
        if (shell_ > 0) {
            kill(shell_, SIGKILL);
            waitpid(shell_, nullptr, 0);
        }
        for (pid_t pid : to_kill_)
            kill(pid, SIGKILL);
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
    }
    bool started() const {
        return started_;
    }
    int slave() const {
        return slave_;
    }
    pid_t shell() const {
        return shell_;
    }
    void killed_at_end(pid_t pid) {
        to_kill_.push_back(pid);
    }
    const std::string& screen() const {
        return screen_;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(master_, keys.data(), keys.size()));
    }
    // Reads what the terminal shows until one of `texts` appears after what was read before;
    // which one, or -1 when none did in time.
    int read_until_any(const std::vector<std::string>& texts) {
        auto deadline = clock_type::now() + patience;
        for (;;) {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                std::size_t at = screen_.find(texts[i], seen_);
                if (at != std::string::npos) {
                    seen_ = at + texts[i].size();
                    return static_cast<int>(i);
                }
            }
            if (clock_type::now() >= deadline || !read_terminal(master_, screen_))
                return -1;
        }
    }
    bool read_until(const std::string& text) {
        return read_until_any({text}) == 0;
    }
    // Types a command line and waits for `shown`.
    bool command(const std::string& line, const std::string& shown) {
        type(line + "\n");
        return read_until(shown);
    }
    // The program run by the shell: its one child that is not the shell's own.
    pid_t child() {
        pid_t found = child_of(shell_);
        if (found > 0)
            killed_at_end(found);
        return found;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    pid_t shell_ = -1;
    bool started_ = false;
    std::string screen_;
    std::size_t seen_ = 0;
    std::vector<pid_t> to_kill_;
};

class PromptUnderJobControl : public testing::Test {
  protected:
    void SetUp() override {
        if (!env_.native())
            GTEST_SKIP() << "only the native build is started on a terminal here";
        SKIP_WITHOUT(access("/bin/bash", X_OK) == 0, "needs bash");
        env_.cdat();
        write_bytes(env_.cdat_file("Proizvodi.dat"), records_bytes({make_product(1, "Kafa", 1)}));
        shell_.reset(new shell_session(env_));
        SKIP_WITHOUT(shell_->started(), "no pseudo-terminal or interactive bash here");
        for (const std::string& word : env_.command())
            program_ += quoted(word) + " ";
    }
    // Runs the program in the foreground up to its wait for a key, then stops it with Ctrl-Z.
    void run_then_stop(pid_t* pid) {
        shell_session& sh = *shell_;
        sh.type(program_ + "\n");
        ASSERT_TRUE(sh.read_until(pause_prompt)) << sh.screen();
        ASSERT_TRUE(awaits_key(sh.slave()));
        *pid = sh.child();
        ASSERT_GT(*pid, 0);
        sh.type("\x1a");
        ASSERT_TRUE(sh.read_until("Stopped")) << sh.screen();
    }
    // Starts the program in the background, where it may not take the terminal: it stops, for
    // the foreground, at its wait for a key.
    void start_in_background(pid_t* pid) {
        shell_session& sh = *shell_;
        sh.type(program_ + "&\n");
        ASSERT_TRUE(sh.read_until(pause_prompt)) << sh.screen();
        *pid = sh.child();
        ASSERT_GT(*pid, 0);
        ASSERT_TRUE(in_state(*pid, 'T')) << "state " << state_of(*pid).state;
    }
    program_env env_;
    std::unique_ptr<shell_session> shell_;
    std::string program_; // the command line that runs it
};

TEST_F(PromptUnderJobControl, StoppedWithCtrlZThenEndedByTheFirstKill) {
    shell_session& sh = *shell_;
    pid_t pid = -1;
    ASSERT_NO_FATAL_FAILURE(run_then_stop(&pid));
    ASSERT_TRUE(sh.command("kill %1", "kill %1"));
    EXPECT_TRUE(gone(pid)) << "still there, state " << state_of(pid).state;
    // nor did the shell see it stop again, for the terminal
    ASSERT_TRUE(sh.command("jobs; echo \"JO\"\"BS\"", "JOBS\r\n")) << sh.screen();
    std::string after = sh.screen().substr(sh.screen().find("kill %1"));
    EXPECT_EQ(std::string::npos, after.find("Stopped (tty")) << sh.screen();
}

TEST_F(PromptUnderJobControl, StartedInTheBackgroundThenEndedByTheFirstKill) {
    shell_session& sh = *shell_;
    pid_t pid = -1;
    ASSERT_NO_FATAL_FAILURE(start_in_background(&pid));
    ASSERT_TRUE(sh.command("kill %1", "kill %1"));
    EXPECT_TRUE(gone(pid)) << "still there, state " << state_of(pid).state;
}

TEST_F(PromptUnderJobControl, BroughtBackWithFgKeepsWhatTheUserSetMeanwhile) {
    shell_session& sh = *shell_;
    termios start;
    ASSERT_EQ(0, tcgetattr(sh.slave(), &start));
    ASSERT_NE('\x18', start.c_cc[VINTR]);
    pid_t pid = -1;
    ASSERT_NO_FATAL_FAILURE(run_then_stop(&pid));
    // while it is stopped the user makes Ctrl-X the interrupt key, then brings it back
    ASSERT_TRUE(sh.command("stty intr ^X; echo \"SE\"\"T\"", "SET\r\n")) << sh.screen();
    sh.type("fg\n");
    ASSERT_TRUE(in_state(pid, 'S'));
    ASSERT_TRUE(awaits_key(sh.slave()))
        << "the wait was not set up again, state " << state_of(pid).state << "\n"
        << sh.screen();
    termios now;
    ASSERT_EQ(0, tcgetattr(sh.slave(), &now));
    EXPECT_EQ('\x18', now.c_cc[VINTR]) << "the wait undid the user's setting";
    sh.type("x");
    EXPECT_TRUE(gone(pid));
    ASSERT_TRUE(sh.command("echo \"DO\"\"NE\"", "DONE\r\n")) << sh.screen();
    ASSERT_EQ(0, tcgetattr(sh.slave(), &now));
    EXPECT_EQ('\x18', now.c_cc[VINTR]) << "the end of the wait undid the user's setting";
}

TEST_F(PromptUnderJobControl, StartedInTheBackgroundThenBroughtBackWithFgWaitsForAKey) {
    shell_session& sh = *shell_;
    pid_t pid = -1;
    ASSERT_NO_FATAL_FAILURE(start_in_background(&pid));
    // its setup was cut short by the stop: in the foreground it is made, and a key awaited
    sh.type("fg\n");
    ASSERT_TRUE(in_state(pid, 'S')) << "state " << state_of(pid).state;
    ASSERT_TRUE(awaits_key(sh.slave())) << "the wait was not set up\n" << sh.screen();
    sh.type("x");
    EXPECT_TRUE(gone(pid));
    ASSERT_TRUE(sh.command("echo \"DO\"\"NE\"", "DONE\r\n")) << sh.screen();
}

// With the terminal's stop for output ignored, the system lets a job in the background change
// the terminal: the program must not take it from the shell, and goes on without a key.
TEST_F(PromptUnderJobControl, InTheBackgroundWithStopForOutputIgnoredLeavesTheTerminal) {
    shell_session& sh = *shell_;
    sh.type("(trap '' TTOU; exec " + program_ + ") & echo \"PI\"\"D=$!\"\n");
    ASSERT_TRUE(sh.read_until("PID=") && sh.read_until("\r\n")) << sh.screen();
    pid_t pid = static_cast<pid_t>(std::atol(sh.screen().c_str() + sh.screen().rfind("PID=") + 4));
    ASSERT_GT(pid, 0) << sh.screen();
    // the prompt may come before the shell's line with the PID, or after it
    ASSERT_TRUE(sh.screen().find(pause_prompt) != std::string::npos || sh.read_until(pause_prompt))
        << sh.screen();
    // it ends on its own, before anything is typed: it took no key from the shell
    EXPECT_TRUE(gone(pid)) << "it waits in the background, state " << state_of(pid).state;
    // by its process, not its job: the shell forgets a job once it has said it is done, which
    // it may have said already, but keeps the status of a process it started
    ASSERT_TRUE(sh.command("wait " + std::to_string(pid) + "; echo \"WA\"\"IT=$?\"", "WAIT=0\r\n"))
        << sh.screen();
}

// Run from a script the program is no leader of its process group, yet in the foreground:
// with the stop for output ignored, as in such scripts, it must still wait for a key.
TEST_F(PromptUnderJobControl, FromAScriptInTheForegroundWaitsForAKey) {
    shell_session& sh = *shell_;
    std::string script = "trap '' TTOU; " + program_ + "; echo \"EN\"\"D=$?\"";
    sh.type("bash -c " + (quoted)(script) + "\n");
    ASSERT_TRUE(sh.read_until(pause_prompt)) << sh.screen();
    pid_t pid = child_of(sh.child());
    ASSERT_GT(pid, 0) << "it never waited\n" << sh.screen();
    ASSERT_TRUE(in_state(pid, 'S')) << "state " << state_of(pid).state;
    ASSERT_TRUE(awaits_key(sh.slave())) << "it never waited\n" << sh.screen();
    sh.type("x");
    EXPECT_TRUE(gone(pid));
    ASSERT_TRUE(sh.read_until("END=0\r\n")) << sh.screen();
}

TEST_F(PromptUnderJobControl, NonBlockingTerminalIsWaitedOnUntilAKeyComes) {
    SKIP_WITHOUT(access("/usr/bin/perl", X_OK) == 0,
                 "needs perl, to leave the terminal non-blocking as another program may");
    shell_session& sh = *shell_;
    const char* leave_non_blocking =
        "perl -MFcntl -e 'fcntl(STDIN, F_SETFL, fcntl(STDIN, F_GETFL, 0) | O_NONBLOCK)'";
    sh.type(std::string(leave_non_blocking) + "; " + program_ + "; echo \"EN\"\"D=$?\"\n");
    ASSERT_TRUE(sh.read_until(pause_prompt)) << sh.screen();
    pid_t pid = sh.child();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(awaits_key(sh.slave())) << "it never waited";
    // asleep in the wait, the terminal still as the wait set it: not ended by the first read
    ASSERT_TRUE(in_state(pid, 'S')) << "state " << state_of(pid).state;
    ASSERT_TRUE(awaits_key(sh.slave())) << "it stopped waiting without a key";
    sh.type("x");
    ASSERT_TRUE(sh.read_until("END=0\r\n")) << sh.screen();
    // the key was the program's: none is left over for the shell's next line
    sh.type("echo \"MA\"\"RK\"\n");
    EXPECT_EQ(0, sh.read_until_any({"\r\nMARK\r\n", "command not found"})) << sh.screen();
}

} // namespace
