// A workbook's first sheet as products: the header rules of a CSV table, each cell's kind
// checked against its column, every refusal named by its cell.
#include "workbook_table.h"

#include "kit/code_index.h"
#include "table_columns.h"
#include "zip_read.h"
#include <proizvodi/catalogue_file.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

bool ends_with(const char* path, const char* ending) {
    std::size_t length = std::strlen(path), size = std::strlen(ending);
    if (length < size)
        return false;
    for (std::size_t i = 0; i < size; ++i)
        if (std::tolower(static_cast<unsigned char>(path[length - size + i])) != ending[i])
            return false;
    return true;
}

// Which workbook the archive holds, by its parts; false for none read here.
bool format_of_parts(const zip_archive& archive, workbook_format* format) {
    if (find_part(archive, "xl/workbook.xml"))
        *format = workbook_format::xlsx;
    else if (find_part(archive, "content.xml"))
        *format = workbook_format::ods;
    else
        return false;
    return true;
}

} // namespace

bool workbook_name(const char* path, workbook_format* format) {
    if (ends_with(path, ".xlsx"))
        *format = workbook_format::xlsx;
    else if (ends_with(path, ".ods"))
        *format = workbook_format::ods;
    else
        return false;
    return true;
}

namespace {

// The most a workbook file may be: far more than a full sheet of products takes, and within the
// offsets a long holds on every host, which the archive's reader seeks with.
constexpr long long max_workbook_bytes = 1ll << 30;

// What a cell of the wrong kind is, in a few words.
const char* kind_words(cell_kind kind) {
    switch (kind) {
    case cell_kind::string:
        return "tekst";
    case cell_kind::number:
        return "broj";
    case cell_kind::boolean:
        return "logicka vrijednost";
    case cell_kind::date:
        return "datum";
    case cell_kind::error:
        return "greska formule";
    }
    return "";
}

// How many refused cells are named before the rest are only counted, as for a CSV table.
// Where a code first stood: the row of each record, in step with the records (which are kept
// once a row is refused too, so that a repeat can be named), and of each row whose code was
// taken but which was refused after it.
struct code_rows {
    std::uint32_t* rows; // of the records
    std::size_t capacity;
    std::vector<std::pair<std::int32_t, std::uint32_t>> refused;
};

struct sheet_reading {
    const char* table;
    std::FILE* messages;
    std::string sheet;
    product_array* out;
    proizvodi::code_index codes; // every code taken
    code_rows first_rows;
    bool memory;
    bool first;               // the next row is the sheet's first with a value
    bool named;               // a header named the columns, which may then be anywhere among others
    std::uint32_t columns[3]; // of the code, the name and the price
    unsigned long refused;
};

// A cell's value as a refusal quotes it, as a CSV table's is: on the message's one line, a
// control character shown as '?' (none reaches the console to act there), and its first 40
// characters only, "..." after them. The sheet's text is UTF-8.
std::string shown_value(std::string_view text) {
    quoted_value q;
    quote(&q, text.data(), text.size(), true);
    return std::string(q.text, q.length);
}

// Names a refused cell (or row, with no column) until enough are named, then counts.
void refuse(sheet_reading* r, std::uint32_t row, const workbook_cell* cell, std::uint32_t column,
            const std::string& why) {
    if (r->refused++ >= max_named_refusals)
        return;
    std::fprintf(r->messages, "%s: list \"%s\", celija %s", r->table, shown_value(r->sheet).c_str(),
                 cell_name(column, row).c_str());
    if (cell)
        std::fprintf(r->messages, " (\"%s\")", shown_value(cell->text).c_str());
    std::fprintf(r->messages, ": %s\n", why.c_str());
}

const workbook_cell* cell_at(const workbook_row& row, std::uint32_t column) {
    for (const workbook_cell& cell : row.cells)
        if (cell.column == column)
            return &cell;
    return nullptr;
}

// The header's columns when the first row names all three, by the rule of a CSV table's
// header; otherwise false, and the sheet's first three columns hold them. A row named so is
// never a product.
bool named_columns(const workbook_row& row, std::uint32_t columns[3]) {
    if (row.cells.empty())
        return false;
    std::vector<cell_text> texts(row.cells.back().column + 1, cell_text{"", 0});
    for (const workbook_cell& cell : row.cells)
        if (cell.kind == cell_kind::string)
            texts[cell.column] = cell_text{cell.text.data(), cell.text.size()};
    table_columns named;
    if (!columns_of_header(texts.data(), texts.size(), true, &named))
        return false;
    columns[0] = static_cast<std::uint32_t>(named.code);
    columns[1] = static_cast<std::uint32_t>(named.name);
    columns[2] = static_cast<std::uint32_t>(named.price);
    return true;
}

bool whole_code(const workbook_cell& cell, std::int32_t* code) {
    double value = cell.value;
    // a price's reading also takes a '+', which a code's text does not
    if (!cell.valued || cell.text[0] == '+') {
        const char* end = cell.text.data() + cell.text.size();
        auto read = std::from_chars(cell.text.data(), end, value);
        if (read.ec != std::errc() || read.ptr != end)
            return false;
    }
    if (value != std::floor(value) || value < -2147483648.0 || value > 2147483647.0)
        return false;
    *code = static_cast<std::int32_t>(value);
    return true;
}

bool take_code(sheet_reading* r, const workbook_row& row, std::int32_t* code) {
    std::uint32_t column = r->columns[0];
    const workbook_cell* cell = cell_at(row, column);
    if (!cell) {
        refuse(r, row.number, nullptr, column, "nema sifre");
        return false;
    }
    bool read = false;
    if (cell->kind == cell_kind::number)
        read = whole_code(*cell, code);
    else if (cell->kind == cell_kind::string)
        read = parse_code(cell->text.data(), cell->text.size(), code);
    if (read)
        return true;
    if (cell->kind == cell_kind::number || cell->kind == cell_kind::string)
        refuse(r, row.number, cell, column,
               "sifra mora biti cijeli broj od -2147483648 do 2147483647");
    else
        refuse(r, row.number, cell, column,
               std::string("sifra mora biti cijeli broj, a ovo je ") + kind_words(cell->kind));
    return false;
}

bool take_name(sheet_reading* r, const workbook_row& row, char* name) {
    std::uint32_t column = r->columns[1];
    const workbook_cell* cell = cell_at(row, column);
    if (!cell) {
        std::memset(name, 0, sizeof(product::name));
        return true; // an empty name, as an empty field of a CSV table gives
    }
    if (cell->kind != cell_kind::string && cell->kind != cell_kind::number) {
        refuse(r, row.number, cell, column,
               std::string("naziv mora biti tekst, a ovo je ") + kind_words(cell->kind));
        return false;
    }
    switch (parse_name(cell->text.data(), cell->text.size(), true, name)) {
    case name_status::ok:
        return true;
    case name_status::too_long:
        refuse(r, row.number, cell, column, "naziv je dulji od 19 znakova");
        return false;
    case name_status::not_in_code_page:
        refuse(r, row.number, cell, column,
               "naziv ima znak kojeg nema u kodnoj stranici Windows-1250");
        return false;
    case name_status::has_nul:
    case name_status::control:
        refuse(r, row.number, cell, column, "naziv ima kontrolni znak");
        return false;
    }
    return false;
}

bool take_price(sheet_reading* r, const workbook_row& row, double* price) {
    std::uint32_t column = r->columns[2];
    const workbook_cell* cell = cell_at(row, column);
    if (!cell) {
        refuse(r, row.number, nullptr, column, "nema cijene");
        return false;
    }
    if (cell->kind == cell_kind::number) {
        if (cell->valued) {
            *price = cell->value;
            return true;
        }
        if (parse_point_price(cell->text.data(), cell->text.size(), price))
            return true;
        refuse(r, row.number, cell, column, "cijena nije broj koji se moze zapisati");
        return false;
    }
    if (cell->kind == cell_kind::string)
        refuse(r, row.number, cell, column,
               "cijena je upisana kao tekst; upisite je kao broj (oblik celije: broj)");
    else
        refuse(r, row.number, cell, column,
               std::string("cijena mora biti broj, a ovo je ") + kind_words(cell->kind));
    return false;
}

// Keeps the row of the record at `index`. False without memory.
bool keep_row(code_rows* rows, std::size_t index, std::uint32_t row) {
    if (index == rows->capacity) {
        std::size_t more = std::max<std::size_t>(rows->capacity * 2, 1024);
        void* grown = std::realloc(rows->rows, more * sizeof *rows->rows);
        if (!grown)
            return false;
        rows->rows = static_cast<std::uint32_t*>(grown);
        rows->capacity = more;
    }
    rows->rows[index] = row;
    return true;
}

// The row where `code` first stood: a record's, or a refused row's. A repeat is rare, and
// looked for only while refusals are named, so a scan does.
std::uint32_t first_row_of(const sheet_reading* r, std::int32_t code) {
    for (std::size_t i = 0; i < r->out->count; ++i)
        if (r->out->records[i].code == code)
            return r->first_rows.rows[i];
    for (const auto& taken : r->first_rows.refused)
        if (taken.first == code)
            return taken.second;
    return 0;
}

// The name and the price of a row that has them as most rows do, read with nothing said; false
// leaves the row to take_name and take_price, which say what is wrong, if anything.
bool plain_name_and_price(const sheet_reading* r, const workbook_row& row, product* p) {
    const workbook_cell* name = cell_at(row, r->columns[1]);
    const workbook_cell* price = cell_at(row, r->columns[2]);
    if (!name || name->kind != cell_kind::string || !price || price->kind != cell_kind::number ||
        !price->valued)
        return false;
    p->price = price->value;
    return parse_name(name->text.data(), name->text.size(), true, p->name) == name_status::ok;
}

// A row beyond the three columns with no header to say which is which.
bool beyond_columns(sheet_reading* r, const workbook_row& row, bool named) {
    if (named || row.cells.empty() || row.cells.back().column < 3)
        return false;
    refuse(r, row.number, &row.cells.back(), row.cells.back().column,
           "red ima vise od tri stupca; prvi red moze imenovati stupce: sifra, naziv, cijena");
    return true;
}

bool take_row(void* context, const workbook_row& row) {
    sheet_reading* r = static_cast<sheet_reading*>(context);
    if (r->first) {
        r->first = false;
        bool named = r->named = named_columns(row, r->columns);
        std::int32_t code;
        const workbook_cell* code_cell = cell_at(row, 0);
        // a first row of text only is a header, as in a CSV table, when it holds no code
        bool plain_header = !row.cells.empty() && code_cell &&
                            code_cell->kind == cell_kind::string &&
                            !parse_code(code_cell->text.data(), code_cell->text.size(), &code);
        for (const workbook_cell& cell : row.cells)
            plain_header = plain_header && cell.kind == cell_kind::string;
        // nor a price, with either mark: such a row is a product, refused for its code
        const workbook_cell* price_cell = cell_at(row, 2);
        if (plain_header && price_cell) {
            // parse_price reads a text of its own, one for each mark
            std::string comma(price_cell->text), point(price_cell->text);
            double price;
            plain_header = !parse_price(&comma[0], comma.size(), true, &price) &&
                           !parse_price(&point[0], point.size(), false, &price);
        }
        if (named || plain_header)
            return true;
    }
    if (beyond_columns(r, row, r->named))
        return true;
    // a row is refused for the first of its cells that is wrong, as a CSV row for one reason
    product p;
    std::memset(&p, 0, sizeof p);
    if (!take_code(r, row, &p.code))
        return true;
    // the name and the price read while the code's place in the index comes into the cache
    proizvodi::index_prefetch(&r->codes, p.code);
    bool plain = plain_name_and_price(r, row, &p);
    proizvodi::code_probe probe;
    if (proizvodi::index_find(&r->codes, p.code, &probe)) {
        // the earlier row is looked for only while refusals are named
        bool named = r->refused < max_named_refusals;
        refuse(r, row.number, cell_at(row, r->columns[0]), r->columns[0],
               named ? "sifra je vec u retku " + std::to_string(first_row_of(r, p.code)) : "");
        return true;
    }
    if (!proizvodi::index_reserve(&r->codes, &probe)) {
        r->memory = false;
        return false;
    }
    proizvodi::index_add(&r->codes, &probe);
    if (!plain && (!take_name(r, row, p.name) || !take_price(r, row, &p.price))) {
        r->first_rows.refused.emplace_back(p.code, row.number);
        return true;
    }
    // kept after a refusal too, for where a code stood; none is saved then
    if (!append_record(r->out, p) || !keep_row(&r->first_rows, r->out->count - 1, row.number)) {
        r->memory = false;
        return false;
    }
    return true;
}

table_result read_sheet(std::FILE* file, const char* table, product_array* out,
                        std::FILE* messages) {
    zip_archive archive;
    workbook_format format;
    std::string message;
    if (!open_zip_file(file, &archive, &message) || !format_of_parts(archive, &format)) {
        if (archive.read_failed)
            return table_result::unreadable;
        if (message.empty())
            message = "nije radna knjiga koja se ovdje cita; spremite je kao .xlsx, .ods ili CSV";
        std::fprintf(messages, "%s: %s\n", table, message.c_str());
        return table_result::refused;
    }
    sheet_reading r{table, messages, std::string(), out,       {}, {nullptr, 0, {}},
                    true,  true,     false,         {0, 1, 2}, 0};
    // as many codes as the sheet's rows are likely to be, when they are as short as plain rows
    // of products come packed, and never more than a sheet holds
    std::size_t rows_likely = std::min<std::size_t>(archive.size / 16, max_sheet_rows);
    reserve_records(out, rows_likely);
    if (!proizvodi::index_open(&r.codes, nullptr, rows_likely))
        return table_result::no_memory;
    bool read = read_workbook(&archive, format, &r.sheet, take_row, &r, &message);
    proizvodi::index_close(&r.codes);
    std::free(r.first_rows.rows);
    if (!r.memory)
        return table_result::no_memory;
    if (!read && archive.read_failed)
        return table_result::unreadable;
    if (!read) {
        std::fprintf(messages, "%s: %s\n", table, message.c_str());
        return table_result::refused;
    }
    if (r.refused > max_named_refusals)
        std::fprintf(messages, "%s: i jos %lu odbijenih celija\n", table,
                     r.refused - max_named_refusals);
    return r.refused ? table_result::refused : table_result::accepted;
}

} // namespace

table_result read_workbook_file(std::FILE* file, const char* table, product_array* out,
                                std::FILE* messages) {
    // the archive is read a piece at a time, as its directory says, so nothing holds it whole
    if (plain_file_length(file) > max_workbook_bytes) {
        std::fprintf(messages, "%s: radna knjiga veca je od 1 GiB; spremite je kao CSV\n", table);
        return table_result::refused;
    }
    try {
        return read_sheet(file, table, out, messages);
    } catch (const std::bad_alloc&) {
        // the workbook's strings come from the standard library, which says so by throwing
        return table_result::no_memory;
    }
}
