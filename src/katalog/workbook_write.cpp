// The workbook writer: a zip archive written front to back, each part's CRC and sizes in the
// descriptor after its data and in the central directory at the end.
#include "workbook_write.h"

#include "cp1250.h"
#include "csv_write.h"
#include "kit/words.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <zlib.h>

const char workbook_sheet_name[] = "Katalog";

namespace {

void put16(std::string* out, std::uint32_t value) {
    *out += static_cast<char>(value & 0xFF);
    *out += static_cast<char>(value >> 8 & 0xFF);
}

void put32(std::string* out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

bool fail(workbook_writer* w, const std::string& why) {
    if (!w->failed)
        w->message = why;
    w->failed = true;
    return false;
}

bool write_raw(workbook_writer* w, const void* bytes, std::size_t size) {
    if (w->failed)
        return false;
    if (std::fwrite(bytes, 1, size, w->file) != size)
        return fail(w, "pisanje nije uspjelo");
    w->offset += size;
    if (w->offset > 0xFFFFFFFFu)
        return fail(w, "radna knjiga bi bila veca od 4 GiB; izvezite u CSV");
    return true;
}

// The date of every part: the first day zip knows, so that the same catalogue gives the same
// bytes.
const std::uint32_t zip_time = 0, zip_date = 0x21;

void local_header(std::string* out, const zip_written& part, bool described) {
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, described ? 0x08 | 0x800 : 0x800); // sizes after the data; UTF-8 names
    put16(out, part.method);
    put16(out, zip_time);
    put16(out, zip_date);
    put32(out, described ? 0 : part.crc);
    put32(out, described ? 0 : part.packed_size);
    put32(out, described ? 0 : part.size);
    put16(out, static_cast<std::uint32_t>(part.name.size()));
    put16(out, 0);
    *out += part.name;
}

// A small part whose bytes are all known, stored as they are (the .ods mimetype must be).
bool stored_part(workbook_writer* w, const char* name, const std::string& bytes) {
    zip_written part{
        name,
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                         static_cast<uInt>(bytes.size()))),
        static_cast<std::uint32_t>(bytes.size()),
        static_cast<std::uint32_t>(bytes.size()),
        static_cast<std::uint32_t>(w->offset),
        0};
    std::string header;
    local_header(&header, part, false);
    header += bytes;
    w->parts.push_back(part);
    return write_raw(w, header.data(), header.size());
}

bool begin_part(workbook_writer* w, const char* name) {
    zip_written part{name, 0, 0, 0, static_cast<std::uint32_t>(w->offset), 8};
    std::string header;
    local_header(&header, part, true);
    w->parts.push_back(part);
    w->crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    w->size = w->packed_size = 0;
    w->window.clear();
    return write_raw(w, header.data(), header.size());
}

// A part's XML is deflated in slices of a fixed size, each on its own (referring back only
// into the slice before), so that several slices are deflated at once, and the slices' bytes,
// each ending on a byte, are one deflated stream when joined. The slices are the same however
// many run at once, so the file's bytes are too.
const std::size_t slice_size = 1u << 20;
const std::size_t window_size = 32u << 10;
const std::size_t most_workers = 4;

struct slice_job {
    const Bytef* bytes;
    std::size_t size;
    const Bytef* dictionary;
    std::size_t dictionary_size;
    bool last;
    std::string* out; // sized before, to what the slice can take at most
    std::size_t made;
    std::uint32_t crc;
    bool ok;
};

void deflate_slice(slice_job* job) {
    job->crc = static_cast<std::uint32_t>(crc32(0, job->bytes, static_cast<uInt>(job->size)));
    z_stream z{};
    // the fastest level: a sheet's XML shrinks about tenfold even so
    job->ok = deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!job->ok)
        return;
    if (job->dictionary_size > 0)
        job->ok = deflateSetDictionary(&z, job->dictionary,
                                       static_cast<uInt>(job->dictionary_size)) == Z_OK;
    z.next_in = const_cast<Bytef*>(job->bytes);
    z.avail_in = static_cast<uInt>(job->size);
    z.next_out = reinterpret_cast<Bytef*>(&(*job->out)[0]);
    z.avail_out = static_cast<uInt>(job->out->size());
    // a sync flush ends the slice on a byte, with no block marked the last
    int status = deflate(&z, job->last ? Z_FINISH : Z_SYNC_FLUSH);
    job->ok = job->ok && z.avail_in == 0 &&
              (job->last ? status == Z_STREAM_END : status == Z_OK && z.avail_out > 0);
    job->made = job->out->size() - z.avail_out;
    deflateEnd(&z);
}

std::size_t workers() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min<std::size_t>(cores, most_workers);
}

} // namespace

// A round of slices being deflated while the rows after them are made.
struct deflate_batch {
    std::string text;       // the slices' XML
    std::string dictionary; // what the first may refer back to
    std::vector<slice_job> jobs;
    std::vector<std::string> packed;
#if defined(_GLIBCXX_HAS_GTHREADS)
    std::vector<std::thread> threads;
#endif
};

namespace {

void join_batch(deflate_batch* batch) {
#if defined(_GLIBCXX_HAS_GTHREADS)
    for (std::thread& thread : batch->threads)
        thread.join();
    batch->threads.clear();
#else
    (void)batch;
#endif
}

// Starts the jobs, each on a thread of its own where the host gives them; one whose thread
// cannot start runs here, at once.
void start_batch(deflate_batch* batch) {
#if defined(_GLIBCXX_HAS_GTHREADS)
    batch->threads.reserve(batch->jobs.size());
    for (slice_job& job : batch->jobs) {
        try {
            batch->threads.emplace_back(deflate_slice, &job);
        } catch (const std::system_error&) {
            deflate_slice(&job);
        }
    }
#else
    for (slice_job& job : batch->jobs)
        deflate_slice(&job);
#endif
}

// Waits for the round in flight, if any, and writes what it made, in order.
bool land_batch(workbook_writer* w) {
    deflate_batch* batch = w->batch_in_flight;
    if (!batch || batch->jobs.empty())
        return !w->failed;
    join_batch(batch);
    for (const slice_job& job : batch->jobs) {
        if (!job.ok)
            fail(w, "sazimanje nije uspjelo");
        w->crc = static_cast<std::uint32_t>(
            crc32_combine(w->crc, job.crc, static_cast<z_off_t>(job.size)));
        w->size += job.size;
        w->packed_size += job.made;
        if (!write_raw(w, job.out->data(), job.made))
            break;
    }
    batch->jobs.clear();
    return !w->failed;
}

// Sends the whole slices of the text, and with `last` what is left after them as the part's
// end, to be deflated while more is made; keeps the rest.
bool deflate_text(workbook_writer* w, bool last) {
    if (!land_batch(w))
        return false;
    if (!w->batch_in_flight)
        w->batch_in_flight = new deflate_batch;
    deflate_batch* batch = w->batch_in_flight;
    batch->text.swap(w->text);
    std::size_t count = batch->text.size() / slice_size + (last ? 1 : 0);
    std::size_t used = std::min(count * slice_size, batch->text.size());
    w->text.assign(batch->text, used, std::string::npos);
    batch->text.resize(used);
    batch->dictionary.swap(w->window);
    if (used >= window_size)
        w->window.assign(batch->text, used - window_size, window_size);
    batch->jobs.resize(count);
    if (batch->packed.size() < count)
        batch->packed.resize(count);
    const Bytef* text = reinterpret_cast<const Bytef*>(batch->text.data());
    for (std::size_t i = 0; i < count; ++i) {
        slice_job& job = batch->jobs[i];
        job.bytes = text + i * slice_size;
        job.size = std::min(slice_size, used - i * slice_size);
        job.dictionary = i == 0 ? reinterpret_cast<const Bytef*>(batch->dictionary.data())
                                : job.bytes - window_size;
        job.dictionary_size = i == 0 ? batch->dictionary.size() : window_size;
        job.last = last && i + 1 == count;
        batch->packed[i].resize(compressBound(static_cast<uLong>(job.size)) + 64);
        job.out = &batch->packed[i];
    }
    start_batch(batch);
    return true;
}

bool end_part(workbook_writer* w) {
    if (!deflate_text(w, true) || !land_batch(w))
        return false;
    if (w->size > 0xFFFFFFFFu)
        return fail(w, "radna knjiga bi bila veca od 4 GiB; izvezite u CSV");
    zip_written& part = w->parts.back();
    part.crc = w->crc;
    part.size = static_cast<std::uint32_t>(w->size);
    part.packed_size = static_cast<std::uint32_t>(w->packed_size);
    std::string descriptor;
    put32(&descriptor, 0x08074b50);
    put32(&descriptor, part.crc);
    put32(&descriptor, part.packed_size);
    put32(&descriptor, part.size);
    return write_raw(w, descriptor.data(), descriptor.size());
}

bool whole_part(workbook_writer* w, const char* name, const char* text) {
    if (!begin_part(w, name))
        return false;
    w->text = text;
    return end_part(w);
}

bool end_archive(workbook_writer* w) {
    std::string directory;
    for (const zip_written& part : w->parts) {
        put32(&directory, 0x02014b50);
        put16(&directory, 20);
        put16(&directory, 20);
        put16(&directory, part.method == 8 ? 0x08 | 0x800 : 0x800);
        put16(&directory, part.method);
        put16(&directory, zip_time);
        put16(&directory, zip_date);
        put32(&directory, part.crc);
        put32(&directory, part.packed_size);
        put32(&directory, part.size);
        put16(&directory, static_cast<std::uint32_t>(part.name.size()));
        put32(&directory, 0); // no extra field, no comment
        put32(&directory, 0); // disk, internal attributes
        put32(&directory, 0); // external attributes
        put32(&directory, part.offset);
        directory += part.name;
    }
    std::uint64_t start = w->offset;
    std::uint32_t directory_size = static_cast<std::uint32_t>(directory.size());
    put32(&directory, 0x06054b50);
    put32(&directory, 0);
    put16(&directory, static_cast<std::uint32_t>(w->parts.size()));
    put16(&directory, static_cast<std::uint32_t>(w->parts.size()));
    put32(&directory, directory_size);
    put32(&directory, static_cast<std::uint32_t>(start));
    put16(&directory, 0);
    return write_raw(w, directory.data(), directory.size());
}

const char xml_declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

const char content_types[] =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";

const char package_relationships[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";

const char workbook_relationships[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/styles\" Target=\"styles.xml\"/></Relationships>";

const char main_namespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Style 1, the names' column, is text (format 49, "@"), so that a name typed over stays text.
const char styles_xml[] =
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "</cellStyleXfs><cellXfs count=\"2\">"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
    "</cellStyles></styleSheet>";

// Widths in characters: a ten-digit code, a name of 20, a price of up to 17 digits.
const char sheet_start[] =
    "<cols><col min=\"1\" max=\"1\" width=\"12\" customWidth=\"1\"/>"
    "<col min=\"2\" max=\"2\" width=\"26\" customWidth=\"1\"/>"
    "<col min=\"3\" max=\"3\" width=\"18\" customWidth=\"1\"/></cols><sheetData>"
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>sifra</t></is></c>"
    "<c r=\"B1\" t=\"inlineStr\"><is><t>naziv</t></is></c>"
    "<c r=\"C1\" t=\"inlineStr\"><is><t>cijena</t></is></c></row>";

const char ods_namespaces[] =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "office:version=\"1.2\"";

const char ods_manifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
    "manifest:version=\"1.2\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>";

const char ods_columns[] =
    "<office:automatic-styles>"
    "<style:style style:name=\"co1\" style:family=\"table-column\">"
    "<style:table-column-properties style:column-width=\"2.6cm\"/></style:style>"
    "<style:style style:name=\"co2\" style:family=\"table-column\">"
    "<style:table-column-properties style:column-width=\"5.2cm\"/></style:style>"
    "<style:style style:name=\"co3\" style:family=\"table-column\">"
    "<style:table-column-properties style:column-width=\"3.6cm\"/></style:style>"
    "</office:automatic-styles><office:body><office:spreadsheet>";

const char ods_header[] =
    "<table:table-column table:style-name=\"co1\"/><table:table-column table:style-name=\"co2\"/>"
    "<table:table-column table:style-name=\"co3\"/><table:table-row>"
    "<table:table-cell office:value-type=\"string\"><text:p>sifra</text:p></table:table-cell>"
    "<table:table-cell office:value-type=\"string\"><text:p>naziv</text:p></table:table-cell>"
    "<table:table-cell office:value-type=\"string\"><text:p>cijena</text:p></table:table-cell>"
    "</table:table-row>";

bool write_parts(workbook_writer* w) {
    std::string text;
    if (w->format == workbook_format::xlsx) {
        std::string workbook =
            std::string(xml_declaration) + "<workbook xmlns=\"" + main_namespace +
            "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/"
            "2006/relationships\"><sheets><sheet name=\"" +
            workbook_sheet_name + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
        std::string styles = std::string(xml_declaration) + "<styleSheet xmlns=\"" +
                             main_namespace + "\">" + styles_xml;
        if (!whole_part(w, "[Content_Types].xml",
                        (std::string(xml_declaration) + content_types).c_str()) ||
            !whole_part(w, "_rels/.rels",
                        (std::string(xml_declaration) + package_relationships).c_str()) ||
            !whole_part(w, "xl/workbook.xml", workbook.c_str()) ||
            !whole_part(w, "xl/_rels/workbook.xml.rels",
                        (std::string(xml_declaration) + workbook_relationships).c_str()) ||
            !whole_part(w, "xl/styles.xml", styles.c_str()) ||
            !begin_part(w, "xl/worksheets/sheet1.xml"))
            return false;
        w->text = std::string(xml_declaration) + "<worksheet xmlns=\"" + main_namespace + "\">" +
                  sheet_start;
        return true;
    }
    if (!stored_part(w, "mimetype", "application/vnd.oasis.opendocument.spreadsheet") ||
        !whole_part(w, "META-INF/manifest.xml", ods_manifest) || !begin_part(w, "content.xml"))
        return false;
    w->text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
              "<office:document-content " + ods_namespaces + ">" + ods_columns +
              "<table:table table:name=\"" + workbook_sheet_name + "\">" + ods_header;
    return true;
}

void escaped_char(std::string* out, unsigned char byte) {
    if (byte == '&')
        *out += "&amp;";
    else if (byte == '<')
        *out += "&lt;";
    else if (byte == '>')
        *out += "&gt;";
    else {
        char utf8[4];
        out->append(utf8, utf8_from_cp1250(utf8, byte));
    }
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A name as the text of an .xlsx string: a control character XML cannot hold, and CR, which
// XML would make a line feed, as _xHHHH_, and a "_x" that would read as such a form escaped
// itself.
// A byte that stands for itself in a sheet's text.
bool plain_byte(unsigned char byte) {
    return byte >= 0x20 && byte < 0x80 && byte != '&' && byte != '<' && byte != '>' && byte != '_';
}

// The name's `length` bytes, as the kit finds them up to its NUL.
void xlsx_name(std::string* out, const product& p, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(p.name[i]);
        if (plain_byte(byte)) {
            // most of a name, taken in one piece
            std::size_t run = i + 1;
            while (run < length && plain_byte(static_cast<unsigned char>(p.name[run])))
                ++run;
            out->append(p.name + i, run - i);
            i = run - 1;
            continue;
        }
        bool escape_form = byte == '_' && i + 6 < length && p.name[i + 1] == 'x' &&
                           hex_digit(p.name[i + 2]) && hex_digit(p.name[i + 3]) &&
                           hex_digit(p.name[i + 4]) && hex_digit(p.name[i + 5]) &&
                           p.name[i + 6] == '_';
        if (escape_form || (byte < 0x20 && byte != '\t' && byte != '\n')) {
            char form[8];
            std::snprintf(form, sizeof form, "_x%04X_", byte);
            *out += form;
        } else {
            escaped_char(out, byte);
        }
    }
}

// A name as an .ods paragraph, which shows runs of spaces as one and none at its ends: a space
// that would be lost, a tab and a line feed as the elements that keep them. False at a
// control character the format has no way to hold.
bool ods_name(std::string* out, const product& p, std::size_t length) {
    for (std::size_t i = 0; i < length;) {
        unsigned char byte = static_cast<unsigned char>(p.name[i]);
        if (byte == ' ') {
            std::size_t run = i;
            while (run < length && p.name[run] == ' ')
                ++run;
            std::size_t count = run - i;
            bool edge = i == 0 || run == length;
            if (!edge) {
                *out += ' ';
                --count;
            }
            if (count == 1)
                *out += "<text:s/>";
            else if (count > 1)
                *out += "<text:s text:c=\"" + std::to_string(count) + "\"/>";
            i = run;
            continue;
        }
        if (byte == '\t')
            *out += "<text:tab/>";
        else if (byte == '\n')
            *out += "<text:line-break/>";
        else if (byte < 0x20)
            return false;
        else
            escaped_char(out, byte);
        ++i;
    }
    return true;
}

// The price's shortest digits with a decimal point, as XML numbers are written, into `out`
// (room for 40); where they end.
char* price_digits(char* out, double price) {
    char* end = write_price(out, price);
    for (char* at = out; at < end; ++at)
        if (*at == ',')
            *at = '.';
    return end;
}

bool white(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Whether a spreadsheet would trim or fold the name's white space unless told to keep it: at
// its ends, a tab or line feed, or a run of spaces.
bool trimmed_by_spreadsheet(const product& p, std::size_t length) {
    if (length == 0)
        return false;
    if (white(p.name[0]) || white(p.name[length - 1]))
        return true;
    for (std::size_t i = 0; i < length; ++i)
        if (p.name[i] == '\t' || p.name[i] == '\n' ||
            (p.name[i] == ' ' && i + 1 < length && p.name[i + 1] == ' '))
            return true;
    return false;
}

} // namespace

namespace {

// Memory ran out in the middle of an entry point: the writer takes no more, and says so.
bool out_of_memory(workbook_writer* w) {
    if (!w->failed)
        say_out_of_memory(&w->message);
    w->failed = true;
    return false;
}

bool start_unguarded(workbook_writer* writer, std::FILE* file, workbook_format format) {
    writer->file = file;
    writer->format = format;
    writer->failed = false;
    writer->message.clear();
    writer->offset = 0;
    writer->parts.clear();
    writer->products = 0;
    writer->batch = workers() * slice_size;
    writer->text.clear();
    return write_parts(writer);
}

bool add_unguarded(workbook_writer* w, const product& p) {
    if (w->failed)
        return false;
    std::uint32_t row = ++w->products + 1;
    if (w->products > max_workbook_products)
        return fail(w, "list tablice ne moze imati vise od " +
                           std::to_string(max_workbook_products) +
                           " proizvoda; izvezite u CSV (.csv)");
    if (!std::isfinite(p.price))
        return fail(w, "proizvod " + std::to_string(p.code) + " u retku " + std::to_string(row) +
                           " nema konacnu cijenu, a list je moze imati samo kao broj; "
                           "izvezite u CSV (.csv)");
    std::string& t = w->text;
    std::size_t length = proizvodi::name_length(p.name);
    if (w->format == workbook_format::xlsx) {
        // Rows and cells without their optional references, and the name's white space marked as
        // kept only where a spreadsheet would trim it: a third less XML to deflate.
        char number[48];
        t += "<row><c><v>";
        t.append(number, std::to_chars(number, number + sizeof number, p.code).ptr);
        t += trimmed_by_spreadsheet(p, length) ? "</v></c><c s=\"1\" t=\"inlineStr\"><is><t "
                                                 "xml:space=\"preserve\">"
                                               : "</v></c><c s=\"1\" t=\"inlineStr\"><is><t>";
        xlsx_name(&t, p, length);
        t += "</t></is></c><c><v>";
        t.append(number, price_digits(number, p.price));
        t += "</v></c></row>";
    } else {
        std::string code = std::to_string(p.code);
        t += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" +
             code + "\"/><table:table-cell office:value-type=\"string\"><text:p>";
        if (!ods_name(&t, p, length))
            return fail(w, "naziv proizvoda " + code + " u retku " + std::to_string(row) +
                               " ima kontrolni znak koji .ods ne moze zapisati; izvezite u "
                               ".xlsx ili CSV (.csv)");
        char price[48];
        t += "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" "
             "office:value=\"";
        t.append(price, price_digits(price, p.price));
        t += "\"/></table:table-row>";
    }
    if (t.size() >= w->batch)
        return deflate_text(w, false);
    return true;
}

void finish_unguarded(workbook_writer* w) {
    if (!w->failed) {
        w->text += w->format == workbook_format::xlsx
                       ? "</sheetData></worksheet>"
                       : "</table:table></office:spreadsheet></office:body>"
                         "</office:document-content>";
        if (end_part(w))
            end_archive(w);
    }
}

} // namespace

bool start_workbook(workbook_writer* writer, std::FILE* file, workbook_format format) {
    writer->file = file;
    writer->failed = false;
    writer->batch_in_flight = nullptr;
    // room for any message, made while there is memory, so that saying memory ran out takes none
    try {
        writer->message.reserve(max_message_size);
        return start_unguarded(writer, file, format);
    } catch (const std::bad_alloc&) {
        return out_of_memory(writer);
    }
}

bool add_workbook_row(workbook_writer* w, const product& p) {
    try {
        return add_unguarded(w, p);
    } catch (const std::bad_alloc&) {
        return out_of_memory(w);
    }
}

bool finish_workbook(workbook_writer* w) {
    try {
        finish_unguarded(w);
    } catch (const std::bad_alloc&) {
        out_of_memory(w);
    }
    if (std::fflush(w->file) != 0 && !w->failed) {
        w->message.assign("pisanje nije uspjelo");
        w->failed = true;
    }
    // swapped with empty ones: their storage freed, none taken
    std::string().swap(w->text);
    std::string().swap(w->window);
    if (w->batch_in_flight)
        join_batch(w->batch_in_flight);
    delete w->batch_in_flight;
    w->batch_in_flight = nullptr;
    std::vector<zip_written>().swap(w->parts);
    return !w->failed;
}
