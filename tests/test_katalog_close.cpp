// A table whose close fails, as on a network disk where the last data only go out at the
// close.
#include "commands.h"
#include "failing_close.h"
#include "katalog_support.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

TEST(FailingClose, ExportOfATableIsAFileProblem) {
    scratch_dir dir;
    write_bytes(dir.file("p.dat"), records_bytes({make_product(101, "Kafa", 1.5)}));
    std::string table = dir.file("t.csv");
    testing::internal::CaptureStderr();
    failed_closes = 0;
    fail_next_write_close = true;
    int exit_code = export_table(dir.file("p.dat").c_str(), table.c_str());
    fail_next_write_close = false;
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, failed_closes);
    EXPECT_EQ(1, exit_code);
    EXPECT_TEXT("proizvodi-katalog: greska prilikom pisanja tablice " + table + "\n", messages);
}

} // namespace
