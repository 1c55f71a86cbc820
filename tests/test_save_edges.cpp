// Replacing a file on the edges of the system, for a saved catalogue and for the report alike:
// a file mounted where it is, folders that may not be read, access lists and attributes, a
// full file system. Linked with the syncs wrapped, so that a test sees which a replacement
// makes.
#include "commands.h"
#include "csv_write.h"
#include "support.h"
#include <proizvodi/products.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {
int file_syncs = 0;        // fsync and fdatasync, of a file or a folder
int file_system_syncs = 0; // syncfs
} // namespace

extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
    ++file_syncs;
    return __real_fsync(fd);
}
extern "C" int __real_fdatasync(int fd);
extern "C" int __wrap_fdatasync(int fd) {
    ++file_syncs;
    return __real_fdatasync(fd);
}
extern "C" int __real_syncfs(int fd);
extern "C" int __wrap_syncfs(int fd) {
    ++file_system_syncs;
    return __real_syncfs(fd);
}

namespace {

// What is replaced: a catalogue by a save, or the report by a run's report.
enum class kind { save, report };

void PrintTo(kind k, std::ostream* os) {
    *os << (k == kind::save ? "save" : "report");
}

std::string expected_bytes(kind k, const std::vector<product>& records = new_records) {
    return k == kind::save ? records_bytes(records) : expected_report(records);
}

// Whether a replaced file holds the new records as the save or the report writes them; when
// not, where it first differs.
testing::AssertionResult holds_new_records(kind k, const std::string& actual) {
    return k == kind::save ? same_records(expected_bytes(k), actual)
                           : same_text(expected_bytes(k), actual);
}

std::string failure_message(kind k, const std::string& path) {
    return k == kind::save ? "Problem prilikom pristupa datoteci " : "\nProblem sa fajlom " + path;
}

// Writes `records` to `path` as the save or the report does; prints what they print.
void replace_with(kind k, const std::string& path,
                  const std::vector<product>& records = new_records) {
    row_list list(records);
    if (k == kind::save)
        save_products(list.first(), path.c_str());
    else
        write_report(list.first(), path.c_str());
}

std::string captured(kind k, const std::string& path,
                     const std::vector<product>& records = new_records) {
    CaptureStdout();
    replace_with(k, path, records);
    return GetCapturedStdout();
}

struct stat status_of(const std::string& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

// An attribute's value, or "(none)".
std::string attribute(const std::string& path, const char* name) {
    char value[4096];
    ssize_t length = lgetxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(length));
}

// A POSIX access list as the system stores it in system.posix_acl_access.
struct acl_entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
};
std::string acl_bytes(const std::vector<acl_entry>& entries) {
    std::string bytes;
    auto put = [&](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes += static_cast<char>(value >> 8 * i);
    };
    put(2, 4); // the format's version
    for (const acl_entry& e : entries) {
        put(e.tag, 2);
        put(e.permissions, 2);
        put(e.id, 4);
    }
    return bytes;
}
constexpr std::uint16_t acl_user_obj = 1, acl_user = 2, acl_group_obj = 4, acl_mask = 0x10,
                        acl_other = 0x20;
constexpr std::uint32_t acl_no_id = 0xffffffff;

// Runs `body` in a child process with mounts of its own, where it may mount as it likes.
child_run in_own_mounts(const std::function<int()>& body) {
    child_options mounts;
    mounts.own_mounts = true;
    return run_in_child(body, mounts);
}

// A target that is a mount point, as a single file given to a container: no rename replaces
// it, so it is written where it is, as an overwrite would.
struct mount_case {
    const char* name;
    kind what;
    bool other_file_system; // the mounted file is on another file system than its folder
    bool full_folder;       // and the folder has no room for a file beside it
};

void PrintTo(const mount_case& c, std::ostream* os) {
    *os << c.name;
}

const mount_case mount_cases[] = {
    {"SaveOverFileMountedFromSameFileSystem", kind::save, false, false},
    {"SaveOverFileMountedFromOtherFileSystem", kind::save, true, false},
    {"SaveOverFileMountedInFullFolder", kind::save, true, true},
    {"ReportOverFileMountedFromSameFileSystem", kind::report, false, false},
    {"ReportOverFileMountedFromOtherFileSystem", kind::report, true, false},
};

class MountedTarget : public testing::TestWithParam<mount_case> {};

TEST_P(MountedTarget, IsWrittenWhereItIs) {
    const mount_case& c = GetParam();
    SKIP_WITHOUT(geteuid() == 0, "needs root, to mount a file");
    scratch_dir dir;
    std::string source_folder = dir.path();
    if (c.other_file_system && !c.full_folder) {
        struct stat shm, here;
        if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &here) != 0 ||
            shm.st_dev == here.st_dev)
            GTEST_SKIP() << "needs /dev/shm on a file system of its own";
        source_folder = "/dev/shm";
    }
    std::string source = source_folder + "/proizvodi-izvor-" + std::to_string(getpid());
    ASSERT_EQ(0, mkdir(dir.file("mapa").c_str(), 0755));
    std::string target = dir.file("mapa/cilj");
    write_bytes(source, old_bytes);
    write_bytes(target, "ispod");

    child_run child = in_own_mounts([&] {
        // a folder of one inode beside its own: only the file to mount over fits
        if (c.full_folder &&
            (mount("proizvodi", dir.file("mapa").c_str(), "tmpfs", 0, "nr_inodes=2") != 0 ||
             creat(target.c_str(), 0644) < 0))
            return child_cannot_mount;
        if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return child_cannot_mount;
        replace_with(c.what, target);
        if (c.full_folder) // the small folder goes with the child's mounts
            std::printf("%s", folder_entries(dir.file("mapa")).size() == 1 ? "" : "#left beside");
        return 0;
    });
    std::string written = read_bytes(source);
    std::remove(source.c_str());
    SKIP_UNLESS_CHILD_RAN(child, dir);
    ASSERT_EQ(0, child.exit_code) << "the child failed: " << child.console;
    EXPECT_EQ("", child.console);
    EXPECT_TRUE(holds_new_records(c.what, written));
    if (!c.full_folder) {
        EXPECT_EQ("ispod", read_bytes(target)) << "the file under the mount is not the target";
    }
    if (!c.full_folder) {
        EXPECT_EQ(std::vector<std::string>{"cilj"}, folder_entries(dir.file("mapa")))
            << "nothing is left beside";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MountedTarget, testing::ValuesIn(mount_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Folders the saving user (nobody) may not read, and one it may not write, owned by root.
struct folder_case {
    const char* name;
    kind what;
    mode_t folder_mode;
    bool file_exists; // owned by nobody, 0644
    bool saves;
    bool in_place;         // the same file written, not replaced
    int file_system_syncs; // a durable replacement in a folder that cannot be synced itself
    mode_t file_mode = 0644;
};

void PrintTo(const folder_case& c, std::ostream* os) {
    *os << c.name;
}

const folder_case folder_cases[] = {
    {"SaveInWriteAndSearchOnlyFolderReplacesAndSyncsFileSystem", kind::save, 0333, true, true,
     false, 1},
    {"NewSaveInWriteAndSearchOnlyFolderIsCreated", kind::save, 0333, false, true, false, 1},
    {"SaveInSearchOnlyFolderOverwritesInPlace", kind::save, 0111, true, true, true, 0},
    {"NewSaveInSearchOnlyFolderIsRefused", kind::save, 0111, false, false, false, 0},
    {"ReportInWriteAndSearchOnlyFolderIsReplacedUnsynced", kind::report, 0333, true, true, false,
     0},
    {"ReportInSearchOnlyFolderOverwritesInPlace", kind::report, 0111, true, true, true, 0},
    {"ReportInLockedFolderOverwritesInPlace", kind::report, 0755, true, true, true, 0},
    // a file its user may write but not read: nothing of the old file needs to be read
    {"WriteOnlySaveInWriteAndSearchOnlyFolderIsReplaced", kind::save, 0333, true, true, false, 1,
     0200},
    {"WriteOnlySaveInSearchOnlyFolderOverwritesInPlace", kind::save, 0111, true, true, true, 0,
     0200},
    {"WriteOnlyReportInWriteAndSearchOnlyFolderIsReplaced", kind::report, 0333, true, true, false,
     0, 0200},
    {"WriteOnlyReportInSearchOnlyFolderOverwritesInPlace", kind::report, 0111, true, true, true, 0,
     0200},
};

class FolderAsOtherUser : public testing::TestWithParam<folder_case> {};

TEST_P(FolderAsOtherUser, SavesWhereOverwriteWould) {
    const folder_case& c = GetParam();
    SKIP_WITHOUT(geteuid() == 0, "needs root, to make a folder of root's and save as another user");
    scratch_dir dir;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    std::string folder = dir.file("mapa");
    std::string path = folder + "/cilj";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    if (c.file_exists) {
        write_bytes(path, old_bytes);
        ASSERT_EQ(0, chmod(path.c_str(), c.file_mode));
        ASSERT_EQ(0, chown(path.c_str(), nobody().uid, nobody().gid));
    }
    ASSERT_EQ(0, chmod(folder.c_str(), c.folder_mode));
    struct stat before = status_of(path);

    child_run child = as_nobody(dir, [&] {
        file_syncs = file_system_syncs = 0;
        replace_with(c.what, path);
        std::printf("#%d", file_system_syncs);
        return 0;
    });
    SKIP_UNLESS_CHILD_RAN(child, dir);
    ASSERT_EQ(0, child.exit_code) << "the child failed: " << child.console;
    const std::string& console = child.console;
    std::string message = console.substr(0, console.rfind('#'));
    EXPECT_EQ(c.saves ? "" : failure_message(c.what, path), message);
    EXPECT_EQ("#" + std::to_string(c.file_system_syncs), console.substr(message.size()));
    std::vector<std::string> entries;
    if (c.file_exists || c.saves)
        entries.push_back("cilj");
    EXPECT_EQ(entries, folder_entries(folder)) << "nothing is left beside";
    if (!c.saves)
        return;
    EXPECT_TRUE(holds_new_records(c.what, read_bytes(path)));
    struct stat after = status_of(path);
    EXPECT_EQ(nobody().uid, after.st_uid);
    if (c.file_exists) {
        EXPECT_EQ(c.in_place, before.st_ino == after.st_ino);
        EXPECT_EQ(c.file_mode, after.st_mode & 07777);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderAsOtherUser, testing::ValuesIn(folder_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Gives `path` an access list that lets the user nobody write it and its group only read it
// (the list's mask, rw-, shows as the mode's group bits: 0660), and an attribute of its own;
// false where the file system has neither.
bool share_with_nobody(const std::string& path) {
    std::string acl = acl_bytes({{acl_user_obj, 6, acl_no_id},
                                 {acl_user, 6, nobody().uid},
                                 {acl_group_obj, 4, acl_no_id},
                                 {acl_mask, 6, acl_no_id},
                                 {acl_other, 0, acl_no_id}});
    return setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0 &&
           setxattr(path.c_str(), "user.proizvodi", "vrijednost", 10, 0) == 0;
}

class Attributes : public testing::TestWithParam<kind> {};

TEST_P(Attributes, AccessListAndUserAttributeAreKeptWithoutWideningTheGroup) {
    scratch_dir dir;
    std::string path = dir.file("cilj");
    write_bytes(path, old_bytes);
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    if (!share_with_nobody(path))
        GTEST_SKIP() << "no access lists or user attributes on " << dir.path();
    std::string acl = attribute(path, "system.posix_acl_access");
    struct stat before = status_of(path);
    ASSERT_EQ(0660u, before.st_mode & 07777) << "the mask shows as the group's bits";

    EXPECT_EQ("", captured(GetParam(), path));
    struct stat after = status_of(path);
    EXPECT_TRUE(holds_new_records(GetParam(), read_bytes(path)));
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced, not written in place";
    EXPECT_EQ(acl, attribute(path, "system.posix_acl_access"))
        << "the list is lost, or its group entry widened";
    EXPECT_EQ("vrijednost", attribute(path, "user.proizvodi"));
    EXPECT_EQ(0660u, after.st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"cilj"}, folder_entries(dir.path()));
}

TEST_P(Attributes, FolderDefaultListIsNotAddedToAFileThatHadNone) {
    scratch_dir dir;
    std::string path = dir.file("cilj");
    write_bytes(path, old_bytes);
    ASSERT_EQ(0, chmod(path.c_str(), 0644));
    // made after the file, so that only the replacement could take it from the folder
    std::string inherited = acl_bytes({{acl_user_obj, 7, acl_no_id},
                                       {acl_user, 6, nobody().uid},
                                       {acl_group_obj, 5, acl_no_id},
                                       {acl_mask, 7, acl_no_id},
                                       {acl_other, 5, acl_no_id}});
    if (setxattr(dir.path().c_str(), "system.posix_acl_default", inherited.data(), inherited.size(),
                 0) != 0)
        GTEST_SKIP() << "no access lists on " << dir.path();
    EXPECT_EQ("", captured(GetParam(), path));
    EXPECT_TRUE(holds_new_records(GetParam(), read_bytes(path)));
    EXPECT_EQ("(none)", attribute(path, "system.posix_acl_access"))
        << "the replacement gives the user nobody a right the old file did not";
    EXPECT_EQ(0644u, status_of(path).st_mode & 07777);
}

// A folder whose default list gives every new file an access list of as many entries as the
// old file's own, with other rights: the new file must end with the old file's list, not keep
// the one it was born with for being of the same length.
TEST_P(Attributes, InheritedListOfTheSameLengthGivesWayToTheFilesOwn) {
    scratch_dir dir;
    std::string path = dir.file("cilj");
    write_bytes(path, old_bytes);
    std::string own = acl_bytes({{acl_user_obj, 6, acl_no_id},
                                 {acl_user, 4, nobody().uid},
                                 {acl_group_obj, 4, acl_no_id},
                                 {acl_mask, 4, acl_no_id},
                                 {acl_other, 0, acl_no_id}});
    std::string inherited = acl_bytes({{acl_user_obj, 7, acl_no_id},
                                       {acl_user, 6, nobody().uid},
                                       {acl_group_obj, 6, acl_no_id},
                                       {acl_mask, 7, acl_no_id},
                                       {acl_other, 5, acl_no_id}});
    if (setxattr(path.c_str(), "system.posix_acl_access", own.data(), own.size(), 0) != 0 ||
        setxattr(dir.path().c_str(), "system.posix_acl_default", inherited.data(), inherited.size(),
                 0) != 0)
        GTEST_SKIP() << "no access lists on " << dir.path();
    std::string before = attribute(path, "system.posix_acl_access");
    EXPECT_EQ("", captured(GetParam(), path));
    EXPECT_TRUE(holds_new_records(GetParam(), read_bytes(path)));
    EXPECT_EQ(before, attribute(path, "system.posix_acl_access"))
        << "the new file kept the list it inherited from the folder";
    EXPECT_EQ(0640u, status_of(path).st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(Cases, Attributes, testing::Values(kind::save, kind::report),
                         [](const auto& info) {
                             return std::string(info.param == kind::save ? "Save" : "Report");
                         });

TEST(Attributes, OneTheUserCannotReadIsKeptByOverwritingInPlace) {
    SKIP_WITHOUT(geteuid() == 0,
                 "needs root, to make files of two users and save as the other one");
    scratch_dir dir;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    std::string folder = dir.file("mapa");
    std::string path = folder + "/cilj";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
    write_bytes(path, old_bytes);
    // the user nobody may write the file, not read it, and so not read its user attributes
    ASSERT_EQ(0, chmod(path.c_str(), 0662));
    if (setxattr(path.c_str(), "user.proizvodi", "vrijednost", 10, 0) != 0)
        GTEST_SKIP() << "no user attributes on " << dir.path();
    ASSERT_EQ(0, chmod(folder.c_str(), 0777));
    struct stat before = status_of(path);
    child_run child = as_nobody(dir, [&] {
        replace_with(kind::save, path);
        return 0;
    });
    SKIP_UNLESS_CHILD_RAN(child, dir);
    ASSERT_EQ(0, child.exit_code) << "the child failed: " << child.console;
    EXPECT_EQ("", child.console);
    EXPECT_TRUE(holds_new_records(kind::save, read_bytes(path)));
    EXPECT_EQ(before.st_ino, status_of(path).st_ino) << "replaced, and the attribute lost";
    EXPECT_EQ("vrijednost", attribute(path, "user.proizvodi"));
    EXPECT_EQ(0u, status_of(path).st_uid);
    EXPECT_EQ(std::vector<std::string>{"cilj"}, folder_entries(folder));
}

// A file system with room for the old file but not for a new one beside it: the replacement
// is refused and the old file kept whole, though an overwrite in place would have fitted.
struct full_case {
    const char* name;
    kind what;
    const char* options; // of the small file system
};

void PrintTo(const full_case& c, std::ostream* os) {
    *os << c.name;
}

const full_case full_cases[] = {
    {"SaveWithoutRoomKeepsOldCatalogue", kind::save, "size=64k"},
    {"SaveWithoutInodeKeepsOldCatalogue", kind::save, "size=1m,nr_inodes=2"},
    {"ReportWithoutRoomKeepsOldReport", kind::report, "size=64k"},
};

class FullFileSystem : public testing::TestWithParam<full_case> {};

TEST_P(FullFileSystem, RefusesAndKeepsOldFileWhole) {
    const full_case& c = GetParam();
    SKIP_WITHOUT(geteuid() == 0, "needs root, to mount a small file system");
    scratch_dir dir;
    std::string small = dir.file("mali");
    ASSERT_EQ(0, mkdir(small.c_str(), 0755));
    std::string path = small + "/cilj";
    // new contents as large as the old: ten pages of 64 KiB's sixteen each
    std::vector<product> records;
    for (int i = 0; i < (c.what == kind::save ? 1200 : 600); ++i)
        records.push_back(make_product(i, "Artikal", i * 0.5));
    std::vector<product> old_records = records;
    for (product& p : old_records)
        p.price += 1;
    std::string old = expected_bytes(c.what, old_records);

    child_run child = in_own_mounts([&] {
        if (mount("proizvodi", small.c_str(), "tmpfs", 0, c.options) != 0)
            return child_cannot_mount;
        write_bytes(path, old);
        replace_with(c.what, path, records);
        std::printf("#%s#%zu", read_bytes(path) == old ? "kept" : "changed",
                    folder_entries(small).size());
        return 0;
    });
    SKIP_UNLESS_CHILD_RAN(child, dir);
    ASSERT_EQ(0, child.exit_code) << "the child failed: " << child.console;
    EXPECT_EQ(failure_message(c.what, path) + "#kept#1", child.console);
}

INSTANTIATE_TEST_SUITE_P(Cases, FullFileSystem, testing::ValuesIn(full_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without /proc, where a file made without a name could not be given one, the new file is
// made under its name beside the target from the start, and replaces the old one all the same.
class WithoutProc : public testing::TestWithParam<kind> {};

TEST_P(WithoutProc, NewFileIsMadeNamedAndReplacesTheOld) {
    SKIP_WITHOUT(geteuid() == 0, "needs root, to hide /proc");
    scratch_dir dir;
    std::string path = dir.file("cilj");
    write_bytes(path, old_bytes);
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    struct stat before = status_of(path);
    child_run child = in_own_mounts([&] {
        if (mount("proizvodi", "/proc", "tmpfs", 0, "size=64k") != 0)
            return child_cannot_mount;
        replace_with(GetParam(), path);
        return 0;
    });
    SKIP_UNLESS_CHILD_RAN(child, dir);
    ASSERT_EQ(0, child.exit_code) << "the child failed: " << child.console;
    EXPECT_EQ("", child.console);
    EXPECT_TRUE(holds_new_records(GetParam(), read_bytes(path)));
    EXPECT_NE(before.st_ino, status_of(path).st_ino) << "replaced, not written in place";
    EXPECT_EQ(0640u, status_of(path).st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"cilj"}, folder_entries(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, WithoutProc, testing::Values(kind::save, kind::report),
                         [](const auto& info) {
                             return std::string(info.param == kind::save ? "Save" : "Report");
                         });

TEST(Export, OthersTableInStickyFolderIsWrittenWholeWhereItIs) {
    // the new table is written, cannot take the old one's place, and the table is written
    // again where it is: from the catalogue's start, its findings named once
    SKIP_WITHOUT(geteuid() == 0,
                 "needs root, to make a table of root's and export as another user");
    scratch_dir dir;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    std::string folder = dir.file("mapa");
    std::string path = folder + "/t.csv";
    std::string catalogue = dir.file("izvor.dat");
    std::vector<product> records = new_records;
    records.push_back(make_product(7, "Beskonacno", HUGE_VAL)); // record 4
    write_bytes(catalogue, records_bytes(records));
    ASSERT_EQ(0, chmod(catalogue.c_str(), 0644));
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    write_bytes(path, "stara tablica");
    ASSERT_EQ(0, chmod(path.c_str(), 0666));
    ASSERT_EQ(0, chmod(folder.c_str(), 01777));
    struct stat before = status_of(path);
    child_run child = as_nobody(dir, [&] {
        dup2(STDOUT_FILENO, STDERR_FILENO); // the messages, with the rest
        int code = export_table(catalogue.c_str(), path.c_str());
        std::fflush(stderr);
        std::printf("#%d", code);
        return 0;
    });
    SKIP_UNLESS_CHILD_RAN(child, dir);
    ASSERT_EQ(0, child.exit_code) << "the child failed: " << child.console;
    EXPECT_EQ(catalogue + ": zapis 4: cijena 'inf' nije broj\n#1", child.console);
    std::string table(table_header, table_header_length);
    for (const product& p : records) {
        char row[max_row_chars];
        table.append(row, static_cast<std::size_t>(write_row(row, p) - row));
    }
    EXPECT_TRUE(same_text(table, read_bytes(path)));
    EXPECT_EQ(before.st_ino, status_of(path).st_ino) << "written where it is";
    EXPECT_EQ(0u, status_of(path).st_uid);
    EXPECT_EQ(std::vector<std::string>{"t.csv"}, folder_entries(folder));
}

TEST(Report, IsReplacedThroughItsLinkWithItsModeAndNeverSynced) {
    scratch_dir dir;
    ASSERT_EQ(0, mkdir(dir.file("veze").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dir.file("pravi").c_str(), 0755));
    std::string file = dir.file("pravi/Izvjestaj.txt");
    write_bytes(file, std::string(100000, 'x'));
    ASSERT_EQ(0, chmod(file.c_str(), 0604));
    ASSERT_EQ(0, symlink("../pravi/Izvjestaj.txt", dir.file("veze/Izvjestaj.txt").c_str()));
    struct stat before = status_of(file);
    file_syncs = file_system_syncs = 0;
    EXPECT_EQ("", captured(kind::report, dir.file("veze/Izvjestaj.txt")));
    EXPECT_EQ(0, file_syncs + file_system_syncs) << "the report is made again on every run";
    EXPECT_TRUE(holds_new_records(kind::report, read_bytes(file)));
    EXPECT_TRUE(S_ISLNK(status_of(dir.file("veze/Izvjestaj.txt")).st_mode));
    EXPECT_NE(before.st_ino, status_of(file).st_ino) << "replaced, not written in place";
    EXPECT_EQ(0604u, status_of(file).st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"Izvjestaj.txt"}, folder_entries(dir.file("pravi")));
}

} // namespace
