// Saving a list over what is already there: a save succeeds and fails exactly where
// overwriting the file in place would, keeps the file's permissions and links, and writes
// nothing but the file. Linked with the system's random bytes and syncs wrapped, so that the
// names a save tries can be known and the syncs it makes seen.
#include "products.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// With `fixed_random` set, call k of the random source gives bytes that are all k.
bool fixed_random = false;
int random_calls = 0;
// Every sync made, in order: a folder, the file at `watched_target` (it is in place), or
// another file (one beside it, not yet in place); and whether a folder's sync is made to fail.
struct sync_seen {
    std::string what;
    ino_t inode;
};
std::vector<sync_seen> syncs;
std::string watched_target;
bool folder_sync_fails = false;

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
    if (!fixed_random)
        return __real_getrandom(buffer, length, flags);
    std::memset(buffer, random_calls++, length);
    return static_cast<ssize_t>(length);
}

extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0)
        return __real_fsync(fd);
    syncs.push_back({kind_of_sync(info), info.st_ino});
    if (folder_sync_fails && S_ISDIR(info.st_mode)) {
        errno = EIO;
        return -1;
    }
    return __real_fsync(fd);
}

namespace {

const char* const save_message = "Problem prilikom pristupa datoteci ";
// longer than the new records, so that a file written in place without being cut first shows
const std::string old_bytes =
    records_bytes({make_product(1, "Staro", 1), make_product(2, "Staro", 2),
                   make_product(3, "Staro", 3), make_product(4, "Staro", 4)});
const std::vector<product> new_records = {make_product(101, "Kafa", 1.5),
                                          make_product(205, "Secer", 2.25),
                                          make_product(-3, "Brasno T-400", 0.99)};
const std::string new_bytes = records_bytes(new_records);

// Saves the new records to `path`; what the save printed.
std::string save_new(const std::string& path) {
    row_list list(new_records);
    CaptureStdout();
    save_products(list.first(), path.c_str());
    return GetCapturedStdout();
}

// The unprivileged user the permission tests save as.
struct user_ids {
    uid_t uid;
    gid_t gid;
};

user_ids nobody() {
    if (const passwd* user = getpwnam("nobody"))
        return {user->pw_uid, user->pw_gid};
    return {65534, 65534};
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

TEST(Save, NameOf250CharactersIsCreatedThenReplaced) {
    scratch_dir dir;
    std::string path = dir.file(std::string(246, 'p') + ".dat");
    EXPECT_EQ("", save_new(path));
    EXPECT_EQ(new_bytes, read_bytes(path));
    write_bytes(path, old_bytes);
    EXPECT_EQ("", save_new(path));
    EXPECT_EQ(new_bytes, read_bytes(path));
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
    EXPECT_EQ(new_bytes, read_bytes(path));
    std::sort(planted.begin(), planted.end());
    EXPECT_EQ(planted, folder_entries(dir.path())) << "nothing is left beside";
    for (const std::string& name : planted) {
        if (name != "p") {
            ASSERT_EQ("podmetnuto", read_bytes(dir.file(name))) << name;
        }
    }
}

TEST(Save, ReplacementKeepsModeOwnerAndGroup) {
    // 0600 is also what the replacement is created with; the others show that it is set
    for (mode_t mode : {0600, 0640, 0604}) {
        scratch_dir dir;
        std::string path = dir.file("Proizvodi.dat");
        write_bytes(path, old_bytes);
        ASSERT_EQ(0, chmod(path.c_str(), mode));
        if (geteuid() == 0) { // only root can give a file away, and give its replacement the same
            ASSERT_EQ(0, chown(path.c_str(), nobody().uid, nobody().gid));
        }
        struct stat before = status_of(path);
        EXPECT_EQ("", save_new(path));
        struct stat after = status_of(path);
        EXPECT_EQ(new_bytes, read_bytes(path));
        EXPECT_NE(before.st_ino, after.st_ino) << "replaced, not written in place";
        EXPECT_EQ(mode, after.st_mode & 07777);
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
    EXPECT_EQ(new_bytes, read_bytes(file));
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
    fixed_random = true;
    random_calls = 0;
    std::string console = save_new(path);
    fixed_random = false;

    EXPECT_EQ("", console);
    EXPECT_EQ(4, random_calls) << "the save did not meet the planted names";
    EXPECT_EQ(new_bytes, read_bytes(path));
    EXPECT_EQ("podmetnuto", read_bytes(dir.file("mapa/00000000.tmp")));
    EXPECT_EQ("../tudje/zrtva.dat", link_text(dir.file("mapa/11111111.tmp")));
    EXPECT_EQ("../tudje/novi.dat", link_text(dir.file("mapa/22222222.tmp")));
    EXPECT_EQ("ne diraj", read_bytes(dir.file("tudje/zrtva.dat")));
    EXPECT_EQ(
        (std::vector<std::string>{"00000000.tmp", "11111111.tmp", "22222222.tmp", "Proizvodi.dat"}),
        folder_entries(dir.file("mapa")));
    EXPECT_EQ(std::vector<std::string>{"zrtva.dat"}, folder_entries(dir.file("tudje")));
}

TEST(Save, NewFileIsSyncedBeforeItsRenameThenTheFolderAndAFailedSyncSaysSo) {
    scratch_dir dir;
    std::string path = dir.file("Proizvodi.dat");
    write_bytes(path, old_bytes);
    watched_target = path;
    syncs.clear();
    EXPECT_EQ("", save_new(path));
    std::vector<std::string> kinds;
    for (const sync_seen& sync : syncs)
        kinds.push_back(sync.what);
    ASSERT_EQ((std::vector<std::string>{"file beside", "folder"}), kinds);
    EXPECT_EQ(status_of(path).st_ino, syncs[0].inode) << "the file synced is the one put in place";
    EXPECT_EQ(status_of(dir.path()).st_ino, syncs[1].inode);

    folder_sync_fails = true;
    std::string console = save_new(path);
    folder_sync_fails = false;
    EXPECT_EQ(save_message, console);
}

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
struct access_case {
    const char* name;
    mode_t folder_mode;
    bool folder_owned; // by the saving user; otherwise by root
    bool file_exists;
    mode_t file_mode;
    bool file_owned;
    bool saves;    // as an overwrite would
    bool in_place; // the same file written, not replaced
};

void PrintTo(const access_case& c, std::ostream* os) {
    *os << c.name;
}

const access_case access_cases[] = {
    {"WritableFileInLockedFolderIsWrittenInPlace", 0755, false, true, 0666, false, true, true},
    {"OthersFileInStickyFolderIsWrittenInPlace", 01777, false, true, 0666, false, true, true},
    {"ReadOnlyFileInOpenFolderIsRefused", 0755, true, true, 0444, true, false, true},
    {"LockedFileInOpenFolderIsRefused", 0777, false, true, 0644, false, false, true},
    {"NewFileInLockedFolderIsRefused", 0755, false, false, 0, false, false, false},
    {"OwnFileInOwnFolderIsReplaced", 0700, true, true, 0640, true, true, false},
};

// How the child of as_nobody ends when it could not run its body.
constexpr int child_cannot_reach = 2;
constexpr int child_cannot_drop = 3;

// Runs `body` as the unprivileged user in a child process; what it printed, "child failed",
// "unreachable" when that user cannot enter the scratch folder, or "cannot drop" when the
// process cannot become that user (a container where its id is not mapped).
template <typename Body> std::string as_nobody(const scratch_dir& dir, Body body) {
    std::string console = dir.file("console.txt");
    user_ids user = nobody();
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            _exit(1);
        if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)
            _exit(child_cannot_drop);
        if (access(dir.path().c_str(), X_OK) != 0)
            _exit(child_cannot_reach); // a temporary folder inside one that only root may enter
        dup2(fd, 1);
        close(fd);
        body();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string printed = read_bytes(console);
    std::remove(console.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == child_cannot_reach)
        return "unreachable";
    if (WIFEXITED(status) && WEXITSTATUS(status) == child_cannot_drop)
        return "cannot drop";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? printed : "child failed";
}

class SaveAsOtherUser : public testing::TestWithParam<access_case> {};

TEST_P(SaveAsOtherUser, SucceedsAndFailsAsOverwriteWould) {
    const access_case& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make files of two users and save as the other one";
    scratch_dir dir;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    std::string reached = as_nobody(dir, [] {});
    if (reached == "unreachable")
        GTEST_SKIP() << "the user nobody cannot reach " << dir.path() << "; set TMPDIR elsewhere";
    if (reached == "cannot drop")
        GTEST_SKIP() << "this process cannot become the user nobody (uid " << nobody().uid
                     << "), as in a container where that id is not mapped";
    std::string folder = dir.file("mapa");
    std::string path = folder + "/Proizvodi.dat";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    if (c.file_exists) {
        write_bytes(path, old_bytes);
        ASSERT_EQ(0, chmod(path.c_str(), c.file_mode));
        if (c.file_owned) {
            ASSERT_EQ(0, chown(path.c_str(), nobody().uid, nobody().gid));
        }
    }
    if (c.folder_owned) {
        ASSERT_EQ(0, chown(folder.c_str(), nobody().uid, nobody().gid));
    }
    ASSERT_EQ(0, chmod(folder.c_str(), c.folder_mode));
    struct stat before = status_of(path);

    row_list list(new_records);
    std::string console = as_nobody(dir, [&] { save_products(list.first(), path.c_str()); });

    EXPECT_EQ(c.saves ? "" : save_message, console);
    std::vector<std::string> expected_entries;
    if (c.file_exists || c.saves)
        expected_entries.push_back("Proizvodi.dat");
    EXPECT_EQ(expected_entries, folder_entries(folder)) << "nothing is left beside";
    if (!c.file_exists)
        return;
    struct stat after = status_of(path);
    EXPECT_EQ(c.saves ? new_bytes : old_bytes, read_bytes(path));
    EXPECT_EQ(c.file_mode, after.st_mode & 07777);
    EXPECT_EQ(before.st_uid, after.st_uid);
    EXPECT_EQ(c.in_place, before.st_ino == after.st_ino);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveAsOtherUser, testing::ValuesIn(access_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
