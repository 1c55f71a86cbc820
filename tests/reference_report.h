// The report as the standard printf conversions write it, one fprintf a line, with the line
// ends the report stores: what the report's own formatting is held against by the tests and
// the fuzzer, and timed against by the benchmark.
#ifndef PROIZVODI_TESTS_REFERENCE_REPORT_H
#define PROIZVODI_TESTS_REFERENCE_REPORT_H

#include <proizvodi/products.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Writes the report of the products that `next` hands out, one a call, until it hands out
// none (returns false), each line begun with `eol`.
template <typename Next> void write_reference_lines(std::FILE* out, Next next, const char* eol) {
    static const char linija[50] = "----------------------------------------------";
    std::fprintf(out, "%s%sPROIZVODI%s%s", linija, eol, eol, linija);
    std::fprintf(out, "%s%5s %10s %30s %10s", eol, "RB", "Sifra", "Naziv", "Cijena");
    int count = 0;
    product p;
    while (next(&p))
        std::fprintf(out, "%s%5d %10d %30.20s %10lf", eol, ++count, p.code, p.name, p.price);
    std::fprintf(out, "%s%s%sUkupno: %d", eol, linija, eol, count);
}

// The report written to a file, for names that hold no line feed.
template <typename Next> void write_reference_report(std::FILE* out, Next next) {
    write_reference_lines(out, next, "\r\n");
}

// The report's bytes, every line feed stored as CR LF, those in names too.
template <typename Next> std::string reference_report(Next next) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    if (!out)
        std::abort();
    write_reference_lines(out, next, "\n");
    std::fclose(out);
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\n')
            bytes += '\r';
        bytes += text[i];
    }
    std::free(text);
    return bytes;
}

#endif
