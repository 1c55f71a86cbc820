// Closes that fail, as on a network or full disk where the last data only go out at the close.
#include "failing_close.h"
#include "support.h"
#include <proizvodi/products.h>

#include <gtest/gtest.h>

#include <cstdio>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Runs `operation` with the next close of a written file failing; what the console showed.
template <typename Operation> std::string with_failing_close(Operation operation) {
    // Both flags are globals shared with the closing code, so the count starts at zero to cover
    // this operation alone.
    failed_closes = 0;
    CaptureStdout();
    fail_next_write_close = true;
    operation();
    // Cleared even if nothing used it up, so a pending failure cannot strike a close in a later
    // test.
    fail_next_write_close = false;
    std::string console = GetCapturedStdout();
    // Without this check, an operation that never met the fault could still pass a caller's other
    // checks.
    EXPECT_EQ(1, failed_closes) << "the operation closed no written file";
    return console;
}

TEST(FailingClose, SaveKeepsOldFileAndLeavesNothingBeside) {
    scratch_dir dir;
    std::string path = dir.file("Proizvodi.dat");
    // Six bytes too few for a record end the old file, so it has to survive as it was, odd tail
    // included.
    std::string old_bytes = records_bytes(catalogue) + "kratko";
    write_bytes(path, old_bytes);
    row_list list({make_product(7, "Novi", 3)});
    std::string console = with_failing_close([&] { save_products(list.first(), path.c_str()); });
    EXPECT_EQ(save_message, console);
    EXPECT_TRUE(same_records(old_bytes, read_bytes(path)));
    // The listing would also show a temporary file left by the failed save.
    EXPECT_EQ(std::vector<std::string>{"Proizvodi.dat"}, folder_entries(dir.path()));
}

TEST(FailingClose, SaveOfNewFileLeavesNoFile) {
    scratch_dir dir;
    row_list list(catalogue);
    std::string console =
        with_failing_close([&] { save_products(list.first(), dir.file("Novi.dat").c_str()); });
    EXPECT_EQ(save_message, console);
    // With no old file to keep, neither a partial Novi.dat nor a helper file may remain.
    EXPECT_EQ(std::vector<std::string>{}, folder_entries(dir.path()));
}

TEST(FailingClose, ReportSaysSoOnce) {
    scratch_dir dir;
    std::string path = dir.file("Izvjestaj.txt");
    row_list list(catalogue);
    std::string console = with_failing_close([&] { write_report(list.first(), path.c_str()); });
    // Comparing the whole console makes a repeated message fail too.
    EXPECT_EQ(report_message(path), console);
}

TEST(FailingClose, ReportWhoseWritesFailTooSaysSoOnce) {
    SKIP_WITHOUT(writable("/dev/full"), "needs /dev/full, writable by this user");
    row_list list(catalogue);
    // The device refuses written data with ENOSPC, so writing and closing both fail, yet one
    // message is expected.
    std::string console = with_failing_close([&] { write_report(list.first(), "/dev/full"); });
    EXPECT_EQ(report_message("/dev/full"), console);
}

} // namespace
