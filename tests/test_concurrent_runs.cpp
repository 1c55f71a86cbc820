// Runs at once in one folder, as when two people start the program on one shared folder,
// while the catalogue is replaced under them: every report anyone reads is one run's, whole.
#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A catalogue of `count` products whose names and prices differ from version to version, so
// that two versions' reports differ on every product line.
std::vector<product> version(int count, const char* name, double price_step) {
    std::vector<product> records;
    for (int i = 0; i < count; ++i)
        records.push_back(make_product(i * 7 - 5000, name, i * price_step));
    return records;
}

// The report as one read sees it: missing, or its bytes.
struct report_read {
    bool exists;
    std::string bytes;
};

report_read read_report(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {false, ""};
    std::string bytes;
    char block[65536];
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        bytes.append(block, static_cast<std::size_t>(got));
    }
    close(fd);
    return {true, bytes};
}

// Whether `got` is one of the two versions' reports; when not, where it first parts from the
// one nearer its length.
testing::AssertionResult one_of(const std::string (&reports)[2], const std::string& got) {
    if (got == reports[0] || got == reports[1])
        return testing::AssertionSuccess();
    return same_text(got.size() > reports[1].size() ? reports[0] : reports[1], got);
}

TEST(ConcurrentRuns, EveryReportReadIsOneRunsWhole) {
    program_env env;
    env.cdat();
    const std::vector<product> first = version(20000, "Prva verzija", 0.25);
    const std::vector<product> second = version(15000, "Druga", 0.5);
    const std::string catalogues[] = {records_bytes(first), records_bytes(second)};
    const std::string reports[] = {expected_report(first), expected_report(second)};
    const std::string data = env.cdat_file("Proizvodi.dat");
    const std::string report = env.cdat_file("Izvjestaj.txt");
    // beside the folder, on the same file system, so that a rename puts each version in place
    const std::string staging = env.cdat_folder() + "/../staging";
    const std::string consoles = env.cdat_folder() + "/../console-";
    write_bytes(data, catalogues[0]);

    // The swapper and the reader are processes of their own, started before the runs, so
    // that the runs are started by a process with one thread: an emulator's fork of a process
    // with threads may hang. Each goes on until the pipe's other end is closed.
    int go_on[2];
    ASSERT_EQ(0, pipe2(go_on, O_CLOEXEC)); // not handed to the runs
    const std::string verdict = env.cdat_folder() + "/../verdict";
    auto until_told = [&](auto step, auto last) {
        pid_t pid = fork();
        if (pid == 0) {
            close(go_on[1]);
            pollfd told{go_on[0], POLLIN, 0};
            while (poll(&told, 1, 0) == 0)
                step();
            last();
            end_child(0);
        }
        return pid;
    };
    pid_t swapper = until_told(
        [&, turn = 0]() mutable {
            write_bytes(staging, catalogues[++turn % 2]);
            std::rename(staging.c_str(), data.c_str());
        },
        [] {});
    int reads = 0;
    std::string torn; // the first read that was no whole report
    pid_t reader = until_told(
        [&] {
            report_read now = read_report(report);
            if (!now.exists) {
                // no run has put one in place yet; once one has, there always is one
                if (reads > 0 && env.native() && torn.empty())
                    torn = "the report was missing between two runs' reports";
            } else {
                ++reads;
                testing::AssertionResult whole = one_of(reports, now.bytes);
                if (!whole && torn.empty())
                    torn = whole.message();
            }
        },
        [&] { write_bytes(verdict, torn + "#" + std::to_string(reads)); });
    close(go_on[0]);

    const int runs = 16;
    std::vector<std::string> argv_strings = env.command();
    std::vector<std::string> env_strings = env.environment();
    std::vector<char*> argv = c_strings(argv_strings);
    std::vector<char*> envp = c_strings(env_strings);
    auto start = [&](int i) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        std::string console = consoles + std::to_string(i);
        posix_spawn_file_actions_addopen(&files, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid;
        int error = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        return error == 0 ? pid : -1;
    };
    auto finish = [](pid_t pid) {
        int status = -1;
        while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    };
    std::vector<pid_t> pids;
    for (int i = 0; i < runs; ++i)
        pids.push_back(start(i));
    std::vector<int> statuses;
    for (pid_t pid : pids)
        statuses.push_back(finish(pid));
    // Wine's launcher itself now and then fails to start a program among many started at
    // once, before the program runs at all; such a run is started again
    for (int i = 0; i < runs && !env.native(); ++i)
        if (statuses[i] != 0 && wine_could_not_start(read_bytes(consoles + std::to_string(i))))
            statuses[i] = finish(pids[i] = start(i));
    close(go_on[1]);
    ASSERT_GT(swapper, 0);
    ASSERT_GT(reader, 0);
    finish(swapper);
    finish(reader);
    std::string seen = read_bytes(verdict);
    std::remove(verdict.c_str());
    torn = seen.substr(0, seen.rfind('#'));
    reads = std::atoi(seen.c_str() + seen.rfind('#') + 1);

    ASSERT_EQ(0, std::count(pids.begin(), pids.end(), -1)) << "not every run could be started";
    std::remove(staging.c_str());
    for (int i = 0; i < runs; ++i) {
        EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0) << "run " << i;
        std::string console = read_bytes(consoles + std::to_string(i));
        if (env.native()) { // another host's prompt is its own
            EXPECT_EQ(std::string(pause_prompt) + "\n", console) << "run " << i;
        } else {
            EXPECT_EQ("", before_prompt(console)) << "run " << i;
        }
        std::remove((consoles + std::to_string(i)).c_str());
    }
    EXPECT_EQ("", torn) << "a report read during the runs was torn, of " << reads << " reads";
    report_read last = read_report(report);
    EXPECT_TRUE(one_of(reports, last.bytes));
    // Wine's own replacement moves the old file aside under a name of its own first, and
    // leaves it there when another run's replacement comes between
    if (env.native()) {
        EXPECT_EQ((std::vector<std::string>{"Izvjestaj.txt", "Proizvodi.dat"}),
                  folder_entries(env.cdat_folder()))
            << "nothing is left beside";
    }
}

} // namespace
