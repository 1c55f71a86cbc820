// Small helpers shared by the tests: scratch folders, files as bytes, records.
#ifndef PROIZVODI_TESTS_SUPPORT_H
#define PROIZVODI_TESTS_SUPPORT_H

#include <proizvodi/products.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/types.h>

#ifndef PROIZVODI_EMULATOR
#define PROIZVODI_EMULATOR "" // what a build for another processor runs its programs with
#endif

// Address-space limits cannot work where AddressSanitizer reserves its shadow memory, nor
// under an emulator, which reserves the guest's whole address space and ignores the guest's
// own limits.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_space_limits_work = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_space_limits_work = false;
#else
constexpr bool address_space_limits_work = !*PROIZVODI_EMULATOR;
#endif
#else
constexpr bool address_space_limits_work = !*PROIZVODI_EMULATOR;
#endif

// A folder of its own under the system's temporary folder, removed with everything in it.
class scratch_dir {
  public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::string& path() const {
        return path_;
    }
    std::string file(const std::string& name) const {
        return path_ + "/" + name;
    }

  private:
    std::string path_;
};

std::string read_bytes(const std::string& path);
// Every byte of an open file, from its start, such as a scratch file that messages went to.
std::string rewound_bytes(std::FILE* file);
void write_bytes(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// Removes a file or a folder with everything in it; a missing one is no error.
void remove_tree(const std::string& path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> folder_entries(const std::string& path);

inline product make_product(std::int32_t code, const char* name, double price) {
    product p;
    std::memset(&p, 0, sizeof p);
    p.code = code;
    std::memcpy(p.name, name, std::min(std::strlen(name), sizeof p.name));
    p.price = price;
    return p;
}

// The 32 bytes of a record, exactly as a data file holds it. The numbers are spelled out
// little-endian byte by byte here, apart from the program's own conversion, so that the same
// expected bytes hold on every host.
inline std::string record_bytes(const product& p) {
    std::string bytes(reinterpret_cast<const char*>(&p), sizeof p);
    std::uint32_t code;
    std::memcpy(&code, &p.code, sizeof code);
    for (std::size_t i = 0; i < sizeof code; ++i)
        bytes[offsetof(product, code) + i] = static_cast<char>(code >> 8 * i);
    std::uint64_t price;
    std::memcpy(&price, &p.price, sizeof price);
    for (std::size_t i = 0; i < sizeof price; ++i)
        bytes[offsetof(product, price) + i] = static_cast<char>(price >> 8 * i);
    return bytes;
}

inline std::string records_bytes(const std::vector<product>& records) {
    std::string bytes;
    for (const product& p : records)
        bytes += record_bytes(p);
    return bytes;
}

// A record whose name fills its 20 bytes with no NUL, followed by a price none of whose 8 bytes
// is zero (pi's are 18 2d 44 54 fb 21 09 40), so that a name read past its field shows.
inline product full_name_record(std::int32_t code, double price = 3.14159265358979311600) {
    product p = make_product(code, "", price);
    std::memcpy(p.name, "ABCDEFGHIJKLMNOPQRST", sizeof p.name);
    return p;
}

// `count` rows at or near the widest every column can be (a 20-byte name, ten-digit negative
// codes, the longest prices), in a seeded order, so that their lines meet an output block's
// edge at many points.
std::vector<product> widest_rows(std::size_t count);

// A list made of records as they are, without the unique-code rule; the nodes live as long as
// the holder.
struct row_list {
    std::vector<product_node> nodes;
    explicit row_list(const std::vector<product>& rows) : nodes(rows.size()) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            nodes[i].data = rows[i];
            nodes[i].next = i + 1 < rows.size() ? &nodes[i + 1] : nullptr;
        }
    }
    const product_node* first() const {
        return nodes.empty() ? nullptr : &nodes[0];
    }
};

// The list as a vector of records, first to last.
std::vector<product> list_records(const product_node* first);

// Every line feed as carriage return plus line feed, as the report stores its lines.
std::string crlf(const std::string& text);

// The report the program must write for these records, with CR LF line ends.
std::string expected_report(const std::vector<product>& rows);

bool same_bytes(const product& a, const product& b);

// A record's fields, so that a failed comparison shows which one differs: the name's bytes
// escaped and those after its NUL too when any is set, the price with its bit pattern.
void PrintTo(const product& p, std::ostream* os);

// Whether two texts are the same; when not, the first line that differs, its number and both
// versions of it, and the lengths of both texts, rather than the whole of either.
testing::AssertionResult same_text(const std::string& expected, const std::string& actual);

// The same for the bytes of data files: the first record that differs, both versions of it.
testing::AssertionResult same_records(const std::string& expected, const std::string& actual);

// The program's messages, as the console shows them.
const char* const duplicate_message = "Postoji, nece biti ubacen!!!";
const char* const save_message = "Problem prilikom pristupa datoteci ";
const char* const listing_message = "Nije otvorena datoteka, bila je greska ";
const char* const memory_message = "\nNema dovoljno memorije\n";
std::string missing_file_message(const std::string& path);
std::string read_error_message(const std::string& path);
std::string report_message(const std::string& path);

// The catalogue of the report's example: Kafa (101, 1.5) and Secer (205, 2.25).
inline const product kafa = make_product(101, "Kafa", 1.5);
inline const product secer = make_product(205, "Secer", 2.25);
inline const std::vector<product> catalogue = {kafa, secer};

// A catalogue a save or a report replaces, and the records that replace it: the old file is
// longer than the new records, so that a file written in place without being cut first shows.
inline const std::string old_bytes =
    records_bytes({make_product(1, "Staro", 1), make_product(2, "Staro", 2),
                   make_product(3, "Staro", 3), make_product(4, "Staro", 4)});
inline const std::vector<product> new_records = {make_product(101, "Kafa", 1.5),
                                                 make_product(205, "Secer", 2.25),
                                                 make_product(-3, "Brasno T-400", 0.99)};

// A list built by the module's own operations, its nodes freed with the holder (they live to
// the end of the process by design), so that a test that fails halfway leaks nothing.
struct list_holder {
    product_node* first = nullptr;
    product_node* last = nullptr;
    list_holder() = default;
    list_holder(const list_holder&) = delete;
    list_holder& operator=(const list_holder&) = delete;
    ~list_holder();
};

// Sets or unsets an environment variable for the life of the object, then puts back what was
// there before.
class env_setting {
  public:
    env_setting(const char* name, const char* value); // null value: unset
    ~env_setting();
    env_setting(const env_setting&) = delete;
    env_setting& operator=(const env_setting&) = delete;

  private:
    std::string name_;
    bool had_;
    std::string old_;
};

// The unprivileged user some tests act as.
struct user_ids {
    uid_t uid;
    gid_t gid;
};
user_ids nobody();

// How a child process is started, and how it ended.
struct child_options {
    bool stdin_closed = true;     // otherwise inherited, or the pipe below
    bool stdin_open_pipe = false; // a pipe nobody writes to and nobody closes
    bool console_closed = false;  // standard output a pipe whose reader has gone
    const user_ids* as = nullptr; // the user the body runs as
    bool own_mounts = false;      // in a private mount namespace, where the body may mount
    int seconds = 60;             // after this the child is killed
};

enum class child_start { ran, cannot_mount, cannot_drop, unreachable };

// What a body in mounts of its own ends with when it cannot mount what it needs.
constexpr int child_cannot_mount = 122;

struct child_run {
    int exit_code = -1; // -1 unless it exited normally
    int killed_by = 0;  // the signal that ended it, if one did
    bool timed_out = false;
    child_start start = child_start::ran; // why the body did not run as it needed
    std::string console;                  // its standard output
};

// Ends a forked child that runs no program of its own with `code`. _exit writes no counts of
// a coverage build, so that build writes them first.
[[noreturn]] void end_child(int code);

// Runs `body` in a child process with its standard output captured; the body's result is
// the child's exit code. With mounts of its own the child first leaves the system's mounts,
// and as another user it then becomes that user and checks that it can reach `reach` (a
// folder), or ends without running the body.
child_run run_in_child(const std::function<int()>& body, const child_options& options = {},
                       const std::string& reach = "");

// Runs `body` as the unprivileged user in a child process, which must reach `dir`.
child_run as_nobody(const scratch_dir& dir, const std::function<int()>& body);

// True where a test runs for CI, which has everything the tests ask for (root, the user
// nobody, writable devices): there a missing capability fails the test rather than skips it.
bool in_ci();

// Whether this process may write to `path` (a device such as /dev/full).
bool writable(const char* path);

// Skips the test, saying `reason`, when it lacks `capability`; in CI fails it instead.
#define SKIP_WITHOUT(capability, reason)                                                           \
    do {                                                                                           \
        if (!(capability)) {                                                                       \
            if (in_ci())                                                                           \
                FAIL() << "CI must have this: " << reason;                                         \
            GTEST_SKIP() << reason;                                                                \
        }                                                                                          \
    } while (0)

// Skips a test whose child could not run as it needed (see child_start); in CI fails it.
#define SKIP_UNLESS_CHILD_RAN(child, dir)                                                          \
    do {                                                                                           \
        SKIP_WITHOUT((child).start != child_start::cannot_mount,                                   \
                     "no mount namespace here (needs root and unshare)");                          \
        SKIP_WITHOUT((child).start != child_start::cannot_drop,                                    \
                     "this process cannot become the user nobody, as in a container where "        \
                     "that id is not mapped");                                                     \
        SKIP_WITHOUT((child).start != child_start::unreachable,                                    \
                     "the user nobody cannot reach " << (dir).path() << "; set TMPDIR elsewhere"); \
    } while (0)

#endif
