// Test workbooks.
#include "workbook_support.h"

#include "support.h"
#include "zip_read.h"

#include <zlib.h>

#include <cstdint>

namespace {

// Appends the low 16 bits of v, low byte first as zip stores its numbers: 0x1234 becomes the bytes
// 34 12. Higher bits are dropped, so callers must pass values that fit.
void put16(std::string* out, std::uint32_t v) {
    *out += static_cast<char>(v & 0xFF);
    *out += static_cast<char>(v >> 8 & 0xFF);
}

// Low half first, so all four bytes come out little-endian: 0x04034b50 is written as 50 4b 03 04,
// which begins with the letters "PK".
void put32(std::string* out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string deflated(const std::string& bytes) {
    z_stream stream{};
    // Negative window bits give a raw deflate stream. Without the minus sign zlib would wrap it in
    // its own header and checksum, which a zip entry must not contain.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream. With that much room a single Z_FINISH call
    // completes the stream, so there is no output loop; the string is cut to the bytes really
    // written afterwards.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

const char* const xlsx_relationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

} // namespace

// Builds the archive in one pass: each part goes into archive at once, while its central directory
// entry collects in directory, which is appended after the last part and followed by the end
// record. Sizes and offsets are 32-bit and the part count 16-bit, with no zip64 form.
std::string make_zip(const std::vector<test_part>& parts) {
    std::string archive, directory;
    for (const test_part& part : parts) {
        std::string data = part.stored ? part.bytes : deflated(part.bytes);
        // The checksum covers the uncompressed bytes, even when the part is deflated.
        std::uint32_t crc =
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(part.bytes.data()),
                                             static_cast<uInt>(part.bytes.size())));
        // These fields, from the version needed to the extra field's length, are identical in the
        // local header and the directory entry, so they are built once and used in both.
        std::string fields;
        put16(&fields, 20);
        put16(&fields, 0);
        put16(&fields, part.stored ? 0 : 8);
        // Time and date in one number: the low half is midnight, the high half 0x0021 is day 1 of
        // month 1 of 1980. Being fixed, it keeps the clock out of the archive.
        put32(&fields, 0x00210000);
        put32(&fields, crc);
        put32(&fields, static_cast<std::uint32_t>(data.size()));
        put32(&fields, static_cast<std::uint32_t>(part.bytes.size()));
        put16(&fields, static_cast<std::uint32_t>(part.name.size()));
        put16(&fields, 0);
        // Must be taken before the local header is appended, since the directory entry has to
        // point at the header's first byte.
        std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
        put32(&archive, 0x04034b50);
        archive += fields + part.name + data;
        put32(&directory, 0x02014b50);
        // The version made by, which only the directory entry has, ahead of the shared fields.
        put16(&directory, 20);
        directory += fields;
        // Comment length, disk number and internal attributes, then the external attributes in 32
        // bits; all zero.
        put16(&directory, 0);
        put16(&directory, 0);
        put16(&directory, 0);
        put32(&directory, 0);
        put32(&directory, offset);
        directory += part.name;
    }
    // Taken before the directory is appended, so it is the directory's own offset.
    std::uint32_t start = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(&archive, 0x06054b50);
    // Covers two 16-bit disk numbers, both zero for an archive in one piece.
    put32(&archive, 0);
    // Entries on this disk, then entries in total; they are equal here.
    put16(&archive, static_cast<std::uint32_t>(parts.size()));
    put16(&archive, static_cast<std::uint32_t>(parts.size()));
    put32(&archive, static_cast<std::uint32_t>(directory.size()));
    put32(&archive, start);
    put16(&archive, 0);
    return archive;
}

// The sheet is found through its relationship: rId7 in the workbook leads to sheet1.xml. The
// second sheet's rId8 has no relationship and no part behind it.
std::vector<test_part> xlsx_parts(const std::string& sheet, const std::string& strings,
                                  const std::string& styles) {
    std::string rels = "<Relationships xmlns=\"x\"><Relationship Id=\"rId7\" Type=\"" +
                       std::string(xlsx_relationship) +
                       "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    std::vector<test_part> parts = {{"xl/workbook.xml",
                                     "<?xml version=\"1.0\"?><workbook xmlns:r=\"r\"><sheets>"
                                     "<sheet name=\"Cjenik\" sheetId=\"1\" r:id=\"rId7\"/>"
                                     "<sheet name=\"Drugi\" sheetId=\"2\" r:id=\"rId8\"/></sheets>"
                                     "</workbook>"},
                                    {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + sheet +
                                                                     "</sheetData></worksheet>"}};
    // An empty argument leaves out both the part and its relationship, so the two always agree.
    if (!strings.empty()) {
        rels += "<Relationship Id=\"rId2\" Type=\"" + std::string(xlsx_relationship) +
                "sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts.push_back({"xl/sharedStrings.xml", "<sst>" + strings + "</sst>"});
    }
    if (!styles.empty()) {
        // This target starts with a slash and so counts from the package root, while the others
        // are relative to xl/; a reader must resolve both forms.
        rels += "<Relationship Id=\"rId3\" Type=\"" + std::string(xlsx_relationship) +
                "styles\" Target=\"/xl/styles.xml\"/>";
        parts.push_back({"xl/styles.xml", "<styleSheet>" + styles + "</styleSheet>"});
    }
    // Added last because rels grows with the optional parts above and is closed only here.
    parts.push_back({"xl/_rels/workbook.xml.rels", rels + "</Relationships>"});
    return parts;
}

// The mimetype goes first and stored, as OpenDocument packages require. The second table holds a
// 9, which would show up among the cells if a reader ran on past the first table.
std::vector<test_part> ods_parts(const std::string& table) {
    return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", true},
            {"content.xml",
             "<office:document-content xmlns:office=\"o\" xmlns:table=\"t\" xmlns:text=\"x\">"
             "<office:body><office:spreadsheet><table:table table:name=\"Cjenik\">" +
                 table +
                 "</table:table><table:table table:name=\"Drugi\"><table:table-row>"
                 "<table:table-cell office:value-type=\"float\" office:value=\"9\"/>"
                 "</table:table-row></table:table></office:spreadsheet></office:body>"
                 "</office:document-content>"}};
}

// The row sink behind read_cells and read_cells_of; context must point to a std::string. A row of
// two cells becomes a line such as "A2=n:101 B2=s:Kafa".
static bool add_row(void* context, const workbook_row& row) {
    std::string* out = static_cast<std::string*>(context);
    // Indexed by the numeric value of cell.kind, so the letters must stay in the order of that
    // enumeration.
    static const char kinds[] = "snbde";
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        const workbook_cell& cell = row.cells[i];
        *out += (i ? " " : "") + cell_name(cell.column, row.number) + "=" +
                kinds[static_cast<int>(cell.kind)] + ":" + std::string(cell.text);
    }
    *out += "\n";
    return true;
}

// The caller keeps ownership of file and closes it. If the archive does not open, the workbook is
// not read and the message is the one from opening.
read_sheet read_cells_of(std::FILE* file, workbook_format format) {
    read_sheet result;
    zip_archive archive;
    result.ok =
        open_zip_file(file, &archive, &result.message) &&
        read_workbook(&archive, format, &result.sheet, add_row, &result.cells, &result.message);
    return result;
}

bool read_from(const std::string& bytes, archive_source source, workbook_format format,
               std::string* sheet, workbook_row_sink sink, void* context, std::string* message) {
    if (source == archive_source::memory) {
        // a copy of its exact size, so that a read past the end shows under the sanitizers
        std::vector<unsigned char> copy(bytes.begin(), bytes.end());
        return read_workbook(copy.data(), copy.size(), format, sheet, sink, context, message);
    }
    // The format argument decides how the bytes are read, so the .xlsx name serves for .ods too.
    scratch_dir dir;
    std::string path = dir.file("t.xlsx");
    write_bytes(path, bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *message = "(the test could not open " + path + ")";
        return false;
    }
    zip_archive archive;
    bool ok = open_zip_file(file, &archive, message) &&
              read_workbook(&archive, format, sheet, sink, context, message);
    // Closed only after read_workbook returns, because the archive still reads from the file until
    // then.
    std::fclose(file);
    return ok;
}

// On failure, cells still holds any rows the sink had received, so check ok first.
read_sheet read_cells(const std::string& bytes, workbook_format format, archive_source source) {
    read_sheet result;
    result.ok =
        read_from(bytes, source, format, &result.sheet, add_row, &result.cells, &result.message);
    return result;
}
