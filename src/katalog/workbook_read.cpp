// The workbook reader: each part streamed from the archive through the XML reader into the
// handler of its kind.
#include "workbook_read.h"

#include "cp1250.h"
#include "fields_read.h"
#include "xml_read.h"
#include "zip_read.h"

#include <charconv>
#include <cstring>
#include <deque>
#include <new>
#include <string_view>
#if defined(_GLIBCXX_HAS_GTHREADS)
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

std::string cell_name(std::uint32_t column, std::uint32_t row) {
    std::string letters;
    for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row);
}

namespace {

enum class step { go_on, finished, failed };

typedef step (*xml_handler)(void* context, xml_reader& xml, xml_event event);

// Takes what it can straight from the reader's unread bytes, moving the reader past it, before
// the next event; leaves the rest to the events.
typedef step (*xml_shortcut)(void* context, xml_reader& xml);

struct part_run {
    xml_reader xml;
    xml_handler handler;
    xml_shortcut shortcut; // or null
    void* context;
    bool finished; // the handler has all it wants
    bool failed;
    std::string* message;
    std::string part;
};

// Hands each event to the handler until the reader wants more bytes.
bool drain(part_run* run) {
    while (!run->finished && !run->failed) {
        if (run->shortcut && !run->xml.pending_end) {
            step s = run->shortcut(run->context, run->xml);
            run->failed = s == step::failed;
            if (run->failed)
                break;
        }
        xml_event event = next_xml(&run->xml);
        if (event == xml_event::more)
            return true;
        if (event == xml_event::failed) {
            *run->message = run->part + ": " + run->xml.message;
            run->failed = true;
            break;
        }
        if (event == xml_event::done)
            break;
        step s = run->handler(run->context, run->xml, event);
        run->finished = s == step::finished;
        run->failed = s == step::failed;
    }
    return false;
}

bool take_block(void* context, const char* bytes, std::size_t size) {
    part_run* run = static_cast<part_run*>(context);
    feed_xml(&run->xml, bytes, size);
    drain(run);
    return !run->failed && !run->finished;
}

#if defined(_GLIBCXX_HAS_GTHREADS)
// A part inflated on the calling thread while its XML is read on another: the two take about
// as long each for a large sheet. The inflated bytes go across in a few large blocks; every
// block given is read, in order, before the part's end or fault is looked at, so the rows, the
// refusals and the message are those of a read on one thread.
struct handoff {
    static constexpr std::size_t block_size = 256 * 1024, blocks = 4;
    std::mutex lock;
    std::condition_variable changed;
    std::string block[blocks];
    std::size_t first, waiting; // the blocks full and not yet read, as a ring
    std::string filling;        // what the inflating side has not yet handed over
    std::string reading;        // the block the reading side has, its room made beforehand
    bool ended;                 // nothing more will be handed over
    bool stopped;               // the reading side wants no more
    part_run* run;
};

bool hand_over(handoff* h) {
    std::unique_lock<std::mutex> held(h->lock);
    h->changed.wait(held, [h] { return h->waiting < handoff::blocks || h->stopped; });
    if (h->stopped)
        return false;
    h->block[(h->first + h->waiting) % handoff::blocks].swap(h->filling);
    ++h->waiting;
    h->filling.clear();
    h->changed.notify_all();
    return true;
}

bool give_block(void* context, const char* bytes, std::size_t size) {
    handoff* h = static_cast<handoff*>(context);
    while (size > 0) {
        std::size_t room = handoff::block_size - h->filling.size();
        std::size_t taken = std::min(room, size);
        h->filling.append(bytes, taken); // within its capacity: no memory is asked for
        bytes += taken;
        size -= taken;
        if (h->filling.size() == handoff::block_size && !hand_over(h))
            return false;
    }
    std::lock_guard<std::mutex> held(h->lock);
    return !h->stopped;
}

// The reading side: each block in turn, until the last or until the handler stops.
void read_blocks(handoff* h) {
    // no memory is asked for on this thread but the handler's, whose running out is caught
    std::string& block = h->reading;
    for (;;) {
        {
            std::unique_lock<std::mutex> held(h->lock);
            h->changed.wait(held, [h] { return h->waiting > 0 || h->ended; });
            if (h->waiting == 0)
                return;
            block.swap(h->block[h->first]);
            h->first = (h->first + 1) % handoff::blocks;
            --h->waiting;
            h->changed.notify_all();
        }
        bool more;
        try {
            more = take_block(h->run, block.data(), block.size());
        } catch (const std::bad_alloc&) {
            say_out_of_memory(h->run->message);
            h->run->failed = true;
            more = false;
        }
        if (!more) {
            std::lock_guard<std::mutex> held(h->lock);
            h->stopped = true;
            h->changed.notify_all();
            return;
        }
    }
}

void end_handoff(handoff* h, std::thread* reader) {
    {
        std::lock_guard<std::mutex> held(h->lock);
        h->ended = true;
        h->changed.notify_all();
    }
    reader->join();
}

// Inflates the part into `run` with its XML read on a thread of its own; false, with nothing
// read, when no thread could start.
bool read_part_beside(zip_archive* archive, const zip_part& part, part_run* run, bool* read,
                      std::string* zip_message) {
    handoff h;
    for (std::string& block : h.block)
        block.reserve(handoff::block_size);
    h.filling.reserve(handoff::block_size);
    h.reading.reserve(handoff::block_size);
    h.first = h.waiting = 0;
    h.ended = h.stopped = false;
    h.run = run;
    std::thread reader;
    try {
        reader = std::thread(read_blocks, &h);
    } catch (const std::system_error&) {
        return false;
    }
    try {
        *read = read_part(archive, part, give_block, &h, zip_message);
    } catch (const std::bad_alloc&) {
        // reading a file's packed bytes asks for memory: the reader ends before the thread goes
        end_handoff(&h, &reader);
        throw;
    }
    // what was inflated before the end or a fault is read too, as on one thread
    if (!h.filling.empty())
        hand_over(&h);
    end_handoff(&h, &reader);
    return true;
}
#endif

// Reads the part through `handler`. A handler that has what it wants ends the read early.
bool read_xml_part(zip_archive* archive, const zip_part& part, xml_handler handler, void* context,
                   std::string* message, xml_shortcut shortcut = nullptr) {
    part_run run;
    start_xml(&run.xml);
    run.handler = handler;
    run.shortcut = shortcut;
    run.context = context;
    run.finished = false;
    run.failed = false;
    run.message = message;
    run.part = part.name;
    std::string zip_message;
    bool read;
#if defined(_GLIBCXX_HAS_GTHREADS)
    // a part of more than a block, as a sheet of products is
    if (part.size <= handoff::block_size ||
        !read_part_beside(archive, part, &run, &read, &zip_message))
#endif
        read = read_part(archive, part, take_block, &run, &zip_message);
    if (!read) {
        if (run.failed)
            return false;
        if (!run.finished) {
            *message = part.name + ": " + zip_message;
            return false;
        }
        return true;
    }
    end_xml(&run.xml);
    drain(&run);
    if (run.failed)
        return false;
    return true;
}

bool fail(std::string* message, const std::string& text) {
    *message = text;
    return false;
}

bool named(const xml_reader& xml, std::string_view local) {
    return local_name(xml.name) == local;
}

bool parse_index(std::string_view text, std::uint64_t* value) {
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, *value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Plain decimal digits, a sign and a point, short enough that no double overflows: what a
// sheet's numbers mostly are, told apart without converting them.
bool plain_decimal(std::string_view text) {
    std::size_t at = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    std::size_t digits = 0, points = 0;
    // eight digits at a time while there are eight; the rest, and what follows, one by one
    for (std::uint64_t value;
         text.size() - at >= 8 && leading_digits(text.data() + at, &value) == 8;)
        at += 8, digits += 8;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else if (text[i] == '.' && points++ == 0)
            continue;
        else
            return false;
    }
    return digits > 0 && text.size() <= 40;
}

// A number as most sheets write one, with its value: a sign, digits, a point, an exponent.
bool plain_number(std::string_view text, double* value) {
    const char* end = text.data() + text.size();
    // a number's text is only read, with no comma to mark and put back
    if (read_price(const_cast<char*>(text.data()), end, false, value) != end)
        return false;
    // a value too small for a double reads as 0 here, and is no number a sheet holds
    return *value != 0 || plain_decimal(text);
}

bool number_text(std::string_view text) {
    if (plain_decimal(text))
        return true;
    double value;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    auto result = std::from_chars(begin, end, value);
    return begin != end && result.ec == std::errc() && result.ptr == end;
}

// A cell reference's column and row ("B7": 1 and 7); false when it is none.
bool parse_reference(std::string_view text, std::uint32_t* column, std::uint32_t* row) {
    std::size_t at = 0;
    std::uint64_t c = 0;
    while (at < text.size() && text[at] >= 'A' && text[at] <= 'Z' && at < 4)
        c = c * 26 + static_cast<std::uint64_t>(text[at++] - 'A' + 1);
    std::uint64_t r = 0;
    if (at == 0 || !parse_index(text.substr(at), &r) || c > max_sheet_columns || r == 0 ||
        r > max_sheet_rows)
        return false;
    *column = static_cast<std::uint32_t>(c - 1);
    *row = static_cast<std::uint32_t>(r);
    return true;
}

// Characters XML cannot hold stand as _xHHHH_ in a workbook's strings, and a "_x" that
// begins such a form as _x005F_ before it.
std::string unescape_xstring(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
            std::uint32_t value = 0;
            const char* digits = text.data() + i + 2;
            auto result = std::from_chars(digits, digits + 4, value, 16);
            if (result.ec == std::errc() && result.ptr == digits + 4 && value < 0x80) {
                out += static_cast<char>(value);
                i += 6;
                continue;
            }
            if (result.ec == std::errc() && result.ptr == digits + 4) {
                char utf8[4];
                out.append(utf8, put_utf8(utf8, value));
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The texts of a row's cells that are not in the reader's bytes as they stand there, kept until
// the row has gone to the sink: in a deque, so that a text kept stays where it is as more are
// added, and reused from row to row, so that their storage is made once.
struct row_texts {
    std::deque<std::string> kept;
    std::size_t used;
};

std::string* next_kept(row_texts* texts) {
    if (texts->used == texts->kept.size())
        texts->kept.emplace_back();
    return &texts->kept[texts->used++];
}

// The text of `from`, moved where it stays until the row has gone; `from` gets storage back.
std::string_view keep(row_texts* texts, std::string* from) {
    std::string* kept = next_kept(texts);
    kept->swap(*from);
    return *kept;
}

// A workbook's string with its _xHHHH_ forms read: the text itself where it has none.
std::string_view xstring(row_texts* texts, std::string_view text) {
    if (text.find("_x") == std::string_view::npos)
        return text;
    std::string* kept = next_kept(texts);
    *kept = unescape_xstring(text);
    return *kept;
}

// Appends a text event's text; the first of a value taken without a copy.
void add_text(std::string* to, std::string* text) {
    if (to->empty())
        to->swap(*text);
    else
        *to += *text;
}

bool checked_text(const workbook_cell& cell, std::uint32_t row, std::string* message) {
    if (valid_utf8(cell.text.data(), cell.text.size()))
        return true;
    return fail(message, "celija " + cell_name(cell.column, row) + " nije ispravan UTF-8");
}

// ---- .xlsx

struct relationships {
    std::vector<std::string> ids, targets, types;
};

step read_relationship(void* context, xml_reader& xml, xml_event event) {
    relationships* r = static_cast<relationships*>(context);
    if (event == xml_event::start && named(xml, "Relationship")) {
        const std::string* id = xml_value(xml, "Id");
        const std::string* target = xml_value(xml, "Target");
        const std::string* type = xml_value(xml, "Type");
        r->ids.push_back(id ? *id : "");
        r->targets.push_back(target ? *target : "");
        r->types.push_back(type ? *type : "");
    }
    return step::go_on;
}

struct first_sheet {
    bool found;
    std::string name, id;
};

step read_sheet_entry(void* context, xml_reader& xml, xml_event event) {
    first_sheet* s = static_cast<first_sheet*>(context);
    if (event != xml_event::start || !named(xml, "sheet"))
        return step::go_on;
    const std::string* name = xml_value(xml, "name");
    const std::string* id = xml_local_value(xml, "id");
    if (!name || !id)
        return step::go_on;
    s->found = true;
    s->name = *name;
    s->id = *id;
    return step::finished;
}

struct shared_strings {
    std::vector<std::string> strings;
    std::string current;
    bool in_item, in_text, in_phonetic;
};

step read_shared_string(void* context, xml_reader& xml, xml_event event) {
    shared_strings* s = static_cast<shared_strings*>(context);
    std::string_view name = local_name(xml.name);
    if (event == xml_event::start) {
        if (name == "si") {
            s->in_item = true;
            s->current.clear();
        } else if (name == "rPh") {
            s->in_phonetic = true;
        } else if (name == "t") {
            s->in_text = s->in_item && !s->in_phonetic;
        }
    } else if (event == xml_event::end) {
        if (name == "si") {
            s->strings.push_back(unescape_xstring(s->current));
            s->in_item = false;
        } else if (name == "rPh") {
            s->in_phonetic = false;
        } else if (name == "t") {
            s->in_text = false;
        }
    } else if (event == xml_event::text && s->in_text) {
        s->current += xml.text;
    }
    return step::go_on;
}

// Whether a number format shows a date or a time: one of the built-in ones that do, or a code
// with a day, month, year, hour or second in it outside quotes, escapes and brackets.
bool date_format_code(const std::string& code) {
    bool quoted = false, bracket = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (quoted) {
            quoted = c != '"';
        } else if (bracket) {
            bracket = c != ']';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            // elapsed hours, minutes and seconds are a time; colours and conditions are not
            if (i + 1 < code.size() && std::strchr("hHmMsS", code[i + 1]))
                return true;
            bracket = true;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (std::strchr("dDmMyYhHsS", c)) {
            return true;
        }
    }
    return false;
}

bool builtin_date_format(std::uint64_t id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

struct styles {
    std::vector<std::uint64_t> custom_ids;
    std::vector<bool> custom_dates;
    std::vector<bool> date_styles; // by the cell's style index
    bool in_cell_formats;
};

step read_style(void* context, xml_reader& xml, xml_event event) {
    styles* s = static_cast<styles*>(context);
    std::string_view name = local_name(xml.name);
    if (event == xml_event::start && name == "numFmt") {
        std::uint64_t id;
        const std::string* code = xml_value(xml, "formatCode");
        const std::string* id_text = xml_value(xml, "numFmtId");
        if (code && id_text && parse_index(*id_text, &id)) {
            s->custom_ids.push_back(id);
            s->custom_dates.push_back(date_format_code(*code));
        }
    } else if (name == "cellXfs") {
        s->in_cell_formats = event == xml_event::start;
    } else if (event == xml_event::start && name == "xf" && s->in_cell_formats) {
        std::uint64_t id = 0;
        const std::string* id_text = xml_value(xml, "numFmtId");
        bool date = false;
        if (id_text && parse_index(*id_text, &id)) {
            date = builtin_date_format(id);
            for (std::size_t i = 0; i < s->custom_ids.size(); ++i)
                if (s->custom_ids[i] == id)
                    date = s->custom_dates[i];
        }
        s->date_styles.push_back(date);
    }
    return step::go_on;
}

// A cell of a row in a plain form (below), its pieces pointing into the reader's bytes.
enum class plain_content { none, value, inline_text };

struct plain_cell {
    std::string_view r, s, t, text;
    bool has_r, has_s, has_t;
    plain_content content;
};

struct xlsx_sheet {
    const std::vector<std::string>* strings;
    const std::vector<bool>* date_styles;
    workbook_row_sink sink;
    void* context;
    std::string* message;
    workbook_row row;
    row_texts texts;
    bool in_data, in_row, in_cell, in_value, in_inline, in_text, in_phonetic;
    std::uint32_t last_row, next_column;
    std::uint32_t column;
    // the cell's type: in the reader's bytes for a plain row, else in `type_kept`
    std::string_view type;
    std::string type_kept, value, inline_text;
    std::uint64_t style;
    bool has_value, has_inline;
    std::uint64_t cells;
    // a plain row's pieces as scanned, reused from row to row
    std::vector<plain_cell> plain;
};

step sheet_failed(xlsx_sheet* s, const std::string& text) {
    *s->message = text;
    return step::failed;
}

// A row's start, with its number as written, if it has one.
step begin_xlsx_row(xlsx_sheet* s, const std::string_view* r) {
    std::uint64_t number = s->last_row + 1;
    if (r && !parse_index(*r, &number))
        return sheet_failed(s,
                            "redak s neispravnim brojem \"" + std::string(r->substr(0, 20)) + "\"");
    if (number <= s->last_row || number > max_sheet_rows)
        return sheet_failed(s, "redak " + std::to_string(number) +
                                   " nije po redu ili je "
                                   "izvan lista");
    s->row.number = static_cast<std::uint32_t>(number);
    s->row.cells.clear();
    s->texts.used = 0;
    s->last_row = s->row.number;
    s->next_column = 0;
    s->in_row = true;
    return step::go_on;
}

// A cell's start, with the attributes it has; `t` stays where it is until the cell's end.
step begin_xlsx_cell(xlsx_sheet* s, const std::string_view* r, const std::string_view* t,
                     const std::string_view* style) {
    std::uint32_t column = s->next_column, row = s->row.number;
    if (r && (!parse_reference(*r, &column, &row) || row != s->row.number))
        return sheet_failed(s, "celija s neispravnom oznakom \"" + std::string(r->substr(0, 20)) +
                                   "\"");
    if (column < s->next_column || column >= max_sheet_columns)
        return sheet_failed(s, "celija " + cell_name(column, row) + " nije po redu");
    s->column = column;
    s->next_column = column + 1;
    s->type = t ? *t : std::string_view("n");
    s->style = 0;
    if (style && !parse_index(*style, &s->style))
        return sheet_failed(s, "celija " + cell_name(column, row) + " ima neispravan stil");
    s->value.clear();
    s->inline_text.clear();
    s->has_value = s->has_inline = false;
    s->in_cell = true;
    return step::go_on;
}

step start_xlsx_row(xlsx_sheet* s, xml_reader& xml) {
    const std::string* r = xml_value(xml, "r");
    std::string_view number = r ? std::string_view(*r) : std::string_view();
    return begin_xlsx_row(s, r ? &number : nullptr);
}

step start_xlsx_cell(xlsx_sheet* s, xml_reader& xml) {
    // the three attributes a cell may have, in one pass
    std::string_view r, t, style;
    bool has_r = false, has_t = false, has_style = false;
    for (std::size_t i = 0; i < xml.attribute_count; ++i) {
        std::string_view name = xml.attributes[i].name;
        if (name.size() == 1 && name[0] == 'r')
            r = xml.attributes[i].value, has_r = true;
        else if (name.size() == 1 && name[0] == 't')
            t = xml.attributes[i].value, has_t = true;
        else if (name.size() == 1 && name[0] == 's')
            style = xml.attributes[i].value, has_style = true;
    }
    if (has_t) {
        // the attributes go with the next event; the type is wanted at the cell's end
        s->type_kept.assign(t.data(), t.size());
        t = s->type_kept;
    }
    return begin_xlsx_cell(s, has_r ? &r : nullptr, has_t ? &t : nullptr,
                           has_style ? &style : nullptr);
}

std::string where(const xlsx_sheet* s) {
    return cell_name(s->column, s->row.number);
}

// A cell's end, with its value and its inline text where it has them; both stay where they
// are until the row has gone to the sink.
step end_xlsx_cell(xlsx_sheet* s, const std::string_view* value,
                   const std::string_view* inline_text) {
    s->in_cell = false;
    workbook_cell cell{s->column, cell_kind::string, {}, false, 0};
    std::string_view t = s->type;
    bool ascii = false; // a number, checked as one: no need to check it as UTF-8
    if (t == "inlineStr") {
        if (!inline_text)
            return step::go_on;
        cell.text = xstring(&s->texts, *inline_text);
    } else if (!value) {
        return step::go_on;
    } else if (t == "n") { // the most usual first
        cell.valued = plain_number(*value, &cell.value);
        if (!cell.valued && !number_text(*value))
            return sheet_failed(s, "celija " + where(s) + " ima neispravan broj \"" +
                                       std::string(value->substr(0, 40)) + "\"");
        bool date = s->style < s->date_styles->size() && (*s->date_styles)[s->style];
        cell.kind = date ? cell_kind::date : cell_kind::number;
        cell.text = *value;
        ascii = true;
    } else if (t == "s") {
        std::uint64_t index;
        if (!parse_index(*value, &index) || index >= s->strings->size())
            return sheet_failed(s, "celija " + where(s) + " upucuje na tekst kojeg nema");
        cell.text = (*s->strings)[index];
    } else if (t == "str") {
        cell.text = xstring(&s->texts, *value);
    } else if (t == "b") {
        if (*value != "0" && *value != "1")
            return sheet_failed(s, "celija " + where(s) + " ima neispravnu logicku vrijednost");
        cell.kind = cell_kind::boolean;
        cell.text = *value == "1" ? "true" : "false";
    } else if (t == "e") {
        cell.kind = cell_kind::error;
        cell.text = *value;
    } else if (t == "d") {
        cell.kind = cell_kind::date;
        cell.text = *value;
    } else {
        return sheet_failed(s, "celija " + where(s) + " je nepoznate vrste \"" +
                                   std::string(t.substr(0, 20)) + "\"");
    }
    if (!ascii && !checked_text(cell, s->row.number, s->message))
        return step::failed;
    if (++s->cells > max_sheet_cells)
        return sheet_failed(s, "list ima vise celija nego sto se ovdje cita");
    s->row.cells.push_back(cell);
    return step::go_on;
}

// A cell's end as the events gave it: its value and text kept until the row has gone.
step end_xlsx_event_cell(xlsx_sheet* s) {
    std::string_view value, inline_text;
    if (s->has_value)
        value = keep(&s->texts, &s->value);
    if (s->has_inline)
        inline_text = keep(&s->texts, &s->inline_text);
    return end_xlsx_cell(s, s->has_value ? &value : nullptr,
                         s->has_inline ? &inline_text : nullptr);
}

step read_xlsx_sheet(void* context, xml_reader& xml, xml_event event) {
    xlsx_sheet* s = static_cast<xlsx_sheet*>(context);
    std::string_view name = local_name(xml.name);
    if (event == xml_event::text) {
        if (s->in_value)
            add_text(&s->value, &xml.text);
        else if (s->in_text)
            add_text(&s->inline_text, &xml.text);
        return step::go_on;
    }
    bool start = event == xml_event::start;
    if (name == "sheetData") {
        s->in_data = start;
    } else if (name == "row" && s->in_data) {
        if (start)
            return start_xlsx_row(s, xml);
        s->in_row = false;
        if (!s->row.cells.empty() && !s->sink(s->context, s->row))
            return step::failed;
    } else if (name == "c" && s->in_row) {
        if (start)
            return start_xlsx_cell(s, xml);
        return end_xlsx_event_cell(s);
    } else if (s->in_cell) {
        if (name == "v") {
            s->in_value = start;
            s->has_value = true;
        } else if (name == "is") {
            s->in_inline = start;
            s->has_inline = true;
        } else if (name == "rPh") {
            s->in_phonetic = start;
        } else if (name == "t") {
            s->in_text = start && s->in_inline && !s->in_phonetic;
        }
    }
    return step::go_on;
}

// ---- rows as spreadsheets write them, read without the events

// Almost every row of a sheet is in one of a few plain forms: such a row is scanned whole from
// the reader's bytes and handed to the same steps the events take, which check it the same
// way. Anything else (another attribute, white space, a reference to replace, a row not yet
// all there) is left to the events, so the scan need not be complete, only right.

bool take(const char** at, const char* end, std::string_view word) {
    if (static_cast<std::size_t>(end - *at) < word.size() ||
        std::memcmp(*at, word.data(), word.size()) != 0)
        return false;
    *at += word.size();
    return true;
}

// Bytes up to `stop` that the events would take as they are, with nothing replaced (in an
// attribute, no white space made a space either).
bool plain_until(const char** at, const char* end, char stop, bool attribute,
                 std::string_view* out) {
    // values are short: one pass of plain compares beats finding the end first
    for (const char* p = *at; p < end; ++p) {
        char c = *p;
        if (c == stop) {
            *out = std::string_view(*at, static_cast<std::size_t>(p - *at));
            *at = p + 1;
            return true;
        }
        if (c == '&' || c == '\r' || (attribute && (c == '<' || c == '\t' || c == '\n')))
            return false;
    }
    return false;
}

// An attribute's value after its opening quote: no reference, no white space but a space.
bool plain_attribute(const char** at, const char* end, bool* seen, std::string_view* value) {
    if (*seen)
        return false; // a repeat: the events refuse it
    *seen = true;
    return plain_until(at, end, '"', true, value);
}

bool scan_plain_cell(const char** at, const char* end, plain_cell* cell) {
    *cell = plain_cell{};
    for (;;) {
        if (take(at, end, " r=\"")) {
            if (!plain_attribute(at, end, &cell->has_r, &cell->r))
                return false;
        } else if (take(at, end, " s=\"")) {
            if (!plain_attribute(at, end, &cell->has_s, &cell->s))
                return false;
        } else if (take(at, end, " t=\"")) {
            if (!plain_attribute(at, end, &cell->has_t, &cell->t))
                return false;
        } else {
            break;
        }
    }
    if (take(at, end, "/>"))
        return true;
    if (!take(at, end, ">"))
        return false;
    if (take(at, end, "<v>")) {
        cell->content = plain_content::value;
        if (!plain_until(at, end, '<', false, &cell->text) || !take(at, end, "/v></c>"))
            return false;
        return true;
    }
    if (take(at, end, "<is><t>") || take(at, end, "<is><t xml:space=\"preserve\">")) {
        cell->content = plain_content::inline_text;
        return plain_until(at, end, '<', false, &cell->text) && take(at, end, "/t></is></c>");
    }
    return take(at, end, "</c>");
}

// A whole plain row at `at`, its cells into `cells`; where it ends, or null.
const char* scan_plain_row(const char* at, const char* end, std::vector<plain_cell>* cells,
                           bool* has_r, std::string_view* r) {
    cells->clear();
    *has_r = false;
    if (!take(&at, end, "<row"))
        return nullptr;
    if (take(&at, end, " r=\"") && !plain_attribute(&at, end, has_r, r))
        return nullptr;
    if (!take(&at, end, ">"))
        return nullptr;
    while (!take(&at, end, "</row>")) {
        if (!take(&at, end, "<c"))
            return nullptr;
        cells->emplace_back();
        if (!scan_plain_cell(&at, end, &cells->back()))
            return nullptr;
    }
    return at;
}

// One scanned row through the steps of its events, its texts where the reader has them.
step take_plain_row(xlsx_sheet* s, bool has_r, std::string_view r) {
    if (begin_xlsx_row(s, has_r ? &r : nullptr) == step::failed)
        return step::failed;
    for (const plain_cell& cell : s->plain) {
        if (begin_xlsx_cell(s, cell.has_r ? &cell.r : nullptr, cell.has_t ? &cell.t : nullptr,
                            cell.has_s ? &cell.s : nullptr) == step::failed)
            return step::failed;
        bool value = cell.content == plain_content::value;
        bool inline_text = cell.content == plain_content::inline_text;
        if (end_xlsx_cell(s, value ? &cell.text : nullptr, inline_text ? &cell.text : nullptr) ==
            step::failed)
            return step::failed;
    }
    s->in_row = false;
    if (!s->row.cells.empty() && !s->sink(s->context, s->row))
        return step::failed;
    return step::go_on;
}

step read_plain_rows(void* context, xml_reader& xml) {
    xlsx_sheet* s = static_cast<xlsx_sheet*>(context);
    if (!s->in_data || s->in_row)
        return step::go_on;
    const char* begin = xml.buffer.data();
    const char* end = begin + xml.buffer.size();
    const char* at = begin + xml.at;
    for (;;) {
        bool has_r;
        std::string_view r;
        const char* after = scan_plain_row(at, end, &s->plain, &has_r, &r);
        if (!after)
            break;
        if (take_plain_row(s, has_r, r) == step::failed)
            return step::failed;
        at = after;
        xml.at = static_cast<std::size_t>(at - begin);
    }
    return step::go_on;
}

// Where a relationship's target lies in the archive: from the folder of the workbook.
std::string part_path(const std::string& target) {
    if (!target.empty() && target[0] == '/')
        return target.substr(1);
    return "xl/" + target;
}

// The target of the relationship whose type ends with `type`, or "".
std::string target_of_type(const relationships& r, const char* type) {
    std::size_t length = std::strlen(type);
    for (std::size_t i = 0; i < r.types.size(); ++i)
        if (r.types[i].size() >= length &&
            r.types[i].compare(r.types[i].size() - length, length, type) == 0)
            return part_path(r.targets[i]);
    return "";
}

bool read_xlsx(zip_archive* archive, std::string* sheet, workbook_row_sink sink, void* context,
               std::string* message) {
    const zip_part* workbook = find_part(*archive, "xl/workbook.xml");
    const zip_part* rels = find_part(*archive, "xl/_rels/workbook.xml.rels");
    if (!workbook || !rels)
        return fail(message, "datoteka nije radna knjiga .xlsx (nema xl/workbook.xml)");
    first_sheet first{false, {}, {}};
    if (!read_xml_part(archive, *workbook, read_sheet_entry, &first, message))
        return false;
    if (!first.found)
        return fail(message, "radna knjiga nema ni jednog lista");
    relationships r;
    if (!read_xml_part(archive, *rels, read_relationship, &r, message))
        return false;
    std::string sheet_path;
    for (std::size_t i = 0; i < r.ids.size(); ++i)
        if (r.ids[i] == first.id)
            sheet_path = part_path(r.targets[i]);
    const zip_part* sheet_part = find_part(*archive, sheet_path.c_str());
    if (!sheet_part)
        return fail(message, "radna knjiga nema svoj prvi list \"" + first.name + "\"");
    shared_strings strings{{}, {}, false, false, false};
    std::string strings_path = target_of_type(r, "/sharedStrings");
    if (const zip_part* part = find_part(*archive, strings_path.c_str()))
        if (!read_xml_part(archive, *part, read_shared_string, &strings, message))
            return false;
    styles formats{{}, {}, {}, false};
    std::string styles_path = target_of_type(r, "/styles");
    if (const zip_part* part = find_part(*archive, styles_path.c_str()))
        if (!read_xml_part(archive, *part, read_style, &formats, message))
            return false;
    *sheet = first.name;
    xlsx_sheet s{};
    s.strings = &strings.strings;
    s.date_styles = &formats.date_styles;
    s.sink = sink;
    s.context = context;
    s.message = message;
    return read_xml_part(archive, *sheet_part, read_xlsx_sheet, &s, message, read_plain_rows);
}

// ---- .ods

struct ods_sheet {
    workbook_row_sink sink;
    void* context;
    std::string* message;
    std::string* sheet;
    workbook_row row;
    row_texts texts;
    bool in_table, in_row, in_cell;
    int annotation_depth;
    bool in_paragraph, pending_space, paragraph_seen, paragraph_content;
    std::uint64_t row_repeat, column_repeat;
    std::uint64_t next_row, next_column; // from 0
    bool has_type;
    cell_kind kind;
    std::string value, text;
    std::uint64_t cells;
};

step ods_failed(ods_sheet* s, const std::string& text) {
    *s->message = text;
    return step::failed;
}

bool repeat_count(const xml_reader& xml, const char* name, std::uint64_t* count) {
    const std::string* text = xml_value(xml, name);
    *count = 1;
    return !text || (parse_index(*text, count) && *count > 0);
}

step start_ods_cell(ods_sheet* s, xml_reader& xml) {
    if (!repeat_count(xml, "table:number-columns-repeated", &s->column_repeat))
        return ods_failed(s, "celija s neispravnim brojem ponavljanja");
    s->in_cell = true;
    s->has_type = false;
    s->text.clear();
    s->value.clear();
    s->paragraph_seen = false;
    const std::string* type = xml_value(xml, "office:value-type");
    const std::string* own = xml_value(xml, "calcext:value-type");
    if (!type)
        return step::go_on;
    s->has_type = true;
    const std::string* value = nullptr;
    if (own && *own == "error") {
        s->kind = cell_kind::error;
    } else if (*type == "float" || *type == "currency" || *type == "percentage") {
        s->kind = cell_kind::number;
        value = xml_value(xml, "office:value");
    } else if (*type == "date" || *type == "time") {
        s->kind = cell_kind::date;
        value = xml_value(xml, *type == "date" ? "office:date-value" : "office:time-value");
    } else if (*type == "boolean") {
        s->kind = cell_kind::boolean;
        value = xml_value(xml, "office:boolean-value");
    } else if (*type == "string") {
        s->kind = cell_kind::string;
        value = xml_value(xml, "office:string-value");
    } else {
        return ods_failed(s, "celija je nepoznate vrste \"" + type->substr(0, 20) + "\"");
    }
    if (value)
        s->value = *value;
    else if (s->kind != cell_kind::string && s->kind != cell_kind::error)
        return ods_failed(s, "celija " +
                                 cell_name(static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                               s->next_column, max_sheet_columns - 1)),
                                           static_cast<std::uint32_t>(s->next_row + 1)) +
                                 " nema vrijednost");
    return step::go_on;
}

step end_ods_cell(ods_sheet* s) {
    s->in_cell = false;
    std::uint64_t column = s->next_column;
    s->next_column += s->column_repeat;
    if (!s->has_type && s->text.empty() && !s->paragraph_seen)
        return step::go_on;
    if (s->next_column > max_sheet_columns)
        return ods_failed(s, "redak " + std::to_string(s->next_row + 1) +
                                 " ima vise stupaca nego sto list moze imati");
    workbook_cell cell{static_cast<std::uint32_t>(column),
                       s->has_type ? s->kind : cell_kind::string,
                       {},
                       false,
                       0};
    std::string* text = &s->text;
    if (s->has_type && s->kind != cell_kind::error &&
        (s->kind != cell_kind::string || !s->value.empty()))
        text = &s->value;
    if (cell.kind == cell_kind::number)
        cell.valued = plain_number(*text, &cell.value);
    if (cell.kind == cell_kind::number && !cell.valued && !number_text(*text))
        return ods_failed(
            s, "celija " + cell_name(cell.column, static_cast<std::uint32_t>(s->next_row + 1)) +
                   " ima neispravan broj \"" + text->substr(0, 40) + "\"");
    cell.text = keep(&s->texts, text);
    if (!checked_text(cell, static_cast<std::uint32_t>(s->next_row + 1), s->message))
        return step::failed;
    s->cells += s->column_repeat;
    if (s->cells > max_sheet_cells)
        return ods_failed(s, "list ima vise celija nego sto se ovdje cita");
    for (std::uint64_t i = 0; i < s->column_repeat; ++i) {
        s->row.cells.push_back(cell);
        ++cell.column;
    }
    return step::go_on;
}

step end_ods_row(ods_sheet* s) {
    s->in_row = false;
    std::uint64_t first = s->next_row;
    s->next_row += s->row_repeat;
    if (s->row.cells.empty())
        return step::go_on;
    if (s->next_row > max_sheet_rows)
        return ods_failed(s, "list ima vise redaka nego sto moze imati");
    s->cells += (s->row_repeat - 1) * s->row.cells.size();
    if (s->cells > max_sheet_cells)
        return ods_failed(s, "list ima vise celija nego sto se ovdje cita");
    for (std::uint64_t r = first; r < s->next_row; ++r) {
        s->row.number = static_cast<std::uint32_t>(r + 1);
        if (!s->sink(s->context, s->row))
            return step::failed;
    }
    return step::go_on;
}

// A paragraph's text as shown: runs of white space one space, none at its start or end; the
// spaces, tabs and line breaks written as elements kept as they are.
void add_paragraph_text(ods_sheet* s, const std::string& text) {
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            s->pending_space = s->pending_space || s->paragraph_content;
            continue;
        }
        if (s->pending_space)
            s->text += ' ';
        s->pending_space = false;
        s->paragraph_content = true;
        s->text += c;
    }
}

void add_kept(ods_sheet* s, const std::string& kept) {
    if (s->pending_space)
        s->text += ' ';
    s->pending_space = false;
    s->paragraph_content = true;
    s->text += kept;
}

step read_ods_text(ods_sheet* s, xml_reader& xml, xml_event event) {
    std::string_view name = xml.name;
    bool start = event == xml_event::start;
    if (event == xml_event::text) {
        if (s->in_paragraph)
            add_paragraph_text(s, xml.text);
    } else if (name == "text:p" || name == "text:h") {
        if (start) {
            if (s->paragraph_seen)
                s->text += '\n';
            s->paragraph_seen = true;
            s->pending_space = false;
        }
        s->in_paragraph = start;
        s->pending_space = false;
        s->paragraph_content = false;
    } else if (start && s->in_paragraph && name == "text:s") {
        std::uint64_t count;
        if (!repeat_count(xml, "text:c", &count) || count > 32767)
            return ods_failed(s, "neispravan broj razmaka u tekstu celije");
        add_kept(s, std::string(count, ' '));
    } else if (start && s->in_paragraph && name == "text:tab") {
        add_kept(s, "\t");
    } else if (start && s->in_paragraph && name == "text:line-break") {
        add_kept(s, "\n");
    }
    if (s->text.size() > max_xml_token)
        return ods_failed(s, "predugacak tekst celije");
    return step::go_on;
}

step read_ods_sheet(void* context, xml_reader& xml, xml_event event) {
    ods_sheet* s = static_cast<ods_sheet*>(context);
    std::string_view name = xml.name;
    bool start = event == xml_event::start;
    if (s->annotation_depth > 0) {
        if (event == xml_event::start)
            ++s->annotation_depth;
        else if (event == xml_event::end)
            --s->annotation_depth;
        return step::go_on;
    }
    if (start && name == "office:annotation") {
        s->annotation_depth = 1;
        return step::go_on;
    }
    if (s->in_cell && name != "table:table-cell" && name != "table:covered-table-cell")
        return read_ods_text(s, xml, event);
    if (event == xml_event::text)
        return step::go_on;
    if (name == "table:table") {
        if (!start)
            return step::finished; // the first sheet is all that is read
        if (s->in_table)
            return ods_failed(s, "list unutar lista se ovdje ne cita");
        const std::string* sheet = xml_value(xml, "table:name");
        *s->sheet = sheet ? *sheet : "";
        s->in_table = true;
    } else if (name == "table:table-row" && s->in_table) {
        if (!start)
            return end_ods_row(s);
        if (!repeat_count(xml, "table:number-rows-repeated", &s->row_repeat))
            return ods_failed(s, "redak s neispravnim brojem ponavljanja");
        s->row.cells.clear();
        s->texts.used = 0;
        s->next_column = 0;
        s->in_row = true;
    } else if ((name == "table:table-cell" || name == "table:covered-table-cell") && s->in_row) {
        if (start)
            return start_ods_cell(s, xml);
        return end_ods_cell(s);
    }
    return step::go_on;
}

bool read_ods(zip_archive* archive, std::string* sheet, workbook_row_sink sink, void* context,
              std::string* message) {
    const zip_part* content = find_part(*archive, "content.xml");
    if (!content)
        return fail(message, "datoteka nije tablica .ods (nema content.xml)");
    ods_sheet s{};
    s.sink = sink;
    s.context = context;
    s.message = message;
    s.sheet = sheet;
    if (!read_xml_part(archive, *content, read_ods_sheet, &s, message))
        return false;
    if (!s.in_table)
        return fail(message, "tablica nema ni jednog lista");
    return true;
}

} // namespace

const char workbook_memory_message[] = "nema dovoljno memorije";

void say_out_of_memory(std::string* message) {
    try {
        message->assign(workbook_memory_message);
    } catch (const std::bad_alloc&) {
        message->clear(); // the storage the message had went elsewhere meanwhile
    }
}

namespace {

// Runs `read` with room made for the message while memory is there: a message's storage only
// grows, so saying memory ran out later takes none.
template <typename Read> bool guarded(std::string* message, Read read) {
    try {
        message->reserve(max_message_size);
    } catch (const std::bad_alloc&) {
        message->clear();
        return false;
    }
    try {
        return read();
    } catch (const std::bad_alloc&) {
        say_out_of_memory(message);
        return false;
    }
}

bool read_opened(zip_archive* archive, workbook_format format, std::string* sheet,
                 workbook_row_sink sink, void* context, std::string* message) {
    sheet->clear();
    if (format == workbook_format::xlsx)
        return read_xlsx(archive, sheet, sink, context, message);
    return read_ods(archive, sheet, sink, context, message);
}

} // namespace

bool read_workbook(const unsigned char* bytes, std::size_t size, workbook_format format,
                   std::string* sheet, workbook_row_sink sink, void* context,
                   std::string* message) {
    return guarded(message, [&] {
        zip_archive archive;
        sheet->clear();
        return open_zip(bytes, size, &archive, message) &&
               read_opened(&archive, format, sheet, sink, context, message);
    });
}

bool read_workbook(zip_archive* archive, workbook_format format, std::string* sheet,
                   workbook_row_sink sink, void* context, std::string* message) {
    return guarded(message,
                   [&] { return read_opened(archive, format, sheet, sink, context, message); });
}
