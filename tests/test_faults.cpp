// Runs of the program that meet a full disk, an unreadable file or exhausted memory.
#include "program.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole console of a run: its messages first, then the pause prompt and a newline.
std::string with_prompt(const std::string& messages) {
    return messages + pause_prompt + "\n";
}

TEST(Faults, FullDiskReportSaysSo) {
    program_env env;
    if (!env.native())
        GTEST_SKIP() << "needs the native build, which follows a link to /dev/full";
    SKIP_WITHOUT(writable("/dev/full"), "needs /dev/full, writable by this user");
    env.cdat();
    write_bytes(env.cdat_file("Proizvodi.dat"), records_bytes(catalogue));
    // The link lets the report open under its usual name, so the failure comes only once data
    // reach the device.
    ASSERT_EQ(0, symlink("/dev/full", env.cdat_file("Izvjestaj.txt").c_str()));
    program_run run = env.run();
    EXPECT_EQ(with_prompt(report_message("C:\\cdat\\Izvjestaj.txt")), run.console);
    EXPECT_EQ(0, run.exit_code);
}

TEST(Faults, UnreadableDataFileSaysSoAndReportsNothing) {
    program_env env;
    if (!env.native())
        GTEST_SKIP() << "on Windows a folder does not open as a file at all";
    env.cdat();
    // A directory under the catalogue's name can be opened for reading on POSIX, but reading it
    // fails, so the run meets a read error and not a missing file.
    ASSERT_EQ(0, mkdir(env.cdat_file("Proizvodi.dat").c_str(), 0755));
    program_run run = env.run();
    EXPECT_EQ(with_prompt(read_error_message("C:\\cdat\\Proizvodi.dat")), run.console);
    // The report is still written, as for an empty catalogue, and the run still ends with 0.
    EXPECT_TRUE(same_text(expected_report({}), read_bytes(env.cdat_file("Izvjestaj.txt"))));
    EXPECT_EQ(0, run.exit_code);
}

// Reads the count after the last "Ukupno: ", whose 8 characters are skipped; atoi stops at the
// first non-digit, so "Ukupno: 12" gives 12. A report without that text gives -1, which no valid
// total can be.
int report_total(const std::string& report) {
    std::size_t at = report.rfind("Ukupno: ");
    return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + 8);
}

TEST(Faults, OutOfMemoryKeepsFirstRecordsAndReportsThem) {
    program_env env;
    if (!env.native() || !address_space_limits_work)
        GTEST_SKIP() << "needs the native build, not emulated, without AddressSanitizer";
    env.cdat();
    std::vector<product> records;
    // Codes rise by 3 from -1500000, so none repeats and no refusal joins the memory message on
    // the console.
    for (int i = 0; i < 1000000; ++i)
        records.push_back(make_product(i * 3 - 1500000, "Artikal", i * 0.25));
    write_bytes(env.cdat_file("Proizvodi.dat"), records_bytes(records));
    run_limits limits;
    // 24 MiB is 25,165,824 bytes, while a million records of 32 bytes take 32,000,000 even before
    // any links between nodes.
    limits.address_space = 24ul << 20; // far less than a million nodes need
    program_run run = env.run({}, limits);
    EXPECT_EQ(with_prompt(memory_message), run.console);
    EXPECT_EQ(0, run.exit_code);
    std::string report = read_bytes(env.cdat_file("Izvjestaj.txt"));
    int total = report_total(report);
    // Zero would mean nothing was kept, and a million that the limit never took effect. The lower
    // bound also keeps -1 out of the cast to size_t below.
    ASSERT_GT(total, 0);
    ASSERT_LT(total, 1000000);
    // Where memory runs out is not fixed, so the report's own total sets how many records to
    // expect; the comparison then proves that they are the first ones, in full.
    records.resize(static_cast<std::size_t>(total));
    EXPECT_TRUE(same_text(expected_report(records), report));
}

// Every code twice, so that loading writes refusals to the console all along.
std::vector<product> with_repeats(int distinct) {
    std::vector<product> records;
    // The second round starts after the first is complete: with 3 distinct codes they run 0, 1, 2,
    // 0, 1, 2. Prices keep rising, so code 0 costs 0 and then 1.5, and a report that took the
    // later record would differ.
    for (int i = 0; i < distinct * 2; ++i)
        records.push_back(make_product(i % distinct, "Artikal", i * 0.5));
    return records;
}

TEST(Faults, ConsoleClosedBeforeFirstWriteStillReportsWhole) {
    program_env env;
    if (!env.native())
        GTEST_SKIP() << "a closed pipe sends no signal on Windows";
    env.cdat();
    std::vector<product> records = with_repeats(3000);
    write_bytes(env.cdat_file("Proizvodi.dat"), records_bytes(records));
    run_limits limits;
    // Writing to a pipe that nobody reads raises SIGPIPE, which by default ends the process; the
    // killed_by check below would show it.
    limits.console_closed = true;
    program_run run = env.run({}, limits);
    EXPECT_EQ(0, run.killed_by);
    EXPECT_EQ(0, run.exit_code);
    // The first 3000 records hold each code once; the rest are the refused repeats.
    records.resize(3000);
    EXPECT_TRUE(same_text(expected_report(records), read_bytes(env.cdat_file("Izvjestaj.txt"))));
}

// A file-size limit far below what the program writes: the report, or a save over an old file.
struct size_limit_case {
    const char* name;
    program_kind kind;
    std::string message;
    // The order matters, since the list is compared with the folder's entries element by element.
    std::vector<std::string> files_after; // sorted
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const size_limit_case& c, std::ostream* os) {
    *os << c.name;
}

// Izvjestaj.txt is in neither list: a report that fails must not stay behind in part.
const size_limit_case size_limit_cases[] = {
    {"ReportPastLimitSaysSo",
     program_kind::run,
     report_message("C:\\cdat\\Izvjestaj.txt"),
     {"Kopija.dat", "Proizvodi.dat"}},
    {"SavePastLimitSaysSoAndKeepsOldFile",
     program_kind::driver,
     save_message,
     {"Kopija.dat", "Proizvodi.dat"}},
};

class FileSizeLimit : public testing::TestWithParam<size_limit_case> {};

TEST_P(FileSizeLimit, FailsWithMessageNotSignal) {
    const size_limit_case& c = GetParam();
    program_env env;
    if (!env.native())
        GTEST_SKIP() << "a file-size limit is a POSIX one";
    env.cdat();
    std::vector<product> records;
    for (int i = 0; i < 10000; ++i) // 320,000 bytes of records, far more of report
        records.push_back(make_product(i, "Artikal", i * 0.25));
    std::string data = records_bytes(records);
    std::string old_copy = records_bytes(catalogue);
    write_bytes(env.cdat_file("Proizvodi.dat"), data);
    write_bytes(env.cdat_file("Kopija.dat"), old_copy);
    run_limits limits;
    // The limit is 65,536 bytes, about a fifth of the 320,000 that a full copy needs. It goes to
    // the run alone, after the test has written its own files.
    limits.file_size = 64 * 1024;
    program_run run = env.run({"C:\\cdat\\Proizvodi.dat", "C:\\cdat\\Kopija.dat"}, limits, c.kind);
    // Passing a file-size limit raises SIGXFSZ, which kills a process that leaves it at its
    // default; the run has to get a failed write instead.
    EXPECT_EQ(0, run.killed_by);
    EXPECT_EQ(0, run.exit_code);
    // The program's console is compared whole, the driver's only searched for the message.
    if (c.kind == program_kind::run)
        EXPECT_EQ(with_prompt(c.message), run.console);
    else
        EXPECT_NE(std::string::npos, run.console.find(c.message)) << run.console;
    EXPECT_TRUE(same_records(data, read_bytes(env.cdat_file("Proizvodi.dat"))));
    EXPECT_TRUE(same_records(old_copy, read_bytes(env.cdat_file("Kopija.dat"))));
    EXPECT_EQ(c.files_after, folder_entries(env.cdat_folder())) << "nothing is left beside";
}

// The case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FileSizeLimit, testing::ValuesIn(size_limit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A run killed at random moments while it replaces a large file: the report, or a catalogue
// the module saves.
struct kill_case {
    const char* name;
    program_kind kind;
    const char* replaced; // the file in C:\cdat it replaces
};

void PrintTo(const kill_case& c, std::ostream* os) {
    *os << c.name;
}

const kill_case kill_cases[] = {
    {"Report", program_kind::run, "Izvjestaj.txt"},
    {"ModuleSave", program_kind::driver, "Kopija.dat"},
};

class KilledWhileReplacing : public testing::TestWithParam<kill_case> {};

TEST_P(KilledWhileReplacing, LeavesOldOrNewFileWholeAndNothingBeside) {
    const kill_case& c = GetParam();
    program_env env;
    if (!env.native())
        GTEST_SKIP() << "a killed Windows build leaves its new file under its name, as ever";
    env.cdat();
    std::vector<product> records;
    // At 32 bytes each these make 9,600,000 bytes, so that replacing the file takes long enough
    // for a kill to land in the middle.
    for (int i = 0; i < 300000; ++i)
        records.push_back(make_product(i * 3 - 450000, "Artikal", i * 0.25));
    write_bytes(env.cdat_file("Proizvodi.dat"), records_bytes(records));
    bool report = c.kind == program_kind::run;
    // The old content has one or two products against 300,000 in the new, so neither can pass for
    // the other, nor a cut-off file for either.
    const std::string old_file = report ? expected_report({kafa}) : records_bytes({kafa, secer});
    const std::string new_file = report ? expected_report(records) : records_bytes(records);
    const std::string path = env.cdat_file(c.replaced);
    std::vector<std::string> args;
    // Only the driver is given a source and a target; the report run starts without arguments.
    if (!report)
        args = {"C:\\cdat\\Proizvodi.dat", std::string("C:\\cdat\\") + c.replaced};
    EXPECT_TRUE(killed_runs_leave_one_whole(env.command(args, c.kind), env.environment(), path,
                                            old_file, new_file));
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledWhileReplacing, testing::ValuesIn(kill_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
