// The commands, on the module's public face: its catalogue reader, listing and saves.
#include "commands.h"

#include "csv_read.h"
#include "csv_write.h"
#include "file_host.h"
#include "file_kind.h"
#include "kit/code_map.h"
#include "kit/words.h"
#include <proizvodi/catalogue_file.h>
#include <proizvodi/product_file.h>
#include <proizvodi/products.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using proizvodi::code_map;
using proizvodi::name_length;

void say(const char* format, ...) {
    std::fputs("proizvodi-katalog: ", stderr);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

namespace {

// Opens the data file, saying so when it cannot.
catalogue_reader* open_catalogue(const char* path) {
    catalogue_reader* reader = open_catalogue_reader(path);
    if (!reader)
        say("datoteka %s ne moze se otvoriti", path);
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

int list_catalogue(const char* path) {
    catalogue_reader* reader = open_catalogue(path);
    if (!reader)
        return 1;
    const product* records;
    bool written = true;
    std::size_t count;
    while (written && (count = next_catalogue_records(reader, &records)) != 0) {
        for (std::size_t i = 0; i < count; ++i)
            print_product(records[i]);
        written = !std::ferror(stdout); // a closed pipe: no use listing the rest
    }
    bool read = close_catalogue(reader, path);
    std::fputc('\n', stdout);
    return stdout_written() && written && read ? 0 : 1;
}

namespace {

// One finding of the check, with the file and the record it is in.
void found(const char* path, unsigned long record, const char* what) {
    std::fprintf(stderr, "%s: zapis %lu: %s\n", path, record, what);
}

// The bytes after the last whole record, which neither a check nor a table lets pass unsaid.
unsigned long rest_finding(const char* path, std::size_t rest) {
    if (rest == 0)
        return 0;
    std::fprintf(stderr, "%s: iza zadnjeg cijelog zapisa ostaje bajtova: %lu\n", path,
                 static_cast<unsigned long>(rest));
    return 1;
}

// What the check finds in one record's name and price, which is also what a table cannot carry
// back (uvoz refuses it); repeated codes are found beside it.
unsigned long record_findings(const char* path, unsigned long number, const product& p) {
    unsigned long findings = 0;
    std::size_t length = name_length(p.name);
    if (length == sizeof p.name) {
        found(path, number, "naziv nema NUL u svojih 20 bajtova");
        ++findings;
    }
    if (unsigned char byte = control_byte(p.name, length)) {
        char what[64];
        std::snprintf(what, sizeof what, "naziv ima kontrolni bajt 0x%02x", byte);
        found(path, number, what);
        ++findings;
    }
    if (!std::isfinite(p.price)) {
        found(path, number, "cijena nije konacan broj");
        ++findings;
    }
    return findings;
}

} // namespace

int check_catalogue(const char* path) {
    catalogue_reader* reader = open_catalogue(path);
    if (!reader)
        return 1;
    // where each code first stood, by record number from 1
    code_map places;
    bool memory = proizvodi::map_open(&places);
    unsigned long number = 0, findings = 0;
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
                found(path, number, what);
                ++findings;
            }
            findings += record_findings(path, number, p);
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
        findings += rest_finding(path, rest);
    return read && findings == 0 ? 0 : 1;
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
        say("datoteka %s ima %llu bajtova iza zadnjeg cijelog zapisa (duljina %llu nije "
            "visekratnik od 32); nije promijenjena",
            path, v.size % sizeof(product), v.size);
        say("njezini cijeli zapisi prenose se u tablicu naredbom: izvoz %s TABLICA", path);
        return false;
    case file_kind::name_without_nul:
        say("datoteka %s nema NUL u nazivu zapisa %llu pa nije datoteka proizvoda; nije "
            "promijenjena",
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
    *verdict = {catalogue_start_verdict(start, got, &read_whole), 0, got};
    // a workbook's sign is no proof on its own: the whole file decides
    return !read_whole || (std::fseek(file, 0, SEEK_SET) == 0 && catalogue_verdict(file, verdict));
}

// What the file at `path` is (see verdict_read); false, said, when it cannot be read.
bool verdict_of(const char* path, file_verdict* verdict, bool whole = true) {
    std::FILE* file = open_named_file(path, "rb");
    if (!file) {
        say("datoteka %s ne moze se otvoriti", path);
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
    if (!lock)
        say("datoteka %s ne moze se otvoriti ni napraviti", path);
    return lock;
}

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

// False, said, when the table uvoz is to read is plainly no table, or cannot be read.
bool sound_table(std::FILE* file, const char* table, const char* path) {
    file_kind kind;
    if (!table_kind_of(file, &kind)) {
        say("greska prilikom citanja tablice %s", table);
        return false;
    }
    if (kind == file_kind::text)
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

// Reads the table whole into `rows`; false, said, when it is refused or cannot be read, or
// holds no product where none was asked for.
bool rows_of(std::FILE* file, const char* table, const char* path, bool empty_allowed,
             product_array* rows) {
    table_result result = read_table_file(file, table, rows, stderr);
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
                bool empty_allowed) {
    file_verdict verdict;
    if (!verdict_of(path, &verdict) || !sound_catalogue(path, verdict))
        return 1;
    product_array rows{nullptr, 0, 0};
    bool saved = rows_of(file, table, path, empty_allowed, &rows) &&
                 keep_previous(path, previous, verdict.size) && save_records(&rows, path);
    if (saved && verdict.size > 0)
        std::printf("%s: uvezeno proizvoda: %lu; prethodna je sacuvana kao %s\n", path,
                    static_cast<unsigned long>(rows.count), previous);
    else if (saved)
        std::printf("%s: uvezeno proizvoda: %lu\n", path, static_cast<unsigned long>(rows.count));
    free_records(&rows);
    return saved && stdout_written() ? 0 : 1;
}

} // namespace

int import_table(const char* table, const char* path, bool empty_allowed) {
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
        say("tablica %s ne moze se otvoriti", table);
    bool created = false;
    catalogue_lock* lock = nullptr;
    if (file && sound_table(file, table, path) && (lock = hold_catalogue(path, &created)))
        status = import_held(file, table, path, previous, empty_allowed);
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
bool export_refused(const char* path, const char* table) {
    file_verdict verdict;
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
    std::fclose(file); // only read: its close has nothing to report
    if (!read || kind == file_kind::text)
        return false; // what cannot be read, the replacement's own checks meet
    say("tablica %s nije tablica nego %s; nije promijenjena", table, no_table_words(kind));
    say("izvoz pise tablicu: izaberite ime koje nije ime postojece datoteke");
    return true;
}

// An export under way: the catalogue it reads, and what it met on the way.
struct table_export {
    catalogue_reader* reader;
    const char* path;               // the catalogue, open in the reader
    mutable unsigned long findings; // records a table cannot carry back
    mutable unsigned long checked;  // records checked for them, each named once
    mutable unsigned long warnings; // names and prices a spreadsheet will change
    mutable bool began;             // the table's file was made and written to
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
                e.findings += record_findings(e.path, number, p);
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

// The table's file, a stream nothing has gone to: written whole, and refused as a whole when
// the catalogue could not be read to its end, so that no table made from part of it takes
// the old one's place. A table that could not be replaced is written where it is, a second
// time, from the catalogue's start.
bool write_table_file(std::FILE* out, const void* content) {
    const table_export& e = *static_cast<const table_export*>(content);
    std::setvbuf(out, nullptr, _IONBF, 0); // the writer's blocks go out whole
    if (e.began && !rewind_catalogue_reader(e.reader))
        return false;
    bool written = write_records(out, e);
    return written && catalogue_read_whole(e.reader);
}

} // namespace

int export_table(const char* path, const char* table) {
    if (table && one_file(path, table, "izvoz DATOTEKA TABLICA"))
        return 2;
    if (export_refused(path, table))
        return 1;
    catalogue_reader* reader = open_catalogue(path);
    if (!reader)
        return 1;
    table_export e{reader, path, 0, 0, 0, false};
    // a user's table is their data, as a catalogue is: replaced whole, and made to last
    bool written =
        table ? replace_whole_file(table, write_table_file, &e, true) : write_records(stdout, e);
    std::size_t rest = catalogue_rest_bytes(reader);
    bool read = close_catalogue(reader, path);
    if (read && written)
        e.findings += rest_finding(path, rest);
    if (read && written)
        end_spreadsheet_warnings(stderr, e.warnings);
    if (table && !written && read)
        say(e.began ? "greska prilikom pisanja tablice %s" : "tablica %s ne moze se napraviti",
            table);
    else if (!table && !written)
        say("greska prilikom pisanja na standardni izlaz");
    return read && written && e.findings == 0 ? 0 : 1;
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
            say("sifra %ld vec je u zapisu %lu datoteke %s", static_cast<long>(p.code),
                static_cast<unsigned long>(i + 1), path);
            free_records(&records);
            return 1;
        }
    }
    bool saved = false;
    if (!append_record(&records, p))
        say("nema dovoljno memorije");
    else
        saved = save_records(&records, path);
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
