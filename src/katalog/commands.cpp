// The commands, on the module's reader, listing and save.
#include "commands.h"

#include "code_places.h"
#include "csv_read.h"
#include "csv_write.h"
#include "format.h"
#include "host.h"
#include "product_file.h"
#include "products.h"
#include "records.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void say(const char* format, ...) {
    std::fputs("proizvodi-katalog: ", stderr);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

namespace {

// static: the reader's block is large, and one command runs at a time
record_reader reader;

// Opens the data file, saying so when it cannot. `missing` set, if given, when there is no
// such file, which is then no failure to say.
bool open_catalogue(const char* path, bool* missing = nullptr) {
    errno = 0;
    if (open_records(&reader, path))
        return true;
    if (missing && errno == ENOENT) {
        *missing = true;
        return false;
    }
    say("datoteka %s ne moze se otvoriti", path);
    return false;
}

// Closes the data file; false, said, when reading it stopped on an error.
bool close_catalogue(const char* path) {
    bool failed = reader.lost_place || std::ferror(reader.file);
    std::fclose(reader.file);
    if (failed)
        say("greska prilikom citanja datoteke %s", path);
    return !failed;
}

bool stdout_written() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    say("greska prilikom pisanja na standardni izlaz");
    return false;
}

// Every whole record of the data file into `out`. False, said, when it cannot be read; with
// `missing` a file that is not there is read as empty.
bool read_catalogue(const char* path, product_array* out, bool* missing = nullptr) {
    if (!open_catalogue(path, missing))
        return missing && *missing;
    const unsigned char* records;
    bool memory = true;
    while (std::size_t count = next_records(&reader, &records)) {
        for (std::size_t i = 0; i < count && memory; ++i)
            memory = append_record(out, record_at(records, i));
        if (!memory)
            break;
    }
    bool read = close_catalogue(path);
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
    if (!open_catalogue(path))
        return 1;
    const unsigned char* records;
    bool written = true;
    std::size_t count;
    while (written && (count = next_records(&reader, &records)) != 0) {
        for (std::size_t i = 0; i < count; ++i)
            print_product(record_at(records, i));
        written = !std::ferror(stdout); // a closed pipe: no use listing the rest
    }
    bool read = close_catalogue(path);
    std::fputc('\n', stdout);
    return stdout_written() && written && read ? 0 : 1;
}

namespace {

// One finding of the check, with the file and the record it is in.
void found(const char* path, unsigned long record, const char* what) {
    std::fprintf(stderr, "%s: zapis %lu: %s\n", path, record, what);
}

// What in a record a table cannot carry back: a name with no end, a price no number.
unsigned long lost_in_table(const char* path, unsigned long number, const product& p) {
    unsigned long findings = 0;
    if (name_length(p.name) == sizeof p.name) {
        found(path, number, "naziv nema NUL u svojih 20 bajtova");
        ++findings;
    }
    if (!std::isfinite(p.price)) {
        found(path, number, "cijena nije konacan broj");
        ++findings;
    }
    return findings;
}

// What the check finds in one record's name and price; repeated codes are found beside it.
unsigned long record_findings(const char* path, unsigned long number, const product& p) {
    unsigned long findings = 0;
    std::size_t length = name_length(p.name);
    if (length == sizeof p.name) {
        found(path, number, "naziv nema NUL u svojih 20 bajtova");
        ++findings;
    }
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(p.name[i]);
        if (byte < 0x20 || byte == 0x7F) {
            char what[64];
            std::snprintf(what, sizeof what, "naziv ima kontrolni bajt 0x%02x", byte);
            found(path, number, what);
            ++findings;
            break;
        }
    }
    if (!std::isfinite(p.price)) {
        found(path, number, "cijena nije konacan broj");
        ++findings;
    }
    return findings;
}

} // namespace

int check_catalogue(const char* path) {
    if (!open_catalogue(path))
        return 1;
    code_places places;
    open_places(&places);
    unsigned long number = 0, findings = 0;
    bool memory = true;
    const unsigned char* records;
    std::size_t count;
    while (memory && (count = next_records(&reader, &records)) != 0) {
        for (std::size_t i = 0; i < count; ++i) {
            product p = record_at(records, i);
            ++number;
            std::uint32_t earlier;
            if (!first_place(&places, p.code, static_cast<std::uint32_t>(number), &earlier)) {
                memory = false;
                break;
            }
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
    close_places(&places);
    // what the reader holds after the last whole record is the rest of the file
    std::size_t rest = reader.end - reader.begin;
    bool read = close_catalogue(path);
    if (!memory) {
        say("nema dovoljno memorije");
        return 1;
    }
    if (read && rest > 0) {
        std::fprintf(stderr, "%s: iza zadnjeg cijelog zapisa ostaje bajtova: %lu\n", path,
                     static_cast<unsigned long>(rest));
        ++findings;
    }
    return read && findings == 0 ? 0 : 1;
}

int import_table(const char* table, const char* path, bool empty_allowed) {
    std::FILE* file = host_open(table, "rb");
    if (!file) {
        say("tablica %s ne moze se otvoriti", table);
        return 1;
    }
    product_array rows{nullptr, 0, 0};
    table_result result = read_table_file(file, table, &rows, stderr);
    std::fclose(file); // only read: its close has nothing to report
    bool saved = false;
    if (result == table_result::no_memory)
        say("nema dovoljno memorije");
    else if (result == table_result::unreadable)
        say("greska prilikom citanja tablice %s", table);
    else if (result == table_result::refused)
        say("tablica %s nije uvezena; datoteka %s nije promijenjena", table, path);
    else if (rows.count == 0 && !empty_allowed)
        say("tablica %s nema nijednog proizvoda; datoteka %s nije promijenjena (za praznu "
            "datoteku: uvoz --prazno)",
            table, path);
    else
        saved = save_records(&rows, path);
    free_records(&rows);
    return saved ? 0 : 1;
}

int export_table(const char* path, const char* table) {
    if (!open_catalogue(path))
        return 1;
    std::FILE* out = stdout;
    if (table) {
        out = host_open(table, "wb");
        if (!out) {
            std::fclose(reader.file);
            say("tablica %s ne moze se napraviti", table);
            return 1;
        }
        std::setvbuf(out, nullptr, _IONBF, 0); // the writer's blocks go out whole
    }
    static table_writer writer;
    start_table(&writer, out);
    unsigned long number = 0, findings = 0;
    const unsigned char* records;
    std::size_t count;
    while (!writer.failed && (count = next_records(&reader, &records)) != 0) {
        for (std::size_t i = 0; i < count; ++i) {
            product p = record_at(records, i);
            findings += lost_in_table(path, ++number, p);
            add_row(&writer, p);
        }
    }
    bool read = close_catalogue(path);
    bool written = finish_table(&writer);
    if (table) {
        written = std::fclose(out) == 0 && written;
        if (!written)
            say("greska prilikom pisanja tablice %s", table);
    } else if (!written) {
        say("greska prilikom pisanja na standardni izlaz");
    }
    return read && written && findings == 0 ? 0 : 1;
}

int add_product(const char* path, const product& p) {
    product_array records{nullptr, 0, 0};
    bool missing = false;
    if (!read_catalogue(path, &records, &missing)) {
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
