// proizvodi-katalog: makes, lists, checks and converts product data files.
#include "katalog/commands.h"
#include "katalog/cp1250.h"
#include "katalog/csv_read.h"
#include "katalog/explorer.h"
#include "katalog/file_host.h"
#include <proizvodi/process.h>
#include <proizvodi/products.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const own_catalogue = "C:\\cdat\\Proizvodi.dat";

const char* const help_text =
    "Upotreba: proizvodi-katalog NAREDBA [ARGUMENTI]\n"
    "Pravi, ispisuje i provjerava datoteke proizvoda i prenosi ih u tablice (CSV).\n"
    "Bez DATOTEKE naredba radi s datotekom C:\\cdat\\Proizvodi.dat.\n"
    "\n"
    "Naredbe:\n"
    "  ispis [DATOTEKA]                   ispisuje svaki zapis datoteke\n"
    "  provjera [DATOTEKA]                navodi svaku gresku, po broju zapisa\n"
    "  uvoz [--prazno] TABLICA DATOTEKA   zamjenjuje datoteku redovima tablice\n"
    "  izvoz [DATOTEKA] [TABLICA]         pise datoteku kao tablicu (bez TABLICE na izlaz)\n"
    "  dodaj DATOTEKA SIFRA NAZIV CIJENA  dodaje jedan proizvod\n"
    "\n"
    "      --prazno   uz uvoz: tablica bez proizvoda daje praznu datoteku\n"
    "                 (bez nje se takva tablica odbija)\n"
    "  -h, --help     ovaj tekst\n"
    "      --version  verzija programa\n"
    "\n"
    "Izlazni kod: 0 uspjeh, 1 greska u podacima ili datoteci (ili nalaz provjere),\n"
    "2 pogresna upotreba.\n";

int usage_error() {
    std::fputs("Pokrenite 'proizvodi-katalog --help' za upute.\n", stderr);
    return 2;
}

// The product the arguments of dodaj name; false, said, when one of them names none.
bool product_from(char* code, char* name, char* price, product* p) {
    std::memset(p, 0, sizeof *p);
    if (!parse_code(code, std::strlen(code), &p->code)) {
        say("SIFRA '%s' nije cijeli broj od 32 bita", code);
        return false;
    }
    std::size_t length = std::strlen(name);
    switch (parse_name(name, length, valid_utf8(name, length), p->name)) {
    case name_status::ok:
        break;
    case name_status::too_long:
        say("NAZIV '%s' je duzi od 19 bajtova", name);
        return false;
    case name_status::not_in_code_page:
    case name_status::has_nul:
        say("NAZIV '%s' ima znak kojeg nema u Windows-1250", name);
        return false;
    case name_status::control:
        // not shown: a line break in it would break the message
        say("NAZIV ima kontrolni znak 0x%02x", control_byte(name, length));
        return false;
    }
    std::size_t price_length = std::strlen(price);
    char shown[64];
    std::snprintf(shown, sizeof shown, "%s", price);
    if (!parse_price(price, price_length, true, &p->price)) {
        say("CIJENA '%s' nije konacan broj", shown);
        return false;
    }
    return true;
}

// What a command is given: its arguments, the options taken out, and the option uvoz takes.
struct call {
    char** args;
    int count;
    bool empty_allowed;
};

// The catalogue a command names first, or the program's own.
const char* catalogue_of(const call& c) {
    return c.count > 0 ? c.args[0] : own_catalogue;
}

int run_list(const call& c) {
    return list_catalogue(catalogue_of(c));
}

int run_check(const call& c) {
    return check_catalogue(catalogue_of(c));
}

int run_import(const call& c) {
    return import_table(c.args[0], c.args[1], c.empty_allowed);
}

int run_export(const call& c) {
    return export_table(catalogue_of(c), c.count > 1 ? c.args[1] : nullptr);
}

int run_add(const call& c) {
    product p;
    if (!product_from(c.args[1], c.args[2], c.args[3], &p))
        return usage_error();
    return add_product(c.args[0], p);
}

struct command {
    const char* name;
    int least, most; // arguments after the name
    const char* arguments;
    bool takes_empty; // the option --prazno
    int (*run)(const call& c);
};

const command commands[] = {
    {"ispis", 0, 1, "[DATOTEKA]", false, run_list},
    {"provjera", 0, 1, "[DATOTEKA]", false, run_check},
    {"uvoz", 2, 2, "[--prazno] TABLICA DATOTEKA", true, run_import},
    {"izvoz", 0, 2, "[DATOTEKA] [TABLICA]", false, run_export},
    {"dodaj", 4, 4, "DATOTEKA SIFRA NAZIV CIJENA", false, run_add},
};

} // namespace

int main(int argc, char* argv[]) {
    start_process();
    binary_standard_output();
    std::atexit(wait_if_own_console); // after every way out, so that each message can be read
    if (!(argv = host_arguments(&argc, argv))) {
        say("nema dovoljno memorije");
        return 1;
    }
    if (argc < 2 && host_console_own()) // a double-click
        return export_beside(own_catalogue);
    if (argc < 2) {
        say("nije navedena naredba");
        return usage_error();
    }
    const char* name = argv[1];
    if (std::strcmp(name, "-h") == 0 || std::strcmp(name, "--help") == 0) {
        std::fputs(help_text, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(name, "--version") == 0) {
        std::fputs("proizvodi-katalog " PROIZVODI_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const command* chosen = nullptr;
    for (const command& c : commands)
        if (std::strcmp(name, c.name) == 0)
            chosen = &c;
    if (!chosen && argc == 2 && dropped_file(name))
        return open_dropped(name, own_catalogue);
    if (!chosen) {
        if (name[0] == '-')
            say("nepoznata opcija '%s'", name);
        else
            say("nepoznata naredba '%s'", name);
        return usage_error();
    }
    // uvoz's one option, before, between or after its arguments, taken out of them
    const char* const empty_option = "--prazno";
    bool empty_allowed = false;
    int count = 0;
    char** args = argv + 2;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], empty_option) != 0) {
            args[count++] = argv[i];
        } else if (chosen->takes_empty) {
            empty_allowed = true;
        } else {
            say("opcija '%s' vrijedi samo za uvoz", empty_option);
            return usage_error();
        }
    }
    if (count < chosen->least || count > chosen->most) {
        say("pogresan broj argumenata; upotreba: %s %s", chosen->name, chosen->arguments);
        return usage_error();
    }
    // the listing and the table go out in large blocks
    static char out_buffer[64 * 1024];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    return chosen->run({args, count, empty_allowed});
}
