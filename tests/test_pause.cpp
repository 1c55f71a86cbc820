// The wait for a key at the end of a run, on a real pseudo-terminal.
#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

// The program started on a new pseudo-terminal as its controlling terminal.
class terminal_run {
  public:
    explicit terminal_run(const program_env& env) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        std::string slave_name = ptsname(master_);
        // kept open here so that the terminal's settings can be read whatever the child does
        slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        // the settings the program starts with, read before it runs and can change them
        if (slave_ < 0 || tcgetattr(slave_, &before_) != 0)
            return;
        std::vector<std::string> argv_strings = env.command();
        std::vector<std::string> env_strings = env.environment();
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            int tty = open(slave_name.c_str(), O_RDWR); // becomes the controlling terminal
            dup2(tty, 0);
            dup2(tty, 1);
            dup2(tty, 2);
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
    }
    ~terminal_run() {
        if (pid_ > 0 && !finished_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
    }
    bool started() const {
        return pid_ > 0 && slave_ >= 0;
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
        auto deadline = clock_type::now() + std::chrono::seconds(10);
        while (screen_.find(text) == std::string::npos && clock_type::now() < deadline) {
            pollfd ready{master_, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0)
                continue;
            char block[256];
            ssize_t got = read(master_, block, sizeof block);
            if (got <= 0)
                return false;
            screen_.append(block, static_cast<std::size_t>(got));
        }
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
        auto deadline = clock_type::now() + std::chrono::seconds(10);
        int status;
        while (clock_type::now() < deadline) {
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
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
    pid_t pid_ = -1;
    termios before_{};
    bool finished_ = false;
    std::string screen_;
};

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Waits until the program has taken the terminal out of line mode, which it does only after
// the prompt.
bool awaits_key(int slave) {
    auto deadline = clock_type::now() + std::chrono::seconds(10);
    termios now;
    while (clock_type::now() < deadline) {
        if (tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON) && !(now.c_lflag & ECHO))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// How the wait is ended: keys typed at the terminal or a signal sent, and what must follow.
struct ending_case {
    const char* name;
    const char* keys;  // typed when not null
    int signal_number; // sent when not 0
    int killed_by;     // 0: the program must end normally with 0
};

void PrintTo(const ending_case& c, std::ostream* os) {
    *os << c.name;
}

const ending_case ending_cases[] = {
    {"OneKeyWithoutEnterEndsIt", "x", 0, 0},
    {"CtrlCEndsItAndRestoresTerminal", "\x03", 0, SIGINT},
    {"TerminateSignalRestoresTerminal", nullptr, SIGTERM, SIGTERM},
    {"HangupSignalRestoresTerminal", nullptr, SIGHUP, SIGHUP},
};

class PauseOnTerminal : public testing::TestWithParam<ending_case> {};

TEST_P(PauseOnTerminal, WaitsThenLeavesTerminalAsItWas) {
    const ending_case& c = GetParam();
    program_env env;
    if (!env.native())
        GTEST_SKIP() << "the Windows build's pause belongs to its command interpreter";
    env.cdat();
    terminal_run run(env);
    ASSERT_TRUE(run.started()) << "no pseudo-terminal here";

    ASSERT_TRUE(run.read_until(pause_prompt)) << run.screen();
    ASSERT_TRUE(awaits_key(run.slave()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status;
    ASSERT_EQ(0, waitpid(run.pid(), &status, WNOHANG)) << "the program did not wait";

    if (c.keys)
        run.type(c.keys);
    else
        kill(run.pid(), c.signal_number);
    status = run.wait_status();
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
    termios after;
    ASSERT_EQ(0, tcgetattr(run.slave(), &after));
    EXPECT_TRUE(same_settings(run.before(), after));
}

INSTANTIATE_TEST_SUITE_P(Cases, PauseOnTerminal, testing::ValuesIn(ending_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
