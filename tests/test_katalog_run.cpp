// proizvodi-katalog run as a user runs it: its commands, their output byte for byte, their
// messages and exit codes. The same tests run a Windows build under Wine and a big-endian
// build under qemu when PROIZVODI_TEST_RUNNER and PROIZVODI_TEST_KATALOG say how.
#include "katalog/cp1250.h"
#include "katalog_support.h"
#include "program.h"
#if PROIZVODI_WORKBOOKS
#include "workbook_support.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <random>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What one run of the companion left behind. Both exit_code and killed_by are read from the same
// wait status, so at most one of them leaves its initial value: an ordinary exit with 1 gives 1
// and 0, a death by SIGKILL gives -1 and 9. Tests that must tell a refusal from a crash look at
// both.
struct katalog_run {
    int exit_code = -1; // -1 unless it exited normally
    // The number of the signal that ended the run, 0 when none did. When it is set, exit_code is
    // still -1.
    int killed_by = 0;
    std::string out; // standard output, byte for byte
    std::string err; // standard error, line ends as on Linux
};

// Departures from an ordinary run. With every field at its default the program gets pipes for
// output and messages, no standard input at all, and the environment of program_env unchanged. The
// pointers are borrowed, and a retried start reads them again, so the strings must live until
// run() returns.
struct run_options {
    // Opened in the child with O_CREAT and O_TRUNC. The output pipe then has no writer, so the
    // parent sees its end as soon as it looks, and katalog_run::out stays empty.
    const char* stdout_file = nullptr; // standard output to this file instead of a pipe
    // The parent closes its reading end before the fork, so even the first write of the program
    // meets a pipe with no reader. Nothing can be collected: out is empty for such a run.
    bool stdout_closed = false;        // a pipe whose reader has gone
    // Bounds files the program writes, not its pipes; a write past it raises SIGXFSZ, or fails
    // with EFBIG where that signal is ignored. The test process sets up its own files without this
    // limit, since it is applied in the child.
    unsigned long file_size = 0;       // a file-size limit in bytes; 0 is none
    // Descriptor numbers, 1 or 2 in these tests. They are closed after the redirections, so the
    // program finds the number free, and the next file it opens could be given it.
    std::vector<int> closed;           // standard streams it is started without
    // Null and the empty string differ: null leaves descriptor 0 closed, "" gives a pipe that is
    // at its end from the start. The questions asked about a dropped file are tested with both.
    const char* input = nullptr;       // standard input a pipe that gives this, then ends
    // Added at the end of the environment list for this run alone; null leaves the list as
    // program_env gives it.
    const char* locale = nullptr;      // LC_ALL, which sets a Windows build's code page under Wine
    // Entered by the child after the fork, so the test process, and runs started by other threads,
    // keep their own working folder.
    const char* folder = nullptr;      // the working folder, where not the test's own
};

// A variable that is set but empty counts as not set: both give the fallback. Callers can
// therefore test the result with empty() and need not tell the two apart.
std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Drops a CR just when an LF follows it directly, so "a\r\nb\rc" becomes "a\nb\rc" and "\r\r\n"
// becomes "\r\n". The bound check keeps a CR that is the last byte and stops the look ahead at the
// end of the text.
std::string without_cr_before_lf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// The companion of the program under test, in the folders program_env sets up.
class katalog_env {
  public:
    // With native_build true the build of the test machine is used even when the environment names
    // another one. CrossHost makes one of each kind and compares them; the other tests take the
    // default and so follow the environment.
    explicit katalog_env(bool native_build = false) : env_(native_build) {
        env_.cdat();
    }
    // Decides how command() builds the argument vector and whether run() may start the program
    // again.
    bool native() const {
        return env_.native();
    }
    // Tests that need a POSIX terminal, a link, a device or a folder opened as a file skip
    // themselves on this.
    bool windows() const {
        return env_.windows();
    }
    // The path by which the test process reaches the file the program knows as C:\cdat\NAME. Tests
    // hand the Windows name to the program and write or read through this one. An empty name gives
    // the folder itself, which is how its entries are listed.
    std::string file(const std::string& name) const {
        return env_.cdat_file(name);
    }
    // Blocks until the program has ended and both its streams are read to the end. It changes no
    // member, which lets SixteenAtOnceAllLand call it on one object from many threads.
    katalog_run run(const std::vector<std::string>& args, const run_options& options = {}) const;
    // The companion's argument vector and environment, for tests that start it themselves.
    std::vector<std::string> command(const std::vector<std::string>& args) const;
    // The list run_once starts from, before any LC_ALL of the options. Tests that fork for
    // themselves pass it together with command(), so that their program sees the same folders.
    std::vector<std::string> environment() const {
        return env_.environment();
    }

  private:
    // One start with no second try; run() decides from its output whether the start counts.
    katalog_run run_once(const std::vector<std::string>& args, const run_options& options) const;

    // Holds the folders and the kind of build, so each test that makes a katalog_env of its own
    // works on its own files.
    program_env env_;
};

// Runs the command and, for a build under another host's runner, runs it again while the output
// says that Wine could not start. A native run is returned as it came, whatever its result. The
// repeat uses the same arguments and the same folder, so it rests on the failed start having
// changed no file.
katalog_run katalog_env::run(const std::vector<std::string>& args,
                             const run_options& options) const {
    katalog_run result = run_once(args, options);
    // tries begins at 1 for the run already made, so the program is started wine_start_tries times
    // at most. When the last try fails as well, its result is returned as it is and the
    // expectations of the test report it.
    for (int tries = 1; !native() && tries < wine_start_tries && wine_could_not_start(result.out);
         ++tries)
        result = run_once(args, options);
    return result;
}

// Puts in front of the arguments whatever has to be executed: the runner and then the program for
// another host's build, otherwise the emulator, if any, and the native program. The first element
// is what execvp looks up. The Console test relies on the program standing at index 1 when there
// is a runner.
std::vector<std::string> katalog_env::command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv_strings;
    if (!native()) {
        // The list has exactly two elements here, so index 1 is valid for the check below.
        // Throwing on an empty program name stops the test with a clear reason instead of handing
        // the runner an empty argument.
        argv_strings = {env_or("PROIZVODI_TEST_RUNNER", ""), env_or("PROIZVODI_TEST_KATALOG", "")};
        if (argv_strings[1].empty())
            throw std::runtime_error("PROIZVODI_TEST_RUNNER needs PROIZVODI_TEST_KATALOG");
    } else {
        // The macro is a string, possibly an empty one, so its first character is tested. An empty
        // name must not become an element: it would be taken for the program to execute.
        if (*PROIZVODI_EMULATOR)
            argv_strings.push_back(PROIZVODI_EMULATOR);
        argv_strings.push_back(PROIZVODI_KATALOG);
    }
    // The arguments of the test come last and unchanged. Options such as --help thus reach the
    // companion and not the runner or the emulator.
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    return argv_strings;
}

// Starts the program once with fork and execvp, feeds its input, collects both streams and turns
// the wait status into a katalog_run. The argument and environment lists are built before the
// fork: tests call this from several threads, and a child forked while another thread holds the
// allocator's lock could hang if it had to allocate.
katalog_run katalog_env::run_once(const std::vector<std::string>& args,
                                  const run_options& options) const {
    std::vector<std::string> argv_strings = command(args);
    std::vector<std::string> env_strings = env_.environment();
    if (options.locale)
        env_strings.push_back(std::string("LC_ALL=") + options.locale);
    std::vector<char*> argv = c_strings(argv_strings);
    std::vector<char*> envp = c_strings(env_strings);

    int out[2], err[2], in[2] = {-1, -1};
    // The input pipe is made just when input is asked for; otherwise both its ends stay -1 and are
    // not touched again.
    if (pipe(out) != 0 || pipe(err) != 0 || (options.input && pipe(in) != 0))
        throw std::runtime_error("pipe failed");
    // Done before the fork, so there is no moment at which the child could write to a pipe that
    // still has a reader.
    if (options.stdout_closed)
        close(out[0]);
    pid_t pid = fork();
    if (pid == 0) {
        // Whatever the test process has as standard input is not passed on. Without options.input
        // the program starts with descriptor 0 closed, so a question it asks meets no input and
        // cannot wait for the person running the tests.
        close(0);
        // After the duplicate is in place both original ends are closed. The writing end matters
        // most: a child holding it would keep its own input open, and the program would wait for
        // more instead of seeing the end.
        if (options.input) {
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
        }
        if (options.stdout_file) {
            // Descriptor 0 was just closed, so without an input pipe this open usually returns 0.
            // Duplicating it to 1 and closing it then leaves standard input closed again, as a run
            // without input should have it.
            int file = open(options.stdout_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(file, 1);
            close(file);
        } else {
            dup2(out[1], 1);
        }
        dup2(err[1], 2);
        // The originals must go, or the program would keep spare copies of its own pipes. Numbers
        // up to 2 are the streams just set up and are kept. When stdout_closed is set, out[0] was
        // closed before the fork, so that number no longer belongs to this pipe.
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd > 2 && !(fd == out[0] && options.stdout_closed))
                close(fd);
        // Comes after the redirections, which would otherwise open the same numbers again.
        for (int fd : options.closed)
            close(fd);
        // An ignored signal stays ignored across exec. If whatever started the tests ignores
        // SIGPIPE, the program would inherit that and the closed-pipe test would pass without the
        // program doing anything for itself; the default action makes it show its own handling.
        // The same goes for SIGXFSZ and the size limit.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        // 126 keeps a folder that cannot be entered apart from a program that cannot be executed,
        // which gives 127. The change comes before execvp, so a relative program path is looked up
        // from the new folder.
        if (options.folder && chdir(options.folder) != 0)
            _exit(126);
        if (options.file_size) {
            // The soft and the hard limit are equal, so an unprivileged program cannot raise the
            // limit again. It survives exec and is set after the other preparations.
            rlimit bound{static_cast<rlim_t>(options.file_size),
                         static_cast<rlim_t>(options.file_size)};
            setrlimit(RLIMIT_FSIZE, &bound);
        }
        // execvp hands on the current environ and searches its PATH, so the assignment has to come
        // first. It changes the child's copy alone.
        environ = envp.data();
        execvp(argv[0], argv.data());
        // Reached just when execvp failed. _exit leaves out the exit handlers and the stdio
        // buffers copied from the test process, which would otherwise run, or be written, a second
        // time.
        _exit(127);
    }
    // The parent's copies of the writing ends would keep both pipes open after the program has
    // ended, and the reading loop below would wait without end.
    close(out[1]);
    close(err[1]);
    // Closing the writing end after the write is what tells the program that its input is over.
    // For an empty string the write of 0 bytes returns 0, which counts as written, and the program
    // sees an end at once.
    if (options.input) {
        // small enough for the pipe's buffer: written whole before the program reads
        close(in[0]);
        std::size_t length = std::strlen(options.input);
        bool written = write(in[1], options.input, length) == static_cast<ssize_t>(length);
        close(in[1]);
        if (!written)
            throw std::runtime_error("the program's input could not be written");
    }
    // out[0] was closed above, yet the loop below expects two open descriptors. The null device
    // gives its end on the first read, so this stream finishes with nothing collected and the loop
    // needs no special case.
    if (options.stdout_closed)
        out[0] = open("/dev/null", O_RDONLY);
    katalog_run result;
    // Both pipes are watched together because each holds a limited amount. Reading one to its end
    // first would deadlock with a program that fills the other and waits for room.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    int open_count = 2;
    // Runs until both streams have reported their end, not until the process exits, so output
    // still in a pipe when the program ends is collected too.
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A stream whose writer has gone may be reported by POLLHUP without POLLIN, so that
            // counts as a reason to read as well. Reading goes on until read() itself returns 0,
            // which keeps the last bytes from being lost.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char block[65536];
            ssize_t got = read(fds[i].fd, block, sizeof block);
            if (got > 0) {
                into[i]->append(block, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // An end of file, and a read error other than an interruption, both finish the
                // stream. poll() skips a negative descriptor, so the entry can stay in the array
                // while the other stream is still read.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status;
    // Waits for the exit itself, which may come after both streams were closed, and reaps the
    // child. An interrupted wait is repeated, so status is filled before it is looked at.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.killed_by = WTERMSIG(status);
    // messages are text: a Windows build may end their lines as its console does
    result.err = without_cr_before_lf(result.err);
    return result;
}

// The name the tests type on the command line, a Windows path on each kind of build. The test
// process opens the same file as env.file("Proizvodi.dat").
const char* const catalogue = "C:\\cdat\\Proizvodi.dat";
// The table as typed on the command line; env.file("t.csv") is the same file for the test process.
const char* const table = "C:\\cdat\\t.csv";
// The line that closes a message about wrong arguments, those with exit code 2. Problems with
// files exit with 1 and are compared without it.
const std::string pointer = "Pokrenite 'proizvodi-katalog --help' za upute.\n";

// Findings of a record and of a file, as a check and an export say them.
const std::string no_end = "naziv nema kraja: zauzima svih 20 mjesta zapisa, a smije 19\n";

// The finding about bytes after the last whole record, without the file name before it. Nine
// records and 5 more bytes make 293, and 293 - 9 * 32 leaves the 5 it names. The noun has one
// fixed form, which fits the 5 that its callers pass.
std::string stray_bytes(int count) {
    return "iza zadnjeg cijelog zapisa ostaje " + std::to_string(count) +
           " bajtova, manje od jednog zapisa (32); datoteka je vjerojatno odrezana\n";
}

// A message as this host says it: each "@{C:\cdat\NAME}" becomes where a host other than
// Windows looked for that file, " (na ovom racunalu: /.../c/cdat/NAME)", and nothing on Windows.
std::string placed(const katalog_env& env, const std::string& message) {
    // The opening of the mark up to the backslash after the folder, so what stands between it and
    // the closing brace is a name below C:\cdat, such as nema\Proizvodi.dat. A message without a
    // mark comes back unchanged.
    const std::string start = "@{C:\\cdat\\";
    std::string out;
    std::size_t at = 0, mark;
    while ((mark = message.find(start, at)) != std::string::npos) {
        std::size_t end = message.find('}', mark);
        std::string name = message.substr(mark + start.size(), end - mark - start.size());
        // env.file takes a path of the test machine, so nema\Proizvodi.dat has to become
        // nema/Proizvodi.dat before it is looked up.
        std::replace(name.begin(), name.end(), '\\', '/');
        out += message.substr(at, mark - at);
        if (!env.windows())
            out += " (na ovom racunalu: " + env.file(name) + ")";
        // Goes on after the brace. On Windows the mark thus disappears and leaves nothing in its
        // place, and several marks in one message are each replaced.
        at = end + 1;
    }
    return out + message.substr(at);
}

// The line uvoz ends with, into the catalogue from the table of the tests.
std::string imported_line(std::size_t count, bool kept = true) {
    // `kept` says whether a catalogue was there before and was saved under the .bak name; without
    // one the line ends right after the file's name. The number stands after a colon, so the
    // sentence needs no other form for 0 or 1.
    return "proizvodi-katalog: uvezeno proizvoda: " + std::to_string(count) +
           " iz tablice C:\\cdat\\t.csv u datoteku C:\\cdat\\Proizvodi.dat" +
           (kept ? "; prethodna je sacuvana kao C:\\cdat\\Proizvodi.dat.bak\n" : "\n");
}

// The line dodaj ends with, `name` as UTF-8.
std::string added_line(long code, const std::string& name, std::size_t count) {
    // `count` is the number of products after the addition, so a first product in a new file gives
    // 1. The name stands between single quotes exactly as it was given, with any spaces around it.
    return "proizvodi-katalog: dodan je proizvod " + std::to_string(code) + " '" + name +
           "' u datoteku C:\\cdat\\Proizvodi.dat, koja sada ima proizvoda: " +
           std::to_string(count) + "\n";
}

// Writes raw bytes into the name, for names that are not plain text: Windows-1250 letters, or
// bytes standing after a NUL. The length comes from the string object, so embedded NULs are copied
// too. Bytes past the given ones stay as make_product left them for an empty name.
product with_name_bytes(std::int32_t code, const std::string& bytes, double price) {
    product p = make_product(code, "", price);
    // Bounded by the field, so a longer string is cut. One of exactly 20 bytes fills the field and
    // leaves no NUL at its end.
    std::memcpy(p.name, bytes.data(), std::min(bytes.size(), sizeof p.name));
    return p;
}

// Sets the price by its bit pattern, for values that an ordinary literal does not pin down, such
// as a NaN with its sign bit set or the smallest subnormal. memcpy carries the bits over
// unchanged, with no conversion of the number.
product with_price_bits(std::int32_t code, std::uint64_t bits) {
    product p = make_product(code, "Bitovi", 0);
    std::memcpy(&p.price, &bits, sizeof bits);
    return p;
}

// ---- uvoz: one row per dialect and one per refusal

const std::vector<product> old_catalogue = {make_product(999, "Staro", 9.5)};

// One table and what must come of it. The test takes an empty `messages` to mean that the table is
// accepted and compares `written`; otherwise it expects these messages and an untouched catalogue.
struct import_case {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits.
    const char* name;
    // The file's bytes exactly, line ends and byte order mark included. A table that holds NUL
    // bytes needs a string built with an explicit length.
    std::string table;
    std::vector<product> written; // what the data file holds after; unused when refused
    std::string messages;         // the refusals; empty when the table is taken
};

// googletest finds this by the argument's type and uses it to name the parameter in its reports;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const import_case& c, std::ostream* os) {
    *os << c.name;
}

// The line that follows the messages about single rows when a table is refused. It is the same
// however many rows were named.
const std::string refused_tail = "proizvodi-katalog: tablica C:\\cdat\\t.csv nije uvezena; "
                                 "datoteka C:\\cdat\\Proizvodi.dat nije promijenjena\n";

// The result that many of the dialect cases share. Both prices have an exact binary value, so
// "1,5", "1.5" and a quoted "1,5" must lead to the same eight bytes.
const std::vector<product> kafa_secer = {make_product(101, "Kafa", 1.5),
                                         make_product(205, "Secer", 2.25)};

// For texts of many equal letters. Nineteen times a two-byte letter is 38 bytes but 19 characters,
// which is how the limit on names is shown to count characters and not bytes of UTF-8. A count of
// zero or less gives an empty string.
std::string repeated(const std::string& text, int times) {
    std::string out;
    while (times-- > 0)
        out += text;
    return out;
}

// Accepted tables come first, refused ones after them. Literals are broken after hexadecimal
// escapes because such an escape takes in any hex digit that follows: "\x8a" directly before an e
// would be read as one longer number. The UTF-16 table holds NUL bytes, so its length is given: 2
// for the mark, 40 for the header line and 20 for the row make 62.
const import_case import_cases[] = {
    {"SpreadsheetDefaultBomHeaderSemicolonDecimalCommaCrLf",
     "\xEF\xBB\xBFsifra;naziv;cijena\r\n101;Kafa;1,5\r\n205;Secer;2,25\r\n", kafa_secer, ""},
    {"CommaSeparatorWithDecimalPoint", "101,Kafa,1.5\n205,Secer,2.25\n", kafa_secer, ""},
    {"TabSeparator", "sifra\tnaziv\tcijena\n101\tKafa\t1,5\n205\tSecer\t2.25\n", kafa_secer, ""},
    {"NoHeaderNoFinalLineEnd", "101;Kafa;1.5\n205;Secer;2,25", kafa_secer, ""},
    // a price not written plainly is split by the general field reading, up to the last byte
    {"SpacedPriceEndsTheTableWithoutLineEnd",
     "1;a;2 \n2;b; 35",
     {make_product(1, "a", 2), make_product(2, "b", 35)},
     ""},
    {"BlankLinesSkipped", "\n\r\n101;Kafa;1,5\n\n\r\n205;Secer;2,25\r\n\r\n", kafa_secer, ""},
    {"QuotedNumbersAndNames", "\"101\";\"Kafa\";\"1,5\"\r\n\"205\";\"Secer\";\"2,25\"\r\n",
     kafa_secer, ""},
    {"QuotesHoldSeparatorsAndQuotes",
     "1;\"a;b\";1\n2;\"Dva, reda\";2\r\n3;\"Rec \"\"x\"\"\";3\n4;\"\"\"\";4\n",
     {make_product(1, "a;b", 1), make_product(2, "Dva, reda", 2), make_product(3, "Rec \"x\"", 3),
      make_product(4, "\"", 4)},
     ""},
    {"CommaInNameWithCommaSeparatorQuoted",
     "7,\"Kafa, mljevena\",3.5\n",
     {make_product(7, "Kafa, mljevena", 3.5)},
     ""},
    {"SpacesAroundNumbersIgnoredNamesKeptExactly",
     "  7 ;  Kafa  ;  3,0  \n",
     {make_product(7, "  Kafa  ", 3)},
     ""},
    {"SignsExponentsAndLimits",
     "+5;a;-1,5e3\n-2147483648;b;0,001\n2147483647;c;1E-2\n",
     {make_product(5, "a", -1500), make_product(INT_MIN, "b", 0.001),
      make_product(INT_MAX, "c", 0.01)},
     ""},
    {"Utf8NamesStoredAsWindows1250",
     "1;\xc5\xa0"
     "e\xc4\x87"
     "er;1\n2;\xe2\x82\xac \xc4\x8d"
     "aj;2\n",
     {with_name_bytes(1,
                      "\x8a"
                      "e\xe6"
                      "er",
                      1),
      with_name_bytes(2,
                      "\x80 \xe8"
                      "aj",
                      2)},
     ""},
    {"BomWithWindows1250Names",
     "\xEF\xBB\xBF"
     "1;\xc5\xa0"
     "ah;1\n",
     {with_name_bytes(1,
                      "\x8a"
                      "ah",
                      1)},
     ""},
    {"NotUtf8ReadAsWindows1250",
     "1;\x8a"
     "e\xe6"
     "er;1\n2;\xe8"
     "aj;2\n",
     {with_name_bytes(1,
                      "\x8a"
                      "e\xe6"
                      "er",
                      1),
      with_name_bytes(2,
                      "\xe8"
                      "aj",
                      2)},
     ""},
    {"NineteenBytesFit",
     "1;ABCDEFGHIJKLMNOPQRS;1\n",
     {make_product(1, "ABCDEFGHIJKLMNOPQRS", 1)},
     ""},
    {"NineteenTwoByteCharactersFit",
     "1;" + repeated("\xc4\x8d", 19) + ";1\n",
     {with_name_bytes(1, std::string(19, '\xe8'), 1)},
     ""},
    {"EmptyNameKept", "1;;1\n", {make_product(1, "", 1)}, ""},
    {"EmptyQuotedFieldsKept",
     "1;\"\";1\n\"2\";\"\"\"\";\"2\"\n",
     {make_product(1, "", 1), make_product(2, "\"", 2)},
     ""},
    {"CarriageReturnOfItsOwnEndsALine",
     "sifra;naziv;cijena\r1;a;1\r2;b;2\r",
     {make_product(1, "a", 1), make_product(2, "b", 2)},
     ""},
    {"LineEndsOfEveryKindMixed", "101;Kafa;1,5\r\r\n\n\r205;Secer;2,25", kafa_secer, ""},
    // a header is a line of three fields with neither a code nor a price where they stand
    {"HeaderOfOtherWordsInQuotes",
     "\"Sifra artikla\";\"Naziv proizvoda (najvise 19)\";\"Cijena, EUR\"\n101;Kafa;1,5\n"
     "205;Secer;2,25\n",
     kafa_secer, ""},
    {"HeaderAfterTheMarkAndBlankLines",
     "\xEF\xBB\xBF\r\n\nsifra,naziv,cijena\n101,Kafa,1.5\n205,Secer,2.25\n", kafa_secer, ""},
    // a spreadsheet's "Unicode text": UTF-16 with its mark, tabs between the fields
    {"Utf16LittleEndianWithItsMark",
     std::string("\xFF\xFEs\0i\0f\0r\0a\0\t\0n\0a\0z\0i\0v\0\t\0c\0i\0j\0e\0n\0a\0\r\0\n\0"
                 "1\0\t\0\x0d\x01"
                 "a\0\t\0"
                 "1\0,\0"
                 "5\0\r\0\n\0",
                 62),
     {make_product(1,
                   "\xe8"
                   "a",
                   1.5)},
     ""},
    {"PriceTooSmallForADoubleIsItsNearest",
     "1;a;1e-400\n2;b;-4e-320\n3;c;0,1e-330\n4;d;-0,000000000000000000001e-310\n",
     {make_product(1, "a", 0), make_product(2, "b", -4e-320), make_product(3, "c", 0),
      make_product(4, "d", -0.0)},
     ""},

    {"CodeNotAnInteger",
     "sifra;naziv;cijena\n1.5;Kafa;1\n",
     {},
     "C:\\cdat\\t.csv:2: sifra \"1.5\" nije cijeli broj od -2147483648 do 2147483647\n"},
    {"CodeBeyondThirtyTwoBits",
     "2147483648;Kafa;1\n",
     {},
     "C:\\cdat\\t.csv:1: sifra \"2147483648\" nije cijeli broj od -2147483648 do 2147483647\n"},
    {"PriceInfinite", "1;Kafa;inf\n", {}, "C:\\cdat\\t.csv:1: cijena \"inf\" nije broj\n"},
    // the first line is a product's row, and refused, when it has a code or a price, or not
    // three fields
    {"FirstLineWithACodeIsARow",
     "1;Kafa;1,5 kuna\n2;So;2\n",
     {},
     "C:\\cdat\\t.csv:1: cijena \"1,5 kuna\" nije broj\n"},
    {"FirstLineWithAPriceIsARow",
     "x;Kafa;\" 1,5e0\"\n2;So;2\n",
     {},
     "C:\\cdat\\t.csv:1: sifra \"x\" nije cijeli broj od -2147483648 do 2147483647\n"},
    {"FirstLineOfTwoFieldsIsARow",
     "sifra;naziv\n2;So;2\n",
     {},
     "C:\\cdat\\t.csv:1: redak ima 2 polja, a treba ih 3: sifru, naziv i cijenu\n"},
    // a first line of four fields is a product's row unless it names the columns
    {"FirstLineOfFourFieldsIsARow",
     "kod;naziv;cijena;x\n2;So;2\n",
     {},
     "C:\\cdat\\t.csv:1: redak ima 4 polja, a treba ih 3: sifru, naziv i cijenu; ima li tablica "
     "jos "
     "stupaca, neka ih prvi redak imenuje zaglavljem (sifra, naziv, cijena)\n"},
    {"OnlyTheFirstLineIsAHeader",
     "sifra;naziv;cijena\nsifra;naziv;cijena\n2;So;2\n",
     {},
     "C:\\cdat\\t.csv:2: sifra \"sifra\" nije cijeli broj od -2147483648 do 2147483647\n"},
    // the separator is the first line's, and that line ends at its CR
    {"SeparatorOnlyFromTheFirstLineEndedByACr",
     "Cjenik\r1,a,1\r",
     {},
     "C:\\cdat\\t.csv:1: redak ima 1 polje, a treba ih 3: sifru, naziv i cijenu\n"
     "C:\\cdat\\t.csv:2: redak ima 1 polje, a treba ih 3: sifru, naziv i cijenu\n"},
    {"ControlCharactersInNames",
     "1;\"Dva\nreda\";1\n2;\"a\tb\";2\n3;a\tb;3\n4;\"CR\r\nLF\";4\n5;x\x7f;5\n6;\x01;6\n7;\"\x1f\";"
     "7\n8;ok;8\n",
     {},
     "C:\\cdat\\t.csv:1: naziv \"Dva?reda\" ima kontrolni znak 0x0a\n"
     "C:\\cdat\\t.csv:3: naziv \"a?b\" ima kontrolni znak 0x09\n"
     "C:\\cdat\\t.csv:4: naziv \"a?b\" ima kontrolni znak 0x09\n"
     "C:\\cdat\\t.csv:5: naziv \"CR??LF\" ima kontrolni znak 0x0d\n"
     "C:\\cdat\\t.csv:7: naziv \"x?\" ima kontrolni znak 0x7f\n"
     "C:\\cdat\\t.csv:8: naziv \"?\" ima kontrolni znak 0x01\n"
     "C:\\cdat\\t.csv:9: naziv \"?\" ima kontrolni znak 0x1f\n"},
    // a CR of its own inside quotes is a line of the field, as outside them
    {"CarriageReturnsCountedAsLines",
     "1;a;1\r\r2;\"b\rc\";2\rx;y;3\r",
     {},
     "C:\\cdat\\t.csv:3: naziv \"b?c\" ima kontrolni znak 0x0d\n"
     "C:\\cdat\\t.csv:5: sifra \"x\" nije cijeli broj od -2147483648 do 2147483647\n"},
    {"PriceTooLargeForADouble",
     "1;Kafa;1e309\n",
     {},
     "C:\\cdat\\t.csv:1: cijena \"1e309\" nije broj\n"},
    {"PriceNoNumber",
     "1;Kafa;1,5 kuna\n",
     {},
     "C:\\cdat\\t.csv:1: cijena \"1,5 kuna\" nije broj\n"},
    {"NameOfTwentyBytes",
     "1;ABCDEFGHIJKLMNOPQRST;1\n",
     {},
     "C:\\cdat\\t.csv:1: naziv \"ABCDEFGHIJKLMNOPQRST\" ima 20 znakova, a smije najvise 19\n"},
    {"NameOfTwentyCharactersInUtf8",
     "1;" + repeated("\xc4\x8d", 20) + ";1\n",
     {},
     "C:\\cdat\\t.csv:1: naziv \"" + repeated("\xc4\x8d", 20) +
         "\" ima 20 znakova, a smije najvise 19\n"},
    {"NameWithACharacterOutsideWindows1250",
     "1;\xc4\x80;1\n2;\xf0\x9f\x98\x80;2\n",
     {},
     "C:\\cdat\\t.csv:1: naziv \"\xc4\x80\" ima znak kojeg nema u Windows-1250\n"
     "C:\\cdat\\t.csv:2: naziv \"\xf0\x9f\x98\x80\" ima znak kojeg nema u Windows-1250\n"},
    {"TooFewFields",
     "1;Kafa\n",
     {},
     "C:\\cdat\\t.csv:1: redak ima 2 polja, a treba ih 3: sifru, naziv i cijenu\n"},
    {"LineEndAfterTheNameEndsTheRow",
     "1;Kafa\n5\n",
     {},
     "C:\\cdat\\t.csv:1: redak ima 2 polja, a treba ih 3: sifru, naziv i cijenu\n"
     "C:\\cdat\\t.csv:2: redak ima 1 polje, a treba ih 3: sifru, naziv i cijenu\n"},
    {"TooManyFields",
     "1;Kafa;1,5;x\n",
     {},
     "C:\\cdat\\t.csv:1: redak ima 4 polja, a treba ih 3: sifru, naziv i cijenu; ima li tablica "
     "jos stupaca, neka ih prvi redak imenuje zaglavljem (sifra, "
     "naziv, cijena)\n"},
    {"QuoteNeverClosed",
     "1;Kafa;1\n2;\"Secer;2\n3;So;3\n",
     {},
     "C:\\cdat\\t.csv:2: navodnici otvoreni u ovom retku nisu zatvoreni\n"},
    {"RepeatedCodeNamesBothLines",
     "sifra;naziv;cijena\n1;Kafa;1\n2;So;2\n1;Secer;3\n",
     {},
     "C:\\cdat\\t.csv:4: sifra 1 vec je u retku 2\n"},
    {"CodeThreeTimesNamesTheFirstLineEachTime",
     "5;a;1\n5;b;2\n6;c;3\n5;d;4\n",
     {},
     "C:\\cdat\\t.csv:2: sifra 5 vec je u retku 1\n"
     "C:\\cdat\\t.csv:4: sifra 5 vec je u retku 1\n"},
    {"EveryRefusedRowNamedWithItsOwnLine",
     "sifra;naziv;cijena\nx;a;1\n2;\"b\nc\";1\n3;c\n2;d;1\n4;e;nan\n5;f;1\n",
     {},
     "C:\\cdat\\t.csv:2: sifra \"x\" nije cijeli broj od -2147483648 do 2147483647\n"
     "C:\\cdat\\t.csv:3: naziv \"b?c\" ima kontrolni znak 0x0a\n"
     "C:\\cdat\\t.csv:5: redak ima 2 polja, a treba ih 3: sifru, naziv i cijenu\n"
     "C:\\cdat\\t.csv:6: sifra 2 vec je u retku 3\n"
     "C:\\cdat\\t.csv:7: cijena \"nan\" nije broj\n"},
};

// The fixture holds nothing. Each case makes its own katalog_env in the test body, so no case sees
// files left by another.
class ImportTable : public testing::TestWithParam<import_case> {};

// Checks that an import is all or nothing. A catalogue with one other product is put in place
// first, so both outcomes can be seen: replaced and saved as .bak, or left byte for byte, even
// when one row of many was refused.
TEST_P(ImportTable, WritesTheRowsOrNothing) {
    const import_case& c = GetParam();
    katalog_env env;
    write_bytes(env.file("t.csv"), c.table);
    write_bytes(env.file("Proizvodi.dat"), records_bytes(old_catalogue));
    katalog_run run = env.run({"uvoz", table, catalogue});
    if (c.messages.empty()) {
        EXPECT_EQ(0, run.exit_code);
        EXPECT_TEXT(imported_line(c.written.size()), run.err);
        EXPECT_EQ("", run.out) << "standard output stays the data's";
        EXPECT_TEXT(records_bytes(c.written), read_bytes(env.file("Proizvodi.dat")));
        EXPECT_TEXT(records_bytes(old_catalogue), read_bytes(env.file("Proizvodi.dat.bak")));
        // Compares the whole contents of the folder, so a temporary file left behind would show
        // here as an extra name.
        EXPECT_EQ((std::vector<std::string>{"Proizvodi.dat", "Proizvodi.dat.bak", "t.csv"}),
                  folder_entries(env.file("")))
            << "nothing else is left beside";
    } else {
        EXPECT_EQ("", run.out);
        EXPECT_EQ(1, run.exit_code);
        // The messages about rows come first, in the order of their lines, and the closing line
        // after them.
        EXPECT_TEXT(c.messages + refused_tail, run.err);
        EXPECT_TEXT(records_bytes(old_catalogue), read_bytes(env.file("Proizvodi.dat")));
        EXPECT_EQ((std::vector<std::string>{"Proizvodi.dat", "t.csv"}),
                  folder_entries(env.file("")))
            << "nothing is left beside";
    }
}

// Takes the test's name from the case. Without it googletest would number the cases, and a report
// would have to be matched to the table by counting.
INSTANTIATE_TEST_SUITE_P(Cases, ImportTable, testing::ValuesIn(import_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A table with no product rows empties the catalogue only when the user asks for that.
struct empty_case {
    const char* name;
    // A table without a single product row; it may still hold a byte order mark, a header or blank
    // lines.
    std::string table;
};

void PrintTo(const empty_case& c, std::ostream* os) {
    *os << c.name;
}

// The ways a table can have no product: no byte at all, a header, a mark, blank lines, and some of
// these together. Each must be treated alike, since what counts is the rows and not the file's
// length.
const empty_case empty_cases[] = {
    {"NoBytes", ""},
    {"HeaderOnly", "sifra;naziv;cijena\r\n"},
    {"MarkAndHeaderWithoutLineEnd", "\xEF\xBB\xBFsifra;naziv;cijena"},
    {"MarkOnly", "\xEF\xBB\xBF"},
    {"BlankLinesOnly", "\n\r\n\r\r"},
    {"HeaderThenBlankLines", "sifra\tnaziv\tcijena\r\r\n\n"},
};

class EmptyTable : public testing::TestWithParam<empty_case> {};

// First imports without the option and expects a refusal that names it, then with it. The closing
// line of the second part counts 0 products, and the catalogue becomes a file of no bytes: the
// format has no header of its own.
TEST_P(EmptyTable, RefusedUnlessAskedFor) {
    const empty_case& c = GetParam();
    katalog_env env;
    write_bytes(env.file("t.csv"), c.table);
    write_bytes(env.file("Proizvodi.dat"), records_bytes(old_catalogue));
    katalog_run run = env.run({"uvoz", table, catalogue});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ("", run.out);
    EXPECT_TEXT("proizvodi-katalog: tablica C:\\cdat\\t.csv nema nijednog proizvoda; datoteka "
                "C:\\cdat\\Proizvodi.dat nije promijenjena (za praznu datoteku: uvoz --prazno)\n",
                run.err);
    EXPECT_TEXT(records_bytes(old_catalogue), read_bytes(env.file("Proizvodi.dat")));
    EXPECT_EQ((std::vector<std::string>{"Proizvodi.dat", "t.csv"}), folder_entries(env.file("")));
    // The option is accepted before the two names and after them.
    for (const auto& args : {std::vector<std::string>{"uvoz", "--prazno", table, catalogue},
                             std::vector<std::string>{"uvoz", table, catalogue, "--prazno"}}) {
        // The run before this one may have emptied the catalogue, so it is filled again; otherwise
        // the second position of the option would pass without having done anything.
        write_bytes(env.file("Proizvodi.dat"), records_bytes(old_catalogue));
        run = env.run(args);
        EXPECT_EQ(0, run.exit_code) << args[1];
        EXPECT_TEXT(imported_line(0), run.err);
        EXPECT_TEXT("", read_bytes(env.file("Proizvodi.dat"))) << args[1];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyTable, testing::ValuesIn(empty_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Shows that the option permits an empty result and does nothing else: a table with rows is
// imported as usual, and a bad row is still refused. The option stands between the two names here,
// a third position for it.
TEST(Import, EmptyOptionChangesNothingForATableWithRows) {
    katalog_env env;
    write_bytes(env.file("t.csv"), "101;Kafa;1,5\n205;Secer;2,25\n");
    katalog_run run = env.run({"uvoz", table, "--prazno", catalogue});
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_TEXT(records_bytes(kafa_secer), read_bytes(env.file("Proizvodi.dat")));
    // The second row now has no number for its code. The catalogue still holds the products of the
    // first import, so the last expectation shows that the refused one did not empty it.
    write_bytes(env.file("t.csv"), "101;Kafa;1,5\nx;Secer;2,25\n");
    run = env.run({"uvoz", "--prazno", table, catalogue});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT("C:\\cdat\\t.csv:2: sifra \"x\" nije cijeli broj od -2147483648 do 2147483647\n" +
                    refused_tail,
                run.err);
    EXPECT_TEXT(records_bytes(kafa_secer), read_bytes(env.file("Proizvodi.dat")));
}

// The target has a name other than the usual one and does not exist, so there is no earlier
// version to keep, and the file has to be made.
TEST(Import, CreatesTheFileWhenThereIsNone) {
    katalog_env env;
    write_bytes(env.file("t.csv"), "101;Kafa;1,5\n205;Secer;2,25\n");
    katalog_run run = env.run({"uvoz", table, "C:\\cdat\\Novi.dat"});
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_TEXT(records_bytes(kafa_secer), read_bytes(env.file("Novi.dat")));
}

// Two different things can be absent, the table or the folder of the catalogue, and each has its
// own message. Both messages carry a place mark, because a build other than the Windows one also
// says where on this machine it looked.
TEST(Import, MissingTableOrFolderIsAFileProblem) {
    katalog_env env;
    katalog_run run = env.run({"uvoz", "C:\\cdat\\nema.csv", catalogue});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT(placed(env, "proizvodi-katalog: tablica C:\\cdat\\nema.csv ne postoji"
                            "@{C:\\cdat\\nema.csv}; provjerite ime i mapu\n"),
                run.err);
    // An import whose table cannot be opened must not create the catalogue it was to fill.
    EXPECT_FALSE(file_exists(env.file("Proizvodi.dat")));

    // The table exists from here on, so what fails next is the folder of the catalogue and nothing
    // before it.
    write_bytes(env.file("t.csv"), "101;Kafa;1,5\n");
    run = env.run({"uvoz", table, "C:\\cdat\\nema\\Proizvodi.dat"});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT(placed(env, "proizvodi-katalog: datoteka C:\\cdat\\nema\\Proizvodi.dat ne moze se "
                            "napraviti: nema mape u kojoj bi bila@{C:\\cdat\\nema\\Proizvodi.dat}; "
                            "provjerite ime i mapu\n"),
                run.err);
}

// ---- usage

struct usage_case {
    const char* name;
    // The arguments after the program's name, one element for each; an empty list is a run with no
    // argument.
    std::vector<std::string> args;
    // The first line of the answer. The test itself adds the pointer to the help.
    std::string message;
};

void PrintTo(const usage_case& c, std::ostream* os) {
    *os << c.name;
}

// The command cases mark where suggestions stop. "ispsi" has one swapped pair, "rpovjear" two, and
// "dodajte" two added letters, and each gets a suggestion; "dodajemo" is three letters away from
// "dodaj" and gets the list of commands. "UVOZ" differs in case alone. The cases for dodaj show
// that a bad code, name or price is a mistake in the arguments and is found before any file is
// made.
const usage_case usage_cases[] = {
    {"NoCommand",
     {},
     "proizvodi-katalog: nije navedena naredba (ispis, provjera, uvoz, izvoz ili dodaj)\n"},
    {"UnknownCommand",
     {"pregled"},
     "proizvodi-katalog: nepoznata naredba 'pregled'; naredbe su: ispis, provjera, uvoz, izvoz, "
     "dodaj\n"},
    // the nearest command by letters left out, added, changed or swapped, in any case
    {"CommandWithTwoLettersSwapped",
     {"ispsi"},
     "proizvodi-katalog: nepoznata naredba 'ispsi'; mozda ste mislili 'ispis'\n"},
    {"CommandWithTwoPairsSwapped",
     {"rpovjear"},
     "proizvodi-katalog: nepoznata naredba 'rpovjear'; mozda ste mislili 'provjera'\n"},
    {"CommandInCapitals",
     {"UVOZ"},
     "proizvodi-katalog: nepoznata naredba 'UVOZ'; mozda ste mislili 'uvoz'\n"},
    {"CommandWithALetterChanged",
     {"provjeri"},
     "proizvodi-katalog: nepoznata naredba 'provjeri'; mozda ste mislili 'provjera'\n"},
    {"CommandWithALetterLeftOut",
     {"izvz"},
     "proizvodi-katalog: nepoznata naredba 'izvz'; mozda ste mislili 'izvoz'\n"},
    {"CommandWithTwoLettersAdded",
     {"dodajte"},
     "proizvodi-katalog: nepoznata naredba 'dodajte'; mozda ste mislili 'dodaj'\n"},
    {"CommandThreeSlipsAway",
     {"dodajemo"},
     "proizvodi-katalog: nepoznata naredba 'dodajemo'; naredbe su: ispis, provjera, uvoz, izvoz, "
     "dodaj\n"},
    {"UnknownOptionAfterTheCommand",
     {"ispis", "-x"},
     "proizvodi-katalog: nepoznata opcija '-x' uz ispis (ime datoteke koje pocinje crticom "
     "navedite iza '--')\n"},
    {"EmptyOptionAfterTheEndOfOptionsIsAnArgument",
     {"uvoz", "--", "--prazno", "t.csv", "x.dat"},
     "proizvodi-katalog: previse argumenata za uvoz (3, a najvise ih je 2); upotreba: uvoz "
     "[--prazno] TABLICA DATOTEKA\n"},
    {"UnknownOption", {"-v"}, "proizvodi-katalog: nepoznata opcija '-v'\n"},
    {"ImportWithOneArgument",
     {"uvoz", "t.csv"},
     "proizvodi-katalog: premalo argumenata za uvoz (1, a treba ih 2); upotreba: uvoz [--prazno] "
     "TABLICA DATOTEKA\n"},
    {"ImportWithTheOptionAndOneArgument",
     {"uvoz", "--prazno", "t.csv"},
     "proizvodi-katalog: premalo argumenata za uvoz (1, a treba ih 2); upotreba: uvoz [--prazno] "
     "TABLICA DATOTEKA\n"},
    {"EmptyOptionWithAnotherCommand",
     {"izvoz", catalogue, "--prazno"},
     "proizvodi-katalog: opcija '--prazno' vrijedi samo za uvoz\n"},
    {"ListWithTwoFiles",
     {"ispis", "a.dat", "b.dat"},
     "proizvodi-katalog: previse argumenata za ispis (2, a najvise ih je 1); upotreba: ispis "
     "[DATOTEKA]\n"},
    {"ExportWithThreeArguments",
     {"izvoz", "a", "b", "c"},
     "proizvodi-katalog: previse argumenata za izvoz (3, a najvise ih je 2); upotreba: izvoz "
     "[DATOTEKA] [TABLICA]\n"},
    {"AddWithoutPrice",
     {"dodaj", catalogue, "1", "Kafa"},
     "proizvodi-katalog: premalo argumenata za dodaj (3, a treba ih 4); upotreba: dodaj DATOTEKA "
     "SIFRA NAZIV CIJENA\n"},
    {"AddCodeNotAnInteger",
     {"dodaj", catalogue, "1x", "Kafa", "1"},
     "proizvodi-katalog: SIFRA '1x' nije cijeli broj od -2147483648 do 2147483647\n"},
    {"AddNameTooLong",
     {"dodaj", catalogue, "1", "ABCDEFGHIJKLMNOPQRST", "1"},
     "proizvodi-katalog: NAZIV 'ABCDEFGHIJKLMNOPQRST' ima 20 znakova, a smije najvise 19; "
     "skratite ga\n"},
    // counted as Croatian counts: 1, 21 znak; 2-4, 22-24 znaka; else, 12-14 too, znakova
    {"AddNameTooLongByTwentyTwo",
     {"dodaj", catalogue, "1", "Cokolada za kuhanje 70", "1"},
     "proizvodi-katalog: NAZIV 'Cokolada za kuhanje 70' ima 22 znaka, a smije najvise 19; "
     "skratite ga\n"},
    {"AddNameWithALineBreak",
     {"dodaj", catalogue, "1", "Dva\nreda", "1"},
     "proizvodi-katalog: NAZIV ima nevidljivi znak 0x0a (prijelom retka, tabulator i slicni ne "
     "mogu u naziv)\n"},
    {"AddNameWithATab",
     {"dodaj", catalogue, "1", "\tKafa", "1"},
     "proizvodi-katalog: NAZIV ima nevidljivi znak 0x09 (prijelom retka, tabulator i slicni ne "
     "mogu u naziv)\n"},
    {"AddPriceNotANumber",
     {"dodaj", catalogue, "1", "Kafa", "1,5 kn"},
     "proizvodi-katalog: CIJENA '1,5 kn' nije broj; napisite je samo brojkama, npr. 12,50 ili "
     "12.50\n"},
    // a name that starts with a dash, after the end of the options
    {"AddNameThatLooksLikeAnOption",
     {"dodaj", catalogue, "1", "-Kafa-", "1"},
     "proizvodi-katalog: nepoznata opcija '-Kafa-' uz dodaj (ime datoteke koje pocinje crticom "
     "navedite iza '--')\n"},
};

class Usage : public testing::TestWithParam<usage_case> {};

// Exit code 2 stands for a mistake in what was typed, while 1 is kept for files. Standard output
// stays empty, so a script that stores it gets no message among its data.
TEST_P(Usage, ExitTwoWithAPointerToHelp) {
    const usage_case& c = GetParam();
    katalog_env env;
    katalog_run run = env.run(c.args);
    EXPECT_EQ(2, run.exit_code);
    EXPECT_EQ("", run.out);
    EXPECT_TEXT(c.message + pointer, run.err);
    // Several cases for dodaj name this catalogue; none of them may have created it.
    EXPECT_FALSE(file_exists(env.file("Proizvodi.dat")));
}

INSTANTIATE_TEST_SUITE_P(Cases, Usage, testing::ValuesIn(usage_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can share the suite name with the parameterized one, because that one is registered
// under its prefix as Cases/Usage.
TEST(Usage, HelpAndVersionOnStandardOutput) {
    katalog_env env;
    for (const char* option : {"-h", "--help"}) {
        katalog_run run = env.run({option});
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ("", run.err);
        // Expects position 0, so no other text may come before the usage line.
        EXPECT_EQ(0u, run.out.find("Upotreba: proizvodi-katalog NAREDBA [ARGUMENTI]\n"));
        // Each text starts with a line feed and two spaces and ends with a space, so it matches an
        // entry at the start of its own line and not a mention of the command in some explanation.
        for (const char* line :
             {"\n  ispis [DATOTEKA] ", "\n  provjera [DATOTEKA] ",
              "\n  uvoz [--prazno] TABLICA DATOTEKA ", "\n  izvoz [DATOTEKA] [TABLICA] ",
              "\n  dodaj DATOTEKA SIFRA NAZIV CIJENA "})
            EXPECT_NE(std::string::npos, run.out.find(line)) << line;
        EXPECT_NE(std::string::npos, run.out.find("\n      --prazno   uz uvoz: "));
        // Guards against a Windows build writing its output in text mode, which would put a CR
        // before each line feed.
        EXPECT_EQ(std::string::npos, run.out.find('\r')) << "no CR before a line feed";
    }
    katalog_run run = env.run({"--version"});
    EXPECT_EQ(0, run.exit_code);
    // The macro is a string literal and joins its neighbours when compiled, so the expected text
    // follows the version that is built.
    EXPECT_TEXT("proizvodi-katalog " PROIZVODI_VERSION "\n", run.out);
}

// -h or --help anywhere before "--" shows the help and opens no file, whatever else is given.
class HelpAnywhere : public testing::TestWithParam<std::vector<std::string>> {};

// The folder is compared before and after. The arguments name an import, an export and an addition
// that would each have written something if the help had not come first.
TEST_P(HelpAnywhere, ShownWithNoFileTouched) {
    katalog_env env;
    write_bytes(env.file("t.csv"), "1;Kafa;1\n");
    katalog_run run = env.run(GetParam());
    EXPECT_EQ(0, run.exit_code);
    EXPECT_TEXT("", run.err);
    EXPECT_EQ(0u, run.out.find("Upotreba: proizvodi-katalog NAREDBA [ARGUMENTI]\n")) << run.out;
    EXPECT_EQ((std::vector<std::string>{"t.csv"}), folder_entries(env.file("")));
    EXPECT_TEXT("1;Kafa;1\n", read_bytes(env.file("t.csv")));
}

// The option stands at the end, in the place of a value (the code of dodaj), after a misspelled
// command and after an unknown option. In the last two the help wins over the message that the
// mistake alone would bring.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpAnywhere,
    testing::Values(std::vector<std::string>{"uvoz", table, catalogue, "-h"},
                    std::vector<std::string>{"izvoz", catalogue, table, "--help"},
                    std::vector<std::string>{"dodaj", catalogue, "-h", "Kafa", "1"},
                    std::vector<std::string>{"ispsi", "--help"},
                    std::vector<std::string>{"uvoz", "--prazno", "--nepoznata", "-h"}));

// After "--" every argument is one, a dash or not: not the help, not an option.
TEST(Usage, EndOfOptionsMakesTheRestArguments) {
    katalog_env env;
    katalog_run run = env.run({"ispis", "--", "-h"});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ("", run.out);
    EXPECT_TEXT("proizvodi-katalog: datoteka -h ne postoji; provjerite ime i mapu\n", run.err);

    // The code, the name and the price all start with a dash here. After "--" they reach the
    // conversion to numbers and give -5 and -1.5, where before it they would be unknown options.
    run = env.run({"dodaj", "--", catalogue, "-5", "-Kafa-", "-1,5"});
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_TEXT(added_line(-5, "-Kafa-", 1), run.err);
    EXPECT_TEXT(records_bytes({make_product(-5, "-Kafa-", -1.5)}),
                read_bytes(env.file("Proizvodi.dat")));

    // An empty table makes the position of the option visible. After "--" it is an ordinary
    // argument, the third where two are allowed; before it, it is the option and permits the empty
    // result.
    write_bytes(env.file("t.csv"), "");
    run = env.run({"uvoz", table, "--", "--prazno", catalogue});
    EXPECT_EQ(2, run.exit_code) << "three arguments: the option is one of them";
    run = env.run({"uvoz", "--prazno", "--", table, catalogue});
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_TEXT("", read_bytes(env.file("Proizvodi.dat")));
}

// ---- ispis

// What the module's own listing of the file at `path` prints, captured in this process.
std::string module_listing(const std::string& path) {
    // Empties the buffer into the real standard output first. Text still waiting in it would
    // otherwise be written after the switch and end up in the capture.
    std::fflush(stdout);
    // A second descriptor for the real output, kept so that it can be put back. While it is
    // replaced, anything this process prints goes into the capture, so the function must not run
    // beside code that prints.
    int saved = dup(1);
    std::FILE* capture = std::tmpfile();
    dup2(fileno(capture), 1);
    print_product_file(path.c_str());
    // The listing may still sit in the stdio buffer. Flushing before descriptor 1 is restored
    // sends it to the temporary file and not to the test's own output.
    std::fflush(stdout);
    dup2(saved, 1);
    // The duplicate has done its work; leaving it open would cost one descriptor for each call.
    close(saved);
    std::string listing = rewound_bytes(capture);
    std::fclose(capture);
    return listing;
}

// Records whose every value sits where formatting may differ between hosts; a code repeats.
std::vector<product> awkward_records() {
    // The first name fills its field with no NUL, one name holds a line feed, and one ends in
    // 0x81, a byte with no letter in Windows-1250. The prices include -0, an infinity, a negative
    // NaN, the smallest subnormal, the largest double and 999.9999995, which lies at the edge of
    // rounding to six decimals. Code 2 comes twice, which a listing must show and a check must
    // report.
    return {
        full_name_record(1),
        make_product(2, "Dva\nreda", 3),
        make_product(-999999999, "Negativan", -0.0),
        make_product(INT_MIN, "Najmanji", 1e300),
        make_product(3, "Beskonacno", std::numeric_limits<double>::infinity()),
        with_price_bits(5, 0xfff8000000000000ull), // negative NaN
        with_price_bits(8, 0x0000000000000001ull), // smallest subnormal
        make_product(9, "Najveca", DBL_MAX),
        make_product(11, "Zaokruzi", 999.9999995),
        with_name_bytes(12,
                        "\x8a"
                        "e\xe6"
                        "er\x81",
                        0.1),
        make_product(2, "Ponovljen", 1),
    };
}

// The expected text is not written down: the module lists the same bytes in this process and the
// companion must match it, with one line feed added. The command is run with and without the
// file's name, because the usual catalogue is the default.
TEST(List, EveryRecordAsTheModuleListsItThenALineFeed) {
    katalog_env env;
    // Six bytes after the last record are fewer than a record. The listing passes over them, with
    // exit code 0 and no message; reporting them is left to the check.
    std::string data = records_bytes(awkward_records()) + "kratko";
    write_bytes(env.file("Proizvodi.dat"), data);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ispis"}, std::vector<std::string>{"ispis", catalogue}}) {
        katalog_run run = env.run(args);
        EXPECT_EQ(0, run.exit_code);
        EXPECT_EQ("", run.err);
        // A second copy in a folder of its own, so the module reads it by a path of the test
        // machine.
        scratch_dir here;
        write_bytes(here.file("p.dat"), data);
        EXPECT_TEXT(module_listing(here.file("p.dat")) + "\n", run.out);
    }
}

// Pins down the line itself, which the comparison with the module cannot do: that test would still
// pass if both changed together.
TEST(List, OneProductAsTheModulePrintsIt) {
    katalog_env env;
    write_bytes(env.file("Proizvodi.dat"), records_bytes({make_product(7, "Kafa", 1.5)}));
    katalog_run run = env.run({"ispis"});
    EXPECT_TEXT("\n    7                           Kafa 1.500000\n", run.out);
    // With no records what is left is the line feed the companion adds, and that is no error.
    write_bytes(env.file("Proizvodi.dat"), "");
    run = env.run({"ispis"});
    EXPECT_TEXT("\n", run.out);
    EXPECT_EQ(0, run.exit_code);
}

// Nothing may appear on standard output, not even the closing line feed, so that a missing file
// cannot be taken for an empty one.
TEST(List, UnopenableFileSaidOnStandardErrorWithNothingListed) {
    katalog_env env;
    katalog_run run = env.run({"ispis", "C:\\cdat\\Nema.dat"});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ("", run.out);
    EXPECT_TEXT(placed(env, "proizvodi-katalog: datoteka C:\\cdat\\Nema.dat ne postoji"
                            "@{C:\\cdat\\Nema.dat}; provjerite ime i mapu\n"),
                run.err);
}

TEST(List, FolderInPlaceOfTheFileIsAReadError) {
    katalog_env env;
    if (env.windows())
        GTEST_SKIP() << "Windows does not open a folder as a file";
    // A folder under the catalogue's name can be opened for reading on POSIX systems, but the
    // first read fails. That reaches the path for read errors, which a missing file does not.
    ASSERT_EQ(0, mkdir(env.file("Proizvodi.dat").c_str(), 0755));
    // The three commands that read the catalogue by default must not mistake the failed read for
    // an end of file, which would look like an empty catalogue.
    for (const char* command : {"ispis", "provjera", "izvoz"}) {
        katalog_run run = env.run({command});
        EXPECT_EQ(1, run.exit_code) << command;
        EXPECT_TEXT("proizvodi-katalog: greska prilikom citanja datoteke C:\\cdat\\Proizvodi.dat\n",
                    run.err)
            << command;
    }
}

// The listing on a terminal, as its locale's code set shows letters; byte for byte elsewhere.
struct console_text_case {
    const char* name;
    const char* locale; // LC_ALL of the run
    // The bytes expected on the terminal for the two records the test writes; one of the two texts
    // below.
    std::string listing;
};

void PrintTo(const console_text_case& c, std::ostream* os) {
    *os << c.name;
}

// The same two lines as in listed_in_bytes, with each byte of the code page turned into UTF-8:
// 0x8a becomes the two bytes c5 a0, and 0x80, the euro sign, becomes three. The number of spaces
// is equal in both, so columns line up when letters are counted and not bytes.
const std::string listed_in_letters = "\n    1                          \xc5\xa0"
                                      "e\xc4\x87"
                                      "er 2.000000"
                                      "\n    2                   \xc4\x8d"
                                      "a\xc5\xa1"
                                      "a \xe2\x82\xac 20 kn 0.500000\n";
// What a terminal of another code set gets: the names exactly as they are stored, with one byte
// for each letter.
const std::string listed_in_bytes = "\n    1                          \x8a"
                                    "e\xe6"
                                    "er 2.000000"
                                    "\n    2                   \xe8"
                                    "a\x9a"
                                    "a \x80 20 kn 0.500000\n";

// Two locales the system is expected to know and two it is expected to lack, one of each kind with
// UTF-8 and one without. The expected text follows the code set in the name.
const console_text_case console_text_cases[] = {
    {"Utf8TerminalGetsLetters", "C.UTF-8", listed_in_letters},
    {"TerminalOfAnotherCodeSetGetsTheBytes", "C", listed_in_bytes},
    // a locale the system does not have still says how the terminal is set up
    {"Utf8LocaleNotInstalledGetsLetters", "hr_HR.utf8", listed_in_letters},
    {"OtherLocaleNotInstalledGetsTheBytes", "hr_HR.ISO-8859-2", listed_in_bytes},
};

// What the companion writes to a terminal (a pseudo-terminal that adds no carriage returns),
// its standard output and error both, run with `locale`.
std::string on_terminal(const katalog_env& env, const std::vector<std::string>& args,
                        const char* locale) {
    // Makes a pseudo-terminal whose other end becomes the program's output. O_NOCTTY keeps the
    // test process from taking it as its controlling terminal.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    // The other end has to be granted and unlocked before it can be opened; any of the three steps
    // failing ends the test with one message.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw;
    tcgetattr(slave, &raw);
    // Raw mode switches off the output processing that would write each LF as CR LF, so the
    // expected texts can hold plain line feeds. It is set before the fork and so holds from the
    // first byte the program writes.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    std::vector<std::string> argv_strings = env.command(args);
    std::vector<std::string> env_strings;
    // Takes out inherited locale settings. A second LC_ALL behind an inherited one might not be
    // the one that is found, so the list must hold a single entry. The equals sign in "LANG="
    // limits that test to this one variable.
    for (const std::string& entry : env.environment())
        if (entry.rfind("LC_", 0) != 0 && entry.rfind("LANG=", 0) != 0)
            env_strings.push_back(entry);
    env_strings.push_back(std::string("LC_ALL=") + locale);
    std::vector<char*> argv = c_strings(argv_strings);
    std::vector<char*> envp = c_strings(env_strings);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, 1);
        dup2(slave, 2);
        close(slave);
        // The child needs just its own end of the terminal, which it now has as descriptors 1 and
        // 2.
        close(master);
        environ = envp.data();
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must not keep this end. The read below ends when no process holds it any more,
    // and a copy here would make it wait without end.
    close(slave);
    std::string out;
    char block[4096];
    ssize_t got;
    // On Linux, reading from a terminal whose other end was closed by its last user fails with EIO
    // instead of returning 0. Either result ends the loop, and an interrupted read is tried again.
    while ((got = read(master, block, sizeof block)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            out.append(block, static_cast<std::size_t>(got));
    close(master);
    int status;
    // Reaps the program. Its exit code is not passed on, since the callers judge the text alone.
    waitpid(pid, &status, 0);
    return out;
}

class ConsoleText : public testing::TestWithParam<console_text_case> {};

TEST_P(ConsoleText, ListingInTheTerminalsCodeSet) {
    katalog_env env;
    if (env.windows())
        GTEST_SKIP() << "a terminal of a POSIX build; a Windows console has a test of its own";
    // The two names hold letters that take two bytes in UTF-8 and the euro sign, which takes
    // three. A listing that padded names by bytes instead of letters would put them in the wrong
    // column.
    write_bytes(env.file("Proizvodi.dat"), records_bytes({with_name_bytes(1,
                                                                          "\x8a"
                                                                          "e\xe6"
                                                                          "er",
                                                                          2),
                                                          with_name_bytes(2,
                                                                          "\xe8"
                                                                          "a\x9a"
                                                                          "a \x80 20 kn",
                                                                          0.5)}));
    EXPECT_TEXT(GetParam().listing, on_terminal(env, {"ispis"}, GetParam().locale));
    // to a pipe, the module's listing whatever the locale
    EXPECT_TEXT(module_listing(env.file("Proizvodi.dat")) + "\n", env.run({"ispis"}).out);
}

// On a UTF-8 terminal every record is the module's line, its bytes as the code page's letters:
// the same columns, codes and prices (-0, 1e300, not-a-number of either sign, infinity).
TEST(ConsoleText, Utf8TerminalListsEveryRecordAsTheModuleDoes) {
    katalog_env env;
    if (env.windows())
        GTEST_SKIP() << "a terminal of a POSIX build; a Windows console has a test of its own";
    write_bytes(env.file("Proizvodi.dat"), records_bytes(awkward_records()));
    // The module's listing is converted here byte by byte, so the expected text follows from the
    // module and not from a second copy of its format. Spaces, digits and line feeds are the same
    // in both code sets and pass unchanged.
    std::string listing = module_listing(env.file("Proizvodi.dat")) + "\n", letters;
    for (char byte : listing) {
        // Room for the longest form one byte can take; the function returns how many bytes of it
        // were used, and that many are appended.
        char utf8[max_utf8_per_byte];
        letters.append(utf8, utf8_from_cp1250(utf8, static_cast<unsigned char>(byte)));
    }
    EXPECT_TEXT(letters, on_terminal(env, {"ispis"}, "C.UTF-8"));
}

// A Windows build writes to a console in wide characters, whatever its code page: the
// listing, its own messages and the table reader's. Wine shows such a console on a terminal
// in the terminal's code set, with control sequences of its own around the text.
TEST(ConsoleText, WindowsConsoleGetsWideCharacters) {
    katalog_env env;
    if (!env.windows())
        GTEST_SKIP() << "the console of a Windows build";
    // One name with Croatian letters and one negative NaN, a value whose spelling depends on the C
    // library that prints it.
    write_bytes(env.file("Proizvodi.dat"),
                records_bytes({with_name_bytes(1,
                                               "\x8a"
                                               "e\xe6"
                                               "er",
                                               2),
                               with_price_bits(5, 0xfff8000000000000ull)}));
    const std::string letters = "\xc5\xa0"
                                "e\xc4\x87"
                                "er";
    // The expectations search the screen instead of comparing it whole, because Wine puts its own
    // control sequences around the text.
    std::string listing = on_terminal(env, {"ispis"}, "C.UTF-8");
    EXPECT_NE(std::string::npos, listing.find(letters + " 2.000000")) << listing;
    // The UTF-8 form of the name holds no byte 0x8a, so finding one would mean that the stored
    // bytes went to the console unconverted.
    EXPECT_EQ(std::string::npos, listing.find('\x8a')) << "no byte of the code page";
    EXPECT_NE(std::string::npos, listing.find("Bitovi  -nan")) << "spelled as the module spells it";
    // Code 1 is taken, so the addition is refused with a message that quotes the stored name. That
    // shows the companion's own messages go through the wide console as well as the listing.
    std::string message = on_terminal(env, {"dodaj", catalogue, "1", "Caj", "2"}, "C.UTF-8");
    EXPECT_NE(std::string::npos, message.find("'" + letters + "'")) << message;
    // the table reader's refusals come through the console too, before the line after them
    write_bytes(env.file("t.csv"), "1;Kafa;x\n");
    std::string refusal = on_terminal(env, {"uvoz", table, catalogue}, "C.UTF-8");
    std::size_t row = refusal.find("C:\\cdat\\t.csv:1: ");
    EXPECT_NE(std::string::npos, row) << refusal;
    EXPECT_LT(row, refusal.find("nije uvezena")) << refusal;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleText, testing::ValuesIn(console_text_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- provjera

TEST(Check, NamesEachFindingByRecordNumber) {
    // Records are counted from 1, so the third and the eighth both point back to record 1. Record
    // 6 has two findings, its name before its price. The bytes after the last record are no
    // record's fault and come last.
    katalog_env env;
    std::vector<product> records = {
        make_product(1, "Kafa", 1),
        make_product(2, "Secer", 2),
        make_product(1, "Kafa opet", 3),
        full_name_record(4),
        make_product(5, "Dva\nreda", 5),
        make_product(6, "Tab\tu nazivu", std::numeric_limits<double>::quiet_NaN()),
        make_product(7, "Beskonacno", -std::numeric_limits<double>::infinity()),
        make_product(1, "Treci put", 1),
        make_product(8, "Brisi\x7f", 1),
    };
    // Five bytes more than nine whole records, fewer than the 32 that a further one would need.
    write_bytes(env.file("Proizvodi.dat"), records_bytes(records) + "12345");
    katalog_run run = env.run({"provjera"});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ("", run.out);
    // Each finding names the file first, so the lines stay clear when several files are checked by
    // a script.
    const std::string at = "C:\\cdat\\Proizvodi.dat: ";
    EXPECT_TEXT(
        at + "zapis 3: sifra 1 vec je u zapisu 1\n" + at + "zapis 4: " + no_end + at +
            "zapis 5: naziv ima prijelom retka (0x0a), koji se ne vidi\n" + at +
            "zapis 6: naziv ima tabulator (0x09), koji se ne vidi\n" + at +
            "zapis 6: cijena 'nan' nije broj\n" + at + "zapis 7: cijena '-inf' nije broj\n" + at +
            "zapis 8: sifra 1 vec je u zapisu 1\n" + at +
            "zapis 9: naziv ima nevidljivi znak (0x7f), koji se ne vidi\n" + at + stray_bytes(5),
        run.err);
}

// A file of many findings names the first twenty and counts the rest, as uvoz does its rows.
TEST(Check, FindingsPastTwentyCounted) {
    // Twenty-five bad prices and the stray bytes at the end make 26 findings. Twenty are written
    // out, and 26 - 20 leaves the 6 counted in the last line. The stray bytes are thus among the
    // counted and not named.
    katalog_env env;
    std::vector<product> records;
    for (int i = 1; i <= 25; ++i)
        records.push_back(make_product(i, "Kafa", std::numeric_limits<double>::quiet_NaN()));
    write_bytes(env.file("Proizvodi.dat"), records_bytes(records) + "123");
    katalog_run run = env.run({"provjera"});
    EXPECT_EQ(1, run.exit_code);
    std::string expected;
    for (int i = 1; i <= 20; ++i)
        expected +=
            "C:\\cdat\\Proizvodi.dat: zapis " + std::to_string(i) + ": cijena 'nan' nije broj\n";
    EXPECT_TEXT(expected + "C:\\cdat\\Proizvodi.dat: i jos 6 nalaza\n", run.err);
}

// Lists what must not be reported: an empty file, bytes after the NUL that ends a name (even
// control bytes), a very large price, a negative code, letters of the code page and a price of -0.
TEST(Check, SoundFilesHaveNoFinding) {
    katalog_env env;
    for (const std::string& data :
         {std::string(), records_bytes(kafa_secer),
          records_bytes({with_name_bytes(1, std::string("Kafa\0\x01\x02", 7), 1e300),
                         with_name_bytes(-1,
                                         "\x8a"
                                         "e\xe6"
                                         "er",
                                         -0.0)})}) {
        write_bytes(env.file("Proizvodi.dat"), data);
        katalog_run run = env.run({"provjera", catalogue});
        EXPECT_EQ(0, run.exit_code) << data.size() << " bytes";
        EXPECT_EQ("", run.out);
        EXPECT_TEXT("", run.err);
    }
    // A file that cannot be opened is a failure of the check, with exit code 1 and a message, and
    // must not pass for a file without findings.
    katalog_run run = env.run({"provjera", "C:\\cdat\\Nema.dat"});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT(placed(env, "proizvodi-katalog: datoteka C:\\cdat\\Nema.dat ne postoji"
                            "@{C:\\cdat\\Nema.dat}; provjerite ime i mapu\n"),
                run.err);
}

// ---- izvoz

const std::vector<product> shop = {
    make_product(101, "Kafa", 1.5),
    make_product(-3, "Brasno; T-400", 0.99),
    with_name_bytes(205,
                    "\x8a"
                    "e\xe6"
                    "er \"bijeli\"",
                    1234.5),
    make_product(0, "", 0.1),
};

// The form an export writes: a UTF-8 mark, semicolons, CR LF, and prices in quotes with a decimal
// comma. A name is quoted when it holds a semicolon or a quote, and a quote inside it is doubled.
// The empty name of code 0 stands as nothing between two semicolons.
const std::string shop_table = "\xEF\xBB\xBFsifra;naziv;cijena\r\n"
                               "101;Kafa;\"1,5\"\r\n"
                               "-3;\"Brasno; T-400\";\"0,99\"\r\n"
                               "205;\"\xc5\xa0"
                               "e\xc4\x87"
                               "er \"\"bijeli\"\"\";\"1234,5\"\r\n"
                               "0;;\"0,1\"\r\n";

// The same catalogue is exported three ways: by the default name, by its full name, and into a
// file. The bytes must not depend on which was used.
TEST(Export, TableToStandardOutputOrToAFile) {
    katalog_env env;
    write_bytes(env.file("Proizvodi.dat"), records_bytes(shop));
    katalog_run run = env.run({"izvoz"});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ("", run.err);
    EXPECT_TEXT(shop_table, run.out);
    run = env.run({"izvoz", catalogue});
    EXPECT_TEXT(shop_table, run.out);
    // The table already there is 5000 bytes long, far more than the new one. Writing over it
    // without cutting it would leave a tail of x that the comparison would find.
    write_bytes(env.file("t.csv"), std::string(5000, 'x'));
    run = env.run({"izvoz", catalogue, table});
    EXPECT_EQ(0, run.exit_code);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("", run.err);
    EXPECT_TEXT(shop_table, read_bytes(env.file("t.csv")));
}

// The three records have a name without an end, an infinite price and a tab in a name. They are
// written all the same, so nothing is dropped from the table, and exit code 1 together with the
// findings tells a script that the import would refuse it.
TEST(Export, RecordsATableCannotCarryAreWrittenAndNamed) {
    katalog_env env;
    write_bytes(env.file("Proizvodi.dat"),
                records_bytes({full_name_record(1, 2), make_product(2, "Kafa", HUGE_VAL),
                               make_product(3, "a\tb", 1)}));
    katalog_run run = env.run({"izvoz"});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT(
        "\xEF\xBB\xBFsifra;naziv;cijena\r\n1;ABCDEFGHIJKLMNOPQRST;\"2\"\r\n2;Kafa;\"inf\"\r\n"
        "3;\"a\tb\";\"1\"\r\n",
        run.out);
    EXPECT_TEXT("C:\\cdat\\Proizvodi.dat: zapis 1: " + no_end +
                    "C:\\cdat\\Proizvodi.dat: zapis 2: cijena 'inf' nije broj\n"
                    "C:\\cdat\\Proizvodi.dat: zapis 3: naziv ima tabulator (0x09), koji se ne "
                    "vidi\n",
                run.err);
}

// What a spreadsheet would change is said, and the table is still made, whole: exit 0. A name
// it would take for a formula goes behind an apostrophe, and changes nothing.
TEST(Export, WarnsOfWhatASpreadsheetWillChange) {
    katalog_env env;
    // The third record draws no warning: its comma is covered by the quotes around the name, and
    // 12,5 keeps its value. The warnings are thus tied to single records, and the two closing
    // lines come once after them.
    write_bytes(env.file("Proizvodi.dat"),
                records_bytes({make_product(1, "007", 2), make_product(2, "=1+1", -0.0),
                               make_product(3, "Kafa, zelena", 12.5)}));
    katalog_run run = env.run({"izvoz"});
    // A warning is no failure. The exit code is 0 because an import reads this table back exactly;
    // it is a spreadsheet that would alter it.
    EXPECT_EQ(0, run.exit_code);
    EXPECT_TEXT("\xEF\xBB\xBFsifra;naziv;cijena\r\n1;007;\"2\"\r\n2;'=1+1;\"-0\"\r\n"
                "3;\"Kafa, zelena\";\"12,5\"\r\n",
                run.out);
    EXPECT_TEXT("C:\\cdat\\Proizvodi.dat: zapis 1: naziv \"007\" proracunska tablica uzima za "
                "broj i sprema drukcije\n"
                "C:\\cdat\\Proizvodi.dat: zapis 2: cijenu -0 proracunska tablica sprema kao 0\n"
                "proizvodi-katalog: tablica je napravljena i uvoz je cita natrag tocno; "
                "proracunska tablica mijenja takve nazive i cijene kad je otvori i spremi\n"
                "proizvodi-katalog: nazive cuva radna knjiga: izvoz DATOTEKA TABLICA.xlsx (ili "
                ".ods)\n",
                run.err);
}

// Random catalogues whose names end in a NUL with zeros after: out and back in, the same bytes.
TEST(Export, ThenImportGivesBackTheSameFile) {
    katalog_env env;
    // A fixed seed: each run of the test builds the same catalogue, so a failure can be repeated.
    std::mt19937_64 random(1250);
    std::vector<product> records;
    for (int i = 0; i < 3000; ++i) {
        // Takes the low 32 bits, so negative codes and codes near both limits occur. Two draws may
        // agree, which is dealt with below.
        product p = make_product(static_cast<std::int32_t>(random()), "", 0);
        // From 0 to 19 bytes, so at least one of the 20 stays zero and the name has an end.
        std::size_t length = random() % 20;
        for (std::size_t j = 0; j < length; ++j) // any byte but a control byte
            p.name[j] = static_cast<char>(0x20 + random() % 0xE0);
        // 0x7f is the one control byte left in the range 0x20 to 0xff. An import refuses it in a
        // name, so it becomes a space.
        std::replace(p.name, p.name + length, '\x7f', '\x20');
        // Random bits give prices of every magnitude, subnormal ones too. The patterns of
        // infinities and NaNs are drawn again, because a table cannot carry them.
        do {
            std::uint64_t bits = random();
            std::memcpy(&p.price, &bits, sizeof bits);
        } while (!std::isfinite(p.price));
        // Each third price is an ordinary one instead, with at most two decimals and from 0 to
        // 9999.99.
        if (i % 3 == 0)
            p.price = static_cast<double>(random() % 1000000) / 100;
        records.push_back(p);
    }
    // An import refuses a repeated code, so repeats are removed. std::unique compares neighbours,
    // which is why the records are sorted by code first.
    std::sort(records.begin(), records.end(),
              [](const product& a, const product& b) { return a.code < b.code; });
    records.erase(std::unique(records.begin(), records.end(),
                              [](const product& a, const product& b) { return a.code == b.code; }),
                  records.end());
    // Puts the records out of order again. The order in the file is part of what has to come back,
    // and a sorted catalogue could not show that it was kept.
    std::shuffle(records.begin(), records.end(), random);
    write_bytes(env.file("Proizvodi.dat"), records_bytes(records));
    katalog_run out = env.run({"izvoz", catalogue, table});
    ASSERT_EQ(0, out.exit_code) << out.err;
    // Imports into a new name, so the comparison cannot succeed by reading the original file.
    katalog_run in = env.run({"uvoz", table, "C:\\cdat\\Nazad.dat"});
    ASSERT_EQ(0, in.exit_code) << in.err;
    EXPECT_TEXT(records_bytes(records), read_bytes(env.file("Nazad.dat")));
}

// ---- typed tables (.xlsx, .ods)

#if PROIZVODI_WORKBOOKS
struct typed_format {
    // The ending of the table's name, which is what selects the kind of workbook.
    const char* ending;
};

void PrintTo(const typed_format& f, std::ostream* os) {
    *os << f.ending;
}

class TypedTable : public testing::TestWithParam<typed_format> {};

// What a table of text cannot carry through a spreadsheet a workbook keeps: names a spreadsheet
// takes for numbers or formulas, spaces around a name, every finite price.
std::vector<product> typed_awkward_records() {
    // The names in the first rows look like numbers, a formula or a number with spaces, and must
    // come back as text. The prices reach both ends of the range of a double. The codes include
    // the smallest and the largest 32-bit number.
    std::vector<product> records = {
        make_product(1, "007", 1),
        make_product(2, "  12  ", -0.0),
        make_product(3, "=cmd|'/c calc'!A0", 12.5),
        make_product(4, "1e5", 1234),
        make_product(5, "+385", 0.1),
        make_product(6, "1,50", 12345678901234567.0),
        make_product(7, "-0", DBL_MAX),
        with_price_bits(8, 0x0000000000000001ull), // smallest subnormal
        with_name_bytes(9,
                        "\x8a"
                        "e\xe6"
                        "er b\xec"
                        "li \x80",
                        3.14159265358979311),
        make_product(INT_MIN, "Najmanji", -1e300),
        make_product(INT_MAX, "", 0),
        make_product(10, "Devetnaest znakova!", 1),
    };
    // A constant seed of its own, so these records stay the same from run to run.
    std::mt19937_64 random(33);
    for (int i = 0; i < 500; ++i) {
        // Codes from 100 to 599 follow from the index, so they neither repeat nor meet the fixed
        // ones above, and no repeats have to be removed.
        product p = make_product(100 + i, "", 0);
        std::size_t length = random() % 20;
        for (std::size_t j = 0; j < length; ++j) // any byte but a control byte
            p.name[j] = static_cast<char>(0x20 + random() % 0xE0);
        // The name ends up holding printable bytes alone, since an import refuses a control
        // character in a workbook's cell too.
        std::replace(p.name, p.name + length, '\x7f', '\x20');
        do {
            std::uint64_t bits = random();
            std::memcpy(&p.price, &bits, sizeof bits);
        } while (!std::isfinite(p.price));
        records.push_back(p);
    }
    return records;
}

// Out and back in must give the same bytes. Messages are expected to be empty, unlike for a text
// table of such names: the cells carry their type, so there is nothing to warn of.
TEST_P(TypedTable, ExportThenImportGivesBackTheSameFile) {
    katalog_env env;
    std::string typed = std::string("C:\\cdat\\Cjenik") + GetParam().ending;
    std::string data = records_bytes(typed_awkward_records());
    write_bytes(env.file("Proizvodi.dat"), data);
    katalog_run out = env.run({"izvoz", catalogue, typed});
    ASSERT_EQ(0, out.exit_code) << out.err;
    EXPECT_TEXT("", out.err);
    katalog_run in = env.run({"uvoz", typed, "C:\\cdat\\Nazad.dat"});
    ASSERT_EQ(0, in.exit_code) << in.err;
    EXPECT_TEXT(data, read_bytes(env.file("Nazad.dat")));
}

// The third ending is in capitals, to show that the kind of table is recognised whatever the case
// of its letters.
INSTANTIATE_TEST_SUITE_P(Formats, TypedTable,
                         testing::Values(typed_format{".xlsx"}, typed_format{".ods"},
                                         typed_format{".XLSX"}));

// One sheet and what an import makes of it. The labels are sentences with spaces, so they cannot
// be test names; googletest numbers these cases and prints the label beside the number.
struct typed_import_case {
    const char* label;
    std::string rows;     // the sheet's rows, as an .xlsx holds them
    std::string expected; // the catalogue's bytes, or empty for a refusal
    std::string err;      // every message, byte for byte
};

void PrintTo(const typed_import_case& c, std::ostream* os) {
    *os << c.label;
}

class TypedImport : public testing::TestWithParam<typed_import_case> {};

// A sheet's cell: a string ("s"), a number ("n"), a boolean ("b"), or a date (a number in the
// date style the sheet's styles give as 1).
std::string cell(const std::string& ref, const std::string& kind, const std::string& value) {
    // Values are put into the XML as they are, so characters with a meaning there would have to be
    // escaped by the caller. Text is written as an inline string, which spares the workbook a
    // table of shared strings.
    if (kind == "s")
        return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
    if (kind == "b")
        return "<c r=\"" + ref + "\" t=\"b\"><v>" + value + "</v></c>";
    // A date is a plain number whose style says how to read it. Style 1 is the second entry of the
    // list the test passes to xlsx_parts, so this kind depends on those styles being there.
    if (kind == "d")
        return "<c r=\"" + ref + "\" s=\"1\"><v>" + value + "</v></c>";
    // Any other kind is a number without a style. The text is not checked, which lets cases put in
    // values such as "inf" or "+5".
    return "<c r=\"" + ref + "\"><v>" + value + "</v></c>";
}

// The number must agree with the references in the cells. An empty row is made by leaving its
// number out, as the first case does between rows 2 and 4.
std::string sheet_row(int number, const std::string& cells) {
    return "<row r=\"" + std::to_string(number) + "\">" + cells + "</row>";
}

// The workbook as typed on the command line; the tests write it through env.file("Cjenik.xlsx").
const char* const typed_table = "C:\\cdat\\Cjenik.xlsx";
// The closing line of a refused workbook, in the same words as for a text table.
const std::string typed_refused =
    "proizvodi-katalog: tablica C:\\cdat\\Cjenik.xlsx nije uvezena; datoteka "
    "C:\\cdat\\Proizvodi.dat nije promijenjena\n";
// The usual first row, with the columns in the order code, name, price. Cases that use it start
// their products at row 2.
const std::string header =
    sheet_row(1, cell("A1", "s", "sifra") + cell("B1", "s", "naziv") + cell("C1", "s", "cijena"));

// An empty `expected` stands for a refusal: the messages are then compared in full and the old
// catalogue must be unchanged. For a sheet that is taken the new catalogue is compared.
TEST_P(TypedImport, TakesTheSheetOrNothing) {
    const typed_import_case& c = GetParam();
    katalog_env env;
    std::string before = records_bytes({make_product(1, "Staro", 1)});
    write_bytes(env.file("Proizvodi.dat"), before);
    // Two cell styles; a cell of kind "d" refers to the second by its index 1.
    const char styles[] = "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
    write_bytes(env.file("Cjenik.xlsx"), make_zip(xlsx_parts(c.rows, "", styles)));
    katalog_run run = env.run({"uvoz", typed_table, catalogue});
    EXPECT_EQ(c.expected.empty() ? 1 : 0, run.exit_code);
    if (c.expected.empty()) {
        EXPECT_TEXT(c.err, run.err);
        EXPECT_TEXT(before, read_bytes(env.file("Proizvodi.dat")));
    } else {
        EXPECT_TEXT(c.expected, read_bytes(env.file("Proizvodi.dat")));
    }
}

// A code may be written as text, even as " 7 ", while a price given as text is refused and its
// cell named. Codes are compared as numbers, so 1E3 in row 3 and 1000 in row 4 are a repeat. In
// the long value 30 letters x, one two-byte letter and 9 letters y make the 40 characters shown
// before the dots. A row refused for its price still counts as the first place of its code.
INSTANTIATE_TEST_SUITE_P(
    Sheets, TypedImport,
    testing::Values(
        typed_import_case{
            "header, a whole price, a string code, an empty row skipped",
            header +
                sheet_row(2, cell("A2", "n", "101") + cell("B2", "s", "007") +
                                 cell("C2", "n", "12.5")) +
                sheet_row(4, cell("A4", "s", " 7 ") + cell("B4", "s", "Kafa") +
                                 cell("C4", "n", "1E-3")),
            records_bytes({make_product(101, "007", 12.5), make_product(7, "Kafa", 0.001)}), ""},
        typed_import_case{"columns named in another order, other columns ignored",
                          sheet_row(1, cell("A1", "s", "Kolicina") + cell("B1", "s", "Cijena") +
                                           cell("C1", "s", "NAZIV") +
                                           cell("D1", "s", "\xc5\xa0ifra")) +
                              sheet_row(2, cell("A2", "n", "5") + cell("B2", "n", "2") +
                                               cell("C2", "s", "Mlijeko") + cell("D2", "n", "44")),
                          records_bytes({make_product(44, "Mlijeko", 2)}), ""},
        typed_import_case{
            "cells of the wrong kind, each named by its cell and value",
            header +
                sheet_row(2,
                          cell("A2", "d", "45000") + cell("B2", "s", "A") + cell("C2", "n", "1")) +
                sheet_row(3,
                          cell("A3", "n", "3") + cell("B3", "s", "B") + cell("C3", "s", "12,50")) +
                sheet_row(4, cell("A4", "n", "4") + cell("B4", "s", "C") + cell("C4", "b", "1")) +
                sheet_row(5, cell("A5", "n", "1.5") + cell("B5", "s", "D") + cell("C5", "n", "1")) +
                sheet_row(6, cell("A6", "n", "3") + cell("B6", "s", "E") + cell("C6", "n", "1")) +
                sheet_row(7, cell("A7", "n", "7") + cell("B7", "s", "Dvadeset znakova ovdje") +
                                 cell("C7", "n", "1")) +
                sheet_row(8, cell("A8", "n", "8") + cell("B8", "s", "Bez cijene")),
            "",
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija A2 (\"45000\"): sifra mora biti "
            "cijeli broj, a ovo je datum\n"
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija C3 (\"12,50\"): cijena je upisana "
            "kao tekst; upisite je kao broj (oblik celije: broj)\n"
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija C4 (\"true\"): cijena mora biti "
            "broj, a ovo je logicka vrijednost\n"
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija A5 (\"1.5\"): sifra mora biti "
            "cijeli broj od -2147483648 do 2147483647\n"
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija A6 (\"3\"): sifra je vec u retku 3\n"
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija B7 (\"Dvadeset znakova ovdje\"): "
            "naziv je dulji od 19 znakova\n"
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija C8: nema cijene\n" +
                typed_refused},
        typed_import_case{
            "a repeat named by the row its code first stood in, one after a refusal too",
            header +
                sheet_row(2, cell("A2", "n", "2") + cell("B2", "s", "Dvadeset znakova ovdje") +
                                 cell("C2", "n", "1")) +
                sheet_row(3,
                          cell("A3", "n", "1E3") + cell("B3", "s", "Sol") + cell("C3", "n", "1")) +
                sheet_row(4,
                          cell("A4", "n", "1000") + cell("B4", "s", "Sol") + cell("C4", "n", "2")),
            "",
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija B2 (\"Dvadeset znakova ovdje\"): "
            "naziv je dulji od 19 znakova\n"
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija A4 (\"1000\"): sifra je vec u retku "
            "3\n" +
                typed_refused},
        // a code's number is read as a whole number's text, with no sign before it; a number
        // too small for a double is none a sheet holds
        typed_import_case{
            "number codes that are no whole number's text",
            header +
                sheet_row(2,
                          cell("A2", "n", "+5") + cell("B2", "s", "Sol") + cell("C2", "n", "+2")) +
                sheet_row(3, cell("A3", "n", "1E-400") + cell("B3", "s", "Kava") +
                                 cell("C3", "n", "1")),
            "",
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija A2 (\"+5\"): sifra mora biti "
            "cijeli broj od -2147483648 do 2147483647\n"
            "C:\\cdat\\Cjenik.xlsx: celija A3 ima neispravan broj \"1E-400\"\n" +
                typed_refused},
        // a number cell's text as a sheet may hold it, with no value a price can take
        typed_import_case{
            "prices that are numbers with no value to write",
            header +
                sheet_row(2,
                          cell("A2", "n", "1") + cell("B2", "s", "Sol") + cell("C2", "n", "inf")) +
                sheet_row(3,
                          cell("A3", "n", "2") + cell("B3", "s", "Kava") + cell("C3", "n", "NaN")),
            "",
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija C2 (\"inf\"): cijena nije broj "
            "koji se moze zapisati\n"
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija C3 (\"NaN\"): cijena nije broj "
            "koji se moze zapisati\n" +
                typed_refused},
        // a value is quoted as a CSV table's is: its control characters shown as '?', and no
        // more than its first 40 characters
        typed_import_case{
            "refused values quoted on one line and cut short",
            header +
                sheet_row(2, cell("A2", "n", "2") + cell("B2", "s", "Prvi\nDrugi\x1b[2J") +
                                 cell("C2", "n", "1")) +
                sheet_row(3, cell("A3", "s",
                                  std::string(30, 'x') + "\xc4\x8d" + std::string(20, 'y')) +
                                 cell("B3", "s", "Sol") + cell("C3", "n", "1")),
            "",
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija B2 (\"Prvi?Drugi?[2J\"): naziv ima "
            "kontrolni znak\n"
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija A3 (\"" +
                std::string(30, 'x') + "\xc4\x8d" + std::string(9, 'y') +
                "...\"): sifra mora biti cijeli broj od "
                "-2147483648 do 2147483647\n" +
                typed_refused},
        // a CSV table's first row with a price is a product too, whatever its code
        typed_import_case{
            "a first row of text with a price, refused and not dropped as a header",
            sheet_row(1,
                      cell("A1", "s", "A100") + cell("B1", "s", "Kava") + cell("C1", "s", "1,5")) +
                sheet_row(2, cell("A2", "n", "2") + cell("B2", "s", "Sol") + cell("C2", "n", "1")),
            "",
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija A1 (\"A100\"): sifra mora biti "
            "cijeli broj od -2147483648 do 2147483647\n" +
                typed_refused},
        typed_import_case{
            "a fourth column without a header to name the three",
            sheet_row(1, cell("A1", "n", "1") + cell("B1", "s", "Kafa") + cell("C1", "n", "2") +
                             cell("D1", "n", "9")),
            "",
            "C:\\cdat\\Cjenik.xlsx: list \"Cjenik\", celija D1 (\"9\"): red ima vise od tri "
            "stupca; prvi red moze imenovati stupce: sifra, naziv, cijena\n" +
                typed_refused}));

// A catalogue and a table named with no folder, in the folder the program runs in, as typed
// in a console opened there: each is made, then replaced.
TEST(WorkingFolder, NamesWithNoFolderAreMadeAndReplaced) {
    katalog_env env;
    // Kept in a variable of its own because the options hold just a pointer into it, and each step
    // below uses that pointer.
    std::string folder = env.file("");
    run_options here;
    here.folder = folder.c_str();
    write_bytes(env.file("Cjenik.csv"), "sifra;naziv;cijena\r\n7;Sol;1,5\r\n");
    // The order matters. The first addition makes the catalogue and the second extends it, the
    // import replaces both products by one, and the two exports first make the table and then
    // replace it.
    const std::vector<std::vector<std::string>> steps = {
        {"dodaj", "Proizvodi.dat", "1", "Kava", "2"},
        {"dodaj", "Proizvodi.dat", "2", "Sol", "1"},
        {"uvoz", "Cjenik.csv", "Proizvodi.dat"},
        {"izvoz", "Proizvodi.dat", "Izvoz.csv"},
        {"izvoz", "Proizvodi.dat", "Izvoz.csv"}};
    for (const std::vector<std::string>& args : steps) {
        katalog_run run = env.run(args, here);
        EXPECT_EQ(0, run.exit_code) << args[0] << " " << args[1] << ": " << run.err;
    }
    EXPECT_TEXT(records_bytes({make_product(7, "Sol", 1.5)}),
                read_bytes(env.file("Proizvodi.dat")));
    // The two products from before the import, saved by it under the .bak name beside the
    // catalogue.
    EXPECT_TEXT(records_bytes({make_product(1, "Kava", 2), make_product(2, "Sol", 1)}),
                read_bytes(env.file("Proizvodi.dat.bak")));
    EXPECT_TEXT("\xef\xbb\xbfsifra;naziv;cijena\r\n7;Sol;\"1,5\"\r\n",
                read_bytes(env.file("Izvoz.csv")));
}

// A damaged workbook and one that is no workbook read here are refused as a whole, with
// nothing written.
TEST(TypedImport, ArchivesThatAreNoWorkbookAreRefused) {
    katalog_env env;
    std::string before = records_bytes({make_product(1, "Staro", 1)});
    write_bytes(env.file("Proizvodi.dat"), before);
    std::string workbook = make_zip(xlsx_parts(header));
    // The index of a ZIP archive ends in a record of at least 22 bytes at the very end of the
    // file. Cutting 30 bytes takes it away, as a broken download would.
    write_bytes(env.file("Cjenik.xlsx"), workbook.substr(0, workbook.size() - 30));
    katalog_run cut = env.run({"uvoz", typed_table, catalogue});
    EXPECT_EQ(1, cut.exit_code);
    EXPECT_TEXT("C:\\cdat\\Cjenik.xlsx: datoteka nije zip arhiva ili je skracena\n" + typed_refused,
                cut.err);
    // A sound archive that holds no workbook. It gets past the check for an archive and must be
    // refused for what is in it, with another message.
    write_bytes(env.file("Cjenik.xlsx"), make_zip({{"readme.txt", "nije tablica"}}));
    katalog_run other = env.run({"uvoz", typed_table, catalogue});
    EXPECT_EQ(1, other.exit_code);
    EXPECT_TEXT("C:\\cdat\\Cjenik.xlsx: nije radna knjiga koja se ovdje cita; spremite je kao "
                ".xlsx, .ods ili CSV\n" +
                    typed_refused,
                other.err);
    EXPECT_TEXT(before, read_bytes(env.file("Proizvodi.dat")));
}

// A workbook past 1 GiB is refused by its length, before any of it is read; one of just 1 GiB
// is read as any other, here found to be no archive. Both are sparse files: nothing is written.
TEST(TypedImport, AWorkbookPastOneGibibyteIsRefusedByItsLength) {
    katalog_env env;
    std::string before = records_bytes({make_product(1, "Staro", 1)});
    write_bytes(env.file("Proizvodi.dat"), before);
    // The two sizes are neighbours: 1073741824 bytes are still read, one byte more is refused. A
    // limit that was off by one would swap the message of one of them.
    const struct {
        off_t size;
        std::string said;
    } cases[] = {
        {off_t{1} << 30, "C:\\cdat\\Cjenik.xlsx: datoteka nije zip arhiva ili je skracena\n"},
        {(off_t{1} << 30) + 1,
         "C:\\cdat\\Cjenik.xlsx: radna knjiga veca je od 1 GiB; spremite je kao CSV\n"},
    };
    for (const auto& c : cases) {
        // Starts the file with the sign of a ZIP archive, so that its beginning looks like a
        // workbook. The length is given with the literal, whose last bytes are control characters.
        write_bytes(env.file("Cjenik.xlsx"), std::string("PK\x03\x04", 4));
        // Extends the file to its full size with a hole that reads as zeros and takes almost no
        // room on the disk.
        ASSERT_EQ(0, truncate(env.file("Cjenik.xlsx").c_str(), c.size));
        katalog_run run = env.run({"uvoz", typed_table, catalogue});
        EXPECT_EQ(1, run.exit_code) << c.size;
        EXPECT_TEXT(c.said + typed_refused, run.err);
    }
    EXPECT_TEXT(before, read_bytes(env.file("Proizvodi.dat")));
}

// A sheet holds 1,048,576 rows with its header: a larger catalogue is refused before anything
// is written, with the way that takes it.
TEST(TypedExport, MoreProductsThanASheetHoldsAreRefused) {
    katalog_env env;
    // 1,048,576 records of zero bytes, one more than fits below the header: 1,048,576 rows less
    // one leave 1,048,575. Each has code 0, but the count is refused first, so the repeats do not
    // matter.
    std::string data(std::size_t{1048576} * sizeof(product), '\0');
    write_bytes(env.file("Proizvodi.dat"), data);
    katalog_run run = env.run({"izvoz", catalogue, typed_table});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT("proizvodi-katalog: datoteka C:\\cdat\\Proizvodi.dat ima 1048576 proizvoda, a "
                "list radne knjige prima najvise 1048575; izvezite je u CSV (.csv)\n",
                run.err);
    // No part of a workbook may stay under the name that was asked for.
    EXPECT_FALSE(file_exists(env.file("Cjenik.xlsx")));
}
#endif

// ---- dodaj

TEST(Add, CreatesAppendsAndRefusesACodeTheFileHas) {
    katalog_env env;
    // The first addition to a catalogue that does not exist makes it, with this product as its one
    // record.
    katalog_run run = env.run({"dodaj", catalogue, "101", "Kafa", "1,5"});
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_EQ("", run.out);
    EXPECT_TEXT(records_bytes({make_product(101, "Kafa", 1.5)}),
                read_bytes(env.file("Proizvodi.dat")));
    // Spaces around the code are ignored while those in the name are kept as typed. The closing
    // line shows both: the code as -7 and the name with its spaces.
    run = env.run({"dodaj", catalogue, " -7 ", " Secer ", "2.25"});
    EXPECT_EQ(0, run.exit_code) << run.err;
    std::vector<product> both = {make_product(101, "Kafa", 1.5), make_product(-7, " Secer ", 2.25)};
    EXPECT_TEXT(records_bytes(both), read_bytes(env.file("Proizvodi.dat")));
    EXPECT_TEXT(added_line(-7, " Secer ", 2), run.err);
    // The message gives the record's place counted from 1 and the name it has, so the user can see
    // which product holds the code.
    run = env.run({"dodaj", catalogue, "-7", "Opet", "1"});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT("proizvodi-katalog: sifra -7 vec je u zapisu 2 datoteke C:\\cdat\\Proizvodi.dat, s "
                "nazivom ' Secer '; nista nije dodano (izaberite drugu sifru)\n",
                run.err);
    EXPECT_TEXT(records_bytes(both), read_bytes(env.file("Proizvodi.dat")));
    // An addition leaves no .bak and no temporary file beside the catalogue, whether it was made
    // or refused.
    EXPECT_EQ((std::vector<std::string>{"Proizvodi.dat"}), folder_entries(env.file("")));
}

TEST(Add, KeepsEveryRecordAsItIs) {
    katalog_env env;
    // The records hold what an addition itself would not write: bytes after the end of a name, a
    // code that is there twice, and a name that begins with a NUL. Adding another product must
    // neither tidy these up nor refuse because of them.
    std::vector<product> records = {with_name_bytes(1, std::string("Kafa\0xy", 7), 1),
                                    make_product(1, "Dvaput", 2),
                                    with_name_bytes(2, std::string("\0\xff\x01\x7f", 4), 2)};
    write_bytes(env.file("Proizvodi.dat"), records_bytes(records));
    katalog_run run = env.run({"dodaj", catalogue, "3", "Treci", "3"});
    EXPECT_EQ(0, run.exit_code) << run.err;
    records.push_back(make_product(3, "Treci", 3));
    EXPECT_TEXT(records_bytes(records), read_bytes(env.file("Proizvodi.dat")));
}

// `dodaj` of a name given in UTF-8 under the locale `locale`, stored as the Windows-1250
// bytes `stored`.
void expect_added_as(const char* locale, const char* name, const char* stored) {
    // Adds one product with code 1 and price 2 to a catalogue that does not exist yet, so the
    // whole file is a single record that can be compared. `stored` ends at its first NUL.
    katalog_env env;
    run_options options;
    options.locale = locale;
    katalog_run run = env.run({"dodaj", catalogue, "1", name, "2"}, options);
    // The messages are shown with a failure, since they tell whether the name was refused or the
    // program did not start.
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_TEXT(records_bytes({with_name_bytes(1, stored, 2)}),
                read_bytes(env.file("Proizvodi.dat")));
}

// The letter of two UTF-8 bytes, c4 8c, is stored as the one byte c8, and the euro sign, e2 82 ac,
// as 80. The test thus covers two lengths of UTF-8.
TEST(Add, Utf8NameStoredAsWindows1250) {
    // under Wine, C.UTF-8 is a code page without the letter
    expect_added_as("C.UTF-8",
                    "\xc4\x8c"
                    "aj \xe2\x82\xac",
                    "\xc8"
                    "aj \x80");
}

// Arguments as a terminal passes them: Windows-1250 bytes where it is not set up for UTF-8,
// which are taken as they are, and quoted as UTF-8 in what is said of them.
struct argument_bytes_case {
    const char* name;
    std::vector<std::string> args; // after the catalogue
    std::string stored;            // the name's bytes, when the product is added
    std::string message;           // what is said, of the addition or instead of it
};

void PrintTo(const argument_bytes_case& c, std::ostream* os) {
    *os << c.name;
}

// An argument counts as UTF-8 when the whole of it is valid. In "\xc4\x8d\xe8" the first two bytes
// would be one letter, but the third stands alone, so all three are taken as single Windows-1250
// letters. The long name has 1 + 40 = 41 characters, and the message quotes the first 15 of them,
// cut between letters and not inside one.
const argument_bytes_case argument_bytes_cases[] = {
    {"OneLetter",
     {"1",
      "\xc8"
      "aj",
      "2"},
     "\xc8"
     "aj",
     added_line(1,
                "\xc4\x8c"
                "aj",
                1)},
    {"EveryLetterOfALine",
     {"1",
      "\x8a"
      "e\xe6"
      "er \x9e"
      "uti",
      "2"},
     "\x8a"
     "e\xe6"
     "er \x9e"
     "uti",
     added_line(1,
                "\xc5\xa0"
                "e\xc4\x87"
                "er \xc5\xbe"
                "uti",
                1)},
    // the bytes of a UTF-8 letter before one that is no UTF-8: the whole is Windows-1250
    {"Utf8LikeBytesBeforeALoneByte",
     {"1", "\xc4\x8d\xe8", "2"},
     "\xc4\x8d\xe8",
     added_line(1, "\xc3\x84\xc5\xa4\xc4\x8d", 1)},
    {"NineteenBytes",
     {"1", std::string(19, '\xe8'), "2"},
     std::string(19, '\xe8'),
     added_line(1, repeated("\xc4\x8d", 19), 1)},
    {"TwentyBytes",
     {"1", std::string(20, '\xe8'), "2"},
     "",
     "proizvodi-katalog: NAZIV '" + repeated("\xc4\x8d", 20) +
         "' ima 20 znakova, a smije najvise 19; skratite ga\n"},
    {"LongUtf8NameQuotedByItsStart",
     {"1", "A" + repeated("\xc5\xa0", 40), "2"},
     "",
     "proizvodi-katalog: NAZIV 'A" + repeated("\xc5\xa0", 14) +
         "...' ima 41 znak, a smije najvise 19; skratite ga\n"},
    {"NameOutsideTheCodePage",
     {"1", "Caj \xe2\x86\x92", "2"},
     "",
     "proizvodi-katalog: NAZIV 'Caj \xe2\x86\x92' ima znak koji se ne moze spremiti (nazivi se "
     "spremaju u Windows-1250); zamijenite ga\n"},
    {"LetterInTheCode",
     {"1\xe8", "Caj", "2"},
     "",
     "proizvodi-katalog: SIFRA '1\xc4\x8d' nije cijeli broj od -2147483648 do 2147483647\n"},
    {"LetterInThePrice",
     {"1", "Caj", "2\xe8"},
     "",
     "proizvodi-katalog: CIJENA '2\xc4\x8d' nije broj; napisite je samo brojkama, npr. 12,50 "
     "ili 12.50\n"},
};

class AddArgumentBytes : public testing::TestWithParam<argument_bytes_case> {};

// An empty `stored` stands for a refusal. Both kinds share one command line, so the cases differ
// just in their arguments and in what is said.
TEST_P(AddArgumentBytes, Windows1250TakenAsItIs) {
    const argument_bytes_case& c = GetParam();
    katalog_env env;
    if (env.windows())
        GTEST_SKIP() << "a Windows program gets its arguments in the system's code page";
    std::vector<std::string> args = {"dodaj", catalogue};
    args.insert(args.end(), c.args.begin(), c.args.end());
    katalog_run run = env.run(args);
    bool added = !c.stored.empty();
    // A refused argument is a mistake in what was typed, exit code 2, so the pointer to the help
    // follows its message.
    EXPECT_TEXT(added ? c.message : c.message + pointer, run.err);
    if (added) {
        EXPECT_EQ(0, run.exit_code);
        EXPECT_TEXT(records_bytes({with_name_bytes(1, c.stored, 2)}),
                    read_bytes(env.file("Proizvodi.dat")));
    } else {
        EXPECT_EQ(2, run.exit_code);
        // The code, the name and the price are judged before the catalogue is made.
        EXPECT_FALSE(file_exists(env.file("Proizvodi.dat")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AddArgumentBytes, testing::ValuesIn(argument_bytes_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Add, UnreadableFileIsNotReplaced) {
    katalog_env env;
    if (env.windows())
        GTEST_SKIP() << "Windows does not open a folder as a file";
    // A folder under the catalogue's name opens but cannot be read. The addition must stop there:
    // taking the failed read for an empty catalogue would lead it to write a new one with a single
    // product.
    ASSERT_EQ(0, mkdir(env.file("Proizvodi.dat").c_str(), 0755));
    katalog_run run = env.run({"dodaj", catalogue, "1", "Kafa", "1"});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT("proizvodi-katalog: greska prilikom citanja datoteke C:\\cdat\\Proizvodi.dat\n",
                run.err);
}

// ---- output that cannot be written

TEST(Faults, FullDiskForTheTableOrStandardOutput) {
    katalog_env env;
    if (env.windows())
        GTEST_SKIP() << "a device of the test machine, which Windows has no name for";
    write_bytes(env.file("Proizvodi.dat"), records_bytes(shop));
    // The table's name leads to a device on which each write fails for lack of space. The export
    // thus gets as far as writing and has to notice the failure there.
    ASSERT_EQ(0, symlink("/dev/full", env.file("t.csv").c_str()));
    katalog_run run = env.run({"izvoz", catalogue, table});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT("proizvodi-katalog: greska prilikom pisanja tablice C:\\cdat\\t.csv\n", run.err);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"izvoz"}, std::vector<std::string>{"ispis"},
          std::vector<std::string>{"--help"}}) {
        // Here the device is standard output itself. Output that is small enough to wait in a
        // buffer fails just when that buffer is flushed, so the program has to look at the flush
        // too.
        run_options to_full;
        to_full.stdout_file = "/dev/full";
        run = env.run(args, to_full);
        EXPECT_EQ(1, run.exit_code) << args[0];
        // For the help the exit code alone is compared, not the words of the message.
        if (args[0] != "--help") {
            EXPECT_TEXT("proizvodi-katalog: greska prilikom pisanja na standardni izlaz\n",
                        run.err);
        }
    }
}

TEST(Faults, ClosedPipeAndFileSizeLimitEndInExitOneNotASignal) {
    katalog_env env;
    if (env.windows())
        GTEST_SKIP() << "a Windows build has no signals for these to stop";
    // 20000 records are 640,000 bytes, far above the limit of 10,000 and more than a pipe usually
    // holds. The program is therefore still writing when the failure meets it.
    std::vector<product> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back(make_product(i, "Artikal", i));
    write_bytes(env.file("Proizvodi.dat"), records_bytes(many));
    run_options closed;
    closed.stdout_closed = true;
    for (const char* command : {"ispis", "izvoz"}) {
        katalog_run run = env.run({command}, closed);
        // A program that leaves these signals at their default action would be ended by one and
        // show it here, with no message. Exit code 1 and a message mean that it saw the write
        // fail.
        EXPECT_EQ(0, run.killed_by) << command;
        EXPECT_EQ(1, run.exit_code) << command;
        EXPECT_TEXT("proizvodi-katalog: greska prilikom pisanja na standardni izlaz\n", run.err);
    }
    // The same limit serves two commands. The export meets it in the table it writes; the import
    // below meets it earlier, as its message shows.
    run_options limited;
    limited.file_size = 10000;
    katalog_run run = env.run({"izvoz", catalogue, table}, limited);
    EXPECT_EQ(0, run.killed_by);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT("proizvodi-katalog: greska prilikom pisanja tablice C:\\cdat\\t.csv\n", run.err);
    std::string rows;
    for (int i = 0; i < 20000; ++i)
        rows += std::to_string(i) + ";Novo;1\n";
    // Written by the test process, which has no limit, so the table itself is whole and the import
    // reaches its own writing.
    write_bytes(env.file("t.csv"), rows);
    // The first thing this import has to store is the previous catalogue, 640,000 bytes. That
    // fails, so the message speaks of the copy, and the catalogue is not replaced, because its old
    // content would then be nowhere.
    run = env.run({"uvoz", table, catalogue}, limited);
    EXPECT_EQ(0, run.killed_by);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT("proizvodi-katalog: prethodna datoteka C:\\cdat\\Proizvodi.dat nije sacuvana kao "
                "C:\\cdat\\Proizvodi.dat.bak; datoteka nije promijenjena\n",
                run.err);
    EXPECT_TEXT(records_bytes(many), read_bytes(env.file("Proizvodi.dat")))
        << "the old file stays as it was";
}

// An export that fails part way, over a table already there: the old table stays as it was,
// byte for byte, and nothing is left beside it.
struct failed_export_case {
    const char* name;
    unsigned long file_size;  // a file-size limit far below the table, when not 0
    bool folder_as_catalogue; // a catalogue that opens but cannot be read
};

void PrintTo(const failed_export_case& c, std::ostream* os) {
    *os << c.name;
}

// Two moments of failure: while the table is being written, and while the catalogue is being read.
// The second has no size limit, so it can fail for the one reason alone.
const failed_export_case failed_export_cases[] = {
    {"PastFileSizeLimit", 10000, false},
    {"CatalogueThatCannotBeRead", 0, true},
};

class FailedExport : public testing::TestWithParam<failed_export_case> {};

// An export must not touch the old table until the new one is complete. The test looks at the
// bytes of the old table, its permissions and the other names in the folder.
TEST_P(FailedExport, LeavesTheOldTableAsItWas) {
    const failed_export_case& c = GetParam();
    katalog_env env;
    if (env.windows())
        GTEST_SKIP() << "no file-size limit, and no folder opened as a file, on Windows";
    std::vector<product> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back(make_product(i, "Artikal", i));
    if (c.folder_as_catalogue)
        ASSERT_EQ(0, mkdir(env.file("Proizvodi.dat").c_str(), 0755));
    else
        write_bytes(env.file("Proizvodi.dat"), records_bytes(many));
    // A recognisable text that no export would produce, because of its tail, so a table written
    // anew cannot be mistaken for it.
    const std::string old_table = shop_table + std::string(3000, 'x');
    write_bytes(env.file("t.csv"), old_table);
    // Permissions that differ from what a new file usually gets; finding them again shows that the
    // file was not replaced by a copy.
    ASSERT_EQ(0, chmod(env.file("t.csv").c_str(), 0640));
    run_options options;
    options.file_size = c.file_size;
    katalog_run run = env.run({"izvoz", catalogue, table}, options);
    EXPECT_EQ(0, run.killed_by);
    EXPECT_EQ(1, run.exit_code);
    // The words are compared for the size limit alone. For the unreadable catalogue the exit code
    // is checked, and what the user loses: nothing.
    if (!c.folder_as_catalogue) {
        EXPECT_TEXT("proizvodi-katalog: greska prilikom pisanja tablice C:\\cdat\\t.csv\n",
                    run.err);
    }
    EXPECT_TEXT(old_table, read_bytes(env.file("t.csv")));
    struct stat after {};
    EXPECT_EQ(0, stat(env.file("t.csv").c_str(), &after));
    // The mask leaves the permission bits and takes away the file's type, which st_mode also
    // holds.
    EXPECT_EQ(0640u, after.st_mode & 07777);
    EXPECT_EQ((std::vector<std::string>{"Proizvodi.dat", "t.csv"}), folder_entries(env.file("")))
        << "nothing is left beside";
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedExport, testing::ValuesIn(failed_export_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The companion killed at random moments while it replaces a large file: the catalogue an
// import saves, or the table an export writes (see killed_runs_leave_one_whole).
struct killed_case {
    const char* name;
    bool import; // else an export
};

void PrintTo(const killed_case& c, std::ostream* os) {
    *os << c.name;
}

const killed_case killed_cases[] = {{"Import", true}, {"Export", false}};

class KilledWhileReplacing : public testing::TestWithParam<killed_case> {};

// Replacing a file must have no moment at which a reader finds half of it. The run is killed again
// and again, and each time the file has to equal either the old text or the new one completely.
TEST_P(KilledWhileReplacing, LeavesOldOrNewFileWholeAndNothingBeside) {
    const killed_case& c = GetParam();
    katalog_env env;
    if (!env.native())
        GTEST_SKIP() << "a killed Windows build leaves its new file under its name, as ever";
    // 300,000 records make 9,600,000 bytes, so that writing takes long enough for a kill to fall
    // into the middle of it.
    std::vector<product> many;
    std::string rows = "sifra;naziv;cijena\n";
    for (int i = 0; i < 300000; ++i) {
        // Codes run from -450000 to 449997 in steps of 3 and do not repeat. Prices go in quarters,
        // which a double holds exactly. For i = 5 the code is -449985 and the price 1.25, written
        // in the table as "1,25".
        many.push_back(make_product(i * 3 - 450000, "Artikal", i * 0.25));
        rows += std::to_string(i * 3 - 450000) + ";Artikal;" + std::to_string(i / 4) + "," +
                std::to_string(i % 4 * 25) + "\n";
    }
    // The file that is being replaced: the catalogue for an import, the table for an export. The
    // other of the two is the source and is written once, below.
    std::string path = env.file(c.import ? "Proizvodi.dat" : "t.csv");
    // Much smaller than the new file, so the two states cannot be confused and a partly written
    // one equals neither.
    std::string old_file = c.import ? records_bytes(shop) : shop_table;
    std::string new_file;
    if (c.import) {
        write_bytes(env.file("t.csv"), rows);
        new_file = records_bytes(many);
    } else {
        write_bytes(env.file("Proizvodi.dat"), records_bytes(many));
        write_bytes(path, old_file);
        // Nobody writes the export's result down here: one undisturbed run produces it, and the
        // killed runs are compared with that. The old table is in place first, so this run
        // replaces it as the later ones do.
        ASSERT_EQ(0, env.run({"izvoz", catalogue, table}).exit_code);
        new_file = read_bytes(path);
    }
    std::vector<std::string> args = c.import ? std::vector<std::string>{"uvoz", table, catalogue}
                                             : std::vector<std::string>{"izvoz", catalogue, table};
    // Gets the command and environment instead of using run(), because the process has to be
    // killed while it works.
    EXPECT_TRUE(killed_runs_leave_one_whole(env.command(args), env.environment(), path, old_file,
                                            new_file));
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledWhileReplacing, testing::ValuesIn(killed_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the other host's build against the native one

TEST(CrossHost, SameOutputMessagesAndFilesAsTheNativeBuild) {
    katalog_env other;
    // Without another host's build both objects would start the same program and the comparison
    // would mean nothing.
    if (other.native())
        GTEST_SKIP() << "compares another host's build with the native one";
    // Asks for the native build in spite of the environment. The two objects have separate
    // folders, so both builds can work on files of the same names.
    katalog_env native(true);
    std::string data = records_bytes(awkward_records()) + "kratko";
    std::string csv;
    for (const import_case& c : import_cases)
        if (c.messages.empty())
            csv += c.table + "\n";
    // prices whose one division rounds twice where a host divides in wider registers first, and
    // prices of every digit that go out by integer arithmetic
    std::string close_prices = "0,4402571212742383\n74958,55203898943\n20163894,63080821\n"
                               "7160,972196561695\n5607247,20308983\n526378848,4222112\n";
    std::string close_table;
    // Puts a running number and a name in front of each price, so that the list becomes a table:
    // the first line turns into "1;n;0,4402571212742383". Each price ends in a line feed, the last
    // one too, so the search for one succeeds until `at` reaches the end.
    for (std::size_t at = 0, line = 1; at < close_prices.size(); ++line) {
        std::size_t end = close_prices.find('\n', at);
        close_table += std::to_string(line) + ";n;" + close_prices.substr(at, end - at) + "\n";
        at = end + 1;
    }
    std::vector<product> long_prices;
    // A fixed seed, and the prices are drawn once and given to both builds, so any difference
    // comes from how they are written out.
    std::mt19937_64 random(19);
    for (int i = 0; i < 3000; ++i) {
        // Odd records range from -50 to 5000, even ones from -50 to a thousandth. Such prices have
        // many digits, which puts a host's way of writing them to the test.
        std::uniform_real_distribution<double> price(-50, i % 2 ? 5000 : 1e-3);
        long_prices.push_back(make_product(i, "n", price(random)));
    }
    // Both folders get the same files before any command runs, since the comparison rests on equal
    // input.
    for (katalog_env* env : {&other, &native}) {
        write_bytes(env->file("Proizvodi.dat"), data);
        write_bytes(env->file("t.csv"), shop_table);
        write_bytes(env->file("Blizu.csv"), close_table);
        write_bytes(env->file("Dugo.dat"), records_bytes(long_prices));
    }
    // The commands build on one another: uvoz makes Iz.dat, dodaj extends it, and the listing and
    // the export then read it. Changing the order would leave the later ones without their file.
    const std::vector<std::vector<std::string>> commands = {
        {"ispis"},
        {"provjera"},
        {"izvoz"},
        {"uvoz", table, "C:\\cdat\\Iz.dat"},
        {"dodaj", "C:\\cdat\\Iz.dat", "77", "Novi", "7,25"},
        {"ispis", "C:\\cdat\\Iz.dat"},
        {"izvoz", "C:\\cdat\\Iz.dat"},
        {"uvoz", "C:\\cdat\\Blizu.csv", "C:\\cdat\\Blizu.dat"},
        {"izvoz", "C:\\cdat\\Dugo.dat"},
        {"--help"}};
    // Each command runs on both builds before the next one starts, so their files stay in step and
    // the first difference points to the command that caused it.
    for (const std::vector<std::string>& args : commands) {
        katalog_run on_other = other.run(args);
        katalog_run on_native = native.run(args);
        EXPECT_EQ(on_native.exit_code, on_other.exit_code) << args[0];
        EXPECT_TEXT(on_native.out, on_other.out) << args[0] << " standard output";
        EXPECT_TEXT(on_native.err, on_other.err) << args[0] << " messages";
    }
    // Equal messages do not prove equal files, so the catalogues each build made are compared too.
    // This would show numbers stored in the byte order of the host.
    EXPECT_TEXT(read_bytes(native.file("Iz.dat")), read_bytes(other.file("Iz.dat")));
    EXPECT_TEXT(read_bytes(native.file("Blizu.dat")), read_bytes(other.file("Blizu.dat")));
}

} // namespace

namespace {

// ---- slips: a command never destroys a file it was not meant to write

// Bytes that are plainly no catalogue and no table: the start of a workbook (a ZIP archive, as
// .xlsx and .ods are), UTF-16 text with its mark, and NUL bytes.
const std::string workbook_bytes = std::string("PK\x03\x04\x14\x00\x06\x00\x08\x00", 10) +
                                   std::string(40, '\x5a') + std::string("\x00\x00\x01", 3);
// The literal holds NUL bytes and needs its length: 2 bytes of mark, 40 for the header line of 20
// characters and 14 for the 7 of the row make 56. It is broken before each digit 1, because \0
// would take in a digit that follows it.
const std::string utf16_table =
    std::string("\xFF\xFEs\0i\0f\0r\0a\0;\0n\0a\0z\0i\0v\0;\0c\0i\0j\0e\0n\0a\0\r\0\n\0"
                "1\0;\0a\0;\0"
                "1\0\r\0\n\0",
                56);

// A command given the wrong files, with everything that must be found unchanged afterwards. The
// test derives the expected contents of the folder from `files`, so a case need not say them
// twice.
struct slip_case {
    const char* name;
    // A map is sorted by its keys, so the names come out in the order in which the folder's
    // entries are compared.
    std::map<std::string, std::string> files; // in the folder before, and unchanged after
    std::vector<std::string> args;
    // 2 when both names lead to the same file, which is a mistake in the command itself, and 1
    // when a file is of the wrong kind or cannot be made.
    int exit_code;
    // All lines of the answer. It may hold place marks, which the test resolves for the host.
    std::string messages;
};

void PrintTo(const slip_case& c, std::ostream* os) {
    *os << c.name;
}

// One record of 32 bytes that a check would accept. Cases add bytes or records to it, and the
// lengths in their messages follow from it: 32 + 5 = 37, and 32 + 31 = 63.
const std::string sound = records_bytes({make_product(1, "Kafa", 1.5)});
// A table in the ordinary form. It has no NUL byte, and that is what marks it as text where a
// catalogue is expected.
const std::string cjenik = "sifra;naziv;cijena\r\n101;Kafa;1,5\r\n";
// The table of these cases on the command line, a file called cjenik.csv in the test's folder.
const char* const tablica = "C:\\cdat\\cjenik.csv";

// The second line of an answer when a table or workbook was given in the place of a catalogue. It
// points to the command that takes such a file.
const std::string not_changed_hint = "proizvodi-katalog: tablica se uvozi naredbom: uvoz TABLICA "
                                     "DATOTEKA\n";

// Some catalogues look like another kind of file at their start. Code 65279 is 0xFEFF and is
// stored as ff fe 00 00, the mark of UTF-16 text; code 67324752 is 0x04034B50, stored as the
// letters PK and the bytes 3 and 4, the sign of a ZIP archive. Both must still be recognised as
// catalogues, or an export would overwrite them.
const slip_case slip_cases[] = {
    {"ExportOntoItsOwnCatalogue",
     {{"Proizvodi.dat", sound}},
     {"izvoz", catalogue, catalogue},
     2,
     "proizvodi-katalog: tablica C:\\cdat\\Proizvodi.dat i datoteka C:\\cdat\\Proizvodi.dat ista "
     "su datoteka; nista nije promijenjeno\n"
     "proizvodi-katalog: upotreba: izvoz DATOTEKA TABLICA\n" +
         pointer},
    {"ExportOntoTheSameFileByAnotherName",
     {{"Proizvodi.dat", sound}},
     {"izvoz", catalogue, "C:\\cdat\\..\\cdat\\.\\Proizvodi.dat"},
     2,
     "proizvodi-katalog: tablica C:\\cdat\\Proizvodi.dat i datoteka "
     "C:\\cdat\\..\\cdat\\.\\Proizvodi.dat ista su datoteka; nista nije promijenjeno\n"
     "proizvodi-katalog: upotreba: izvoz DATOTEKA TABLICA\n" +
         pointer},
    {"ExportWithTheArgumentsOfImport",
     {{"cjenik.csv", cjenik}, {"Proizvodi.dat", sound}},
     {"izvoz", tablica, catalogue},
     1,
     "proizvodi-katalog: datoteka C:\\cdat\\cjenik.csv nije datoteka proizvoda nego tekst; "
     "tablica nije napravljena\n"
     "proizvodi-katalog: upotreba: izvoz DATOTEKA TABLICA\n"},
    {"ExportOverAnotherCatalogue",
     {{"Proizvodi.dat", sound}, {"Drugi.dat", records_bytes({make_product(7, "Sol", 1)})}},
     {"izvoz", catalogue, "C:\\cdat\\Drugi.dat"},
     1,
     "proizvodi-katalog: tablica C:\\cdat\\Drugi.dat nije tablica nego datoteka proizvoda (ima "
     "bajtove NUL); nije promijenjena\n"
     "proizvodi-katalog: izvoz pise tablicu: izaberite ime koje nije ime postojece datoteke\n"},
    // a code of 65279 or 65534 begins the file with the bytes of a UTF-16 mark
    {"ExportOverACatalogueWhoseFirstCodeLooksLikeAMark",
     {{"Proizvodi.dat", sound},
      {"Drugi.dat", records_bytes({make_product(65279, "Sol", 1), make_product(2, "Papar", 2)})}},
     {"izvoz", catalogue, "C:\\cdat\\Drugi.dat"},
     1,
     "proizvodi-katalog: tablica C:\\cdat\\Drugi.dat nije tablica nego datoteka proizvoda (ima "
     "bajtove NUL); nije promijenjena\n"
     "proizvodi-katalog: izvoz pise tablicu: izaberite ime koje nije ime postojece datoteke\n"},
    // 67324752 is the zip sign that a workbook begins with
    {"ExportOverACatalogueNamedAsAWorkbookWhoseFirstCodeLooksLikeOne",
     {{"Proizvodi.dat", sound}, {"Drugi.xlsx", records_bytes({make_product(67324752, "Sol", 1)})}},
     {"izvoz", catalogue, "C:\\cdat\\Drugi.xlsx"},
     1,
     "proizvodi-katalog: tablica C:\\cdat\\Drugi.xlsx nije tablica nego datoteka proizvoda (ima "
     "bajtove NUL); nije promijenjena\n"
     "proizvodi-katalog: izvoz pise tablicu: izaberite ime koje nije ime postojece datoteke\n"},
    {"ExportOverAWorkbookNamedAsNoTypedTable",
     {{"Proizvodi.dat", sound}, {"cjenik.xls", workbook_bytes}},
     {"izvoz", catalogue, "C:\\cdat\\cjenik.xls"},
     1,
     "proizvodi-katalog: tablica C:\\cdat\\cjenik.xls nije tablica nego radna knjiga proracunske "
     "tablice (.xlsx, .ods ili .xls); nije promijenjena\n"
     "proizvodi-katalog: izvoz pise tablicu: izaberite ime koje nije ime postojece datoteke\n"},
    {"ImportOfACatalogueIntoItself",
     {{"Proizvodi.dat", sound}},
     {"uvoz", catalogue, catalogue},
     2,
     "proizvodi-katalog: tablica C:\\cdat\\Proizvodi.dat i datoteka C:\\cdat\\Proizvodi.dat ista "
     "su datoteka; nista nije promijenjeno\n"
     "proizvodi-katalog: upotreba: uvoz [--prazno] TABLICA DATOTEKA\n" +
         pointer},
    {"ImportOfATableIntoItself",
     {{"cjenik.csv", cjenik}},
     {"uvoz", tablica, tablica},
     2,
     "proizvodi-katalog: tablica C:\\cdat\\cjenik.csv i datoteka C:\\cdat\\cjenik.csv ista su "
     "datoteka; nista nije promijenjeno\n"
     "proizvodi-katalog: upotreba: uvoz [--prazno] TABLICA DATOTEKA\n" +
         pointer},
    {"ImportOfATableOverItsOwnPreviousVersion",
     {{"Proizvodi.dat.bak", cjenik}, {"Proizvodi.dat", sound}},
     {"uvoz", "C:\\cdat\\Proizvodi.dat.bak", catalogue},
     2,
     "proizvodi-katalog: tablica C:\\cdat\\Proizvodi.dat.bak i datoteka "
     "C:\\cdat\\Proizvodi.dat.bak ista su datoteka; nista nije promijenjeno\n"
     "proizvodi-katalog: upotreba: uvoz [--prazno] TABLICA DATOTEKA\n" +
         pointer},
    {"ImportWithTheArgumentsSwapped",
     {{"cjenik.csv", cjenik}, {"Proizvodi.dat", sound}},
     {"uvoz", catalogue, tablica},
     1,
     "proizvodi-katalog: tablica C:\\cdat\\Proizvodi.dat nije tablica nego datoteka proizvoda "
     "(ima bajtove NUL); datoteka C:\\cdat\\cjenik.csv nije promijenjena\n"
     "proizvodi-katalog: tablica se navodi prva: uvoz TABLICA DATOTEKA\n"},
    {"ImportOfNulBytes",
     {{"t.csv", std::string(65536, '\0')}, {"Proizvodi.dat", sound}},
     {"uvoz", table, catalogue},
     1,
     "proizvodi-katalog: tablica C:\\cdat\\t.csv nije tablica nego datoteka proizvoda (ima "
     "bajtove NUL); datoteka C:\\cdat\\Proizvodi.dat nije promijenjena\n"
     "proizvodi-katalog: tablica se navodi prva: uvoz TABLICA DATOTEKA\n"},
    {"ImportOfADamagedWorkbook",
     {{"cjenik.ods", workbook_bytes}, {"Proizvodi.dat", sound}},
     {"uvoz", "C:\\cdat\\cjenik.ods", catalogue},
     1,
     "C:\\cdat\\cjenik.ods: datoteka nije zip arhiva ili je skracena\n"
     "proizvodi-katalog: tablica C:\\cdat\\cjenik.ods nije uvezena; datoteka "
     "C:\\cdat\\Proizvodi.dat nije promijenjena\n"},
    {"ImportIntoATable",
     {{"cjenik.csv", cjenik}, {"t.csv", "5;Sol;1\n"}},
     {"uvoz", table, tablica},
     1,
     "proizvodi-katalog: datoteka C:\\cdat\\cjenik.csv nije datoteka proizvoda nego tekst; nije "
     "promijenjena\n" +
         not_changed_hint},
    {"ImportIntoACatalogueWithStrayBytes",
     {{"t.csv", "5;Sol;1\n"}, {"Proizvodi.dat", sound + "12345"}},
     {"uvoz", table, catalogue},
     1,
     "proizvodi-katalog: datoteka C:\\cdat\\Proizvodi.dat ima 5 bajtova iza zadnjeg cijelog "
     "zapisa (duljina 37 nije visekratnik od 32); nije promijenjena\n"
     "proizvodi-katalog: njezini cijeli zapisi prenose se u tablicu naredbom: izvoz "
     "C:\\cdat\\Proizvodi.dat TABLICA\n"},
    {"CheckOfATable",
     {{"cjenik.csv", cjenik}},
     {"provjera", tablica},
     1,
     "proizvodi-katalog: datoteka C:\\cdat\\cjenik.csv nije datoteka proizvoda nego tekst; nema "
     "sto provjeriti\n" +
         not_changed_hint},
    {"CheckOfAWorkbook",
     {{"cjenik.ods", workbook_bytes}},
     {"provjera", "C:\\cdat\\cjenik.ods"},
     1,
     "proizvodi-katalog: datoteka C:\\cdat\\cjenik.ods nije datoteka proizvoda nego radna knjiga "
     "proracunske tablice (.xlsx, .ods ili .xls); nema sto provjeriti\n" +
         not_changed_hint},
    {"AddToATable",
     {{"cjenik.csv", cjenik}},
     {"dodaj", tablica, "150", "Sir svjezi", "3,20"},
     1,
     "proizvodi-katalog: datoteka C:\\cdat\\cjenik.csv nije datoteka proizvoda nego tekst; nije "
     "promijenjena\n" +
         not_changed_hint},
    {"AddToAWorkbook",
     {{"cjenik.ods", workbook_bytes}},
     {"dodaj", "C:\\cdat\\cjenik.ods", "150", "Sir", "3"},
     1,
     "proizvodi-katalog: datoteka C:\\cdat\\cjenik.ods nije datoteka proizvoda nego radna knjiga "
     "proracunske tablice (.xlsx, .ods ili .xls); nije promijenjena\n" +
         not_changed_hint},
    {"AddToUtf16Text",
     {{"cjenik.csv", utf16_table + std::string("x\0y\0z\0w\0", 8)}},
     {"dodaj", tablica, "150", "Sir", "3"},
     1,
     "proizvodi-katalog: datoteka C:\\cdat\\cjenik.csv nije datoteka proizvoda nego tekst u "
     "UTF-16; nije promijenjena\n" +
         not_changed_hint},
    {"AddToACatalogueWithStrayBytes",
     {{"Proizvodi.dat", sound + sound.substr(0, 31)}},
     {"dodaj", catalogue, "150", "Sir", "3"},
     1,
     "proizvodi-katalog: datoteka C:\\cdat\\Proizvodi.dat ima 31 bajt iza zadnjeg cijelog "
     "zapisa (duljina 63 nije visekratnik od 32); nije promijenjena\n"
     "proizvodi-katalog: njezini cijeli zapisi prenose se u tablicu naredbom: izvoz "
     "C:\\cdat\\Proizvodi.dat TABLICA\n"},
    {"AddToACatalogueWithANameWithoutNul",
     {{"Proizvodi.dat", sound + records_bytes({full_name_record(2)})}},
     {"dodaj", catalogue, "150", "Sir", "3"},
     1,
     "proizvodi-katalog: datoteka C:\\cdat\\Proizvodi.dat nije datoteka proizvoda: naziv zapisa "
     "2 nema kraja (zauzima svih 20 mjesta); nije promijenjena\n"
     "proizvodi-katalog: sto u njoj ne valja, kaze: provjera C:\\cdat\\Proizvodi.dat\n"},
    {"AddThroughAPathThatIsAFile",
     {{"cjenik.csv", cjenik}},
     {"dodaj", "C:\\cdat\\cjenik.csv\\Proizvodi.dat", "150", "Sir", "3"},
     1,
     "proizvodi-katalog: datoteka C:\\cdat\\cjenik.csv\\Proizvodi.dat ne moze se napraviti: nema "
     "mape u kojoj bi bila@{C:\\cdat\\cjenik.csv\\Proizvodi.dat}; provjerite ime i mapu\n"},
};

class Slip : public testing::TestWithParam<slip_case> {};

// Writes the files, runs the command, and compares each file and the list of names. A refusal that
// had already shortened a file or left a new one beside it would fail here even with the right
// message.
TEST_P(Slip, RefusedWithEveryFileAsItWas) {
    const slip_case& c = GetParam();
    katalog_env env;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.files) {
        write_bytes(env.file(name), bytes);
        names.push_back(name);
    }
    katalog_run run = env.run(c.args);
    EXPECT_EQ(c.exit_code, run.exit_code);
    // Resolves the place marks for this host; a message without one is compared as it stands.
    EXPECT_TEXT(placed(env, c.messages), run.err);
    EXPECT_EQ("", run.out);
    for (const auto& [name, bytes] : c.files)
        EXPECT_TEXT(bytes, read_bytes(env.file(name))) << name;
    // The names were gathered in the order of the map, so both lists are sorted and can be
    // compared directly.
    EXPECT_EQ(names, folder_entries(env.file(""))) << "nothing made beside";
}

INSTANTIATE_TEST_SUITE_P(Cases, Slip, testing::ValuesIn(slip_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Links lead to the catalogue as its own name does: refused before anything is written.
TEST(Slip, LinksToTheCatalogueAreTheCatalogue) {
    katalog_env env;
    if (env.windows())
        GTEST_SKIP() << "links are made by the test machine's system";
    write_bytes(env.file("Proizvodi.dat"), sound);
    // The target of a symbolic link is read relative to the folder of the link, so the bare name
    // is enough and works whatever folder the program runs in.
    ASSERT_EQ(0, symlink("Proizvodi.dat", env.file("veza.csv").c_str()));
    // A hard link has no target to follow: it is a second name with equal standing. Comparing
    // paths, even resolved ones, cannot find this; the identity of the file has to be compared.
    ASSERT_EQ(0, link(env.file("Proizvodi.dat").c_str(), env.file("tvrda.csv").c_str()));
    for (const char* other : {"C:\\cdat\\veza.csv", "C:\\cdat\\tvrda.csv"}) {
        // Each link is tried as the table of an export and as the table of an import, since both
        // commands would end by writing the catalogue.
        for (auto args : {std::vector<std::string>{"izvoz", catalogue, other},
                          std::vector<std::string>{"uvoz", other, catalogue}}) {
            katalog_run run = env.run(args);
            EXPECT_EQ(2, run.exit_code) << args[0] << " " << other;
            // Looks for the decisive words alone, because the full message names the paths and
            // differs for each combination.
            EXPECT_NE(std::string::npos, run.err.find("ista su datoteka")) << run.err;
        }
    }
    EXPECT_TEXT(sound, read_bytes(env.file("Proizvodi.dat")));
}

// A refused import into a catalogue that was not there leaves none behind; a taken one makes it
// with no previous version, and each later one keeps the catalogue it replaced.
TEST(Import, KeepsTheOnePreviousVersion) {
    katalog_env env;
    // A row of two fields, so the import is refused while the catalogue does not exist yet.
    write_bytes(env.file("t.csv"), "1;Kafa\n");
    katalog_run run = env.run({"uvoz", table, catalogue});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ((std::vector<std::string>{"t.csv"}), folder_entries(env.file("")));

    std::vector<std::string> versions;
    // Three imports in a row. The first finds no catalogue, the second saves the first one's
    // product, and the third saves the second's over it.
    for (const char* rows : {"1;Prvi;1\n", "2;Drugi;2\n", "3;Treci;3\n"}) {
        write_bytes(env.file("t.csv"), rows);
        run = env.run({"uvoz", table, catalogue});
        EXPECT_EQ(0, run.exit_code) << run.err;
        // Keeps what each import left, so that the saved version can be compared with a real
        // earlier state and not with a made-up one.
        versions.push_back(read_bytes(env.file("Proizvodi.dat")));
    }
    EXPECT_TEXT(records_bytes({make_product(3, "Treci", 3)}), versions[2]);
    // After the third import the saved file is the result of the second. The first version is
    // gone: one previous version is kept and not a history.
    EXPECT_TEXT(versions[1], read_bytes(env.file("Proizvodi.dat.bak")));
    EXPECT_TEXT(imported_line(1), run.err);
    EXPECT_EQ("", run.out);
    EXPECT_EQ((std::vector<std::string>{"Proizvodi.dat", "Proizvodi.dat.bak", "t.csv"}),
              folder_entries(env.file("")));
}

// Sixteen additions at once to one catalogue, in rounds: every one of them lands.
TEST(Add, SixteenAtOnceAllLand) {
    katalog_env env;
    // Three rounds of 16 make 48 additions. In the first round the file also has to be created, by
    // whichever comes first.
    constexpr int at_once = 16, rounds = 3;
    std::vector<product> expected;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::future<katalog_run>> runs;
        for (int i = 0; i < at_once; ++i) {
            // Gives the numbers 0 to 47, each once, so no addition can be refused for a code that
            // is already there.
            int code = round * at_once + i;
            expected.push_back(make_product(code, "Artikal", code));
            // launch::async forces a thread for each run; without it an implementation may put the
            // work off until get(), and the runs would follow one another. The code is captured by
            // value because the loop goes on while the threads start.
            runs.push_back(std::async(std::launch::async, [&env, code] {
                return env.run(
                    {"dodaj", catalogue, std::to_string(code), "Artikal", std::to_string(code)});
            }));
        }
        // Waits for the whole round before the next begins. get() also passes on an exception from
        // run(), which would otherwise be lost in its thread.
        for (auto& r : runs) {
            katalog_run run = r.get();
            EXPECT_EQ(0, run.exit_code) << run.err;
        }
    }
    std::string bytes = read_bytes(env.file("Proizvodi.dat"));
    // An ASSERT and not an EXPECT, since the loop below reads 48 * 32 = 1536 bytes by index and
    // must not run over a shorter file.
    ASSERT_EQ(expected.size() * sizeof(product), bytes.size());
    std::vector<std::int32_t> codes;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // little-endian in the file, whatever the host
        std::uint32_t code = 0;
        // Builds the code from its highest byte down: the bytes 2f 00 00 00 are taken from the
        // right and give 47. Going through unsigned keeps bytes above 0x7f from being widened with
        // their sign.
        for (int b = 3; b >= 0; --b)
            code = code << 8 | static_cast<unsigned char>(bytes[i * sizeof(product) + b]);
        codes.push_back(static_cast<std::int32_t>(code));
    }
    // The order in which additions land is not fixed, so the codes are sorted first. Each must
    // then equal its index, which shows at once that none was lost and none came twice.
    std::sort(codes.begin(), codes.end());
    for (std::size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(static_cast<std::int32_t>(i), codes[i]);
    // No lock file and no temporary file is left once the runs have ended.
    EXPECT_EQ((std::vector<std::string>{"Proizvodi.dat"}), folder_entries(env.file("")));
}

// Started without standard streams, no file the command opens becomes one of them: the
// findings never land in the table, and a listing asked for on a closed output still fails.
TEST(Faults, ClosedStandardStreamsAreNoFiles) {
    katalog_env env;
    if (!env.native())
        GTEST_SKIP() << "the streams are the test machine's own";
    // The name without an end makes the export say something, so there is a message that could go
    // astray.
    write_bytes(env.file("Proizvodi.dat"), records_bytes({full_name_record(1, 2)}));
    run_options none;
    // Without a descriptor 2 the next file opened could be given that number, and messages written
    // to it would land in the table.
    none.closed = {2};
    katalog_run run = env.run({"izvoz", catalogue, table}, none);
    EXPECT_EQ(1, run.exit_code) << "the record's name is a finding";
    // The table is exactly what it should be, with no message in it. The finding itself can be
    // read nowhere, which leaves the exit code to tell of it.
    EXPECT_TEXT("\xEF\xBB\xBFsifra;naziv;cijena\r\n1;ABCDEFGHIJKLMNOPQRST;\"2\"\r\n",
                read_bytes(env.file("t.csv")));
    run_options no_output;
    // A listing that cannot be delivered has to be an error even though no write to a real file
    // failed; an exit code of 0 would claim that it was printed.
    no_output.closed = {1};
    run = env.run({"ispis", catalogue}, no_output);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT("proizvodi-katalog: greska prilikom pisanja na standardni izlaz\n", run.err);
}

// A catalogue of more codes than the check's first table holds, so that it grows: repeats far
// apart are still named with the record each code first stood in.
TEST(Check, RepeatsAmongThousandsOfCodesNamedWithTheirFirstPlace) {
    katalog_env env;
    std::vector<product> records;
    for (int i = 0; i < 6000; ++i)
        records.push_back(make_product(i * 7919 - 3000000, "Artikal", 1));
    // Indexes start at 0 and the messages count from 1, so index 4999 is record 5000 and repeats
    // record 3000.
    records[4999].code = records[2999].code;
    // The very last record repeats the very first, so the place of the first code must have
    // survived any growth of the table in between.
    records[5999].code = records[0].code;
    write_bytes(env.file("Proizvodi.dat"), records_bytes(records));
    katalog_run run = env.run({"provjera"});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT("C:\\cdat\\Proizvodi.dat: zapis 5000: sifra " + std::to_string(records[2999].code) +
                    " vec je u zapisu 3000\n"
                    "C:\\cdat\\Proizvodi.dat: zapis 6000: sifra " +
                    std::to_string(records[0].code) + " vec je u zapisu 1\n",
                run.err);
}

// A table to a name that leads to a pipe (/dev/stdout) is written there, where it is; bytes
// after the last whole record, which a table cannot carry, are named as a check names them.
TEST(Export, ToAPipeByNameAndStrayBytesNamed) {
    katalog_env env;
    // Five bytes more than the four whole records. The table is still written complete, and exit
    // code 1 with the finding says that something was left out.
    write_bytes(env.file("Proizvodi.dat"), records_bytes(shop) + "12345");
    katalog_run run = env.run({"izvoz", catalogue});
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT(shop_table, run.out);
    EXPECT_TEXT("C:\\cdat\\Proizvodi.dat: " + stray_bytes(5), run.err);
    if (!env.native())
        return; // the name of a pipe is the test machine's
    write_bytes(env.file("Proizvodi.dat"), records_bytes(shop));
    // A pipe cannot be replaced by a finished file as an ordinary table can, so the program has to
    // write into it directly. Its text comes back through the pipe of run().
    run = env.run({"izvoz", catalogue, "/dev/stdout"});
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_TEXT(shop_table, run.out);
}

// A file dropped on the program in Explorer is its one argument, a full path, and names no
// command: a table is imported into the program's own catalogue once the user agrees.
struct dropped_table_case {
    // Names the case in the test's name, so it holds letters alone.
    const char* name;
    bool catalogue_there; // old_catalogue in its place before
    const char* answer;   // standard input; null: none at all
    int exit_code;
    // Whether the catalogue holds the table's products afterwards. Together with catalogue_there
    // it also says whether a saved version must exist.
    bool imported;
    // The whole conversation on standard output, questions included.
    std::string out;
    std::string err; // the closing line of an import
};

void PrintTo(const dropped_table_case& c, std::ostream* os) {
    *os << c.name;
}

// The path as Explorer would pass it, complete and with no command before it.
const char* const dropped_table = "C:\\cdat\\cjenik.csv";
// The 4 is the number of records in `shop`, whose table the test writes; it has to follow if that
// list changes.
const std::string said_rows = "Tablica C:\\cdat\\cjenik.csv ima proizvoda: 4.\n";
// The question ends in a space and has no line end, because a user's answer would follow it on the
// same line. The 1 is the single product of old_catalogue.
const std::string asked = "Datoteka C:\\cdat\\Proizvodi.dat sada ima proizvoda: 1; sacuvat ce se "
                          "kao C:\\cdat\\Proizvodi.dat.bak.\n"
                          "Zamijeniti je proizvodima iz tablice? (d/n) ";
// The closing line when the catalogue is kept, for a no as well as for an input that ended.
const std::string left_alone = "Datoteka C:\\cdat\\Proizvodi.dat nije promijenjena.\n";

// Without a line end, so that the part about the previous version can be put after it where there
// was one.
const std::string imported = "proizvodi-katalog: uvezeno proizvoda: 4 iz tablice "
                             "C:\\cdat\\cjenik.csv u datoteku C:\\cdat\\Proizvodi.dat";
// Added just when a catalogue was replaced; a newly made one has no previous version.
const std::string kept = "; prethodna je sacuvana kao C:\\cdat\\Proizvodi.dat.bak";

// After an answer from a pipe the closing text follows the question directly, since a pipe does
// not echo what was typed. When the input ends without an answer the program puts a line feed
// there itself. A leading space, capitals and a missing line end do not spoil a yes, while the
// English y counts as a no.
const dropped_table_case dropped_table_cases[] = {
    {"NoCatalogueYetIsMadeWithoutAQuestion", false, nullptr, 0, true, said_rows, imported + "\n"},
    {"ReplacedAfterYes", true, "d\n", 0, true, said_rows + asked, imported + kept + "\n"},
    {"ReplacedAfterYesInCapitalsWithoutALineEnd", true, " Da", 0, true, said_rows + asked,
     imported + kept + "\n"},
    {"LeftAloneAfterNo", true, "n\n", 1, false, said_rows + asked + left_alone, ""},
    {"LeftAloneAfterAnEnglishYes", true, "y\n", 1, false, said_rows + asked + left_alone, ""},
    {"LeftAloneWhenTheInputEnds", true, "", 1, false, said_rows + asked + "\n" + left_alone, ""},
    {"LeftAloneWithNoInput", true, nullptr, 1, false, said_rows + asked + "\n" + left_alone, ""},
};

class DroppedTable : public testing::TestWithParam<dropped_table_case> {};

// A catalogue is replaced just after a clear yes; any other answer, and none at all, leaves it.
// Exit code 1 for a refusal lets the caller tell it from an import that was made.
TEST_P(DroppedTable, ImportedOnlyWhenAgreed) {
    const dropped_table_case& c = GetParam();
    katalog_env env;
    write_bytes(env.file("cjenik.csv"), shop_table);
    if (c.catalogue_there)
        write_bytes(env.file("Proizvodi.dat"), records_bytes(old_catalogue));
    run_options options;
    options.input = c.answer;
    katalog_run run = env.run({dropped_table}, options);
    EXPECT_EQ(c.exit_code, run.exit_code) << run.err;
    EXPECT_TEXT(c.out, run.out);
    EXPECT_TEXT(c.err, run.err);
    EXPECT_TEXT(records_bytes(c.imported ? shop : old_catalogue),
                read_bytes(env.file("Proizvodi.dat")));
    // A saved version exists exactly when there was a catalogue and it was replaced. Neither a no
    // nor a first import may leave one.
    EXPECT_EQ(c.imported && c.catalogue_there, file_exists(env.file("Proizvodi.dat.bak")));
    if (c.imported && c.catalogue_there) {
        EXPECT_TEXT(records_bytes(old_catalogue), read_bytes(env.file("Proizvodi.dat.bak")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DroppedTable, testing::ValuesIn(dropped_table_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Which dropped files are tables: those named so, whatever the letters' case.
class DroppedTableName : public testing::TestWithParam<const char*> {};

TEST_P(DroppedTableName, ImportedAsATable) {
    katalog_env env;
    write_bytes(env.file(GetParam()), shop_table);
    // There is no catalogue yet, so no question is asked and no input has to be given. The last
    // part of the name decides: "cjenik.2026.csv" is a table in spite of its other dot.
    katalog_run run = env.run({std::string("C:\\cdat\\") + GetParam()});
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_TEXT(records_bytes(shop), read_bytes(env.file("Proizvodi.dat")));
}

INSTANTIATE_TEST_SUITE_P(Names, DroppedTableName,
                         testing::Values("cjenik.txt", "CJENIK.CSV", "Cjenik.Txt",
                                         "cjenik.2026.csv"));

#if PROIZVODI_WORKBOOKS
// A workbook dropped on the program is a table too, whichever of the two it is.
TEST(DroppedTable, WorkbookIsATable) {
    for (const char* name : {"Cjenik.xlsx", "Cjenik.ODS"}) {
        // Each name gets a folder of its own, since the first import leaves a catalogue and the
        // second would then be asked about it.
        katalog_env env;
        // The source has another name than the program's own catalogue, so that one does not exist
        // when the workbook is dropped.
        write_bytes(env.file("Izvor.dat"), records_bytes(shop));
        std::string workbook = std::string("C:\\cdat\\") + name;
        // The companion itself makes the workbook, so the test needs no prepared file; its
        // contents are compared below against the records it came from.
        ASSERT_EQ(0, env.run({"izvoz", "C:\\cdat\\Izvor.dat", workbook}).exit_code);
        katalog_run run = env.run({workbook});
        EXPECT_EQ(0, run.exit_code) << run.err;
        EXPECT_TEXT(records_bytes(shop), read_bytes(env.file("Proizvodi.dat")));
    }
}
#endif

// A table with a row it refuses is refused whole, as uvoz refuses it, before any question.
TEST(DroppedTable, RefusedAsUvozRefusesItWithNoQuestion) {
    katalog_env env;
    const std::string refused = shop_table + "7;Sol;nije cijena\r\n";
    write_bytes(env.file("Proizvodi.dat"), records_bytes(old_catalogue));
    write_bytes(env.file("cjenik.csv"), refused);
    // An ordinary import of the same table gives the messages to compare with, so the test follows
    // any change in their wording.
    katalog_run uvoz = env.run({"uvoz", dropped_table, catalogue});
    ASSERT_EQ(1, uvoz.exit_code);
    run_options yes;
    // A yes stands ready in the input. If the program asked in spite of the bad row, it would get
    // its agreement and the catalogue would change, which the last lines would show.
    yes.input = "d\n";
    katalog_run run = env.run({dropped_table}, yes);
    EXPECT_EQ(1, run.exit_code);
    EXPECT_TEXT("", run.out);
    EXPECT_TEXT(uvoz.err, run.err);
    EXPECT_TEXT(records_bytes(old_catalogue), read_bytes(env.file("Proizvodi.dat")));
    EXPECT_FALSE(file_exists(env.file("Proizvodi.dat.bak")));
}

// A catalogue dropped on the program is exported to a table beside it, asking before an
// existing table is replaced.
struct dropped_catalogue_case {
    const char* name;
    const char* dropped;     // under C:\cdat
    const char* table;       // the table made beside it
    const char* table_there; // its bytes before; null: none
    // Null for the cases in which no question is expected, so the program runs without any input.
    const char* answer;
    // 0 also tells the test that the table holds the products now; otherwise it must hold
    // table_there.
    int exit_code;
    std::string out;
};

void PrintTo(const dropped_catalogue_case& c, std::ostream* os) {
    *os << c.name;
}

// The table takes the catalogue's name with the ending .csv in place of its own, or added when it
// has none. The closing sentence follows the question on the same line, since an answer from a
// pipe is not echoed.
const dropped_catalogue_case dropped_catalogue_cases[] = {
    {"ExportedBesideIt", "Stari.dat", "Stari.csv", nullptr, nullptr, 0,
     "Proizvodi iz C:\\cdat\\Stari.dat zapisani su u tablicu C:\\cdat\\Stari.csv; otvara se "
     "dvoklikom.\n"},
    {"NameWithoutAnExtension", "Stari", "Stari.csv", nullptr, nullptr, 0,
     "Proizvodi iz C:\\cdat\\Stari zapisani su u tablicu C:\\cdat\\Stari.csv; otvara se "
     "dvoklikom.\n"},
    {"ExistingTableReplacedAfterYes", "Stari.dat", "Stari.csv", "staro;\r\n", "d\n", 0,
     "Tablica C:\\cdat\\Stari.csv vec postoji.\n"
     "Zamijeniti je proizvodima iz datoteke? (d/n) "
     "Proizvodi iz C:\\cdat\\Stari.dat zapisani su u tablicu C:\\cdat\\Stari.csv; otvara se "
     "dvoklikom.\n"},
    {"ExistingTableLeftAfterNo", "Stari.dat", "Stari.csv", "staro;\r\n", "n\n", 1,
     "Tablica C:\\cdat\\Stari.csv vec postoji.\n"
     "Zamijeniti je proizvodima iz datoteke? (d/n) "
     "Tablica C:\\cdat\\Stari.csv nije promijenjena.\n"},
};

class DroppedCatalogue : public testing::TestWithParam<dropped_catalogue_case> {};

// The catalogue is only read here: it is compared at the end as well, whatever the answer was.
TEST_P(DroppedCatalogue, ExportedBesideIt) {
    const dropped_catalogue_case& c = GetParam();
    katalog_env env;
    write_bytes(env.file(c.dropped), records_bytes(shop));
    if (c.table_there)
        write_bytes(env.file(c.table), c.table_there);
    run_options options;
    options.input = c.answer;
    katalog_run run = env.run({std::string("C:\\cdat\\") + c.dropped}, options);
    EXPECT_EQ(c.exit_code, run.exit_code) << run.err;
    EXPECT_TEXT(c.out, run.out);
    EXPECT_TEXT("", run.err);
    // After a no the old text must still be there byte for byte, so the program may not open the
    // table for writing before it has asked.
    EXPECT_TEXT(c.exit_code == 0 ? shop_table : c.table_there, read_bytes(env.file(c.table)));
    EXPECT_TEXT(records_bytes(shop), read_bytes(env.file(c.dropped)));
}

INSTANTIATE_TEST_SUITE_P(Cases, DroppedCatalogue, testing::ValuesIn(dropped_catalogue_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Names with letters the system's code page may lack, given as a console gives them: a
// Windows build under Wine runs with LC_ALL=C.UTF-8, whose code page is Windows-1252.
const char* const other_code_page = "C.UTF-8";

// Both capitals take two bytes in UTF-8 and one in Windows-1250: c4 8c becomes c8 and c4 90
// becomes d0. Windows-1252 has neither letter, so an argument that went through that code page
// would already have lost them.
TEST(Arguments, NameWithCroatianLettersStoredAsWindows1250UnderAnotherCodePage) {
    expect_added_as(other_code_page,
                    "\xc4\x8c"
                    "evapi \xc4\x90"
                    "akovo",
                    "\xc8"
                    "evapi \xd0"
                    "akovo");
}

// Files named with Croatian letters, read and replaced by those names.
struct croatian_file_case {
    const char* name;
    std::vector<std::string> args;
    // The file the test reads afterwards, by its name within the folder.
    std::string written; // the file in C:\cdat it writes
    // Decides the setup as well as the comparison: true starts from a catalogue and expects a
    // table, false starts from tables and expects a catalogue.
    bool table;          // which holds the shop's table, else its catalogue
};

void PrintTo(const croatian_file_case& c, std::ostream* os) {
    *os << c.name;
}

// A name with spaces and with a capital and a small Croatian letter. Windows-1252 has neither of
// the two.
const std::string croatian_table = "\xc4\x8c"
                                   "okolade i \xc4\x87"
                                   "evapi.csv";
// The name for a catalogue, with another pair of letters, one of which Windows-1252 has and the
// other not.
const std::string croatian_catalogue = "\xc5\xa0"
                                       "ibenik \xc4\x91"
                                       "aci.dat";

// Covers the name as a table that is read, as a catalogue that is made, as a table that is written
// and as a file dropped on the program. Opening for reading and replacing take different paths, so
// each needs its own case.
const croatian_file_case croatian_file_cases[] = {
    {"ImportedFromATable",
     {"uvoz", "C:\\cdat\\" + croatian_table, catalogue},
     "Proizvodi.dat",
     false},
    {"ImportedIntoACatalogue",
     {"uvoz", "C:\\cdat\\cjenik.csv", "C:\\cdat\\" + croatian_catalogue},
     croatian_catalogue,
     false},
    {"ExportedToATable", {"izvoz", catalogue, "C:\\cdat\\" + croatian_table}, croatian_table, true},
    {"DroppedTable", {"C:\\cdat\\" + croatian_table}, "Proizvodi.dat", false},
};

class CroatianFileName : public testing::TestWithParam<croatian_file_case> {};

// The file is looked for under exactly the UTF-8 name the test gave it. A program that converted
// the name through the code page would make or seek a file of another name.
TEST_P(CroatianFileName, FoundUnderAnotherCodePage) {
    const croatian_file_case& c = GetParam();
    katalog_env env;
    if (c.table) {
        write_bytes(env.file("Proizvodi.dat"), records_bytes(shop));
    } else {
        // Both tables are written though a case uses one of them, which keeps the setup the same
        // for the three cases that import.
        write_bytes(env.file(croatian_table), shop_table);
        write_bytes(env.file("cjenik.csv"), shop_table);
    }
    run_options options;
    options.locale = other_code_page;
    katalog_run run = env.run(c.args, options);
    EXPECT_EQ(0, run.exit_code) << run.err;
    EXPECT_TEXT(c.table ? shop_table : records_bytes(shop), read_bytes(env.file(c.written)));
}

INSTANTIATE_TEST_SUITE_P(Cases, CroatianFileName, testing::ValuesIn(croatian_file_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a console shows, without the terminal's controls, line ends and spaces (Wine moves the
// cursor over them), so that a text can be found in it.
std::string shown_letters(const std::string& screen) {
    // For example, "\x1b[2JPress any\r\nkey" becomes "Pressanykey". Texts looked for in the result
    // must go through the same function or be written without spaces.
    std::string out;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        // A control sequence starts with ESC and a bracket; an ESC followed by anything else is
        // kept as an ordinary character.
        if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
            i += 2;
            // Skips the parameters up to the final byte, which lies between '@' and '~'. The
            // loop's own step then passes over that byte. A sequence cut off at the end of the
            // text ends the search without reading beyond it.
            while (i < screen.size() && !(screen[i] >= '@' && screen[i] <= '~'))
                ++i;
        } else if (screen[i] != '\r' && screen[i] != '\n' && screen[i] != ' ') {
            out += screen[i];
        }
    }
    return out;
}

// The companion on a terminal of its own, as a console window shows it, its input the terminal
// or the null device, as a script gives it.
struct console_case {
    const char* name;
    // Such cases are skipped unless a Windows build is tested.
    bool own_console; // the build whose console has no other process on it (Windows only)
    // When false, descriptor 0 is the null device while both outputs still go to the terminal.
    bool input_on_terminal;
    std::vector<std::string> args;
    // Whether the prompt for a key has to appear. The test also requires the program not to end by
    // itself while it is shown.
    bool waits;
    std::string shown; // before the prompt, or before it ended
    int exit_code;
};

void PrintTo(const console_case& c, std::ostream* os) {
    *os << c.name;
}

// The program should wait when it alone uses the console and its input is a terminal; a window
// opened for it would otherwise vanish with its text. The last two cases each take away one of the
// two conditions and expect it to end at once.
const console_case console_cases[] = {
    {"OwnConsoleWaitsForAKey",
     true,
     true,
     {"--version"},
     true,
     "proizvodi-katalog " PROIZVODI_VERSION,
     0},
    {"MessageOfAMistakeStaysToBeRead",
     true,
     true,
     {"pregled"},
     true,
     "proizvodi-katalog: nepoznata naredba 'pregled'; naredbe su: ispis, provjera, uvoz, "
     "izvoz, dodaj\n" +
         pointer,
     2},
    {"DoubleClickExportsTheCatalogueThenWaits",
     true,
     true,
     {},
     true,
     "Proizvodi iz C:\\cdat\\Proizvodi.dat zapisani su u tablicu C:\\cdat\\Proizvodi.csv; otvara "
     "se dvoklikom.",
     0},
    // a console window: its command interpreter shares the console
    {"ConsoleOfAnInterpreterIsNotWaitedOn",
     false,
     true,
     {"--version"},
     false,
     "proizvodi-katalog " PROIZVODI_VERSION,
     0},
    {"InputFromAScriptIsNotWaitedOn",
     true,
     false,
     {"--version"},
     false,
     "proizvodi-katalog " PROIZVODI_VERSION,
     0},
};

class Console : public testing::TestWithParam<console_case> {};

// Starts the program on a terminal, watches the screen until the prompt appears or the program
// ends, presses a key when it waits, and then compares the text, the prompt's place and the exit
// code.
TEST_P(Console, WaitsOnlyWhenTheConsoleIsItsOwn) {
    const console_case& c = GetParam();
    katalog_env env;
    if (c.own_console && !env.windows())
        GTEST_SKIP() << "a console of the program's own is Windows'";
    write_bytes(env.file("Proizvodi.dat"), records_bytes(shop));
    std::vector<std::string> argv = env.command(c.args);
    // Takes the other build of the program from the tests folder beside the one under test. Index
    // 1 is valid because these cases run with a runner in front.
    if (c.own_console) {
        std::string program = env_or("PROIZVODI_TEST_KATALOG", "");
        argv[1] =
            program.substr(0, program.rfind('/')) + "/tests/proizvodi-katalog_own_console.exe";
    } else if (env.windows()) {
        // Wine shows the test machine's root as drive Z:
        std::string program = "Z:" + argv[1];
        std::replace(program.begin(), program.end(), '/', '\\');
        argv[1] = program;
        // Gives the runner, cmd, /c and then the program. The runner stays first because it is
        // what gets executed, and the path was turned into a Windows one above because cmd has to
        // find it.
        argv.insert(argv.begin() + 1, {"cmd", "/c"});
    }
    std::vector<std::string> envp = env.environment();
    std::string screen;
    int status = 0;
    bool ended = false;
    // The spaces are gone from the compared text, so the words of the prompt are written together
    // here. It looks at the whole screen, so it stays true once the prompt has been shown.
    auto prompted = [&] { return shown_letters(screen).find("Pressanykey") != std::string::npos; };
    // Wine's 32-bit console, on a busy machine, now and then takes no key from the terminal at
    // all, however often it is pressed: such a run is started again, a few times at most
    for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
        // Each attempt starts with nothing on the screen and no status; text of the failed one
        // would otherwise count as this one's prompt.
        screen.clear();
        status = 0;
        std::remove(env.file("Proizvodi.csv").c_str()); // as a double-click before found it
        int master = -1, slave = -1;
        // An empty name means that no terminal could be opened, and nothing below would make sense
        // without one.
        std::string tty = open_terminal(&master, &slave);
        ASSERT_FALSE(tty.empty());
        pid_t pid = fork();
        if (pid == 0) {
            // A new session has no controlling terminal yet, so the first terminal its leader
            // opens becomes that. Without this the program would belong to the terminal the tests
            // were started from.
            setsid();
            int terminal = open(tty.c_str(), O_RDWR); // the controlling terminal
            dup2(terminal, 1);
            dup2(terminal, 2);
            dup2(c.input_on_terminal ? terminal : open("/dev/null", O_RDONLY), 0);
            std::vector<char*> args = c_strings(argv), env_list = c_strings(envp);
            environ = env_list.data();
            execvp(args[0], args.data());
            _exit(127);
        }
        // The program now holds this end alone, so the terminal shows when it has gone.
        close(slave);
        within_patience([&] {
            read_terminal(master, screen);
            // Looks without waiting, because the screen has to be read at the same time. Once the
            // child has been reaped, `ended` stops further calls: a second waitpid would fail and
            // make a finished program look like a running one.
            ended = ended || waitpid(pid, &status, WNOHANG) == pid;
            return ended || prompted();
        });
        if (prompted() && !ended) {
            // A program that showed the prompt and went on without waiting would end within this
            // pause. Being still there afterwards is the evidence that it waits.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            read_terminal(master, screen);
            ended = waitpid(pid, &status, WNOHANG) == pid;
            EXPECT_FALSE(ended) << "the prompt came but the program did not wait";
            // The first key goes in just while the program is running; after that the loop below
            // repeats it.
            if (!ended && write(master, "x", 1) != 1)
                ADD_FAILURE() << "no key could be sent";
            // a key pressed while the prompt is still being shown may be cleared before the wait
            // reads it, as a console's pause does: pressed again, as a user would, until it ends
            auto pressed = std::chrono::steady_clock::now();
            within_patience([&] {
                read_terminal(master, screen);
                // At most one key in a second, so the program has time to act on one before the
                // next is sent.
                if (std::chrono::steady_clock::now() - pressed > std::chrono::seconds(1)) {
                    pressed = std::chrono::steady_clock::now();
                    if (write(master, "x", 1) != 1)
                        return true;
                }
                return ended = waitpid(pid, &status, WNOHANG) == pid;
            });
        }
        // A program that did not end is stopped and reaped, so no process is left beside the next
        // attempt. `ended` stays false and tells the loop and the assertion what happened.
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        close(master);
        // Another attempt is made just when the prompt was shown and the key had no effect.
        if (!ended && !prompted())
            break; // no prompt at all: nothing a second run would change
    }
    ASSERT_TRUE(ended) << "still running: " << shown_letters(screen);
    EXPECT_EQ(c.waits, prompted()) << shown_letters(screen);
    std::string letters = shown_letters(screen);
    std::string wanted = shown_letters(c.shown);
    // The text must stand at the very start of what was shown, with nothing before it.
    EXPECT_EQ(0u, letters.find(wanted)) << letters;
    if (c.waits) {
        // The prompt follows directly on the text: its position equals the length of what was
        // expected, so no other message can stand between the two.
        EXPECT_EQ(wanted.size(), letters.find("Pressanykey")) << letters;
    }
    // The exit code has to survive the wait for a key: a mistake in the arguments still gives 2
    // after the pause.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_code) << status;
    // A start without arguments, as by a double-click, also has to have made the table beside the
    // catalogue. It was removed before each attempt, so it comes from this run.
    if (c.args.empty()) {
        EXPECT_TEXT(shop_table, read_bytes(env.file("Proizvodi.csv")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Console, testing::ValuesIn(console_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
