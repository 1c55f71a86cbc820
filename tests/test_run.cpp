// The whole program, run as a user runs it: data file in, report out, messages, exit code.
#include "program.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string data_path_message = missing_file_message("C:\\cdat\\Proizvodi.dat");
const std::string report_path_message = report_message("C:\\cdat\\Izvjestaj.txt");
const std::string refused_twice = std::string(duplicate_message) + duplicate_message;
const std::vector<product> run_catalogue = {
    make_product(101, "Kafa", 1.5),         make_product(205, "Secer", 2.25),
    make_product(-3, "Brasno T-400", 0.99), make_product(101, "Kafa opet", 9),
    make_product(0, "Nula", 1000),          make_product(205, "Secer opet", 1),
};
const std::vector<product> accepted = {run_catalogue[0], run_catalogue[1], run_catalogue[2],
                                       run_catalogue[4]};

// What C:\cdat holds before a run.
enum class cdat_holds { nothing_not_even_the_folder, no_data_file, data_file };

// One run: what C:\cdat holds beforehand, the data file's records, the arguments, what the
// console shows before the pause prompt, and the report's rows afterwards (there is no report
// when the folder is missing).
struct run_case {
    const char* name;
    cdat_holds cdat;
    std::vector<product> data;
    std::vector<std::string> args;
    std::string console;
    std::vector<product> report_rows;
};

const run_case run_cases[] = {
    {"LoadsRefusesRepeatsAndReports",
     cdat_holds::data_file,
     run_catalogue,
     {},
     refused_twice,
     accepted},
    {"DistinctCodesGiveOneLineEachInFileOrder", cdat_holds::data_file, accepted, {}, "", accepted},
    {"EmptyDataFileGivesEmptyReport", cdat_holds::data_file, {}, {}, "", {}},
    {"MissingDataFileStillWritesReport", cdat_holds::no_data_file, {}, {}, data_path_message, {}},
    {"MissingFolderSaysSoTwice",
     cdat_holds::nothing_not_even_the_folder,
     {},
     {},
     data_path_message + report_path_message,
     {}},
    {"ArgumentsChangeNothing",
     cdat_holds::data_file,
     run_catalogue,
     {"-h", "C:\\drugi.dat", "--help"},
     refused_twice,
     accepted},
};

void PrintTo(const run_case& c, std::ostream* os) {
    *os << c.name;
}

class Run : public testing::TestWithParam<run_case> {};

TEST_P(Run, ConsoleReportAndExitCode) {
    const run_case& c = GetParam();
    program_env env;
    env.cdat(c.cdat != cdat_holds::nothing_not_even_the_folder);
    if (c.cdat == cdat_holds::data_file)
        write_bytes(env.cdat_file("Proizvodi.dat"), records_bytes(c.data));
    program_run run = env.run(c.args);
    EXPECT_EQ(0, run.exit_code);
    EXPECT_TRUE(same_text(c.console, before_prompt(run.console)));
    if (env.native())
        EXPECT_TRUE(same_text(c.console + pause_prompt + "\n", run.console));
    else
        EXPECT_NE(std::string::npos, run.console.find("Press any key")) << run.console;
    if (c.cdat != cdat_holds::nothing_not_even_the_folder)
        EXPECT_TRUE(
            same_text(expected_report(c.report_rows), read_bytes(env.cdat_file("Izvjestaj.txt"))));
    else
        EXPECT_FALSE(file_exists(env.cdat_file("Izvjestaj.txt")));
}

INSTANTIATE_TEST_SUITE_P(Cases, Run, testing::ValuesIn(run_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Run, SecondRunReplacesReport) {
    program_env env;
    env.cdat();
    write_bytes(env.cdat_file("Izvjestaj.txt"), std::string(20000, 'x'));
    write_bytes(env.cdat_file("Proizvodi.dat"), records_bytes(run_catalogue));
    program_run first = env.run();
    std::string report = read_bytes(env.cdat_file("Izvjestaj.txt"));
    program_run second = env.run();
    EXPECT_TRUE(same_text(expected_report(accepted), report));
    EXPECT_TRUE(same_text(report, read_bytes(env.cdat_file("Izvjestaj.txt"))));
    EXPECT_EQ(first.console, second.console);
    EXPECT_EQ(0, second.exit_code);
}

} // namespace

namespace {

product with_price_bits(std::int32_t code, std::uint64_t bits) {
    product p = make_product(code, "Bitovi", 0);
    std::memcpy(&p.price, &bits, sizeof bits);
    return p;
}

// Records whose every value sits where formatting or reading may differ between hosts; the
// last repeats a code.
std::vector<product> awkward_records() {
    std::vector<product> values = {
        full_name_record(1),
        make_product(2, "Dva\nreda", 3),
        make_product(-999999999, "Negativan", -0.0),
        make_product(INT_MIN, "Najmanji", 1e300),
        make_product(INT_MAX, "Najveci", -1e300),
        make_product(3, "Beskonacno", std::numeric_limits<double>::infinity()),
        make_product(4, "Minus beskonacno", -std::numeric_limits<double>::infinity()),
        with_price_bits(5, 0x7ff8000000000000ull), // NaN
        with_price_bits(6, 0xfff8000000000000ull), // negative NaN
        with_price_bits(7, 0x7ff0000000000001ull), // signalling NaN
        with_price_bits(8, 0x0000000000000001ull), // smallest subnormal
        make_product(9, "Najveca", std::numeric_limits<double>::max()),
        make_product(10, "Pola", 0.0000005),
        make_product(11, "Zaokruzi", 999.9999995),
        make_product(2, "Ponovljen", 1),
    };
    return values;
}

std::vector<std::string> awkward_files() {
    std::string all = records_bytes(awkward_records());
    return {all, all + "kratko", "", std::string(31, '\xff')};
}

TEST(CrossHost, SameReportAndMessagesAsNativeBuild) {
    program_env windows;
    if (windows.native())
        GTEST_SKIP() << "compares another host's build with the native one";
    program_env native(true);
    for (const std::string& file : awkward_files()) {
        windows.cdat();
        native.cdat();
        write_bytes(windows.cdat_file("Proizvodi.dat"), file);
        write_bytes(native.cdat_file("Proizvodi.dat"), file);
        program_run on_windows = windows.run();
        program_run on_native = native.run();
        EXPECT_TRUE(same_text(before_prompt(on_native.console), before_prompt(on_windows.console)));
        EXPECT_TRUE(same_text(read_bytes(native.cdat_file("Izvjestaj.txt")),
                              read_bytes(windows.cdat_file("Izvjestaj.txt"))))
            << "data file of " << file.size() << " bytes";
    }
}

} // namespace

namespace {

// The module's other operations, through the paths the program names its files by: load the
// input, list it, save it to the output, list the output from the disk.
struct copy_case {
    const char* name;
    bool with_input;
    bool output_exists;
    const char* to;
    bool can_save;
};

void PrintTo(const copy_case& c, std::ostream* os) {
    *os << c.name;
}

const copy_case copy_cases[] = {
    {"SavesNewFile", true, false, "C:\\cdat\\Kopija.dat", true},
    {"ReplacesExistingFile", true, true, "C:\\cdat\\Kopija.dat", true},
    {"MissingInputSavesEmptyFile", false, true, "C:\\cdat\\Kopija.dat", true},
    {"MissingFolderCannotSave", true, false, "C:\\cdat\\nema\\Kopija.dat", false},
};

class ModuleOperations : public testing::TestWithParam<copy_case> {};

TEST_P(ModuleOperations, SavesWholeFilesAndMatchesNativeBuild) {
    const copy_case& c = GetParam();
    std::vector<product> records = awkward_records();
    std::vector<product> accepted(records.begin(), records.end() - 1); // the last repeats a code
    std::vector<program_env> envs(1);
    if (!envs[0].native())
        envs.emplace_back(true); // and the native build, to compare with
    std::vector<program_run> runs;
    for (program_env& env : envs) {
        env.cdat();
        if (c.with_input)
            write_bytes(env.cdat_file("Proizvodi.dat"), records_bytes(records) + "kratko");
        if (c.output_exists)
            write_bytes(env.cdat_file("Kopija.dat"), std::string(100, 'x'));
        runs.push_back(env.run({"C:\\cdat\\Proizvodi.dat", c.to}, {}, program_kind::driver));
        EXPECT_EQ(0, runs.back().exit_code);

        std::vector<std::string> files; // sorted
        if (c.output_exists || c.can_save)
            files.push_back("Kopija.dat");
        if (c.with_input)
            files.push_back("Proizvodi.dat");
        EXPECT_EQ(files, folder_entries(env.cdat_folder())) << "nothing else is left behind";
        if (c.can_save) {
            EXPECT_TRUE(
                same_records(records_bytes(c.with_input ? accepted : std::vector<product>{}),
                             read_bytes(env.cdat_file("Kopija.dat"))));
        } else {
            EXPECT_NE(std::string::npos,
                      runs.back().console.find(std::string(save_message) + listing_message));
        }
    }
    if (runs.size() == 2) {
        EXPECT_TRUE(same_text(runs[1].console, runs[0].console));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleOperations, testing::ValuesIn(copy_cases),
                         [](const auto& info) { return std::string(info.param.name); });

const std::vector<std::string> copy_args = {"C:\\cdat\\Proizvodi.dat", "C:\\cdat\\Kopija.dat"};

// Saves one after another to the same file: the first creates it, each later one replaces the
// last.
TEST(DriverSaves, CreatedThenReplacedTwice) {
    program_env env;
    env.cdat();
    const std::vector<std::vector<product>> inputs = {
        {make_product(1, "Prvi", 1), make_product(2, "Drugi", 2)},
        {make_product(3, "Treci", 3)},
        {make_product(4, "Cetvrti", 4), make_product(5, "Peti", 5)}};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        write_bytes(env.cdat_file("Proizvodi.dat"), records_bytes(inputs[i]));
        program_run run = env.run(copy_args, {}, program_kind::driver);
        EXPECT_EQ(std::string::npos, run.console.find("Problem")) << "save " << i + 1;
        EXPECT_TRUE(
            same_records(records_bytes(inputs[i]), read_bytes(env.cdat_file("Kopija.dat"))));
        // a catalogue saved read-only could not be changed after; under Wine such a file has
        // no write permission
        struct stat info;
        ASSERT_EQ(0, stat(env.cdat_file("Kopija.dat").c_str(), &info));
        EXPECT_NE(0u, info.st_mode & S_IWUSR) << "save " << i + 1 << " left it read-only";
        EXPECT_EQ((std::vector<std::string>{"Kopija.dat", "Proizvodi.dat"}),
                  folder_entries(env.cdat_folder()));
    }
}

// A file made read-only is refused as an overwrite refuses it, and left as it was.
TEST(DriverSaves, ReadOnlyFileIsRefused) {
    program_env env;
    if (!env.windows() && geteuid() == 0)
        GTEST_SKIP() << "root may write a read-only file on POSIX, as an overwrite may; the "
                        "refusal to another user is tested with the saves";
    env.cdat();
    std::string old_copy = records_bytes(catalogue);
    write_bytes(env.cdat_file("Kopija.dat"), old_copy);
    ASSERT_EQ(0, chmod(env.cdat_file("Kopija.dat").c_str(), 0444)); // the read-only attribute
    write_bytes(env.cdat_file("Proizvodi.dat"), records_bytes({make_product(6, "Sesti", 6)}));
    program_run run = env.run(copy_args, {}, program_kind::driver);
    EXPECT_NE(std::string::npos, run.console.find(save_message)) << run.console;
    EXPECT_TRUE(same_records(old_copy, read_bytes(env.cdat_file("Kopija.dat"))));
    EXPECT_EQ((std::vector<std::string>{"Kopija.dat", "Proizvodi.dat"}),
              folder_entries(env.cdat_folder()));
}

// A save whose target another run's replacement has moved aside by the time the save looks at
// its attributes: a file gone has none, so it is no read-only file, and the save goes on.
TEST(DriverSaves, TargetMovedAsideAtTheAttributeCheckIsNoReadOnlyFile) {
    program_env env;
    if (!env.windows())
        GTEST_SKIP() << "the moment is made to happen in a Windows build alone";
    env.cdat();
    write_bytes(env.cdat_file("Kopija.dat"), records_bytes(catalogue));
    write_bytes(env.cdat_file("Proizvodi.dat"), records_bytes(accepted));
    program_run run = env.run(copy_args, {}, program_kind::driver_moved_aside);
    EXPECT_EQ(0, run.exit_code) << run.console;
    EXPECT_EQ(std::string::npos, run.console.find("Problem")) << run.console;
    EXPECT_TRUE(same_records(records_bytes(accepted), read_bytes(env.cdat_file("Kopija.dat"))));
    EXPECT_EQ((std::vector<std::string>{"Kopija.dat", "Proizvodi.dat"}),
              folder_entries(env.cdat_folder()));
}

// A target of one character with every other one-character name taken: the temporary names
// are not held to the target's length, so the save still finds a free one.
TEST(DriverSaves, OneCharacterNameSavesPastPlantedOneCharacterNames) {
    program_env env;
    env.cdat();
    std::vector<std::string> entries = {"Proizvodi.dat"};
    for (char c : std::string("0123456789abcdefghijklmnopqrstuvwxyz")) {
        entries.push_back(std::string(1, c));
        write_bytes(env.cdat_file(entries.back()), c == 'k' ? "staro" : "podmetnuto");
    }
    std::sort(entries.begin(), entries.end());
    write_bytes(env.cdat_file("Proizvodi.dat"), records_bytes(accepted));
    program_run run = env.run({"C:\\cdat\\Proizvodi.dat", "C:\\cdat\\k"}, {}, program_kind::driver);
    EXPECT_EQ(std::string::npos, run.console.find("Problem")) << run.console;
    EXPECT_TRUE(same_records(records_bytes(accepted), read_bytes(env.cdat_file("k"))));
    EXPECT_EQ(entries, folder_entries(env.cdat_folder())) << "nothing is left beside";
    for (const std::string& name : entries) {
        if (name.size() == 1 && name != "k") {
            EXPECT_EQ("podmetnuto", read_bytes(env.cdat_file(name))) << name;
        }
    }
}

} // namespace
