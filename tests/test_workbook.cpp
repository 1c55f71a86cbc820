// Workbooks read cell by cell: small hand-made ones for each kind of cell, hostile archives and
// XML refused with their messages, and the writer's workbooks read back.
#include "katalog_support.h"
#include "support.h"
#include "workbook_support.h"
#include "workbook_table.h"
#include "workbook_write.h"
#include "zip_read.h"

#include "cp1250.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <sys/resource.h>

namespace {

// One sheet and the cells read from it. `sheet`, `strings` and `styles` are XML fragments that the
// support functions wrap into a whole workbook. `expected` is the listing of read_cells():
// reference, kind and value, as in `A1=n:1 B1=s:a`, each row ended by a newline. The kinds are n
// for a number, s for a text, d for a date, b for a boolean and e for an error.
struct cells_case {
    const char* label;
    // OdsCells passes on `sheet` alone, so its cases leave the other two empty.
    std::string sheet, strings, styles;
    std::string expected;
};

// googletest finds PrintTo by the type of its argument and names a failed case by its label;
// without it, it would print the struct's raw bytes.
void PrintTo(const cells_case& c, std::ostream* os) {
    *os << c.label;
}

// A fixture name of its own for each format lets the .xlsx and the .ods cases share one case type
// and one test name.
class XlsxCells : public testing::TestWithParam<cells_case> {};

TEST_P(XlsxCells, ReadAsTheSheetHoldsThem) {
    const cells_case& c = GetParam();
    read_sheet got =
        read_cells(make_zip(xlsx_parts(c.sheet, c.strings, c.styles)), workbook_format::xlsx);
    // An assertion, so that a refused sheet ends the test with the reader's own message and not
    // with a comparison of partial cells.
    ASSERT_TRUE(got.ok) << got.message;
    EXPECT_EQ("Cjenik", got.sheet);
    EXPECT_TEXT(c.expected, got.cells);
}

// A cell's `s` counts the `xf` entries of `cellXfs` from 0: s=1 is the built-in date format 14,
// s=2 the declared `dd/mm/yyyy`, s=3 a number format whose letters d stand in quotes and in
// `[Red]`. The `xf` under `cellStyleXfs` must not be counted: it would shift the list by one, so
// that s=1 would read as a number and s=3 as a date.
const char date_styles[] =
    "<numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"&quot;d&quot;#,##0.00[Red]\"/></numFmts>"
    "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"165\"/><xf numFmtId=\"4\"/></cellXfs>";

// Some results need tracing. `_x005F_x0041_` gives `_x0041_`, since the decoded underscore does
// not begin a second escape, while a bare `_x0041_` gives `A`. A row without a reference takes the
// number after the last row, empty rows counted: after r="4" comes `<row/>` as 5, then r="6", and
// so the next is 7. A line ending of `\r\n` or `\r` in the XML becomes `\n`, while a referenced
// `&#10;` is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Kinds, XlsxCells,
    testing::Values(
        cells_case{"shared strings, rich text runs and phonetic runs left out",
                   "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"C2\" t=\"s\"><v>0</v></c>"
                   "</row>",
                   "<si><t>007</t></si><si><r><rPr><b/></rPr><t>Bra</t></r><r><t "
                   "xml:space=\"preserve\">sno &amp; </t></r><rPh><t>x</t></rPh></si>",
                   "", "A2=s:Brasno &  C2=s:007\n"},
        cells_case{"inline strings, a formula's cached text, escaped characters",
                   "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>  12  </t></is></c>"
                   "<c r=\"B1\" t=\"str\"><f>A1&amp;\"x\"</f><v>  12  x</v></c>"
                   "<c r=\"C1\" t=\"inlineStr\"><is><t>a_x000D_b_x005F_x0041_&#233;</t></is></c>"
                   "</row>",
                   "", "", "A1=s:  12   B1=s:  12  x C1=s:a\rb_x0041_\xC3\xA9\n"},
        cells_case{"numbers in any style, a date by its built-in or its own format",
                   "<row r=\"3\"><c r=\"A3\" s=\"4\"><v>1000</v></c><c r=\"B3\" s=\"1\"><v>45000"
                   "</v></c><c r=\"C3\" s=\"2\"><v>45001.5</v></c><c r=\"D3\" s=\"3\"><v>1E-3"
                   "</v></c><c r=\"E3\"><f>1/3</f><v>0.33333333333333331</v></c></row>",
                   "", date_styles,
                   "A3=n:1000 B3=d:45000 C3=d:45001.5 D3=n:1E-3 E3=n:0.33333333333333331\n"},
        cells_case{"booleans, errors, empty cells and empty rows left out",
                   "<row r=\"1\"><c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"b\"><v>0</v>"
                   "</c><c r=\"C1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"D1\" s=\"1\"/>"
                   "</row><row r=\"2\"><c r=\"A2\"/></row><row r=\"5\" spans=\"1:3\"><c "
                   "r=\"C5\"><v>7</v></c></row>",
                   "", "", "A1=b:true B1=b:false C1=e:#DIV/0!\nC5=n:7\n"},
        cells_case{"rows and cells without references follow the last",
                   "<row><c><v>1</v></c><c t=\"inlineStr\"><is><t>a</t></is></c></row>"
                   "<row><c r=\"C2\"><v>2</v></c><c><v>3</v></c></row>",
                   "", "", "A1=n:1 B1=s:a\nC2=n:2 D2=n:3\n"},
        cells_case{"a value or a text in pieces, between comments and CDATA",
                   "<row r=\"1\"><c r=\"A1\"><v>12<!-- -->34</v></c><c r=\"B1\" "
                   "t=\"inlineStr\"><is><t>Ka<![CDATA[f<a>]]>fa</t></is></c></row>",
                   "", "", "A1=n:1234 B1=s:Kaf<a>fa\n"},
        cells_case{"plain rows in each form of cell a spreadsheet writes, read without events",
                   "<row><c><v>101</v></c><c s=\"1\" t=\"inlineStr\"><is><t>Kafa</t></is></c>"
                   "<c t=\"s\"><v>0</v></c><c/><c t=\"inlineStr\"><is><t "
                   "xml:space=\"preserve\"> a  b </t></is></c><c t=\"b\"><v>1</v></c></row>"
                   "<row r=\"4\"><c r=\"B4\" t=\"inlineStr\"><is><t></t></is></c><c "
                   "s=\"1\"><v>45000</v></c><c></c><c t=\"e\"><v>#N/A</v></c></row><row/>"
                   "<row r=\"6\"></row><row><c t=\"str\"><v>_x0041_</v></c></row>",
                   "<si><t>007</t></si>", date_styles,
                   "A1=n:101 B1=s:Kafa C1=s:007 E1=s: a  b  F1=b:true\nB4=s: C4=d:45000 "
                   "E4=e:#N/A\nA7=s:A\n"},
        cells_case{"rows of plain form but for what the events replace, one thing a row",
                   "<row><c t=\"inlineStr\"><is><t>a &amp; b&#10;</t></is></c></row>"
                   "<row><c t=\"str\"><v>x&lt;y</v></c></row>"
                   "<row><c t=\"inlineStr\"><is><t>c\r\nd\re</t></is></c></row>"
                   "<row>\n<c><v>1</v></c></row><row r=\"5\" ><c\tr=\"B5\"><v>2</v></c></row>"
                   "<row r='6'><c r='C6'><v >3</v></c></row>",
                   "", "", "A1=s:a & b\n\nA2=s:x<y\nA3=s:c\nd\ne\nA4=n:1\nB5=n:2\nC6=n:3\n"},
        cells_case{"a prefix on every element",
                   "<x:row r=\"1\" xmlns:x=\"m\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>Kafa"
                   "</x:t></x:is></x:c></x:row>",
                   "", "", "A1=s:Kafa\n"}));

class OdsCells : public testing::TestWithParam<cells_case> {};

// The same check as for .xlsx, with a content part made of the case's rows alone.
TEST_P(OdsCells, ReadAsTheSheetHoldsThem) {
    const cells_case& c = GetParam();
    read_sheet got = read_cells(make_zip(ods_parts(c.sheet)), workbook_format::ods);
    ASSERT_TRUE(got.ok) << got.message;
    EXPECT_EQ("Cjenik", got.sheet);
    EXPECT_TEXT(c.expected, got.cells);
}

// Repeat counts move the position even where the cells are empty: two cells and 1000 empty ones
// put the error in column 1003, which is ALO (1*676 + 12*26 + 15). In shown text a run of plain
// white space shrinks to one space and is dropped at a paragraph's ends, while `text:s` gives
// spaces that stay; paragraphs are joined by a newline, and an annotation's text is no part of the
// cell.
INSTANTIATE_TEST_SUITE_P(
    Kinds, OdsCells,
    testing::Values(
        cells_case{"every value type",
                   "<table:table-row><table:table-cell office:value-type=\"float\" "
                   "office:value=\"1.5\"><text:p>1,50</text:p></table:table-cell>"
                   "<table:table-cell office:value-type=\"currency\" office:currency=\"EUR\" "
                   "office:value=\"-0.5\"/><table:table-cell office:value-type=\"percentage\" "
                   "office:value=\"0.25\"/><table:table-cell office:value-type=\"date\" "
                   "office:date-value=\"2026-12-26\"/><table:table-cell "
                   "office:value-type=\"boolean\" office:boolean-value=\"false\"/>"
                   "<table:table-cell office:value-type=\"time\" "
                   "office:time-value=\"PT12H00M00S\"/></table:table-row>",
                   "", "",
                   "A1=n:1.5 B1=n:-0.5 C1=n:0.25 D1=d:2026-12-26 E1=b:false "
                   "F1=d:PT12H00M00S\n"},
        cells_case{"text as shown: spans, kept spaces, tabs, breaks, paragraphs",
                   "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>"
                   "<text:s text:c=\"2\"/>12<text:s/></text:p></table:table-cell>"
                   "<table:table-cell office:value-type=\"string\"><text:p>  a \n  <text:span>b"
                   "</text:span>  </text:p><text:p>c<text:tab/>d<text:line-break/>e</text:p>"
                   "</table:table-cell><table:table-cell office:value-type=\"string\"><text:p>"
                   "x<office:annotation><text:p>komentar</text:p></office:annotation></text:p>"
                   "</table:table-cell></table:table-row>",
                   "", "", "A1=s:  12  B1=s:a b\nc\td\ne C1=s:x\n"},
        cells_case{"repeated cells and rows, empty ones skipped, errors by their text",
                   "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
                   "table:number-columns-repeated=\"2\" office:value-type=\"float\" "
                   "office:value=\"3\"/><table:table-cell table:number-columns-repeated=\"1000\"/>"
                   "<table:table-cell office:value-type=\"string\" calcext:value-type=\"error\">"
                   "<text:p>#DIV/0!</text:p></table:table-cell></table:table-row>"
                   "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell "
                   "table:number-columns-repeated=\"16384\"/></table:table-row>",
                   "", "", "A1=n:3 B1=n:3 ALO1=e:#DIV/0!\nA2=n:3 B2=n:3 ALO2=e:#DIV/0!\n"}));

// ---- hostile files

std::string zeros_bomb() {
    // 20 MiB of zeros deflate to some 20 KiB: past the budget of so small an archive
    return make_zip(xlsx_parts("<row r=\"1\"><c><v>1</v></c></row>" + std::string(20u << 20, ' ')));
}

// Writes over bytes in place, so that the archive keeps its length and the offsets in its
// directory still hold. The bytes must lie within the archive; a start past its end throws
// std::out_of_range. The archive is taken by value, so the caller's copy stays as it was.
std::string with_bytes(std::string zip, std::size_t at, const std::string& bytes) {
    zip.replace(at, bytes.size(), bytes);
    return zip;
}

// One row with one number: the base that several cases damage in a single field, so that the
// refusal can come from that field alone.
std::string small_xlsx() {
    return make_zip(xlsx_parts("<row r=\"1\"><c><v>1</v></c></row>"));
}

// Where the central directory's entry of the part `name` starts.
std::size_t directory_entry(const std::string& zip, const std::string& name) {
    // The signature that opens an entry of the central directory. The part's name follows the
    // entry's 46 fixed bytes, which is why it is compared there.
    std::string mark("PK\x01\x02", 4);
    // A signature that turns up by chance in packed data does not end the search: the name must
    // match as well, and otherwise the search goes on one byte further. Just the beginning of an
    // entry's name is compared, so a longer name that starts with `name` matches too.
    for (std::size_t at = zip.find(mark); at != std::string::npos; at = zip.find(mark, at + 1))
        if (zip.compare(at + 46, name.size(), name) == 0)
            return at;
    // Callers add field offsets to the result without a check, and npos plus an offset wraps round
    // to a place near the archive's start. So they must ask for a part that the archive holds.
    return std::string::npos;
}

// Also the start of the central directory itself, since its entries come first in it. The first
// match is taken with no look at a name, so the parts' own bytes must not contain the signature.
std::size_t first_directory_entry(const std::string& zip) {
    return zip.find(std::string("PK\x01\x02", 4));
}

// The low byte comes first, as in all of a ZIP archive's number fields: le32(40) is the bytes 28
// 00 00 00 in hexadecimal.
std::string le32(std::uint32_t v) {
    std::string out(4, '\0');
    // The shift binds tighter than `&`, so each turn takes one byte: bits 0 to 7 first, then 8 to
    // 15, and so on.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>(v >> (8 * i) & 0xFF);
    return out;
}

// `row` may hold several rows, or the end of the table and a second one: it goes into the content
// part as it stands.
std::string ods_with_row(const std::string& row) {
    return make_zip(ods_parts(row));
}

// Replaces the whole sheet part, its root element included, so that a case can hold a document
// type, an unclosed element or another fault that a row within a proper sheet could not.
std::string xlsx_with_sheet(const std::string& xml) {
    std::vector<test_part> parts = xlsx_parts("");
    // Relies on xlsx_parts() putting the sheet second; a change of the order there would write the
    // XML into another part.
    parts[1].bytes = xml;
    return make_zip(parts);
}

// An archive whose one entry finds its local header planted in its own comment, at the very end
// of the central directory, the header's name running on past the end of the file.
std::string header_name_past_the_end() {
    // A stored part whose name has 40 bytes, the same length that the planted header gives for its
    // own.
    std::string z = make_zip({{std::string(40, 'a'), "x", true}});
    // `end` is where the end record begins: it takes the last 22 bytes, as the archive has no
    // comment yet.
    std::size_t entry = first_directory_entry(z), end = z.size() - 22;
    // Four bytes of signature, 22 zeros, the name's length at offset 26 (hexadecimal 28, that is
    // 40) and a zero length for the extra field: 30 bytes, a complete local header but for the
    // name. The zeros also make the method 0, which is stored.
    std::string header = std::string("PK\x03\x04", 4) + std::string(22, '\0') + "\x28" +
                         std::string(3, '\0'); // stored, its name 40 bytes long
    // Put just before the end record, the header has 22 bytes after it in the file, while its name
    // of 40 would need 18 more.
    z.insert(end, header);
    // Offset 32 of a directory entry holds the length of its comment. Set to 30, it makes the
    // planted header a part of the entry, so that the directory still ends where the end record
    // begins.
    z = with_bytes(z, entry + 32, "\x1e"); // the comment: the planted header's 30 bytes
    // Offset 42 of the entry says where the part's local header starts; it now points at the
    // planted one.
    z = with_bytes(z, entry + 42, le32(static_cast<std::uint32_t>(end)));
    // The end record gives the directory's size at its offset 12. It has to grow by the 30 bytes
    // too, or the archive would be refused for a directory that does not fit before its header is
    // looked at.
    return with_bytes(z, z.size() - 22 + 12, le32(static_cast<std::uint32_t>(end - entry + 30)));
}

// A file that must be refused and the whole message for it.
struct hostile_case {
    const char* label;
    // A function and not the bytes themselves, so that a file is made when its test runs. The case
    // of 20 MiB of blanks thus takes no memory while the cases are being registered.
    std::function<std::string()> file;
    workbook_format format;
    std::string message;
};

void PrintTo(const hostile_case& c, std::ostream* os) {
    *os << c.label;
}

class Hostile : public testing::TestWithParam<hostile_case> {};

// From memory and from its file alike: the file is read in pieces, each checked as it comes.
TEST_P(Hostile, RefusedWithItsMessage) {
    // The file is made once and read twice, so both readings meet the same bytes.
    const hostile_case& c = GetParam();
    std::string file = c.file();
    for (archive_source source : {archive_source::memory, archive_source::file}) {
        SCOPED_TRACE(source == archive_source::memory ? "from memory" : "from its file");
        read_sheet got = read_cells(file, c.format, source);
        // Expectations and not assertions here, so that a failure from memory does not hide what
        // the reading from the file gives.
        EXPECT_FALSE(got.ok);
        EXPECT_TEXT(c.message, got.message);
    }
}

// Short names for the table of cases below.
const workbook_format xlsx = workbook_format::xlsx, ods = workbook_format::ods;

// A sheet of `count` plain rows whose row `odd_at` is `odd` instead: with many rows, its XML
// is read in many blocks, on a thread of its own where the host has threads, and with few in
// one; the fault is in one of the last blocks.
std::string rows_with(int count, int odd_at, const std::string& odd) {
    // The rows carry no references, so that the reader numbers them by their order and a row's
    // number is its `i`.
    std::string xml = "<worksheet><sheetData>";
    // Counts from 1, so an `odd_at` of 0 matches no row and gives a sheet without a fault.
    for (int i = 1; i <= count; ++i)
        xml += i == odd_at ? odd
                           : "<row><c><v>" + std::to_string(i) +
                                 "</v></c><c t=\"inlineStr\"><is><t>Artikal " + std::to_string(i) +
                                 "</t></is></c><c><v>1.5</v></c></row>";
    return xml + "</sheetData></worksheet>";
}

// The number of rows in a listing of read_cells(), which ends each row with a newline. It holds as
// long as no text in the sheet has a newline of its own.
std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The sheet's CRC in the directory one off, so that it shows only once all is inflated.
std::string with_wrong_crc(const std::string& zip) {
    // The part's CRC is the four bytes at offset 16 of its directory entry.
    std::size_t entry = directory_entry(zip, "xl/worksheets/sheet1.xml");
    std::string crc = zip.substr(entry + 16, 4);
    // Flipping one bit is sure to give another value than the right one, whatever the CRC was.
    crc[0] = static_cast<char>(crc[0] ^ 1);
    return with_bytes(zip, entry + 16, crc);
}

// A case has its fault either in a row or in the archive. With `damage` set, `odd_row` is not put
// into the sheet.
struct large_case {
    const char* label;
    std::string odd_row;                                   // the fault, as a row of the sheet
    std::function<std::string(const std::string&)> damage; // of the archive, or null
    std::string message;
};

void PrintTo(const large_case& c, std::ostream* os) {
    *os << c.label;
}

class LargeSheet : public testing::TestWithParam<large_case> {};

// Read in many blocks, a sheet gives every row before its fault and the message of the same
// fault in a sheet of a few rows.
TEST_P(LargeSheet, GivesTheRowsBeforeItsFaultAndItsMessage) {
    const large_case& c = GetParam();
    // The small sheet and the large one must fail alike: the first is read in one block, the
    // second in many.
    for (int count : {5, 40000}) {
        // The fault is in the last row but one, row 4 of 5 or row 39999 of 40000, so that a sound
        // row follows it. That row must not be given.
        int at = c.damage ? 0 : count - 1; // a damaged archive's rows are all sound
        std::string zip = xlsx_with_sheet(rows_with(count, at, c.odd_row));
        read_sheet got = read_cells(c.damage ? c.damage(zip) : zip, workbook_format::xlsx);
        EXPECT_FALSE(got.ok) << count << " rows";
        // A copy, because the number put into it differs between the two sizes: `A{AT}` becomes A4
        // in one and A39999 in the other.
        std::string message = c.message; // a row's number in it, as {AT}
        std::size_t place = message.find("{AT}");
        if (place != std::string::npos)
            message.replace(place, 4, std::to_string(at));
        EXPECT_TEXT(message, got.message) << count << " rows";
        // Rows before a faulty row are still given: 3 of 5, or 39998 of 40000. A wrong CRC is
        // known only after the last byte, when all rows have been given.
        std::size_t given = c.damage ? static_cast<std::size_t>(count) : at - 1u;
        EXPECT_EQ(given, lines(got.cells)) << count << " rows";
    }
}

// A closing tag that does not match, a decimal comma where a number needs a point, and a wrong
// CRC: one fault in the XML's form, one in a cell's value and one in the archive.
INSTANTIATE_TEST_SUITE_P(
    Faults, LargeSheet,
    testing::Values(large_case{"XML not well-formed", "<row><c><v>1</v></c></rwo>", nullptr,
                               "xl/worksheets/sheet1.xml: elementi XML-a nisu ispravno zatvoreni"},
                    large_case{"a number that is none", "<row><c><v>12,5</v></c></row>", nullptr,
                               "celija A{AT} ima neispravan broj \"12,5\""},
                    large_case{
                        "the CRC of the whole part", "", with_wrong_crc,
                        "xl/worksheets/sheet1.xml: dio arhive je ostecen (CRC se ne slaze)"}));

// Rows a sink stops at: no row after it is given, however far the part was inflated.
TEST(LargeSheet, NoRowIsGivenAfterTheSinkStops) {
    // A place of 0 for the odd row: all 40000 rows are sound, so that only the sink can end the
    // reading.
    std::string zip = xlsx_with_sheet(rows_with(40000, 0, ""));
    std::vector<unsigned char> bytes(zip.begin(), zip.end());
    // Once at the second row, while nearly the whole part is still ahead, and once far into the
    // sheet.
    for (std::uint32_t stop : {2u, 30000u}) {
        std::pair<std::uint32_t, std::uint32_t> seen{stop, 0}; // stop at, rows given
        std::string sheet, message;
        EXPECT_FALSE(read_workbook(
            bytes.data(), bytes.size(), workbook_format::xlsx, &sheet,
            [](void* context, const workbook_row& row) {
                // The lambda captures nothing, so its state comes through `context`, as for the
                // other sinks here.
                auto* s = static_cast<std::pair<std::uint32_t, std::uint32_t>*>(context);
                ++s->second;
                // The row at which it stops has been counted already. With `stop` 2, rows 1 and 2
                // are given, the second returns false and the count stays at 2; a third row would
                // make it 3.
                return row.number < s->first;
            },
            &seen, &message));
        EXPECT_EQ(stop, seen.second);
        // A stop asked for by the sink also returns false but leaves the message empty, which is
        // how a caller tells it from a faulty workbook.
        EXPECT_EQ("", message);
    }
}

// The first sheet of an .ods is all that is read, though more of its content follows.
TEST(LargeSheet, AnOdsStopsAtTheEndOfItsFirstSheet) {
    std::string rows;
    for (int i = 1; i <= 40000; ++i)
        rows += "<table:table-row><table:table-cell office:value-type=\"float\" "
                "office:value=\"" +
                std::to_string(i) + "\"/></table:table-row>";
    // The rows are put in twice, with the end of the first table and the start of a second one
    // between them. Reading on past the first would give 80000 rows.
    std::string content =
        make_zip(ods_parts(rows + "</table:table><table:table table:name=\"B\">" + rows));
    read_sheet got = read_cells(content, workbook_format::ods);
    EXPECT_TRUE(got.ok) << got.message;
    EXPECT_EQ(40000u, lines(got.cells));
}

// Each message is compared whole, so a file refused for another reason than its label says fails
// its test. The damaged archives change fields at their fixed offsets: in a directory entry 16 is
// the CRC, 20 the packed size, 24 the full size and 42 the place of the local header.
INSTANTIATE_TEST_SUITE_P(
    Files, Hostile,
    testing::Values(
        hostile_case{"not an archive", [] { return std::string("sifra;naziv;cijena\r\n"); }, xlsx,
                     "datoteka nije zip arhiva ili je skracena"},
        // from memory, an empty file's bytes may be no address at all
        hostile_case{"an empty file", [] { return std::string(); }, xlsx,
                     "datoteka nije zip arhiva ili je skracena"},
        hostile_case{"cut short",
                     [] {
                         std::string z = small_xlsx();
                         // The second half takes the end record with it, without which the
                         // directory cannot be found.
                         return z.substr(0, z.size() / 2);
                     },
                     xlsx, "datoteka nije zip arhiva ili je skracena"},
        hostile_case{"a bomb past the budget", zeros_bomb, xlsx,
                     "xl/worksheets/sheet1.xml: arhiva se raspakira u vise podataka nego sto "
                     "tablica moze imati; je li to zaista tablica?"},
        hostile_case{"a part larger than it says",
                     [] {
                         std::string z = small_xlsx();
                         std::size_t entry = directory_entry(z, "xl/worksheets/sheet1.xml");
                         // The directory now gives the sheet's full size as 10 bytes, while its
                         // XML is far longer.
                         return with_bytes(z, entry + 24, le32(10));
                     },
                     xlsx,
                     "xl/worksheets/sheet1.xml: dio arhive je veci nego sto kaze njezin sadrzaj"},
        hostile_case{"a bad CRC",
                     [] {
                         std::string z = small_xlsx();
                         std::size_t entry = directory_entry(z, "xl/worksheets/sheet1.xml");
                         return with_bytes(z, entry + 16, le32(0x12345678));
                     },
                     xlsx, "xl/worksheets/sheet1.xml: dio arhive je ostecen (CRC se ne slaze)"},
        hostile_case{"damaged deflate data",
                     [] {
                         std::string z = small_xlsx();
                         // The first part's local header is at the archive's start, so its data
                         // begins after 30 bytes and the name. A first byte of hexadecimal ff
                         // gives the first deflate block the type 3, which the format reserves, so
                         // that inflating fails at once.
                         return with_bytes(z, 30 + std::strlen("xl/workbook.xml"), "\xff\xff");
                     },
                     xlsx, "xl/workbook.xml: dio arhive je ostecen"},
        hostile_case{"overlapping parts",
                     [] {
                         // Both parts are stored, so their bytes lie in the archive as given and
                         // the offsets can be counted by hand.
                         std::string z = make_zip({{"a", "12345", true}, {"b", "67890", true}});
                         std::size_t entry = first_directory_entry(z);
                         // Sets the packed and the full size of part `a` to 40. Its data starts at
                         // 31 and would now end at 71, while the local header of `b` starts at 36.
                         return with_bytes(z, entry + 20, le32(40) + le32(40));
                     },
                     xlsx, "dijelovi arhive se preklapaju"},
        hostile_case{"a local header whose name runs past the end", header_name_past_the_end, xlsx,
                     "zaglavlje dijela arhive ne odgovara njezinu sadrzaju"},
        hostile_case{"an absolute name",
                     [] {
                         return make_zip({{"/xl/workbook.xml", "<a/>"}});
                     },
                     xlsx, "arhiva ima dio s imenom putanje izvan nje"},
        hostile_case{"a name out of the folder",
                     [] {
                         // Down one folder and up two: the name ends outside the archive's root
                         // though it starts inside it.
                         return make_zip({{"xl/../../evil", "<a/>"}});
                     },
                     xlsx, "arhiva ima dio s imenom putanje izvan nje"},
        hostile_case{"a name with a drive",
                     [] {
                         // A drive letter and a backslash, which name a place of their own on
                         // Windows without a leading slash.
                         return make_zip({{"C:\\evil", "<a/>"}});
                     },
                     xlsx, "arhiva ima dio s imenom putanje izvan nje"},
        hostile_case{"two parts of one name",
                     [] {
                         return make_zip({{"content.xml", "<a/>"}, {"content.xml", "<b/>"}});
                     },
                     ods, "arhiva ima dva dijela istog imena"},
        hostile_case{"encrypted",
                     [] {
                         std::string z = small_xlsx();
                         // Bit 0 of the flags marks a part as encrypted. It is set at offset 6 of
                         // the local header and at 8 of the directory entry, so that the two agree
                         // with each other.
                         return with_bytes(with_bytes(z, 6, "\x01"), first_directory_entry(z) + 8,
                                           "\x01");
                     },
                     xlsx, "arhiva je sifrirana; spremite tablicu bez lozinke"},
        hostile_case{"entity declarations",
                     [] {
                         // Expanded, `&b;` would be just 40 characters, so the refusal is for the
                         // declarations and not for a size.
                         return xlsx_with_sheet("<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY "
                                                "b \"&a;&a;&a;&a;\">]><worksheet>&b;</worksheet>");
                     },
                     xlsx,
                     "xl/worksheets/sheet1.xml: XML s deklaracijom tipa dokumenta ili entiteta "
                     "se ne prihvaca"},
        hostile_case{"an external reference",
                     [] {
                         // The document has no reference to any entity: naming an outside file in
                         // its document type is enough to be refused.
                         return xlsx_with_sheet("<?xml version=\"1.0\"?><!DOCTYPE w SYSTEM "
                                                "\"file:///etc/passwd\"><worksheet/>");
                     },
                     xlsx,
                     "xl/worksheets/sheet1.xml: XML s deklaracijom tipa dokumenta ili entiteta "
                     "se ne prihvaca"},
        hostile_case{"an entity of its own without a declaration",
                     [] {
                         // There is no document type to refuse here, so the check has to be made
                         // at the reference itself. `&amp;`, `&lt;` and references by number are
                         // read, as the cell cases above show.
                         return xlsx_with_sheet("<worksheet><sheetData><row><c t=\"inlineStr\">"
                                                "<is><t>&xxe;</t></is></c></row></sheetData>"
                                                "</worksheet>");
                     },
                     xlsx,
                     "xl/worksheets/sheet1.xml: referenca na entitet koji se ovdje ne prihvaca: "
                     "&xxe;"},
        hostile_case{"truncated XML", [] { return xlsx_with_sheet("<worksheet><sheetData><row>"); },
                     xlsx, "xl/worksheets/sheet1.xml: XML je skracen"},
        hostile_case{"elements nested without end",
                     [] {
                         std::string deep;
                         // None of the 100 elements is closed, yet the message is about their
                         // depth and not about XML cut short: the limit is met before the text
                         // ends.
                         for (int i = 0; i < 100; ++i)
                             deep += "<a>";
                         return xlsx_with_sheet(deep);
                     },
                     xlsx, "xl/worksheets/sheet1.xml: elementi XML-a su preduboko ugnijezdeni"},
        hostile_case{"a row repeated past the sheet",
                     [] {
                         // 4294967296 is 2 to the power 32, which a 32-bit count would turn into
                         // 0. It has to be refused as too many rows and not taken as none.
                         return ods_with_row("<table:table-row table:number-rows-repeated="
                                             "\"4294967296\"><table:table-cell office:value-type"
                                             "=\"float\" office:value=\"1\"/></table:table-row>");
                     },
                     ods, "list ima vise redaka nego sto moze imati"},
        hostile_case{"a cell repeated past the sheet",
                     [] {
                         return ods_with_row("<table:table-row><table:table-cell table:number-"
                                             "columns-repeated=\"1000000000\" office:value-type"
                                             "=\"float\" office:value=\"1\"/></table:table-row>");
                     },
                     ods, "redak 1 ima vise stupaca nego sto list moze imati"},
        hostile_case{"a full row repeated over the whole sheet",
                     [] {
                         // Each count is within the sheet's own limits, 1048576 rows and 16384
                         // columns. It is their product, some 17 thousand million cells, that is
                         // refused.
                         return ods_with_row("<table:table-row table:number-rows-repeated="
                                             "\"1048576\"><table:table-cell table:number-"
                                             "columns-repeated=\"16384\" office:value-type"
                                             "=\"float\" office:value=\"1\"/></table:table-row>");
                     },
                     ods, "list ima vise celija nego sto se ovdje cita"},
        hostile_case{"rows out of order",
                     [] {
                         return make_zip(xlsx_parts("<row r=\"3\"><c><v>1</v></c></row><row "
                                                    "r=\"2\"><c><v>1</v></c></row>"));
                     },
                     xlsx, "redak 2 nije po redu ili je izvan lista"},
        hostile_case{"an attribute twice in a row of plain form",
                     [] {
                         // The shared string 0 exists, so the repeated attribute is the one thing
                         // wrong with the cell. The row is otherwise of the plain form that is
                         // read without events, and has to be refused there as well.
                         return make_zip(xlsx_parts("<row><c t=\"s\" t=\"s\"><v>0</v></c>"
                                                    "</row>",
                                                    "<si><t>a</t></si>"));
                     },
                     xlsx, "xl/worksheets/sheet1.xml: atribut se ponavlja"},
        hostile_case{"a cell's reference with a tab in it",
                     [] { return make_zip(xlsx_parts("<row><c r=\"A\t1\"><v>0</v></c></row>")); },
                     xlsx, "celija s neispravnom oznakom \"A 1\""},
        hostile_case{"a shared string that is not there",
                     [] {
                         // The list holds one string, so 0 is the only index that refers to
                         // anything.
                         return make_zip(xlsx_parts("<row r=\"1\"><c r=\"B1\" t=\"s\"><v>5</v>"
                                                    "</c></row>",
                                                    "<si><t>a</t></si>"));
                     },
                     xlsx, "celija B1 upucuje na tekst kojeg nema"},
        hostile_case{"a number that is none",
                     [] {
                         return make_zip(xlsx_parts("<row r=\"4\"><c r=\"C4\"><v>1,5</v></c>"
                                                    "</row>"));
                     },
                     xlsx, "celija C4 ima neispravan broj \"1,5\""},
        hostile_case{"an archive of no parts", [] { return make_zip({}); }, xlsx,
                     "datoteka nije radna knjiga .xlsx (nema xl/workbook.xml)"},
        hostile_case{"no workbook in it",
                     [] {
                         return make_zip({{"content.xml", "<a/>"}});
                     },
                     xlsx, "datoteka nije radna knjiga .xlsx (nema xl/workbook.xml)"},
        hostile_case{"a text that is not UTF-8",
                     [] {
                         // The byte E8 is a letter in code page 1250, but in UTF-8 it opens a
                         // sequence of three bytes, and here a `<` follows it.
                         return ods_with_row("<table:table-row><table:table-cell office:value-"
                                             "type=\"string\"><text:p>\xE8</text:p></table:"
                                             "table-cell></table:table-row>");
                     },
                     ods, "celija A1 nije ispravan UTF-8"}));

// ---- a workbook's file that fails while it is read

// A file's bytes as a stream that fails as a disk or another program may make it: a read that
// touches the bad bytes fails, and bytes lost from some place on are no longer there to read,
// though the length taken before still counts them, as when the file is cut short meanwhile.
struct faulty_file {
    // The stream's whole state: the bytes, the place `at` where the next read starts, and the
    // faults. With the defaults no fault is met, since npos lies beyond any place that is read.
    // The faults may be set while the stream is open, and take effect from the next read on.
    std::string bytes;
    std::size_t at = 0;
    // A half-open range: `bad_to` is the first byte that can be read again.
    std::size_t bad_from = std::string::npos, bad_to = std::string::npos;
    std::size_t lost_from = std::string::npos;
    bool seeks = true;
};

ssize_t faulty_read(void* cookie, char* buffer, std::size_t size) {
    faulty_file* f = static_cast<faulty_file*>(cookie);
    // The data ends at the cut if there is one, and otherwise with the bytes.
    std::size_t end = std::min(f->bytes.size(), f->lost_from);
    // The place may lie past the end, after a seek or a cut. The comparison comes first because
    // `end - f->at` is unsigned and would wrap round to a huge size; 0 bytes tell the stream that
    // the file has ended.
    std::size_t n = f->at < end ? std::min(size, end - f->at) : 0;
    // True when the read overlaps the bad range. With byte 100 bad, 8 bytes from 96 fail, while 8
    // bytes from 101 are read. A read that overlaps gives nothing at all, not the part before the
    // bad byte, and the place does not move.
    if (n > 0 && f->at < f->bad_to && f->at + n > f->bad_from) {
        errno = EIO;
        return -1;
    }
    std::memcpy(buffer, f->bytes.data() + f->at, n);
    f->at += n;
    return static_cast<ssize_t>(n);
}

int faulty_seek(void* cookie, off64_t* offset, int whence) {
    faulty_file* f = static_cast<faulty_file*>(cookie);
    // The end is counted from the full length even after a cut, so that the file still seems as
    // long as before.
    off64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<off64_t>(f->at)
                                        : static_cast<off64_t>(f->bytes.size());
    // ESPIPE is what a pipe gives, which has no places to go to. A place before the start fails
    // the same way.
    if (!f->seeks || base + *offset < 0) {
        errno = ESPIPE;
        return -1;
    }
    *offset += base;
    // fopencookie() wants the new place back through `offset` as well as the return of 0. A place
    // past the end is allowed here; the next read then gives 0 bytes.
    f->at = static_cast<std::size_t>(*offset);
    return 0;
}

// The faulty_file belongs to the test, so there is nothing to free when the stream is closed.
int faulty_close(void*) {
    return 0;
}

// Unbuffered, so that each read asks the stream for just what the reader wants.
std::FILE* open_faulty(faulty_file* f) {
    // The functions stand in the order read, write, seek, close; there is no write, as the stream
    // is opened for reading. The stream keeps the pointer `f`, so the faulty_file has to outlive
    // it.
    std::FILE* file = fopencookie(f, "rb", {faulty_read, nullptr, faulty_seek, faulty_close});
    // With a buffer, the library would fetch the neighbours of the bytes asked for, and a bad byte
    // would then fail an earlier step than the one its case names.
    if (file)
        std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// An .xlsx whose sheet of products is stored, longer than a block, and its last part, and whose
// end record has the longest comment, so that the central directory lies before the end that
// is looked for first.
std::string spread_xlsx(std::string* cells = nullptr) {
    std::string rows;
    // Ends with the first row that brings the XML to 200 KiB or more, so a place 150 KiB into the
    // sheet is sure to lie within it.
    for (int i = 1; rows.size() < (200u << 10); ++i) {
        std::string n = std::to_string(i);
        rows += "<row><c><v>" + n +
                "</v></c><c t=\"inlineStr\"><is><t>a</t></is></c><c><v>1</v></c></row>";
        if (cells)
            *cells += "A" + n + "=n:" + n + " B" + n + "=s:a C" + n + "=n:1\n";
    }
    std::vector<test_part> parts = xlsx_parts(rows);
    // Stored, the sheet's bytes in the archive are its XML as it is, and an offset into the part
    // is an offset into the file.
    parts[1].stored = true;
    // Moves the sheet from second to last and leaves the order of the others unchanged.
    std::rotate(parts.begin() + 1, parts.begin() + 2, parts.end());
    std::string zip = make_zip(parts);
    // The end record closes with the length of the archive's comment in two bytes. Set to FFFF, it
    // has to be followed by just 65535 bytes of comment, or the record would not match the file's
    // end.
    return with_bytes(zip, zip.size() - 2, "\xff\xff") + std::string(0xFFFF, 'k');
}

// Its stored sheet read in several blocks, its end found behind the comment: whole either way.
TEST(SpreadArchive, ReadWholeFromMemoryAndFromItsFile) {
    // Filled by spread_xlsx() along with the rows, so the listing and the sheet cannot drift
    // apart.
    std::string expected;
    std::string zip = spread_xlsx(&expected);
    for (archive_source source : {archive_source::memory, archive_source::file}) {
        SCOPED_TRACE(source == archive_source::memory ? "from memory" : "from its file");
        read_sheet got = read_cells(zip, workbook_format::xlsx, source);
        ASSERT_TRUE(got.ok) << got.message;
        EXPECT_TEXT(expected, got.cells);
    }
}

// The inverse of le32(). It goes from the highest byte down, each turn moving the value up by 8
// bits; the cast to unsigned char keeps a byte above 7F from being widened as a negative number.
std::uint32_t le32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// Where a part's local header starts, and where its bytes do.
std::size_t local_header(const std::string& zip, const std::string& name) {
    // The directory entry gives the header's place at its offset 42. The part must be in the
    // archive, as directory_entry()'s result is used unchecked.
    return le32_at(zip, directory_entry(zip, name) + 42);
}

std::size_t part_data(const std::string& zip, const std::string& name) {
    // The header's 30 fixed bytes and the name. This holds for headers without an extra field,
    // which would lie between the name and the data.
    return local_header(zip, name) + 30 + name.size();
}

// A byte that cannot be read, bytes gone from some place on, or a stream that cannot seek and so
// cannot tell its length.
enum class fault { bad, lost, no_seek };

struct file_fault_case {
    const char* label;
    fault kind;
    // Finds the fault's place in the archive once that is made. It is null where the fault has no
    // place, as for a stream that cannot seek.
    std::function<std::size_t(const std::string&)> where;
    // met in a part's bytes, once the directory has been read; a part cut short is cut then,
    // as a cut before would take the end of the file with it
    bool in_part;
    std::string message;
};

void PrintTo(const file_fault_case& c, std::ostream* os) {
    *os << c.label;
}

// The sheet is the stored part, the other two are deflated; the cases choose between them by what
// they need.
const char sheet_part[] = "xl/worksheets/sheet1.xml", workbook_part[] = "xl/workbook.xml",
           rels_part[] = "xl/_rels/workbook.xml.rels";
// Has to stay above the table of cases: the objects of one source file are set up in their order,
// and the table's messages are built from this string.
const std::string read_error = "greska prilikom citanja datoteke";

// For archives of spread_xlsx() alone: it counts back over their comment of 65535 bytes and the
// record's own 22.
std::size_t end_record(const std::string& zip) {
    return zip.size() - 0xFFFF - 22;
}

// The offsets choose the step that fails. 60 bytes into the directory is past the first entry's 46
// fixed bytes; 4 bytes into a local header is among its 30 fixed ones and 31 is in its name; 150
// KiB into the sheet is well past its first block. Faults met before the archive is open give the
// bare message, those met in a part put the part's name before it.
const file_fault_case file_fault_cases[] = {
    {"a read error in the end record", fault::bad, [](auto& z) { return end_record(z) + 8; }, false,
     read_error},
    {"the end record lost", fault::lost, [](auto& z) { return end_record(z) + 8; }, false,
     "datoteka nije zip arhiva ili je skracena"},
    {"a read error in the central directory", fault::bad,
     [](auto& z) { return first_directory_entry(z) + 60; }, false, read_error},
    {"a read error in a local header", fault::bad,
     [](auto& z) { return local_header(z, rels_part) + 4; }, false, read_error},
    {"a read error in a local header's name", fault::bad,
     [](auto& z) { return local_header(z, rels_part) + 31; }, false, read_error},
    {"a file whose length cannot be told", fault::no_seek, nullptr, false, read_error},
    {"a read error in a deflated part", fault::bad,
     [](auto& z) { return part_data(z, workbook_part) + 3; }, true,
     std::string(workbook_part) + ": " + read_error},
    {"a read error in a stored part's first block", fault::bad,
     [](auto& z) { return part_data(z, sheet_part) + 10; }, true,
     std::string(sheet_part) + ": " + read_error},
    {"a read error in a stored part's later block", fault::bad,
     [](auto& z) { return part_data(z, sheet_part) + (150u << 10); }, true,
     std::string(sheet_part) + ": " + read_error},
    {"a deflated part cut short once the directory is read", fault::lost,
     [](auto& z) { return part_data(z, workbook_part) + 3; }, true,
     std::string(workbook_part) + ": dio arhive je skracen"},
    {"a stored part cut short once the directory is read", fault::lost,
     [](auto& z) { return part_data(z, sheet_part) + (150u << 10); }, true,
     std::string(sheet_part) + ": dio arhive je skracen"},
};

// A sink that takes every row, so that only a fault can end the reading.
bool count_row(void* context, const workbook_row&) {
    ++*static_cast<std::size_t*>(context);
    return true;
}

// The fault of `c` planted in `f`, whose bytes are spread_xlsx()'s; a part is cut short only
// when `opened`.
void plant(const file_fault_case& c, faulty_file* f, bool opened) {
    // A case without a place gets 0, which no_seek does not use.
    std::size_t at = c.where ? c.where(f->bytes) : 0;
    if (c.kind == fault::no_seek)
        f->seeks = false;
    if (c.kind == fault::bad) {
        // One bad byte is enough, since a read that touches it fails as a whole.
        f->bad_from = at;
        f->bad_to = at + 1;
    }
    // The test calls this before and after opening. A cut outside a part is made on the first
    // call; one within a part waits for the second, when `opened` is true. Repeating a fault
    // already planted changes nothing.
    if (c.kind == fault::lost && c.in_part == opened)
        f->lost_from = at;
}

class FileFault : public testing::TestWithParam<file_fault_case> {};

// Refused with the message an archive in memory has for the same damage, or as a read that
// failed; the import then says only that the table could not be read.
TEST_P(FileFault, RefusedWithItsMessage) {
    const file_fault_case& c = GetParam();
    faulty_file f;
    f.bytes = spread_xlsx();
    // The archive must first be read without a fault, so that the refusal below can only come from
    // the one planted.
    ASSERT_TRUE(read_cells(f.bytes, workbook_format::xlsx, archive_source::file).ok);
    std::FILE* file = open_faulty(&f);
    ASSERT_NE(nullptr, file);
    zip_archive archive;
    std::string message, sheet;
    std::size_t rows = 0;
    plant(c, &f, false);
    bool opened = open_zip_file(file, &archive, &message);
    // Shows that the fault was met at the right step: opening succeeds just when the fault lies in
    // a part's bytes.
    EXPECT_EQ(c.in_part, opened) << message;
    plant(c, &f, opened);
    // A failed opening has left its message already, and the archive is then not read.
    EXPECT_FALSE(opened && read_workbook(&archive, workbook_format::xlsx, &sheet, count_row, &rows,
                                         &message));
    EXPECT_TEXT(c.message, message);
    // The mark that separates the two kinds of failure: set when the stream reported an error, and
    // not when the bytes simply ended too soon.
    EXPECT_EQ(c.kind != fault::lost, archive.read_failed);
    std::fclose(file);
    if (c.kind == fault::lost && c.in_part)
        return; // the import's reader opens and reads in one go
    // A new stream, with its place at the start and no faults yet. The bytes of `f` can be copied,
    // since its faults are kept beside them and do not alter them.
    faulty_file again;
    again.bytes = f.bytes;
    plant(c, &again, false);
    file = open_faulty(&again);
    // Takes the place of the stream on which the import tells the user what is wrong.
    std::FILE* said = std::tmpfile();
    ASSERT_TRUE(file && said);
    product_array out{nullptr, 0, 0};
    table_result result = read_workbook_file(file, "t.xlsx", &out, said);
    // A cut file counts as a faulty workbook, which is refused with its message after the file's
    // name. A read error gives `unreadable` and prints nothing, which leaves the report to the
    // caller.
    EXPECT_EQ(c.kind == fault::lost ? table_result::refused : table_result::unreadable, result);
    std::string expected = c.kind == fault::lost ? "t.xlsx: " + c.message + "\n" : "";
    EXPECT_TEXT(expected, rewound_bytes(said));
    free_records(&out);
    std::fclose(file);
    std::fclose(said);
}

INSTANTIATE_TEST_SUITE_P(Faults, FileFault, testing::ValuesIn(file_fault_cases));

// ---- the writer's workbooks

std::string written(const std::vector<product>& products, workbook_format format,
                    std::string* message = nullptr) {
    std::FILE* file = std::tmpfile();
    workbook_writer* writer = new workbook_writer;
    bool ok = start_workbook(writer, file, format);
    // After a row is refused, no further row is added, so the message stays the one for the first
    // failure.
    for (const product& p : products)
        ok = ok && add_workbook_row(writer, p);
    // The finish stands first in the condition, so that it is called even when a row has failed;
    // `ok` then keeps the earlier failure.
    ok = finish_workbook(writer) && ok;
    // Copied before the writer that holds it is deleted.
    if (message)
        *message = writer->message;
    delete writer;
    std::string bytes = rewound_bytes(file);
    std::fclose(file);
    // An empty string stands for a failure. It cannot be mistaken for a workbook, as even an
    // archive without parts has an end record.
    return ok ? bytes : std::string();
}

std::string utf8_name(const product& p) {
    std::string out;
    // The name ends at a zero byte or at the end of its field: a name that fills the field has no
    // zero, so the size has to be tested before the byte is looked at.
    for (std::size_t i = 0; i < sizeof p.name && p.name[i]; ++i) {
        char utf8[4];
        // The return value is the number of bytes written for the one character, and just those
        // are appended.
        out.append(utf8, utf8_from_cp1250(utf8, static_cast<unsigned char>(p.name[i])));
    }
    return out;
}

product named(const std::string& name, double price) {
    product p{};
    p.code = 42;
    // A longer name is cut to the field. A shorter one is followed by the zeros that `p{}` set,
    // and one that fits exactly has no zero after it.
    std::memcpy(p.name, name.data(), std::min(name.size(), sizeof p.name));
    p.price = price;
    return p;
}

struct round_trip_case {
    std::string name;
    double price;
};

// Names with control characters are printed escaped, so that a failed case can be read in the log.
void PrintTo(const round_trip_case& c, std::ostream* os) {
    *os << testing::PrintToString(c.name) << " " << c.price;
}

// Combines each name and price with both formats, so a format's own escapes have to bring back the
// same text.
class WrittenAndRead : public testing::TestWithParam<std::tuple<workbook_format, round_trip_case>> {
};

TEST_P(WrittenAndRead, GivesTheSameNameAndPrice) {
    workbook_format format = std::get<0>(GetParam());
    const round_trip_case& c = std::get<1>(GetParam());
    product p = named(c.name, c.price);
    // The smallest 32-bit integer, written as a sum because 2147483648 with a minus before it is
    // not an int literal. The cell must hold -2147483648 in full.
    p.code = -2147483647 - 1;
    read_sheet got = read_cells(written({kafa, p}, format), format);
    ASSERT_TRUE(got.ok) << got.message;
    EXPECT_EQ(workbook_sheet_name, got.sheet);
    // The header in row 1 and `kafa` in row 2; the product under test is then in row 3.
    std::string first = "A1=s:sifra B1=s:naziv C1=s:cijena\nA2=n:101 B2=s:Kafa C2=n:1.5\n";
    // A find that gives 0 means that the listing starts with this text, and the rest can be cut
    // off by its length.
    ASSERT_EQ(0u, got.cells.find(first)) << got.cells;
    std::string row = got.cells.substr(first.size());
    // The name is compared as part of the text between the code and the price and not by splitting
    // at spaces, as names here contain spaces and newlines.
    std::string name_cell = " B3=s:" + utf8_name(p) + " C3=n:";
    ASSERT_EQ(0u, row.find("A3=n:-2147483648" + name_cell)) << row;
    std::string price = row.substr(row.find(name_cell) + name_cell.size());
    ASSERT_FALSE(price.empty());
    price.pop_back(); // the row's end
    double back = std::strtod(price.c_str(), nullptr);
    // Compares the bits, because -0.0 and 0.0 are equal to `==`, while the sign has to come back
    // too.
    EXPECT_EQ(0, std::memcmp(&back, &c.price, sizeof back)) << price;
    char shortest[40];
    // 17 significant digits are enough to bring any double back, but often more than are needed:
    // 0.1 becomes 0.10000000000000001. The written price must be no longer than this form.
    std::snprintf(shortest, sizeof shortest, "%.17g", c.price);
    EXPECT_LE(price.size(), std::strlen(shortest)) << price;
}

// Names that a spreadsheet could take for a number, a formula or an escape, and names with white
// space that could be trimmed. The prices include the smallest and the largest finite double, a
// negative zero, and 0.30000000000000004, which needs all its 17 digits. 9007199254740993 is 2 to
// the power 53 plus 1, which no double holds, so the price written is the neighbour it was rounded
// to.
INSTANTIATE_TEST_SUITE_P(
    AwkwardNamesAndPrices, WrittenAndRead,
    testing::Combine(
        testing::Values(workbook_format::xlsx, workbook_format::ods),
        testing::Values(
            round_trip_case{"007", 0.1}, round_trip_case{"00", 1e21}, round_trip_case{"+385", -0.0},
            round_trip_case{"1,50", 1234.99}, round_trip_case{"1.000", 12345678901234.5},
            round_trip_case{"12,000", 5e-324}, round_trip_case{"1e5", 1.7976931348623157e308},
            round_trip_case{"  12  ", 0.30000000000000004}, round_trip_case{"a  b   c", 1e-7},
            round_trip_case{"=1+1 <b>&amp;\"'", 100}, round_trip_case{"_x0041_ _x_ _", 2.5},
            round_trip_case{"Đuveč \x80 \x8A\x9E", 3}, round_trip_case{"tab\there\nline", 4},
            round_trip_case{"exactly twenty bytes", 9007199254740993.0}, round_trip_case{"", 1})));

TEST(WrittenAndRead, XlsxKeepsControlCharactersXmlCannotHold) {
    // The literal is split after `\x01`, since a `c` right behind it would be read as one more
    // hexadecimal digit.
    product p = named("a\rb\x01"
                      "c\x1f",
                      1);
    read_sheet got = read_cells(written({p}, workbook_format::xlsx), workbook_format::xlsx);
    ASSERT_TRUE(got.ok) << got.message;
    // In row 2, since the header is in row 1. The same name with a control character is refused
    // for .ods, as the cases of WriterRefuses show.
    EXPECT_NE(std::string::npos, got.cells.find("B2=s:a\rb\x01"
                                                "c\x1f C2=n:1\n"))
        << got.cells;
}

// The sheet's XML as the writer made it.
std::string sheet_xml(const std::string& workbook) {
    zip_archive archive;
    std::string message, xml;
    const zip_part* part = nullptr;
    // The archive is opened over the string's own bytes, and `workbook` outlives it here. If the
    // opening fails, `part` stays null.
    if (open_zip(reinterpret_cast<const unsigned char*>(workbook.data()), workbook.size(), &archive,
                 &message))
        part = find_part(archive, "xl/worksheets/sheet1.xml");
    // A failure comes back as a text in place of the XML, in which the cell looked for cannot be
    // found.
    if (!part || !read_part_text(&archive, *part, &xml, &message))
        return "(no sheet: " + message + ")";
    return xml;
}

struct kept_space_case {
    std::string name;
    std::string text; // the name's text element as written
};

void PrintTo(const kept_space_case& c, std::ostream* os) {
    *os << testing::PrintToString(c.name);
}

class WrittenSpace : public testing::TestWithParam<kept_space_case> {};

// A spreadsheet may trim a text's white space unless it is marked as kept; the mark is left
// out where nothing would be trimmed, which keeps the sheet small.
TEST_P(WrittenSpace, MarkedAsKeptWhereASpreadsheetWouldTrimIt) {
    // The XML itself is searched, because a reader that keeps all spaces would give the same text
    // with or without the mark.
    const kept_space_case& c = GetParam();
    std::string xml = sheet_xml(written({named(c.name, 1)}, workbook_format::xlsx));
    // The whole cell is compared, so a mark where none is needed fails the test just as a missing
    // one does.
    std::string cell = "<c s=\"1\" t=\"inlineStr\"><is>" + c.text + "</is></c>";
    EXPECT_NE(std::string::npos, xml.find(cell)) << cell << "\nin\n"
                                                 << xml.substr(xml.size() - 200);
}

// A single space between words needs no mark. A space at either end, two in a row, a tab or a
// newline does.
INSTANTIATE_TEST_SUITE_P(
    Names, WrittenSpace,
    testing::Values(kept_space_case{"Kafa mljevena", "<t>Kafa mljevena</t>"},
                    kept_space_case{" 12", "<t xml:space=\"preserve\"> 12</t>"},
                    kept_space_case{"12 ", "<t xml:space=\"preserve\">12 </t>"},
                    kept_space_case{"a  b", "<t xml:space=\"preserve\">a  b</t>"},
                    kept_space_case{"a\tb", "<t xml:space=\"preserve\">a\tb</t>"},
                    kept_space_case{"a\nb", "<t xml:space=\"preserve\">a\nb</t>"}));

// A product that the writer must refuse in the given format, with the whole message.
struct refusal_case {
    const char* label;
    workbook_format format;
    product p;
    std::string message;
};

void PrintTo(const refusal_case& c, std::ostream* os) {
    *os << c.label;
}

class WriterRefuses : public testing::TestWithParam<refusal_case> {};

TEST_P(WriterRefuses, WithItsMessageAndNoWorkbook) {
    const refusal_case& c = GetParam();
    std::string message;
    // `kafa` goes in first and is accepted, so the refused product is in row 3 below the header,
    // the row that the messages name. Its code 42 comes from named().
    EXPECT_TRUE(written({kafa, c.p}, c.format, &message).empty());
    EXPECT_TEXT(c.message, message);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WriterRefuses,
    testing::Values(
        refusal_case{"no finite price", workbook_format::xlsx, named("NaN", std::nan("")),
                     "proizvod 42 u retku 3 nema konacnu cijenu, a list je moze imati samo "
                     "kao broj; izvezite u CSV (.csv)"},
        refusal_case{"an infinite price", workbook_format::ods, named("Inf", -INFINITY),
                     "proizvod 42 u retku 3 nema konacnu cijenu, a list je moze imati samo "
                     "kao broj; izvezite u CSV (.csv)"},
        refusal_case{"a control character in .ods", workbook_format::ods, named("a\rb", 1),
                     "naziv proizvoda 42 u retku 3 ima kontrolni znak koji .ods ne moze "
                     "zapisati; izvezite u .xlsx ili CSV (.csv)"}));

TEST(WriterRefuses, MoreProductsThanASheetHolds) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    workbook_writer* writer = new workbook_writer;
    ASSERT_TRUE(start_workbook(writer, file, workbook_format::xlsx));
    bool ok = true;
    // Fills the sheet to its last row: 1048575 products and the header make 1048576 rows. The loop
    // ends early if a row is refused, and the check after it then shows why.
    for (std::uint32_t i = 0; ok && i < max_workbook_products; ++i)
        ok = add_workbook_row(writer, kafa);
    EXPECT_TRUE(ok) << writer->message;
    // The first product past the limit is refused, and the finish below has to fail as well: a
    // writer that has refused a row does not go on to make a workbook without it.
    EXPECT_FALSE(add_workbook_row(writer, kafa));
    EXPECT_FALSE(finish_workbook(writer));
    // The finish must leave the refusal's message in place, as it is what the user is told.
    EXPECT_TEXT("list tablice ne moze imati vise od 1048575 proizvoda; izvezite u CSV (.csv)",
                writer->message);
    delete writer;
    std::fclose(file);
}

// ---- memory running out, at the start and part way: the read or the write fails with the
// memory message, and the program goes on (no std::bad_alloc ends it)

enum class workbook_job { read_xlsx, read_ods, write_xlsx, write_ods };

// One job and the memory left for it. The larger the headroom, the further the job gets before an
// allocation fails.
struct memory_case {
    const char* label;
    workbook_job job;
    std::size_t headroom; // what is left to allocate once the limit is reached
    bool started = false; // a write: its start made before the limit, so that a row meets it
};

void PrintTo(const memory_case& c, std::ostream* os) {
    *os << c.label;
}

// Takes all the address space, less `headroom` bytes, under a limit of 256 MiB.
void leave_only(std::size_t headroom) {
    // Taken before the limit is set and given back at the end, so that about this much can be
    // allocated again once all else is used up.
    void* reserve = std::malloc(headroom);
    rlimit bound{256ul << 20, 256ul << 20};
    // The hard limit is lowered along with the soft one, and the blocks taken below are not given
    // back, so a process cannot return to normal after this. It has to be called in a child
    // process.
    setrlimit(RLIMIT_AS, &bound);
    // volatile, or the compiler may drop allocations whose results go unused
    void* volatile taken;
    // Pieces of 1 MiB take the bulk in few steps; the pieces of 64 bytes after them fill the gaps
    // that are too small for those.
    while ((taken = std::malloc(1 << 20)) != nullptr) {
    }
    while ((taken = std::malloc(64)) != nullptr) {
    }
    // The one block that is freed: what the job can still allocate comes from here.
    std::free(reserve);
}

// Keeps every row, as an import keeps its records, so that a large sheet outgrows what is left.
// A row's number and its cells' texts, copied: the reader's own are gone once the sink returns.
struct kept_row {
    std::uint32_t number;
    std::vector<std::string> texts;
};

bool keep_row(void* context, const workbook_row& row) {
    kept_row kept{row.number, {}};
    for (const workbook_cell& cell : row.cells)
        kept.texts.emplace_back(cell.text);
    static_cast<std::vector<kept_row>*>(context)->push_back(kept);
    return true;
}

// The names differ by their numbers, while the price is the same throughout.
std::vector<product> many_products() {
    std::vector<product> products(100000, kafa);
    for (std::size_t i = 0; i < products.size(); ++i)
        products[i] = named("Artikal " + std::to_string(i), 1.5);
    return products;
}

// Enough rows that the sheet is deflated in many slices, in more than one round of them, and
// read in many blocks, rows cut between them; from its file, its packed bytes come in several
// blocks too.
TEST(WrittenAndRead, ALargeSheetGivesEveryProductBack) {
    std::vector<product> products(300000);
    for (std::size_t i = 0; i < products.size(); ++i) {
        // 1000003 is a prime larger than the number of products, so no name comes twice, and
        // neighbouring rows have numbers far apart. A row lost, repeated or moved is therefore
        // seen in its name.
        products[i] = named("Artikal " + std::to_string(i * 7919 % 1000003), 0.01 * i);
        // The cast keeps the low 32 bits, which spreads the codes over the whole range, negative
        // ones included: product 0 has the code 0 and product 1 the code -1640531535.
        products[i].code = static_cast<std::int32_t>(i * 2654435761u);
    }
    for (auto [format, source] : {std::pair(workbook_format::xlsx, archive_source::memory),
                                  std::pair(workbook_format::xlsx, archive_source::file),
                                  std::pair(workbook_format::ods, archive_source::memory),
                                  std::pair(workbook_format::ods, archive_source::file)}) {
        SCOPED_TRACE(source == archive_source::memory ? "from memory" : "from its file");
        std::string bytes = written(products, format);
        // Guards the test's own purpose: with a smaller workbook, the reading in several blocks
        // would no longer be tried.
        ASSERT_GT(bytes.size(), std::size_t{3} << 20) << "read in one block";
        std::vector<kept_row> rows;
        std::string sheet, message;
        ASSERT_TRUE(read_from(bytes, source, format, &sheet, keep_row, &rows, &message)) << message;
        // One row more than the products, for the header.
        ASSERT_EQ(products.size() + 1, rows.size());
        for (std::size_t i = 0; i < products.size(); ++i) {
            // Product 0 is the second row given, with the number 2, since rows are counted from 1
            // and the header is the first.
            const kept_row& row = rows[i + 1];
            const product& p = products[i];
            char price[40];
            // For the message of a failure alone; the price itself is compared as a double.
            std::snprintf(price, sizeof price, "%.17g", p.price);
            ASSERT_EQ(i + 2, row.number);
            ASSERT_EQ(3u, row.texts.size()) << "row " << row.number;
            ASSERT_EQ(std::to_string(p.code), row.texts[0]) << "row " << row.number;
            ASSERT_EQ(utf8_name(p), row.texts[1]) << "row " << row.number;
            ASSERT_EQ(p.price, std::strtod(row.texts[2].c_str(), nullptr))
                << "row " << row.number << ": " << row.texts[2] << " for " << price;
        }
    }
}

class OutOfMemory : public testing::TestWithParam<memory_case> {};

TEST_P(OutOfMemory, FailsWithTheMemoryMessage) {
    if (!address_space_limits_work)
        GTEST_SKIP() << "AddressSanitizer or an emulator reserves the address space";
    const memory_case& c = GetParam();
    bool reading = c.job == workbook_job::read_xlsx || c.job == workbook_job::read_ods;
    workbook_format format = c.job == workbook_job::read_xlsx || c.job == workbook_job::write_xlsx
                                 ? workbook_format::xlsx
                                 : workbook_format::ods;
    // The products, and the workbook for a reading job, are made before the child starts and
    // without a limit, so the job under test is the one that meets it.
    std::vector<product> products = many_products();
    std::string bytes = reading ? written(products, format) : std::string();
    ASSERT_TRUE(!reading || !bytes.empty());
    // In a process of its own, since leave_only() cannot be undone, and so that an end by a signal
    // is seen here and does not end the other tests.
    child_run child = run_in_child([&] {
        std::string message, sheet;
        message.reserve(max_message_size); // the caller's, made while there is memory
        std::vector<workbook_row> rows;
        // The file and the writer are made before the limit, so that memory runs out in the
        // writer's functions and not in the test's own preparation.
        std::FILE* file = std::tmpfile();
        workbook_writer* writer = new workbook_writer;
        std::fputs("|", stdout); // the stream's buffer exists before memory runs out
        // With `started` the writer opens its workbook while there is memory, and the shortage is
        // met in the rows. Otherwise the start is left for after the limit.
        bool ok = !c.started || start_workbook(writer, file, format);
        leave_only(c.headroom);
        if (reading) {
            ok = read_workbook(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                               format, &sheet, keep_row, &rows, &message);
        } else {
            // A writer that has been started is not started a second time; `ok` then holds the
            // result of that first start.
            ok = ok && (c.started || start_workbook(writer, file, format));
            for (const product& p : products)
                ok = ok && add_workbook_row(writer, p);
            // The finish is called after a failure too, and has to cope without memory as well.
            ok = finish_workbook(writer) && ok;
            message = writer->message;
        }
        std::fputs(message.c_str(), stdout);
        // The exit code is turned round: 0 when the job failed, as it should here, and 2 when it
        // succeeded in spite of the limit.
        return ok ? 2 : 0;
    });
    // An exception that nobody catches would abort the child, which shows here as a signal.
    EXPECT_EQ(0, child.killed_by) << "ended by a signal";
    EXPECT_EQ(0, child.exit_code) << "the job did not fail";
    // The mark was printed before the limit was set, so it shows that the child came that far and
    // that its output arrives here.
    EXPECT_NE(std::string::npos, child.console.find("|")) << child.console;
    EXPECT_NE(std::string::npos, child.console.find("nema dovoljno memorije")) << child.console;
}

// With no headroom the job fails at its start. The other sizes, from 64 KiB to 4 MiB, let it get
// part of the way, so that different allocations are the ones to fail.
INSTANTIATE_TEST_SUITE_P(
    Jobs, OutOfMemory,
    testing::Values(memory_case{"xlsx read, nothing left", workbook_job::read_xlsx, 0},
                    memory_case{"xlsx read, part way", workbook_job::read_xlsx, 256 << 10},
                    memory_case{"xlsx read, late", workbook_job::read_xlsx, 4 << 20},
                    memory_case{"ods read, part way", workbook_job::read_ods, 1 << 20},
                    memory_case{"xlsx write, nothing left", workbook_job::write_xlsx, 0},
                    memory_case{"ods write, part way", workbook_job::write_ods, 64 << 10},
                    memory_case{"xlsx write, in its rows", workbook_job::write_xlsx, 0, true},
                    memory_case{"ods write, in its rows", workbook_job::write_ods, 0, true}),
    [](const testing::TestParamInfo<memory_case>& info) {
        // googletest takes no spaces or commas in a test's name, so each becomes an underscore:
        // "xlsx read, late" gives `xlsx_read__late`. The names must stay different after this
        // change, or the suite is refused.
        std::string name;
        for (const char* at = info.param.label; *at; ++at)
            name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
        return name;
    });

} // namespace
