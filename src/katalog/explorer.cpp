// Explorer's ways in: a dropped table imported, a dropped catalogue or a double-click exported,
// and every question asked on the console before a file is replaced.
#include "explorer.h"

#include "commands.h"
#include "file_host.h"
#include <proizvodi/catalogue_file.h>
#include <proizvodi/process.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The extension of the file's own name (after its folder), from the dot; "" without one.
const char* extension_of(const char* file) {
    const char* name = file;
    for (const char* at = file; *at; ++at)
        if (*at == '\\' || *at == '/' || *at == ':')
            name = at + 1;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot : "";
}

bool same_letters(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// Asks on the console; true for an answer that starts with d (da). No answer, a failed read
// or the input's end, is a no.
bool agreed(const char* question) {
    std::fputs(question, stdout);
    std::fputs(" (d/n) ", stdout);
    std::fflush(stdout);
    char answer[64];
    if (!std::fgets(answer, sizeof answer, stdin)) {
        std::fputc('\n', stdout);
        return false;
    }
    const char* first = answer;
    while (*first == ' ' || *first == '\t')
        ++first;
    return *first == 'd' || *first == 'D';
}

// Says what the import will do, and asks before a catalogue with products is replaced.
bool import_agreed(const import_plan& plan) {
    std::printf("Tablica %s ima proizvoda: %lu.\n", plan.table, plan.rows);
    if (plan.products == 0)
        return true; // nothing that could be lost
    std::printf("Datoteka %s sada ima proizvoda: %lu; sacuvat ce se kao %s.\n", plan.path,
                plan.products, plan.previous);
    if (agreed("Zamijeniti je proizvodima iz tablice?"))
        return true;
    std::printf("Datoteka %s nije promijenjena.\n", plan.path);
    return false;
}

// The name of the table beside `catalogue`, on the heap; null without memory.
char* table_beside(const char* catalogue) {
    static const char table_extension[] = ".csv";
    std::size_t stem = std::strlen(catalogue) - std::strlen(extension_of(catalogue));
    char* table = static_cast<char*>(std::malloc(stem + sizeof table_extension));
    if (table) {
        std::memcpy(table, catalogue, stem);
        std::memcpy(table + stem, table_extension, sizeof table_extension);
    }
    return table;
}

bool file_there(const char* file) {
    std::FILE* opened = open_named_file(file, "rb");
    if (opened)
        std::fclose(opened); // only read: its close has nothing to report
    return opened != nullptr;
}

} // namespace

bool is_table_name(const char* file) {
    const char* extension = extension_of(file);
#if PROIZVODI_WORKBOOKS
    if (same_letters(extension, ".xlsx") || same_letters(extension, ".ods"))
        return true;
#endif
    return same_letters(extension, ".csv") || same_letters(extension, ".txt");
}

bool dropped_file(const char* argument) {
    return argument[0] != '-' && file_there(argument);
}

int open_dropped(const char* file, const char* catalogue) {
    if (is_table_name(file))
        return import_table(file, catalogue, false, import_agreed);
    return export_beside(file);
}

int export_beside(const char* catalogue) {
    char* table = table_beside(catalogue);
    if (!table) {
        say("nema dovoljno memorije");
        return 1;
    }
    if (file_there(table)) {
        std::printf("Tablica %s vec postoji.\n", table);
        if (!agreed("Zamijeniti je proizvodima iz datoteke?")) {
            std::printf("Tablica %s nije promijenjena.\n", table);
            std::free(table);
            return 1;
        }
    }
    int status = export_table(catalogue, table);
    if (status == 0)
        std::printf("Proizvodi iz %s zapisani su u tablicu %s; otvara se dvoklikom.\n", catalogue,
                    table);
    std::free(table);
    return status;
}

void wait_if_own_console() {
    if (host_console_own())
        pause_console();
}
