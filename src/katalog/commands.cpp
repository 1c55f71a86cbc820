// The commands, on the module's public face: its catalogue reader, listing and saves.
#include "commands.h"

#include "console_out.h"
#include "cp1250.h"
#include "csv_read.h"
#include "csv_write.h"
#include "file_host.h"
#include "file_kind.h"
#include "kit/code_map.h"
#include "kit/words.h"
#include <proizvodi/catalogue_file.h>
#include <proizvodi/product_file.h>
#include <proizvodi/products.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "workbook_read.h"
#if PROIZVODI_WORKBOOKS
#include "workbook_table.h"
#include "workbook_write.h"
#endif

using proizvodi::code_map;
using proizvodi::name_length;

namespace {

// Writes one line of message text, composed as UTF-8, through the console layer.
void vtell(const char* prefix, const char* format, std::va_list args) {
    char line[4096];
    std::size_t start = std::strlen(prefix);
    std::memcpy(line, prefix, start);
    int length = std::vsnprintf(line + start, sizeof line - start - 1, format, args);
    if (length < 0)
        return;
    std::size_t end = std::min(start + static_cast<std::size_t>(length), sizeof line - 2);
    line[end++] = '\n';
    write_text(stderr, line, end); // nowhere left to say that a message could not be said
}

// A line of its own, such as a finding that starts with the file it is in.
void tell(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void tell(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vtell("", format, args);
    va_end(args);
}

} // namespace

void say(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vtell("proizvodi-katalog: ", format, args);
    va_end(args);
}

void utf8_quoted(const char* bytes, std::size_t size, char* out, std::size_t room) {
    if (room == 0)
        return;
    char* end = out + room - 1;
    if (valid_utf8(bytes, size)) {
        std::size_t taken = std::min(size, room - 1);
        std::memcpy(out, bytes, taken);
        out[taken] = '\0';
        return;
    }
    for (std::size_t i = 0; i < size && end - out >= static_cast<long>(max_utf8_per_byte); ++i)
        out = utf8_from_cp1250(out, static_cast<unsigned char>(bytes[i]));
    *out = '\0';
}

namespace {

// Where the host looked for a file named the program's way, when that is not the name itself:
// " (na ovom racunalu: /mnt/c/cdat/Proizvodi.dat)", or nothing.
struct host_place {
    char text[1024];
};

host_place place_of(const char* path) {
    host_place place{""};
    char* name = host_name_of(path);
    if (name && std::strcmp(name, path) != 0)
        std::snprintf(place.text, sizeof place.text, " (na ovom racunalu: %s)", name);
    std::free(name);
    return place;
}

// Says why the file `path` (`what`: "datoteka" or "tablica") could not be opened, by `error`.
void say_unopened(const char* what, const char* path, int error) {
    host_place place = place_of(path);
    if (error == ENOENT)
        say("%s %s ne postoji%s; provjerite ime i mapu", what, path, place.text);
    else if (error == EACCES || error == EPERM)
        say("%s %s ne moze se otvoriti%s: nemate dopustenje za nju", what, path, place.text);
    else if (error == EISDIR)
        say("%s %s je mapa, a ne datoteka%s", what, path, place.text);
    else
        say("%s %s ne moze se otvoriti%s", what, path, place.text);
}

// Opens the data file, saying so when it cannot.
catalogue_reader* open_catalogue(const char* path) {
    catalogue_reader* reader = open_catalogue_reader(path);
    if (!reader)
        say_unopened("datoteka", path, errno);
    return reader;
}

// Closes the data file; false, said, when reading it stopped on an error.
bool close_catalogue(catalogue_reader* reader, const char* path) {
    bool read = catalogue_read_whole(reader);
    close_catalogue_reader(reader);
    if (!read)
        say("greska prilikom citanja datoteke %s", path);
    return read;
}

bool stdout_written() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    say("greska prilikom pisanja na standardni izlaz");
    return false;
}

// Every whole record of the data file into `out`. False, said, when it cannot be read.
bool read_catalogue(const char* path, product_array* out) {
    catalogue_reader* reader = open_catalogue(path);
    if (!reader)
        return false;
    const product* records;
    bool memory = true;
    while (std::size_t count = next_catalogue_records(reader, &records)) {
        for (std::size_t i = 0; i < count && memory; ++i)
            memory = append_record(out, records[i]);
        if (!memory)
            break;
    }
    bool read = close_catalogue(reader, path);
    if (!memory)
        say("nema dovoljno memorije");
    return read && memory;
}

// Saves the records, saying so when that fails.
bool save_records(product_array* records, const char* path) {
    bool saved = replace_product_records(records->records, records->count, path);
    if (!saved)
        say("datoteka %s nije spremljena", path);
    return saved;
}

} // namespace

namespace {

// One record as the module's listing shows it, its name's letters as UTF-8 for a console that
// shows them: the columns are laid out on the code page's bytes, one a letter, so they stay.
bool print_for_console(const product& p) {
    char line[512]; // a price of 309 digits and six decimals fits
    // not-a-number and infinities spelled as the module spells them, whatever the C library
    const char* spelled = std::isnan(p.price)   ? (std::signbit(p.price) ? "-nan" : "nan")
                          : std::isinf(p.price) ? (p.price < 0 ? "-inf" : "inf")
                                                : nullptr;
    int name = static_cast<int>(name_length(p.name));
    long code = static_cast<long>(p.code);
    int length =
        spelled
            ? std::snprintf(line, sizeof line, "\n%5ld %30.*s %5s", code, name, p.name, spelled)
            : std::snprintf(line, sizeof line, "\n%5ld %30.*s %5f", code, name, p.name, p.price);
    if (length < 0)
        return false;
    char text[sizeof line * max_utf8_per_byte];
    char* end = text;
    for (int i = 0; i < length && i < static_cast<int>(sizeof line) - 1; ++i)
        end = utf8_from_cp1250(end, static_cast<unsigned char>(line[i]));
    return write_text(stdout, text, static_cast<std::size_t>(end - text));
}

} // namespace

int list_catalogue(const char* path) {
    catalogue_reader* reader = open_catalogue(path);
    if (!reader)
        return 1;
    // a console gets letters; a file or a pipe, the module's listing byte for byte
    bool letters = console_shows_letters(stdout);
    const product* records;
    bool written = true;
    std::size_t count;
    while (written && (count = next_catalogue_records(reader, &records)) != 0) {
        for (std::size_t i = 0; i < count && written; ++i) {
            if (letters)
                written = print_for_console(records[i]);
            else
                print_product(records[i]);
        }
        written = written && !std::ferror(stdout); // a closed pipe: no use listing the rest
    }
    bool read = close_catalogue(reader, path);
    std::fputc('\n', stdout);
    return stdout_written() && written && read ? 0 : 1;
}

namespace {

// The findings of a check or an export in one file: the first few named, the rest counted,
// so that a file that is no catalogue at all does not fill the screen.
struct finding_list {
    const char* path;
    unsigned long count;
};

bool named(finding_list* f) {
    return ++f->count <= max_named_refusals;
}

// One finding, with the file and the record it is in.
void found(finding_list* f, unsigned long record, const char* what) {
    if (named(f))
        tell("%s: zapis %lu: %s", f->path, record, what);
}

// The bytes after the last whole record, which neither a check nor a table lets pass unsaid.
void rest_finding(finding_list* f, std::size_t rest) {
    if (rest != 0 && named(f))
        tell("%s: iza zadnjeg cijelog zapisa ostaje %lu %s, manje od jednog zapisa (32); "
             "datoteka je vjerojatno odrezana",
             f->path, static_cast<unsigned long>(rest),
             count_word(rest, "bajt", "bajta", "bajtova"));
}

// Counts what was not named.
void end_findings(const finding_list* f) {
    if (f->count > max_named_refusals)
        tell("%s: i jos %lu %s", f->path, f->count - max_named_refusals,
             count_word(f->count - max_named_refusals, "nalaz", "nalaza", "nalaza"));
}

// A control byte in plain words.
const char* control_words(unsigned char byte) {
    if (byte == '\t')
        return "tabulator";
    if (byte == '\n' || byte == '\r')
        return "prijelom retka";
    return "nevidljivi znak";
}

// What the check finds in one record's name and price, which is also what a table cannot carry
// back (uvoz refuses it); repeated codes are found beside it.
void record_findings(finding_list* f, unsigned long number, const product& p) {
    std::size_t length = name_length(p.name);
    if (length == sizeof p.name)
        found(f, number, "naziv nema kraja: zauzima svih 20 mjesta zapisa, a smije 19");
    if (unsigned char byte = control_byte(p.name, length)) {
        char what[96];
        std::snprintf(what, sizeof what, "naziv ima %s (0x%02x), koji se ne vidi",
                      control_words(byte), byte);
        found(f, number, what);
    }
    if (!std::isfinite(p.price)) {
        char what[96];
        std::snprintf(what, sizeof what, "cijena '%s' nije broj",
                      std::isnan(p.price) ? "nan"
                      : p.price > 0       ? "inf"
                                          : "-inf");
        found(f, number, what);
    }
}

} // namespace

namespace {

bool verdict_of(const char* path, file_verdict* verdict, bool whole);

// A file that is plainly no catalogue, a table or a workbook, said in one line rather than as
// a finding in every record. False, said, when it is none or cannot be read.
bool may_be_catalogue(const char* path) {
    file_verdict verdict;
    if (!verdict_of(path, &verdict, false))
        return false;
    if (!plainly_no_catalogue(verdict.kind))
        return true;
    say("datoteka %s nije datoteka proizvoda nego %s; nema sto provjeriti", path,
        kind_words(verdict.kind));
    say("tablica se uvozi naredbom: uvoz TABLICA DATOTEKA");
    return false;
}

} // namespace

int check_catalogue(const char* path) {
    if (!may_be_catalogue(path))
        return 1;
    catalogue_reader* reader = open_catalogue(path);
    if (!reader)
        return 1;
    // where each code first stood, by record number from 1
    code_map places;
    bool memory = proizvodi::map_open(&places);
    unsigned long number = 0;
    finding_list findings{path, 0};
    const product* records;
    std::size_t count;
    while (memory && (count = next_catalogue_records(reader, &records)) != 0) {
        for (std::size_t i = 0; i < count; ++i) {
            const product& p = records[i];
            ++number;
            if (!proizvodi::map_reserve(&places)) {
                memory = false;
                break;
            }
            std::uint32_t earlier = proizvodi::map_first(
                &places, static_cast<std::uint32_t>(p.code), static_cast<std::uint32_t>(number));
            if (earlier != 0) {
                char what[64];
                std::snprintf(what, sizeof what, "sifra %ld vec je u zapisu %lu",
                              static_cast<long>(p.code), static_cast<unsigned long>(earlier));
                found(&findings, number, what);
            }
            record_findings(&findings, number, p);
        }
    }
    proizvodi::map_close(&places);
    std::size_t rest = catalogue_rest_bytes(reader);
    bool read = close_catalogue(reader, path);
    if (!memory) {
        say("nema dovoljno memorije");
        return 1;
    }
    if (read)
        rest_finding(&findings, rest);
    end_findings(&findings);
    return read && findings.count == 0 ? 0 : 1;
}

namespace {

// Two names of one file: a command that read one and wrote the other would write over what it
// reads. Said, with the arguments' order, before anything is opened for writing.
bool one_file(const char* table, const char* path, const char* usage) {
    if (!host_same_file(table, path))
        return false;
    say("tablica %s i datoteka %s ista su datoteka; nista nije promijenjeno", table, path);
    say("upotreba: %s", usage);
    std::fputs("Pokrenite 'proizvodi-katalog --help' za upute.\n", stderr);
    return true;
}

// Says why the catalogue at `path` is not changed, and how to go on, when it is plainly no
// catalogue or a damaged one; true when it is sound.
bool sound_catalogue(const char* path, const file_verdict& v) {
    switch (v.kind) {
    case file_kind::catalogue:
        return true;
    case file_kind::stray_bytes:
        say("datoteka %s ima %llu %s iza zadnjeg cijelog zapisa (duljina %llu nije "
            "visekratnik od 32); nije promijenjena",
            path, v.size % sizeof(product),
            count_word(v.size % sizeof(product), "bajt", "bajta", "bajtova"), v.size);
        say("njezini cijeli zapisi prenose se u tablicu naredbom: izvoz %s TABLICA", path);
        return false;
    case file_kind::name_without_nul:
        say("datoteka %s nije datoteka proizvoda: naziv zapisa %llu nema kraja (zauzima svih 20 "
            "mjesta); nije promijenjena",
            path, v.record);
        say("sto u njoj ne valja, kaze: provjera %s", path);
        return false;
    default:
        say("datoteka %s nije datoteka proizvoda nego %s; nije promijenjena", path,
            kind_words(v.kind));
        say("tablica se uvozi naredbom: uvoz TABLICA DATOTEKA");
        return false;
    }
}

// What the open catalogue is: from its first bytes alone where they tell it and `whole` is
// not asked for, as an export needs to know, else read whole. False when a read failed.
bool verdict_read(std::FILE* file, bool whole, file_verdict* verdict) {
    if (whole)
        return catalogue_verdict(file, verdict);
    unsigned char start[4096];
    std::size_t got = std::fread(start, 1, sizeof start, file);
    if (std::ferror(file))
        return false;
    bool read_whole = false;
    long long length = plain_file_length(file);
    *verdict = {catalogue_start_verdict(start, got, &read_whole), 0,
                length > 0 ? static_cast<unsigned long long>(length) : got};
    // a workbook's sign is no proof on its own: the whole file decides
    return !read_whole || (std::fseek(file, 0, SEEK_SET) == 0 && catalogue_verdict(file, verdict));
}

// What the file at `path` is (see verdict_read); false, said, when it cannot be read.
bool verdict_of(const char* path, file_verdict* verdict, bool whole = true) {
    std::FILE* file = open_named_file(path, "rb");
    if (!file) {
        say_unopened("datoteka", path, errno);
        return false;
    }
    bool read = verdict_read(file, whole, verdict);
    std::fclose(file); // only read: its close has nothing to report
    if (!read)
        say("greska prilikom citanja datoteke %s", path);
    return read;
}

// Holds the catalogue for a change, saying so when it cannot.
catalogue_lock* hold_catalogue(const char* path, bool* created) {
    catalogue_lock* lock = host_lock_catalogue(path, created);
    if (lock)
        return lock;
    int error = errno;
    host_place place = place_of(path);
    if (error == ENOENT || error == ENOTDIR)
        say("datoteka %s ne moze se napraviti: nema mape u kojoj bi bila%s; provjerite ime i mapu",
            path, place.text);
    else if (error == EACCES || error == EPERM)
        say("datoteka %s ne moze se otvoriti ni napraviti%s: nemate dopustenje za nju", path,
            place.text);
    else
        say("datoteka %s ne moze se otvoriti ni napraviti%s", path, place.text);
    return lock;
}

#if PROIZVODI_WORKBOOKS
constexpr bool workbooks_built = true;

table_result read_workbook_table(std::FILE* file, const char* table, product_array* rows,
                                 std::FILE* messages) {
    return read_workbook_file(file, table, rows, messages);
}
#else
// Built without zlib: a workbook is refused as the other kinds of file that are no table.
constexpr bool workbooks_built = false;

table_result read_workbook_table(std::FILE*, const char*, product_array*, std::FILE*) {
    return table_result::unreadable;
}

bool workbook_name(const char*, workbook_format*) {
    return false;
}
#endif

// What a table's first bytes say it is; a pipe, whose bytes are gone once read, is taken for
// text, its rows refused one by one instead. The file is left at its start. False when a
// read failed.
bool table_kind_of(std::FILE* file, file_kind* kind) {
    *kind = file_kind::text;
    if (plain_file_length(file) < 0)
        return true;
    unsigned char start[4096];
    std::size_t got = std::fread(start, 1, sizeof start, file);
    if (std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    *kind = table_verdict(start, got);
    return true;
}

// A kind of file that is no table, in a few words.
const char* no_table_words(file_kind kind) {
    return kind == file_kind::catalogue ? "datoteka proizvoda (ima bajtove NUL)" : kind_words(kind);
}

// False, said, when the table uvoz is to read is plainly no table, or cannot be read; a
// workbook is one where its reader is built in, `*workbook` then true.
bool sound_table(std::FILE* file, const char* table, const char* path, bool* workbook) {
    file_kind kind;
    if (!table_kind_of(file, &kind)) {
        say("greska prilikom citanja tablice %s", table);
        return false;
    }
    *workbook = workbooks_built && kind == file_kind::spreadsheet;
    if (kind == file_kind::text || *workbook)
        return true;
    say("tablica %s nije tablica nego %s; datoteka %s nije promijenjena", table,
        no_table_words(kind), path);
    if (kind == file_kind::catalogue)
        say("tablica se navodi prva: uvoz TABLICA DATOTEKA");
    else
        say("spremite je iz proracunske tablice kao CSV (UTF-8 ili Windows-1250)");
    return false;
}

// The name of the one previous version that uvoz keeps beside a catalogue.
char* previous_name(const char* path) {
    static const char suffix[] = ".bak";
    std::size_t length = std::strlen(path);
    char* name = static_cast<char*>(std::malloc(length + sizeof suffix));
    if (name) {
        std::memcpy(name, path, length);
        std::memcpy(name + length, suffix, sizeof suffix);
    }
    return name;
}

// Copies a whole file, for the replacement that keeps the previous version.
bool copy_from(std::FILE* to, const void* content) {
    std::FILE* from = static_cast<std::FILE*>(const_cast<void*>(content));
    // from the start each time: a copy that could not be put in place is written where it is,
    // a second time
    if (std::fseek(from, 0, SEEK_SET) != 0)
        return false;
    unsigned char block[16 * 1024];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, from)) > 0)
        if (std::fwrite(block, 1, got, to) != got)
            return false;
    return !std::ferror(from);
}

// Keeps the catalogue as it is now beside it, as its previous version; an empty one is not
// worth a version that an earlier one would make way for. False, said, when it could not.
bool keep_previous(const char* path, const char* previous, unsigned long long size) {
    if (size == 0)
        return true;
    std::FILE* from = open_named_file(path, "rb");
    bool kept = from && replace_whole_file(previous, copy_from, from, true);
    if (from)
        std::fclose(from);
    if (!kept)
        say("prethodna datoteka %s nije sacuvana kao %s; datoteka nije promijenjena", path,
            previous);
    return kept;
}

// Writes the messages held in `held` to standard error through the console layer, a line at a
// time.
void pass_on(std::FILE* held) {
    if (std::fseek(held, 0, SEEK_SET) != 0)
        return;
    char line[4096];
    while (std::fgets(line, sizeof line, held))
        write_text(stderr, line, std::strlen(line));
}

// Reads the table whole into `rows`; false, said, when it is refused or cannot be read, or
// holds no product where none was asked for.
bool rows_of(std::FILE* file, const char* table, const char* path, bool empty_allowed,
             bool workbook, product_array* rows) {
    // the reader's refusals reach a console that converts text through the console layer too
    std::FILE* held = console_converts(stderr) ? std::tmpfile() : nullptr;
    std::FILE* messages = held ? held : stderr;
    table_result result = workbook ? read_workbook_table(file, table, rows, messages)
                                   : read_table_file(file, table, rows, messages);
    if (held) {
        pass_on(held);
        std::fclose(held); // a scratch file: its close has nothing to report
    }
    if (result == table_result::no_memory)
        say("nema dovoljno memorije");
    else if (result == table_result::unreadable)
        say("greska prilikom citanja tablice %s", table);
    else if (result == table_result::refused)
        say("tablica %s nije uvezena; datoteka %s nije promijenjena", table, path);
    else if (rows->count == 0 && !empty_allowed)
        say("tablica %s nema nijednog proizvoda; datoteka %s nije promijenjena (za praznu "
            "datoteku: uvoz --prazno)",
            table, path);
    else
        return true;
    return false;
}

// The import once the table is open and the catalogue held: 0 when the catalogue was replaced.
int import_held(std::FILE* file, const char* table, const char* path, const char* previous,
                bool empty_allowed, bool workbook, bool (*confirm)(const import_plan& plan)) {
    file_verdict verdict;
    if (!verdict_of(path, &verdict) || !sound_catalogue(path, verdict))
        return 1;
    product_array rows{nullptr, 0, 0};
    bool read = rows_of(file, table, path, empty_allowed, workbook, &rows);
    const import_plan plan{table, static_cast<unsigned long>(rows.count), path,
                           static_cast<unsigned long>(verdict.size / sizeof(product)), previous};
    bool saved = read && (!confirm || confirm(plan)) &&
                 keep_previous(path, previous, verdict.size) && save_records(&rows, path);
    // one line of what was done, beside the messages: standard output stays the data's
    if (saved && verdict.size > 0)
        say("uvezeno proizvoda: %lu iz tablice %s u datoteku %s; prethodna je sacuvana kao %s",
            static_cast<unsigned long>(rows.count), table, path, previous);
    else if (saved)
        say("uvezeno proizvoda: %lu iz tablice %s u datoteku %s",
            static_cast<unsigned long>(rows.count), table, path);
    free_records(&rows);
    return saved ? 0 : 1;
}

} // namespace

int import_table(const char* table, const char* path, bool empty_allowed,
                 bool (*confirm)(const import_plan& plan)) {
    const char* usage = "uvoz [--prazno] TABLICA DATOTEKA";
    char* previous = previous_name(path);
    if (!previous) {
        say("nema dovoljno memorije");
        return 1;
    }
    if (one_file(table, path, usage) || one_file(table, previous, usage)) {
        std::free(previous);
        return 2;
    }
    int status = 1;
    std::FILE* file = open_named_file(table, "rb");
    if (!file)
        say_unopened("tablica", table, errno);
    bool created = false;
    catalogue_lock* lock = nullptr;
    bool workbook = false;
    if (file && sound_table(file, table, path, &workbook) &&
        (lock = hold_catalogue(path, &created)))
        status = import_held(file, table, path, previous, empty_allowed, workbook, confirm);
    if (lock)
        host_unlock_catalogue(lock, status != 0);
    if (file)
        std::fclose(file); // only read: its close has nothing to report
    std::free(previous);
    return status;
}

namespace {

// The catalogue izvoz reads, when it is plainly none (the arguments swapped, say), and the
// table it would replace, when that is plainly no table: said, before the table is made.
bool export_refused(const char* path, const char* table, file_verdict* catalogue) {
    file_verdict& verdict = *catalogue;
    if (!verdict_of(path, &verdict, false))
        return true;
    if (plainly_no_catalogue(verdict.kind)) {
        say("datoteka %s nije datoteka proizvoda nego %s; tablica nije napravljena", path,
            kind_words(verdict.kind));
        say("upotreba: izvoz DATOTEKA TABLICA");
        return true;
    }
    std::FILE* file = table ? open_named_file(table, "rb") : nullptr;
    if (!file)
        return false; // none yet, or none to read: the replacement says what it finds
    file_kind kind;
    bool read = table_kind_of(file, &kind);
    // a workbook's sign is no proof on its own: a catalogue's first code may make it
    file_verdict whole;
    if (read && kind == file_kind::spreadsheet && (read = catalogue_verdict(file, &whole)) &&
        whole.kind == file_kind::catalogue)
        kind = file_kind::catalogue;
    std::fclose(file); // only read: its close has nothing to report
    workbook_format format;
    if (!read || kind == file_kind::text ||
        (workbooks_built && kind == file_kind::spreadsheet && workbook_name(table, &format)))
        return false; // what cannot be read, the replacement's own checks meet
    say("tablica %s nije tablica nego %s; nije promijenjena", table, no_table_words(kind));
    say("izvoz pise tablicu: izaberite ime koje nije ime postojece datoteke");
    return true;
}

// An export under way: the catalogue it reads, and what it met on the way.
struct table_export {
    catalogue_reader* reader;
    const char* path;               // the catalogue, open in the reader
    mutable finding_list findings;  // records a table cannot carry back
    mutable unsigned long checked;  // records checked for them, each named once
    mutable unsigned long warnings; // names and prices a spreadsheet will change
    mutable bool began;             // the table's file was made and written to
    bool workbook;                  // the table is a workbook of `format`
    workbook_format format;
    mutable std::string refusal; // why a workbook could not hold the records
};

// Writes the open catalogue as a table to `out`, counting what the table cannot carry. False
// when a write failed.
bool write_records(std::FILE* out, const table_export& e) {
    static table_writer writer;
    e.began = true;
    start_table(&writer, out);
    unsigned long number = 0;
    const product* records;
    std::size_t count;
    while (!writer.failed && (count = next_catalogue_records(e.reader, &records)) != 0) {
        for (std::size_t i = 0; i < count; ++i) {
            const product& p = records[i];
            const char* price = add_row(&writer, p);
            if (++number > e.checked) {
                record_findings(&e.findings, number, p);
                auto price_length =
                    static_cast<std::size_t>(writer.block + writer.used - 2 - price);
                e.warnings += warn_spreadsheet_changes(stderr, e.path, number, p, price,
                                                       price_length, e.warnings);
                e.checked = number;
            }
        }
    }
    return finish_table(&writer);
}

#if PROIZVODI_WORKBOOKS
// Writes the open catalogue as a workbook to `out`. False, said, when a write failed or a
// record cannot be held by the workbook.
bool write_workbook_records(std::FILE* out, const table_export& e) {
    static workbook_writer writer;
    e.began = true;
    bool written = start_workbook(&writer, out, e.format);
    unsigned long number = 0;
    const product* records;
    std::size_t count;
    while (written && (count = next_catalogue_records(e.reader, &records)) != 0) {
        for (std::size_t i = 0; i < count && written; ++i) {
            const product& p = records[i];
            if (++number > e.checked) {
                record_findings(&e.findings, number, p);
                e.checked = number;
            }
            written = add_workbook_row(&writer, p);
        }
    }
    if (!written && !writer.message.empty())
        e.refusal = writer.message;
    return finish_workbook(&writer) && written;
}
#endif

// A catalogue of more products than a sheet holds below its header, said before a workbook is
// made of it.
bool too_many_for_a_sheet(const char* path, const file_verdict& verdict) {
    unsigned long long products = verdict.size / sizeof(product);
    if (products <= max_sheet_rows - 1)
        return false;
    say("datoteka %s ima %llu proizvoda, a list radne knjige prima najvise %lu; izvezite je u "
        "CSV (.csv)",
        path, products, static_cast<unsigned long>(max_sheet_rows - 1));
    return true;
}

// The table's file, a stream nothing has gone to: written whole, and refused as a whole when
// the catalogue could not be read to its end, so that no table made from part of it takes
// the old one's place. A table that could not be replaced is written where it is, a second
// time, from the catalogue's start.
bool write_table_file(std::FILE* out, const void* content) {
    const table_export& e = *static_cast<const table_export*>(content);
    std::setvbuf(out, nullptr, _IONBF, 0); // the writer's blocks go out whole
    if (e.began && !rewind_catalogue_reader(e.reader))
        return false;
#if PROIZVODI_WORKBOOKS
    bool written = e.workbook ? write_workbook_records(out, e) : write_records(out, e);
#else
    bool written = write_records(out, e);
#endif
    return written && catalogue_read_whole(e.reader);
}

} // namespace

int export_table(const char* path, const char* table) {
    if (table && one_file(path, table, "izvoz DATOTEKA TABLICA"))
        return 2;
    file_verdict verdict;
    if (export_refused(path, table, &verdict))
        return 1;
    table_export e{nullptr,      path, {path, 0}, 0, 0, false, false, workbook_format::xlsx,
                   std::string()};
    e.workbook = workbooks_built && table && workbook_name(table, &e.format);
    if (e.workbook && too_many_for_a_sheet(path, verdict))
        return 1;
    catalogue_reader* reader = open_catalogue(path);
    if (!reader)
        return 1;
    e.reader = reader;
    // a user's table is their data, as a catalogue is: replaced whole, and made to last
    bool written =
        table ? replace_whole_file(table, write_table_file, &e, true) : write_records(stdout, e);
    std::size_t rest = catalogue_rest_bytes(reader);
    bool read = close_catalogue(reader, path);
    if (read && written)
        rest_finding(&e.findings, rest);
    end_findings(&e.findings);
    if (read && written && !e.workbook)
        end_spreadsheet_warnings(stderr, e.warnings);
    if (table && !written && read && !e.refusal.empty())
        say("tablica %s nije napravljena: %s", table, e.refusal.c_str());
    else if (table && !written && read)
        say(e.began ? "greska prilikom pisanja tablice %s" : "tablica %s ne moze se napraviti",
            table);
    else if (!table && !written)
        say("greska prilikom pisanja na standardni izlaz");
    return read && written && e.findings.count == 0 ? 0 : 1;
}

namespace {

// The addition once the catalogue is held: 0 when it was saved with the product at its end.
int add_held(const char* path, const product& p) {
    file_verdict verdict;
    if (!verdict_of(path, &verdict) || !sound_catalogue(path, verdict))
        return 1;
    product_array records{nullptr, 0, 0};
    if (!read_catalogue(path, &records)) {
        free_records(&records);
        return 1;
    }
    for (std::size_t i = 0; i < records.count; ++i) {
        if (records.records[i].code == p.code) {
            char name[sizeof p.name * max_utf8_per_byte + 1];
            const product& had = records.records[i];
            utf8_quoted(had.name, name_length(had.name), name, sizeof name);
            say("sifra %ld vec je u zapisu %lu datoteke %s, s nazivom '%s'; nista nije dodano "
                "(izaberite drugu sifru)",
                static_cast<long>(p.code), static_cast<unsigned long>(i + 1), path, name);
            free_records(&records);
            return 1;
        }
    }
    bool saved = false;
    if (!append_record(&records, p))
        say("nema dovoljno memorije");
    else
        saved = save_records(&records, path);
    if (saved) {
        char name[sizeof p.name * max_utf8_per_byte + 1];
        utf8_quoted(p.name, name_length(p.name), name, sizeof name);
        say("dodan je proizvod %ld '%s' u datoteku %s, koja sada ima proizvoda: %lu",
            static_cast<long>(p.code), name, path, static_cast<unsigned long>(records.count));
    }
    free_records(&records);
    return saved ? 0 : 1;
}

} // namespace

int add_product(const char* path, const product& p) {
    bool created = false;
    catalogue_lock* lock = hold_catalogue(path, &created);
    if (!lock)
        return 1;
    int status = add_held(path, p);
    host_unlock_catalogue(lock, status != 0);
    return status;
}
