/*
 * Gives the tests their scratch folders, raw file access, sample records, readable comparison
 * failures and child processes with captured output. Expected reports come from feeding records to
 * the reference printf writer, and the comparison functions then locate the first differing byte
 * and print only its surroundings through one shared escaping routine. Objects that change the
 * process or disk undo it in their destructors. Code that needs another user, private mounts or
 * unusual standard streams runs in a fork, and the parent collects its output first and its exit
 * status afterwards, both under one deadline.
 */
#include "support.h"

#include "reference_report.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <random>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <dirent.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// An empty TMPDIR counts as unset. mkdtemp overwrites the X's in place, so the pattern goes into a
// writable, NUL-terminated buffer, from which the final path is then read.
scratch_dir::scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/proizvodi-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

static int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700); // a test may have taken the rights away
    return std::remove(path);
}

void remove_tree(const std::string& path) {
    // FTW_DEPTH hands over a folder's contents before the folder itself, which std::remove can
    // delete only when empty. FTW_PHYS reports symbolic links without walking through them, so the
    // contents of a linked folder are not deleted.
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

scratch_dir::~scratch_dir() {
    remove_tree(path_);
}

// A file that cannot be opened gives an empty string, just as an empty file does; file_exists
// tells the two apart.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Rewinding also writes out pending output and clears the end-of-file mark, so this works right
// after writing to the same stream. The position is left at the end.
std::string rewound_bytes(std::FILE* file) {
    std::string bytes;
    std::rewind(file);
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.append(block, n);
    return bytes;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
    struct stat info;
    // lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
    // existing.
    return lstat(path.c_str(), &info) == 0;
}

// A folder that cannot be opened gives an empty list. readdir promises no order, hence the sort.
std::vector<std::string> folder_entries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<product> list_records(const product_node* first) {
    std::vector<product> records;
    for (const product_node* node = first; node; node = node->next)
        records.push_back(node->data);
    return records;
}

std::vector<product> widest_rows(std::size_t count) {
    // the widest of all, INT_MIN with -DBL_MAX, often, and lines a byte or more shorter
    const std::int32_t codes[] = {INT_MIN, INT_MIN, -999999999, INT_MAX};
    const double prices[] = {-DBL_MAX, -DBL_MAX,  DBL_MAX,      -DBL_MAX / 10,
                             -1e300,   -HUGE_VAL, -std::nan("")};
    // no period, which could keep meeting a block's edge at the same point
    std::mt19937 random(11);
    // Two of the four codes are INT_MIN and two of the seven prices are -DBL_MAX, so about one row
    // in seven is the widest of all.
    std::vector<product> rows;
    for (std::size_t i = 0; i < count; ++i) {
        product p = full_name_record(codes[random() % 4], prices[random() % 7]);
        // About a fifth of the names hold a line feed, which the report stores as two bytes,
        // making the line one byte longer.
        if (random() % 5 == 0)
            p.name[9] = '\n';
        rows.push_back(p);
    }
    return rows;
}

// Carriage returns already present are kept and not looked at: "a\r\n" becomes "a\r\r\n".
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string expected_report(const std::vector<product>& rows) {
    // Captured by reference, so the position survives however often the reader is copied on its
    // way to the loop that calls it.
    std::size_t at = 0;
    return reference_report([&](product* p) {
        if (at == rows.size())
            return false;
        *p = rows[at++];
        return true;
    });
}

// Compares representation, not value: equal NaN patterns match, 0.0 and -0.0 differ, and bytes
// after the name's NUL count.
bool same_bytes(const product& a, const product& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

namespace {

// A text as a test shows it: control bytes escaped, from `begin`, cut after a window.
std::string shown_text(const std::string& text, std::size_t begin) {
    // Counts bytes of the text, not of the escaped result, which can be longer. A `begin` at or
    // past the end gives just the two quotes.
    const std::size_t window = 100;
    std::string shown = "\"";
    for (std::size_t i = begin; i < text.size() && i < begin + window; ++i) {
        // Where char is signed, a byte such as 0xe9 would be negative and print as more than two
        // hex digits, so it is made unsigned first.
        unsigned char c = static_cast<unsigned char>(text[i]);
        char escaped[8];
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\\' || c == '"')
            shown += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else
            shown += static_cast<char>(c);
    }
    shown += "\"";
    if (begin + window < text.size())
        shown += "...";
    return shown;
}

} // namespace

testing::AssertionResult same_text(const std::string& expected, const std::string& actual) {
    if (expected == actual)
        return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    std::size_t line_start = at == 0 ? std::string::npos : expected.rfind('\n', at - 1);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    std::size_t line_number = 1 + std::count(expected.begin(), expected.begin() + line_start, '\n');
    // from the line's start, or shortly before the difference in a long line
    std::size_t from = at - line_start > 60 ? at - 40 : line_start;
    testing::AssertionResult result = testing::AssertionFailure();
    result << "texts differ first at line " << line_number << ", column " << at - line_start + 1
           << " (byte " << at << "); from byte " << from
           << ":\n  expected: " << shown_text(expected, from)
           << "\n  actual:   " << shown_text(actual, from) << "\n  lengths: expected "
           << expected.size() << ", actual " << actual.size();
    return result;
}

// GoogleTest finds this by argument-dependent lookup when it prints a product. Seventeen
// significant digits tell any two finite doubles apart; the bit pattern does so for NaNs as well.
void PrintTo(const product& p, std::ostream* os) {
    std::size_t length = 0;
    while (length < sizeof p.name && p.name[length] != '\0')
        ++length;
    bool untidy = false;
    for (std::size_t i = length; i < sizeof p.name; ++i)
        untidy = untidy || p.name[i] != '\0';
    std::uint64_t bits;
    std::memcpy(&bits, &p.price, sizeof bits);
    char price[64];
    std::snprintf(price, sizeof price, "%.17g (bits %016llx)", p.price,
                  static_cast<unsigned long long>(bits));
    *os << "{code " << p.code << ", name "
        << shown_text(std::string(p.name, untidy ? sizeof p.name : length), 0)
        << (length == sizeof p.name ? " (no NUL)" : "") << ", price " << price << "}";
}

std::string missing_file_message(const std::string& path) {
    return "\nFile " + path + " ne postoji\n";
}

std::string read_error_message(const std::string& path) {
    return "\nGreska prilikom citanja fajla " + path + "\n";
}

std::string report_message(const std::string& path) {
    return "\nProblem sa fajlom " + path;
}

// The successor is read before its node is freed. Nodes must come from malloc or its kin, since
// std::free releases them.
list_holder::~list_holder() {
    for (product_node* node = first; node;) {
        product_node* next = node->next;
        std::free(node);
        node = next;
    }
}

env_setting::env_setting(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because setenv or unsetenv may invalidate what
    // getenv returned. `had_` keeps a variable that was unset apart from one that was empty.
    // Settings of the same name must end in reverse order, as nested scopes do.
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_)
        old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

env_setting::~env_setting() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

user_ids nobody() {
    if (const passwd* user = getpwnam("nobody"))
        return {user->pw_uid, user->pw_gid};
    return {65534, 65534};
}

bool writable(const char* path) {
    return access(path, W_OK) == 0;
}

bool in_ci() {
    // Only the exact text "true" counts; "1" or "TRUE" does not.
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

namespace {

// How the child ends when it could not run its body as another user.
constexpr int child_cannot_drop = 120;
// These codes are taken as failed starts only when the child was to change user, so a body run
// that way must not return 120 or 121 for reasons of its own.
constexpr int child_cannot_reach = 121;

} // namespace

#ifdef PROIZVODI_COVERAGE
extern "C" void __gcov_dump(void);
extern "C" void __gcov_reset(void);
#endif

void end_child(int code) {
#ifdef PROIZVODI_COVERAGE
    __gcov_dump();
#endif
    // Skips exit handlers and static destructors, which belong to the parent's copy of the
    // process. It also leaves stdio buffers unwritten, so a caller that wants its output seen
    // flushes first.
    _exit(code);
}

child_run run_in_child(const std::function<int()>& body, const child_options& options,
                       const std::string& reach) {
    int out[2], in[2] = {-1, -1};
    if (pipe(out) != 0 || (options.stdin_open_pipe && pipe(in) != 0))
        throw std::runtime_error("pipe failed");
    if (options.console_closed)
        close(out[0]); // before the child can write a byte
    // Text still buffered here would be copied by the fork and turn up in the child's captured
    // output too.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
#ifdef PROIZVODI_COVERAGE
        __gcov_reset(); // the parent's counts are the parent's to write
#endif
        if (options.stdin_open_pipe) {
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
        } else if (options.stdin_closed) {
            close(0); // as in a script
        }
        dup2(out[1], 1);
        if (!options.console_closed)
            close(out[0]);
        close(out[1]);
        // mounts made here are the child's alone, and go with it
        if (options.own_mounts && (unshare(CLONE_NEWNS) != 0 ||
                                   mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
            end_child(child_cannot_mount);
        // Mounting came first because it needs the rights given up here. Groups go before the user
        // id for the same reason: after setuid the process could no longer change them.
        if (options.as) {
            if (setgroups(0, nullptr) != 0 || setgid(options.as->gid) != 0 ||
                setuid(options.as->uid) != 0)
                end_child(child_cannot_drop);
            if (!reach.empty() && access(reach.c_str(), X_OK) != 0)
                end_child(child_cannot_reach); // a temporary folder inside one only root may enter
        }
        // Only the low eight bits of the result reach the parent, so 256 would arrive as 0.
        int code = body();
        std::fflush(stdout);
        end_child(code);
    }
    // While the parent held this writing end, the read loop below would never meet end of file and
    // would run until the deadline.
    close(out[1]);
    if (options.stdin_open_pipe)
        close(in[0]); // the writing end stays open here until the child has ended
    if (pid < 0) {
        if (!options.console_closed)
            close(out[0]);
        if (options.stdin_open_pipe)
            close(in[1]);
        throw std::runtime_error("fork failed");
    }

    child_run result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
    if (!options.console_closed) {
        char block[65536];
        for (;;) {
            // Worked out afresh each turn, so signals and a steady trickle of output cannot extend
            // the limit. Time already used up is treated as a timeout without calling poll, which
            // would wait forever on a negative value.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{out[0], POLLIN, 0};
            int polled = left.count() > 0 ? poll(&ready, 1, static_cast<int>(left.count())) : 0;
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled == 0) {
                result.timed_out = true;
                kill(pid, SIGKILL);
                break;
            }
            ssize_t got = read(out[0], block, sizeof block);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            result.console.append(block, static_cast<std::size_t>(got));
        }
        close(out[0]);
    }
    int status = 0;
    for (;;) {
        // End of output does not mean the child has ended: it may have closed standard output, or
        // its console was never read. So this polls until the deadline, and blocks only once the
        // child has been killed.
        pid_t done = waitpid(pid, &status, result.timed_out ? 0 : WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            break;
        if (done == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                result.timed_out = true;
                kill(pid, SIGKILL);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
    if (options.stdin_open_pipe)
        close(in[1]);
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
        if (options.own_mounts && result.exit_code == child_cannot_mount)
            result.start = child_start::cannot_mount;
        if (options.as && result.exit_code == child_cannot_drop)
            result.start = child_start::cannot_drop;
        if (options.as && result.exit_code == child_cannot_reach)
            result.start = child_start::unreachable;
    }
    if (WIFSIGNALED(status))
        result.killed_by = WTERMSIG(status);
    return result;
}

child_run as_nobody(const scratch_dir& dir, const std::function<int()>& body) {
    // Looked up once, in the parent, and static, so the pointer put in the options stays valid.
    static const user_ids user = nobody();
    child_options as;
    as.as = &user;
    return run_in_child(body, as, dir.path());
}

testing::AssertionResult same_records(const std::string& expected, const std::string& actual) {
    if (expected == actual)
        return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    // Records are counted from 0: with 32-byte records, a difference at byte 70 lies in record 2,
    // bytes 64 to 95.
    std::size_t record = at / sizeof(product);
    auto shown = [&](const std::string& bytes) {
        std::size_t begin = record * sizeof(product);
        // The shorter text may end inside or before this record; its remaining bytes are then
        // shown as text, since no product can be filled from them.
        if (begin + sizeof(product) > bytes.size())
            return shown_text(bytes, begin) + " (no whole record)";
        product p; // the numbers little-endian on every host, as records_bytes writes them
        std::uint32_t code = 0;
        std::uint64_t price = 0;
        // The first byte is the lowest: fd ff ff ff gives 0xfffffffd, which copied into the signed
        // code reads -3.
        for (std::size_t i = 0; i < 4; ++i)
            code |= std::uint32_t{static_cast<unsigned char>(bytes[begin + i])} << 8 * i;
        for (std::size_t i = 0; i < 8; ++i)
            price |= std::uint64_t{static_cast<unsigned char>(bytes[begin + 24 + i])} << 8 * i;
        std::memcpy(&p.code, &code, sizeof code);
        std::memcpy(p.name, bytes.data() + begin + 4, sizeof p.name);
        std::memcpy(&p.price, &price, sizeof price);
        return testing::PrintToString(p);
    };
    return testing::AssertionFailure()
           << "records differ first at record " << record << " (byte " << at
           << ")\n  expected: " << shown(expected) << "\n  actual:   " << shown(actual)
           << "\n  lengths: expected " << expected.size() << ", actual " << actual.size();
}
