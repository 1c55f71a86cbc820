// Runs of the program that meet a full disk, an unreadable file or exhausted memory.
#include "program.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::vector<product> catalogue = {make_product(101, "Kafa", 1.5),
                                        make_product(205, "Secer", 2.25)};

std::string with_prompt(const std::string& messages) {
    return messages + pause_prompt + "\n";
}

TEST(Faults, FullDiskReportSaysSo) {
    program_env env;
    if (!env.native() || !file_exists("/dev/full"))
        GTEST_SKIP() << "needs the native build and /dev/full";
    env.cdat();
    write_bytes(env.cdat_file("Proizvodi.dat"), records_bytes(catalogue));
    ASSERT_EQ(0, symlink("/dev/full", env.cdat_file("Izvjestaj.txt").c_str()));
    program_run run = env.run();
    EXPECT_EQ(with_prompt("\nProblem sa fajlom C:\\cdat\\Izvjestaj.txt"), run.console);
    EXPECT_EQ(0, run.exit_code);
}

TEST(Faults, UnreadableDataFileSaysSoAndReportsNothing) {
    program_env env;
    if (!env.native())
        GTEST_SKIP() << "on Windows a folder does not open as a file at all";
    env.cdat();
    ASSERT_EQ(0, mkdir(env.cdat_file("Proizvodi.dat").c_str(), 0755));
    program_run run = env.run();
    EXPECT_EQ(with_prompt("\nGreska prilikom citanja fajla C:\\cdat\\Proizvodi.dat\n"),
              run.console);
    EXPECT_EQ(expected_report({}), read_bytes(env.cdat_file("Izvjestaj.txt")));
    EXPECT_EQ(0, run.exit_code);
}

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
    for (int i = 0; i < 1000000; ++i)
        records.push_back(make_product(i * 3 - 1500000, "Artikal", i * 0.25));
    write_bytes(env.cdat_file("Proizvodi.dat"), records_bytes(records));
    run_limits limits;
    limits.address_space = 24ul << 20; // far less than a million nodes need
    program_run run = env.run({}, limits);
    EXPECT_EQ(with_prompt("\nNema dovoljno memorije\n"), run.console);
    EXPECT_EQ(0, run.exit_code);
    std::string report = read_bytes(env.cdat_file("Izvjestaj.txt"));
    int total = report_total(report);
    ASSERT_GT(total, 0);
    ASSERT_LT(total, 1000000);
    records.resize(static_cast<std::size_t>(total));
    EXPECT_EQ(expected_report(records), report);
}

} // namespace
