// A table whose close fails, as on a network disk where the last data only go out at the
// close. This executable links the companion with fclose wrapped (-Wl,--wrap=fclose).
#include "commands.h"
#include "katalog_support.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace {

bool fail_write_closes = false;
int failed_closes = 0;

bool open_for_writing(std::FILE* file) {
    int flags = fcntl(fileno(file), F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

} // namespace

extern "C" int __real_fclose(std::FILE* file);

extern "C" int __wrap_fclose(std::FILE* file) {
    bool fail = fail_write_closes && open_for_writing(file);
    int result = __real_fclose(file); // closed whatever it reports, so that nothing leaks
    if (!fail)
        return result;
    ++failed_closes;
    errno = EIO;
    return EOF;
}

namespace {

TEST(FailingClose, ExportOfATableIsAFileProblem) {
    scratch_dir dir;
    write_bytes(dir.file("p.dat"), records_bytes({make_product(101, "Kafa", 1.5)}));
    std::string table = dir.file("t.csv");
    testing::internal::CaptureStderr();
    fail_write_closes = true;
    int exit_code = export_table(dir.file("p.dat").c_str(), table.c_str());
    fail_write_closes = false;
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, failed_closes);
    EXPECT_EQ(1, exit_code);
    EXPECT_TEXT("proizvodi-katalog: greska prilikom pisanja tablice " + table + "\n", messages);
}

} // namespace
