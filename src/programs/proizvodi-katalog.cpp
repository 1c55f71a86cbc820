// proizvodi-katalog: makes, lists, checks and converts product data files.
#include "katalog/commands.h"
#include "katalog/console_out.h"
#include "katalog/cp1250.h"
#include "katalog/csv_read.h"
#include "katalog/explorer.h"
#include "katalog/file_host.h"
#include <proizvodi/process.h>
#include <proizvodi/products.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const own_catalogue = "C:\\cdat\\Proizvodi.dat";

const char* const help_text =
    "Upotreba: proizvodi-katalog NAREDBA [ARGUMENTI]\n"
    "Pravi, ispisuje i provjerava datoteke proizvoda i prenosi ih u tablice.\n"
    "Bez DATOTEKE naredba radi s datotekom C:\\cdat\\Proizvodi.dat.\n"
    "TABLICA je CSV ili radna knjiga (.xlsx, .ods); radna knjiga cuva svaki naziv\n"
    "kako je upisan kad je proracunska tablica otvori i spremi, CSV ne.\n"
    "\n"
    "Naredbe:\n"
    "  ispis [DATOTEKA]                   ispisuje svaki zapis datoteke\n"
    "  provjera [DATOTEKA]                navodi greske po broju zapisa (prvih 20,\n"
    "                                     zatim koliko ih je jos)\n"
    "  uvoz [--prazno] TABLICA DATOTEKA   zamjenjuje datoteku redovima tablice\n"
    "  izvoz [DATOTEKA] [TABLICA]         pise datoteku kao tablicu (bez TABLICE na izlaz)\n"
    "  dodaj DATOTEKA SIFRA NAZIV CIJENA  dodaje jedan proizvod\n"
    "\n"
    "      --prazno   uz uvoz: tablica bez proizvoda daje praznu datoteku\n"
    "                 (bez nje se takva tablica odbija)\n"
    "  -h, --help     ovaj tekst (bilo gdje u naredbi; nijedna datoteka se ne dira)\n"
    "      --version  verzija programa\n"
    "  --             kraj opcija: sve iza toga su argumenti, i kad pocinju crticom\n"
    "                 (npr. dodaj DATOTEKA 7 -- -Kafa- 1,5)\n"
    "\n"
    "Poruke idu na standardni izlaz za greske; uvoz i dodaj na kraju jednim\n"
    "retkom kazu sto su napravili. Na standardnom izlazu ostaju samo podaci.\n"
    "U konzoli ispis i poruke pisu hrvatska slova kako ih konzola prikazuje;\n"
    "u datoteku ili cijev ispis ide bajt po bajt (nazivi u Windows-1250).\n"
    "Za pogresno napisanu naredbu program predlaze najblizu.\n"
    "\n"
    "Izlazni kod: 0 uspjeh, 1 greska u podacima ili datoteci (ili nalaz provjere),\n"
    "2 pogresna upotreba.\n";

int usage_error() {
    std::fputs("Pokrenite 'proizvodi-katalog --help' za upute.\n", stderr);
    return 2;
}

// The characters of an argument: UTF-8's, or one a byte where it is taken as Windows-1250.
std::size_t characters_of(const char* text, std::size_t length, bool utf8) {
    if (!utf8)
        return length;
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i)
        count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return count;
}

// A name that cannot be stored, quoted, with what to do about it.
void say_name_refused(const char* name, std::size_t length, bool utf8, name_status status) {
    // a long name's start, not cut inside a UTF-8 letter
    std::size_t start = std::min<std::size_t>(length, 30);
    while (utf8 && start < length && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80)
        --start;
    char shown[96];
    utf8_quoted(name, start, shown, sizeof shown);
    const char* more = start < length ? "..." : "";
    if (status == name_status::too_long) {
        unsigned long count = characters_of(name, length, utf8);
        say("NAZIV '%s%s' ima %lu %s, a smije najvise 19; skratite ga", shown, more, count,
            count_word(count, "znak", "znaka", "znakova"));
    } else if (status == name_status::control) {
        // not shown: a line break in it would break the message
        say("NAZIV ima nevidljivi znak 0x%02x (prijelom retka, tabulator i slicni ne mogu u "
            "naziv)",
            control_byte(name, length));
    } else {
        say("NAZIV '%s%s' ima znak koji se ne moze spremiti (nazivi se spremaju u "
            "Windows-1250); zamijenite ga",
            shown, more);
    }
}

// The product the arguments of dodaj name; false, said, when one of them names none.
bool product_from(char* code, char* name, char* price, product* p) {
    std::memset(p, 0, sizeof *p);
    char shown[96];
    if (!parse_code(code, std::strlen(code), &p->code)) {
        utf8_quoted(code, std::strlen(code), shown, sizeof shown);
        say("SIFRA '%s' nije cijeli broj od -2147483648 do 2147483647", shown);
        return false;
    }
    std::size_t length = std::strlen(name);
    bool utf8 = valid_utf8(name, length);
    name_status status = parse_name(name, length, utf8, p->name);
    if (status != name_status::ok) {
        say_name_refused(name, length, utf8, status);
        return false;
    }
    utf8_quoted(price, std::strlen(price), shown, sizeof shown);
    if (!parse_price(price, std::strlen(price), true, &p->price)) {
        say("CIJENA '%s' nije broj; napisite je samo brojkama, npr. 12,50 ili 12.50", shown);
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

// Command names compared as a user mistypes them: letters in any case, and two letters
// swapped count as one slip.
std::size_t slips_between(const char* typed, const char* name) {
    std::size_t m = std::strlen(typed), n = std::strlen(name);
    if (m > 32)
        return m;
    std::size_t d[34][34]; // d[i][j]: slips between the first i and the first j letters
    for (std::size_t i = 0; i <= m; ++i)
        for (std::size_t j = 0; j <= n; ++j) {
            if (i == 0 || j == 0) {
                d[i][j] = i + j;
                continue;
            }
            bool same = std::tolower(static_cast<unsigned char>(typed[i - 1])) == name[j - 1];
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + !same});
            if (i > 1 && j > 1 &&
                std::tolower(static_cast<unsigned char>(typed[i - 1])) == name[j - 2] &&
                std::tolower(static_cast<unsigned char>(typed[i - 2])) == name[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[m][n];
}

// An unknown command, with the one it most likely meant, or all of them.
int unknown_command(const char* name) {
    const command* nearest = nullptr;
    std::size_t fewest = 3; // more slips than that is another word
    for (const command& c : commands) {
        std::size_t slips = slips_between(name, c.name);
        if (slips < fewest) {
            fewest = slips;
            nearest = &c;
        }
    }
    char shown[96];
    utf8_quoted(name, std::strlen(name), shown, sizeof shown);
    if (nearest)
        say("nepoznata naredba '%s'; mozda ste mislili '%s'", shown, nearest->name);
    else
        say("nepoznata naredba '%s'; naredbe su: ispis, provjera, uvoz, izvoz, dodaj", shown);
    return usage_error();
}

const char* const end_of_options = "--";

// An argument that is an option: a dash and more, though not a negative number.
bool is_option(const char* arg) {
    return arg[0] == '-' && arg[1] != '\0' && !std::isdigit(static_cast<unsigned char>(arg[1])) &&
           arg[1] != '.' && arg[1] != ',';
}

// -h or --help anywhere before the end of the options.
bool asks_for_help(int argc, char* argv[]) {
    for (int i = 1; i < argc && std::strcmp(argv[i], end_of_options) != 0; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return true;
    return false;
}

int show_help() {
    bool written = write_text(stdout, help_text, std::strlen(help_text));
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

// The arguments after the command's name into `c`, options taken out: 0, or the exit code of
// a usage error, said.
int read_call(const command& chosen, int argc, char* argv[], call* c) {
    const char* const empty_option = "--prazno";
    *c = {argv + 2, 0, false};
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && std::strcmp(arg, end_of_options) == 0) {
            options = false;
        } else if (!options || !is_option(arg)) {
            c->args[c->count++] = argv[i];
        } else if (std::strcmp(arg, empty_option) == 0 && chosen.takes_empty) {
            c->empty_allowed = true;
        } else if (std::strcmp(arg, empty_option) == 0) {
            say("opcija '%s' vrijedi samo za uvoz", empty_option);
            return usage_error();
        } else {
            char shown[96];
            utf8_quoted(arg, std::strlen(arg), shown, sizeof shown);
            say("nepoznata opcija '%s' uz %s (ime datoteke koje pocinje crticom navedite iza "
                "'--')",
                shown, chosen.name);
            return usage_error();
        }
    }
    if (c->count < chosen.least || c->count > chosen.most) {
        bool few = c->count < chosen.least;
        say("%s argumenata za %s (%d, a %s %d); upotreba: %s %s", few ? "premalo" : "previse",
            chosen.name, c->count, few ? "treba ih" : "najvise ih je",
            few ? chosen.least : chosen.most, chosen.name, chosen.arguments);
        return usage_error();
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    start_process();
    binary_standard_output();
    std::atexit(wait_if_own_console); // after every way out, so that each message can be read
    if (!(argv = host_arguments(&argc, argv))) {
        say("nema dovoljno memorije");
        return 1;
    }
    // the console's own letters for the messages and the listing; numbers keep their point
    std::setlocale(LC_CTYPE, "");
    if (asks_for_help(argc, argv))
        return show_help();
    if (argc < 2 && host_console_own()) // a double-click
        return export_beside(own_catalogue);
    if (argc < 2) {
        say("nije navedena naredba (ispis, provjera, uvoz, izvoz ili dodaj)");
        return usage_error();
    }
    const char* name = argv[1];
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
    if (!chosen && name[0] == '-') {
        char shown[96];
        utf8_quoted(name, std::strlen(name), shown, sizeof shown);
        say("nepoznata opcija '%s'", shown);
        return usage_error();
    }
    if (!chosen)
        return unknown_command(name);
    call c;
    if (int status = read_call(*chosen, argc, argv, &c))
        return status;
    // the listing and the table go out in large blocks
    static char out_buffer[64 * 1024];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    return chosen->run(c);
}
