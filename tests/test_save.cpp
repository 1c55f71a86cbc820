// Saving a list over what is already there: a save succeeds and fails exactly where
// overwriting the file in place would, keeps the file's permissions and links, and writes
// nothing but the file. Linked with the system's random bytes and syncs wrapped, so that the
// names a save tries can be known and the syncs it makes seen; the companion's saves among them.
#include "commands.h"
#include "support.h"
#include <proizvodi/products.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// What the random source gives: the system's bytes; on call k bytes that are all k; or on
// call k < 32 the eight bytes 8k to 8k + 7, so that 32 calls give every byte value once, and
// after that bytes of 35.
enum class random_source { system, all_call_number, every_byte_value };
random_source random_bytes = random_source::system;
int random_calls = 0;
// Every sync made, in order: a folder, the file at `watched_target` (it is in place), or
// another file (one beside it, not yet in place), with the bytes it held and the names in the
// target's folder at that moment; and the error a folder's sync is made to fail with, when
// not 0.
struct sync_seen {
    std::string what;
    ino_t inode;
    off_t size;
    std::vector<std::string> names_in_folder;
    std::vector<ino_t> inodes_in_folder; // of those names, in their order
};
std::vector<sync_seen> syncs;
std::string watched_target;
int folder_sync_error = 0;

std::string kind_of_sync(const struct stat& info) {
    if (S_ISDIR(info.st_mode))
        return "folder";
    struct stat target;
    bool in_place = lstat(watched_target.c_str(), &target) == 0 && target.st_ino == info.st_ino;
    return in_place ? "target" : "file beside";
}

} // namespace

extern "C" ssize_t __real_getrandom(void* buffer, std::size_t length, unsigned flags);
extern "C" ssize_t __wrap_getrandom(void* buffer, std::size_t length, unsigned flags) {
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    int call = random_calls++;
    switch (random_bytes) {
    case random_source::system:
        return __real_getrandom(buffer, length, flags);
    case random_source::all_call_number:
        std::memset(bytes, call, length);
        break;
    case random_source::every_byte_value:
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<unsigned char>(call < 32 ? call + 32 * static_cast<int>(i) : 35);
        break;
    }
    return static_cast<ssize_t>(length);
}

extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0)
        return __real_fsync(fd);
    std::string folder = watched_target.substr(0, watched_target.rfind('/'));
    std::vector<std::string> names = folder_entries(folder);
    std::vector<ino_t> inodes;
    for (const std::string& name : names) {
        struct stat entry {};
        lstat((folder + "/" + name).c_str(), &entry);
        inodes.push_back(entry.st_ino);
    }
    syncs.push_back({kind_of_sync(info), info.st_ino, info.st_size, names, inodes});
    if (folder_sync_error && S_ISDIR(info.st_mode)) {
        errno = folder_sync_error;
        return -1;
    }
    return __real_fsync(fd);
}

namespace {

const std::string new_bytes = records_bytes(new_records);

// Saves the new records to `path`; what the save printed.
std::string save_new(const std::string& path) {
    row_list list(new_records);
    CaptureStdout();
    save_products(list.first(), path.c_str());
    return GetCapturedStdout();
}

struct stat status_of(const std::string& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

std::string link_text(const std::string& path) {
    char text[4096];
    ssize_t length = readlink(path.c_str(), text, sizeof text);
    return length < 0 ? "" : std::string(text, static_cast<std::size_t>(length));
}

TEST(Save, NameOfTheLongestLengthIsCreatedThenReplaced) {
    // no room for a temporary name made of the target's and more
    scratch_dir dir;
    std::string path = dir.file(std::string(251, 'p') + ".dat");
    EXPECT_EQ("", save_new(path));
    EXPECT_TRUE(same_records(new_bytes, read_bytes(path)));
    write_bytes(path, old_bytes);
    EXPECT_EQ("", save_new(path));
    EXPECT_TRUE(same_records(new_bytes, read_bytes(path)));
    EXPECT_EQ(1u, folder_entries(dir.path()).size());
}

TEST(Save, ShortNameGetsLongTemporaryNamesPastPlantedShortOnes) {
    scratch_dir dir;
    std::string path = dir.file("p");
    write_bytes(path, old_bytes);
    // every name of one or two characters a temporary name could be
    const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::vector<std::string> planted;
    for (char a : alphabet) {
        planted.push_back(std::string(1, a));
        for (char b : alphabet)
            planted.push_back(std::string(1, a) + b);
    }
    for (const std::string& name : planted)
        if (name != "p")
            write_bytes(dir.file(name), "podmetnuto");

    EXPECT_EQ("", save_new(path));
    EXPECT_TRUE(same_records(new_bytes, read_bytes(path)));
    std::sort(planted.begin(), planted.end());
    EXPECT_EQ(planted, folder_entries(dir.path())) << "nothing is left beside";
    for (const std::string& name : planted) {
        if (name != "p") {
            ASSERT_EQ("podmetnuto", read_bytes(dir.file(name))) << name;
        }
    }
}

TEST(Save, ReplacementKeepsModeOwnerAndGroup) {
    // 0600 is also what the replacement is created with; the others show that it is set, the
    // set-id and sticky bits too, which go with the owner kept
    for (mode_t mode : {0600, 0640, 0604, 04755, 02750, 01644, 07775}) {
        scratch_dir dir;
        std::string path = dir.file("Proizvodi.dat");
        write_bytes(path, old_bytes);
        if (geteuid() == 0) { // only root can give a file away, and give its replacement the same
            ASSERT_EQ(0, chown(path.c_str(), nobody().uid, nobody().gid));
        }
        ASSERT_EQ(0, chmod(path.c_str(), mode)); // after the chown, which drops set-id bits
        struct stat before = status_of(path);
        EXPECT_EQ("", save_new(path));
        struct stat after = status_of(path);
        EXPECT_TRUE(same_records(new_bytes, read_bytes(path)));
        EXPECT_NE(before.st_ino, after.st_ino) << "replaced, not written in place";
        EXPECT_EQ(mode, after.st_mode & 07777) << std::oct << "mode " << mode;
        EXPECT_EQ(before.st_uid, after.st_uid);
        EXPECT_EQ(before.st_gid, after.st_gid);
    }
}

// A symbolic link saved over: the link stays, the file it names is replaced (or created).
struct link_case {
    const char* name;
    bool through_second_link; // the link names a link, which names the file
    bool file_exists;         // false: the link names nothing yet
};

void PrintTo(const link_case& c, std::ostream* os) {
    *os << c.name;
}

const link_case link_cases[] = {
    {"LinkStaysAndItsFileIsReplaced", false, true},
    {"ChainOfLinksIsFollowed", true, true},
    {"LinkToNothingCreatesItsFile", false, false},
};

class SaveOverLink : public testing::TestWithParam<link_case> {};

TEST_P(SaveOverLink, ReplacesFileNotLink) {
    const link_case& c = GetParam();
    scratch_dir dir;
    ASSERT_EQ(0, mkdir(dir.file("veze").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dir.file("pravi").c_str(), 0755));
    std::string file = dir.file("pravi/Proizvodi.dat");
    if (c.file_exists) {
        write_bytes(file, old_bytes);
        ASSERT_EQ(0, chmod(file.c_str(), 0640));
    }
    std::vector<std::string> links = {"Veza.dat"};
    if (c.through_second_link) {
        links.push_back("Veza2.dat");
        ASSERT_EQ(0, symlink("Veza2.dat", dir.file("veze/Veza.dat").c_str()));
        ASSERT_EQ(0, symlink(file.c_str(), dir.file("veze/Veza2.dat").c_str())); // absolute
    } else {
        ASSERT_EQ(0, symlink("../pravi/Proizvodi.dat", dir.file("veze/Veza.dat").c_str()));
    }

    EXPECT_EQ("", save_new(dir.file("veze/Veza.dat")));
    EXPECT_TRUE(same_records(new_bytes, read_bytes(file)));
    EXPECT_EQ(c.through_second_link ? "Veza2.dat" : "../pravi/Proizvodi.dat",
              link_text(dir.file("veze/Veza.dat")));
    EXPECT_EQ(links, folder_entries(dir.file("veze")));
    EXPECT_EQ(std::vector<std::string>{"Proizvodi.dat"}, folder_entries(dir.file("pravi")));
    if (c.file_exists) {
        EXPECT_EQ(0640u, status_of(file).st_mode & 07777);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveOverLink, testing::ValuesIn(link_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Save, HardLinkKeepsTheOldFileUnderItsOtherName) {
    // the saved name gets the new file; a replacement cannot carry the other names with it
    scratch_dir dir;
    std::string path = dir.file("Proizvodi.dat");
    std::string other = dir.file("Drugo.dat");
    write_bytes(path, old_bytes);
    ASSERT_EQ(0, link(path.c_str(), other.c_str()));
    EXPECT_EQ("", save_new(path));
    EXPECT_TRUE(same_records(new_bytes, read_bytes(path)));
    EXPECT_TRUE(same_records(old_bytes, read_bytes(other)));
    EXPECT_EQ(1u, status_of(path).st_nlink);
    EXPECT_EQ(1u, status_of(other).st_nlink);
    EXPECT_EQ((std::vector<std::string>{"Drugo.dat", "Proizvodi.dat"}), folder_entries(dir.path()));
}

TEST(Save, LinkLoopIsRefusedAndLeftAlone) {
    scratch_dir dir;
    ASSERT_EQ(0, symlink("b.dat", dir.file("a.dat").c_str()));
    ASSERT_EQ(0, symlink("a.dat", dir.file("b.dat").c_str()));
    EXPECT_EQ(save_message, save_new(dir.file("a.dat")));
    EXPECT_EQ("b.dat", link_text(dir.file("a.dat")));
    EXPECT_EQ((std::vector<std::string>{"a.dat", "b.dat"}), folder_entries(dir.path()));
}

TEST(Save, PlantedNamesAndLinksAreNeitherWrittenNorInTheWay) {
    scratch_dir dir;
    ASSERT_EQ(0, mkdir(dir.file("mapa").c_str(), 0777));
    ASSERT_EQ(0, mkdir(dir.file("tudje").c_str(), 0755));
    std::string path = dir.file("mapa/Proizvodi.dat");
    write_bytes(path, old_bytes);
    write_bytes(dir.file("tudje/zrtva.dat"), "ne diraj");
    // the first names the save tries, with the random bytes of call k all k
    write_bytes(dir.file("mapa/00000000.tmp"), "podmetnuto");
    ASSERT_EQ(0, symlink("../tudje/zrtva.dat", dir.file("mapa/11111111.tmp").c_str()));
    ASSERT_EQ(0, symlink("../tudje/novi.dat", dir.file("mapa/22222222.tmp").c_str()));
    random_bytes = random_source::all_call_number;
    random_calls = 0;
    std::string console = save_new(path);
    random_bytes = random_source::system;

    EXPECT_EQ("", console);
    EXPECT_EQ(4, random_calls) << "the save did not meet the planted names";
    EXPECT_TRUE(same_records(new_bytes, read_bytes(path)));
    EXPECT_EQ("podmetnuto", read_bytes(dir.file("mapa/00000000.tmp")));
    EXPECT_EQ("../tudje/zrtva.dat", link_text(dir.file("mapa/11111111.tmp")));
    EXPECT_EQ("../tudje/novi.dat", link_text(dir.file("mapa/22222222.tmp")));
    EXPECT_EQ("ne diraj", read_bytes(dir.file("tudje/zrtva.dat")));
    EXPECT_EQ(
        (std::vector<std::string>{"00000000.tmp", "11111111.tmp", "22222222.tmp", "Proizvodi.dat"}),
        folder_entries(dir.file("mapa")));
    EXPECT_EQ(std::vector<std::string>{"zrtva.dat"}, folder_entries(dir.file("tudje")));
}

TEST(Save, EveryRandomByteGivesANameCharacter) {
    // the names of 32 calls of eight bytes each, every byte value once, are all taken; a byte
    // mapped past the alphabet's end would give a name that is not among them
    scratch_dir dir;
    std::string path = dir.file("Proizvodi.dat");
    write_bytes(path, old_bytes);
    const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::vector<std::string> entries = {"Proizvodi.dat"};
    for (int call = 0; call < 32; ++call) {
        std::string name;
        for (int i = 0; i < 8; ++i)
            name += alphabet[(call + 32 * i) % 36];
        entries.push_back(name + ".tmp");
        write_bytes(dir.file(entries.back()), "podmetnuto");
    }
    std::sort(entries.begin(), entries.end());
    random_bytes = random_source::every_byte_value;
    random_calls = 0;
    std::string console = save_new(path);
    random_bytes = random_source::system;
    EXPECT_EQ("", console);
    EXPECT_EQ(33, random_calls) << "the save did not meet every planted name";
    EXPECT_TRUE(same_records(new_bytes, read_bytes(path)));
    EXPECT_EQ(entries, folder_entries(dir.path())) << "nothing is left beside";
}

// A save's syncs: the new file with all its bytes before its rename, then the folder, whose
// sync may fail.
struct folder_sync_case {
    const char* name;
    int error; // the folder's sync fails with it, when not 0
    bool saves;
};

void PrintTo(const folder_sync_case& c, std::ostream* os) {
    *os << c.name;
}

const folder_sync_case folder_sync_cases[] = {
    {"FileWholeBeforeRenameThenFolder", 0, true},
    {"FolderThatCannotSyncIsNoFailure", EINVAL, true},
    {"FolderSyncErrorSaysSoWithNewFileInPlace", EIO, false},
};

class SaveSyncs : public testing::TestWithParam<folder_sync_case> {};

// Whether the folder's file system makes files without a name, as a save there then does.
bool makes_unnamed_files(const std::string& folder) {
#ifdef O_TMPFILE
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
#else
    (void)folder;
    return false;
#endif
}

TEST_P(SaveSyncs, NewFileThenFolder) {
    const folder_sync_case& c = GetParam();
    scratch_dir dir;
    std::string path = dir.file("Proizvodi.dat");
    write_bytes(path, old_bytes);
    watched_target = path;
    syncs.clear();
    folder_sync_error = c.error;
    std::string console = save_new(path);
    folder_sync_error = 0;
    watched_target.clear();
    EXPECT_EQ(c.saves ? "" : save_message, console);
    std::vector<std::string> kinds;
    for (const sync_seen& sync : syncs)
        kinds.push_back(sync.what);
    ASSERT_EQ((std::vector<std::string>{"file beside", "folder"}), kinds);
    EXPECT_EQ(status_of(path).st_ino, syncs[0].inode) << "the file synced is the one put in place";
    EXPECT_EQ(static_cast<off_t>(new_bytes.size()), syncs[0].size) << "bytes held at its sync";
    if (makes_unnamed_files(dir.path())) {
        EXPECT_EQ(std::vector<std::string>{"Proizvodi.dat"}, syncs[0].names_in_folder)
            << "the new file has a name before it is whole";
    }
    EXPECT_EQ(status_of(dir.path()).st_ino, syncs[1].inode);
    // the rename came before the folder's sync: whether that sync is lost or not, the folder
    // holds the new file and nothing beside it
    EXPECT_TRUE(same_records(new_bytes, read_bytes(path)));
    EXPECT_EQ(std::vector<std::string>{"Proizvodi.dat"}, folder_entries(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveSyncs, testing::ValuesIn(folder_sync_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A sync as the files stand once a command is done: the folder, or the file by the name it
// ended under, with the bytes it lacked then and whether it already had that name.
std::string described(const sync_seen& sync, const std::string& folder) {
    if (sync.what == "folder")
        return sync.inode == status_of(folder).st_ino ? "folder" : "another folder";
    for (const std::string& name : folder_entries(folder)) {
        struct stat now = status_of(folder + "/" + name);
        if (now.st_ino != sync.inode)
            continue;
        std::string text = name;
        if (sync.size != now.st_size)
            text += " short of " + std::to_string(now.st_size - sync.size) + " bytes";
        for (std::size_t i = 0; i < sync.names_in_folder.size(); ++i)
            if (sync.names_in_folder[i] == name && sync.inodes_in_folder[i] == sync.inode)
                text += " already named";
        return text;
    }
    return "a file no longer there";
}

// The companion's commands that replace a catalogue or a table: each new file is synced
// whole before its rename, and its folder after it, so that a power loss leaves the old file
// or the new one.
struct companion_case {
    const char* name;
    bool catalogue_exists;
    int (*command)(const std::string& folder);
    std::vector<std::string> syncs;
};

void PrintTo(const companion_case& c, std::ostream* os) {
    *os << c.name;
}

int import_rows(const std::string& folder) {
    write_bytes(folder + "/t.csv", "sifra;naziv;cijena\n7;Caj;3,5\n8;Med;12\n");
    return import_table((folder + "/t.csv").c_str(), (folder + "/Proizvodi.dat").c_str());
}

const companion_case companion_cases[] = {
    {"ImportKeepsThePreviousThenReplaces",
     true,
     import_rows,
     {"Proizvodi.dat.bak", "folder", "Proizvodi.dat", "folder"}},
    {"ImportIntoANewCatalogue", false, import_rows, {"Proizvodi.dat", "folder"}},
    {"AddReplaces",
     true,
     [](const std::string& folder) {
         return add_product((folder + "/Proizvodi.dat").c_str(), make_product(9, "So", 0.5));
     },
     {"Proizvodi.dat", "folder"}},
    {"AddToANewCatalogue",
     false,
     [](const std::string& folder) {
         return add_product((folder + "/Proizvodi.dat").c_str(), make_product(9, "So", 0.5));
     },
     {"Proizvodi.dat", "folder"}},
    {"ExportReplacesTheTable",
     true,
     [](const std::string& folder) {
         write_bytes(folder + "/t.csv", "stara tablica\n");
         return export_table((folder + "/Proizvodi.dat").c_str(), (folder + "/t.csv").c_str());
     },
     {"t.csv", "folder"}},
};

class CompanionSyncs : public testing::TestWithParam<companion_case> {};

TEST_P(CompanionSyncs, EachNewFileWholeBeforeItsRenameThenItsFolder) {
    const companion_case& c = GetParam();
    scratch_dir dir;
    std::string path = dir.file("Proizvodi.dat");
    if (c.catalogue_exists)
        write_bytes(path, old_bytes);
    watched_target = path;
    syncs.clear();
    CaptureStdout();
    CaptureStderr();
    int status = c.command(dir.path());
    std::string errors = GetCapturedStderr();
    GetCapturedStdout();
    watched_target.clear();
    EXPECT_EQ(0, status) << errors;
    std::vector<std::string> seen;
    for (const sync_seen& sync : syncs)
        seen.push_back(described(sync, dir.path()));
    EXPECT_EQ(c.syncs, seen);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompanionSyncs, testing::ValuesIn(companion_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Save, PipeIsWrittenNotReplaced) {
    scratch_dir dir;
    std::string path = dir.file("cijev");
    ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
    // a reader already there, so that the save's open does not wait for one
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string console = save_new(path);
    std::string received;
    char block[256];
    ssize_t got;
    while ((got = read(reader, block, sizeof block)) > 0)
        received.append(block, static_cast<std::size_t>(got));
    close(reader);
    EXPECT_EQ("", console);
    EXPECT_EQ(new_bytes, received);
    EXPECT_TRUE(S_ISFIFO(status_of(path).st_mode));
    EXPECT_EQ(std::vector<std::string>{"cijev"}, folder_entries(dir.path()));
}

// A save by a user other than the owner of the folder or of the file, against what
// overwriting in place ("wb") does there.
enum class owner { none, saver, root, root_saver_group }; // none: there is no file
struct owned_mode {
    mode_t mode;
    owner by;
};
enum class outcome { replaced, in_place, refused };
enum class group_after { kept, savers };

struct access_case {
    const char* name;
    owned_mode folder;
    owned_mode file;
    outcome result;    // as an overwrite would: written (replaced or in place) or refused
    mode_t mode_after; // of the file, where there is one
    group_after group;
};

void PrintTo(const access_case& c, std::ostream* os) {
    *os << c.name;
}

const access_case access_cases[] = {
    {"WritableFileInLockedFolderIsWrittenInPlace",
     {0755, owner::root},
     {0666, owner::root},
     outcome::in_place,
     0666,
     group_after::kept},
    {"OthersFileInStickyFolderIsWrittenInPlace",
     {01777, owner::root},
     {0666, owner::root},
     outcome::in_place,
     0666,
     group_after::kept},
    {"ReadOnlyFileInOpenFolderIsRefused",
     {0755, owner::saver},
     {0444, owner::saver},
     outcome::refused,
     0444,
     group_after::kept},
    {"LockedFileInOpenFolderIsRefused",
     {0777, owner::root},
     {0644, owner::root},
     outcome::refused,
     0644,
     group_after::kept},
    {"NewFileInLockedFolderIsRefused",
     {0755, owner::root},
     {0, owner::none},
     outcome::refused,
     0,
     group_after::kept},
    {"OwnFileInOwnFolderIsReplaced",
     {0700, owner::saver},
     {0640, owner::saver},
     outcome::replaced,
     0640,
     group_after::kept},
    // the saver cannot keep the owner: the set-id bits go, the sticky bit and the group stay,
    // though the folder gives its new files a group of its own
    {"OthersFileOfSaversGroupKeepsGroupNotSetIds",
     {02777, owner::root},
     {07664, owner::root_saver_group},
     outcome::replaced,
     01664,
     group_after::kept},
    {"OthersFileOfOthersGroupGetsSaversGroup",
     {0755, owner::saver},
     {06666, owner::root},
     outcome::replaced,
     0666,
     group_after::savers},
};

void give(const std::string& path, owner by) {
    uid_t uid = by == owner::saver ? nobody().uid : 0;
    gid_t gid = by == owner::root ? 0 : nobody().gid;
    ASSERT_EQ(0, chown(path.c_str(), uid, gid)) << path;
}

class SaveAsOtherUser : public testing::TestWithParam<access_case> {};

TEST_P(SaveAsOtherUser, SucceedsAndFailsAsOverwriteWould) {
    const access_case& c = GetParam();
    SKIP_WITHOUT(geteuid() == 0, "needs root, to make files of two users and save as the other");
    scratch_dir dir;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    std::string folder = dir.file("mapa");
    std::string path = folder + "/Proizvodi.dat";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    bool file_exists = c.file.by != owner::none;
    if (file_exists) {
        write_bytes(path, old_bytes);
        give(path, c.file.by);
        ASSERT_EQ(0, chmod(path.c_str(), c.file.mode)); // after the chown, which drops set-ids
    }
    give(folder, c.folder.by);
    ASSERT_EQ(0, chmod(folder.c_str(), c.folder.mode));
    struct stat before = status_of(path);

    row_list list(new_records);
    child_run child = as_nobody(dir, [&] {
        save_products(list.first(), path.c_str());
        return 0;
    });
    SKIP_UNLESS_CHILD_RAN(child, dir);
    ASSERT_EQ(0, child.exit_code) << "the child failed";

    EXPECT_EQ(c.result != outcome::refused ? "" : save_message, child.console);
    std::vector<std::string> expected_entries;
    if (file_exists || c.result != outcome::refused)
        expected_entries.push_back("Proizvodi.dat");
    EXPECT_EQ(expected_entries, folder_entries(folder)) << "nothing is left beside";
    if (!file_exists)
        return;
    struct stat after = status_of(path);
    EXPECT_TRUE(
        same_records(c.result != outcome::refused ? new_bytes : old_bytes, read_bytes(path)));
    EXPECT_EQ(c.mode_after, after.st_mode & 07777) << std::oct << "mode " << after.st_mode;
    EXPECT_EQ(c.result == outcome::replaced ? nobody().uid : before.st_uid, after.st_uid);
    EXPECT_EQ(c.group == group_after::kept ? before.st_gid : nobody().gid, after.st_gid);
    EXPECT_EQ(c.result != outcome::replaced, before.st_ino == after.st_ino);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveAsOtherUser, testing::ValuesIn(access_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
