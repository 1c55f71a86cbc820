// The POSIX host layer: where the program's Windows paths land, and how its text lines end.
#include "host/paths.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace proizvodi; // the module's own parts

namespace {

// "X:\rest" lands inside the drives folder, which is PROIZVODI_DRIVES when it is set and not
// empty and /mnt otherwise. Only the names are made here, so that no test touches the real /mnt.
struct drives_case {
    const char* name;
    const char* drives; // null: not set at all
    const char* path;
    const char* host_name;
};

void PrintTo(const drives_case& c, std::ostream* os) {
    *os << c.name;
}

const drives_case drives_cases[] = {
    {"UnsetMeansMnt", nullptr, "C:\\cdat\\Proizvodi.dat", "/mnt/c/cdat/Proizvodi.dat"},
    {"EmptyMeansMnt", "", "C:\\cdat\\Izvjestaj.txt", "/mnt/c/cdat/Izvjestaj.txt"},
    {"SetNamesTheFolder", "/srv/diskovi", "C:\\cdat\\Proizvodi.dat",
     "/srv/diskovi/c/cdat/Proizvodi.dat"},
    {"RelativeFolderStaysRelative", "diskovi", "C:\\cdat\\Izvjestaj.txt",
     "diskovi/c/cdat/Izvjestaj.txt"},
    {"DriveLetterInLowerCaseEveryBackslashASlash", "/d", "D:\\Jedan\\Dva\\x.dat",
     "/d/d/Jedan/Dva/x.dat"},
    {"LowerCaseDriveLetter", "/d", "e:\\x.dat", "/d/e/x.dat"},
    {"DriveWithoutBackslashStaysAsItIs", "/d", "C:cdat", "C:cdat"},
    {"DigitIsNoDriveLetter", "/d", "1:\\cdat", "1:\\cdat"},
    {"HostPathStaysAsItIs", "/d", "/tmp/a\\b.dat", "/tmp/a\\b.dat"},
};

class DrivesFolder : public testing::TestWithParam<drives_case> {};

TEST_P(DrivesFolder, HostNameOfPath) {
    const drives_case& c = GetParam();
    env_setting setting("PROIZVODI_DRIVES", c.drives);
    char* name = host_file_name(c.path);
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(std::string(c.host_name), name);
    std::free(name);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrivesFolder, testing::ValuesIn(drives_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
