// What a file plainly is, told from its bytes: every sound catalogue a catalogue, whatever its
// codes and the bytes after its names' NULs, and text, UTF-16 text and workbooks never one.
#include "file_kind.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct kind_case {
    const char* name;
    std::string bytes;
    file_kind kind;
    unsigned long long record; // the first name without a NUL
};

void PrintTo(const kind_case& c, std::ostream* os) {
    *os << c.name;
}

// Records with codes and names' tails that look like the signs of other files.
product with_bytes(const std::string& bytes) {
    product p = make_product(0, "", 0);
    std::memcpy(&p, bytes.data(), std::min(bytes.size(), sizeof p));
    return p;
}

std::string sound_records(std::size_t count) {
    std::vector<product> records;
    for (std::size_t i = 0; i < count; ++i)
        records.push_back(make_product(static_cast<std::int32_t>(i), "Artikal", 1));
    return records_bytes(records);
}

// `count` sound records with a name of 20 bytes and no NUL at `at` (from 1).
std::string unended_at(std::size_t count, std::size_t at) {
    std::string bytes = sound_records(count);
    std::memset(&bytes[(at - 1) * sizeof(product) + 4], 'x', 20);
    return bytes;
}

// Text as UTF-16 with its mark, little-endian, as a spreadsheet saves "Unicode text".
std::string utf16_le(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

const std::string utf16 = std::string("\xFF\xFE"
                                      "1\0;\0K\0a\0f\0a\0;\0"
                                      "1\0,\0"
                                      "5\0\r\0\n\0"
                                      "2\0;\0x",
                                      32);

const kind_case kind_cases[] = {
    {"EmptyIsACatalogue", "", file_kind::catalogue, 0},
    {"WholeRecords", sound_records(3), file_kind::catalogue, 0},
    {"ZipSignAsACodeWithAnyBytesAfterTheNul",
     records_bytes({with_bytes(std::string("PK\x03\x04\x14\0\x06\0\xff\xff", 10))}) +
         sound_records(1),
     file_kind::catalogue, 0},
    {"ByteOrderMarkAsACodeWithANameOfZeros",
     records_bytes({with_bytes(std::string("\xFF\xFE"
                                           "a\0b",
                                           5))}),
     file_kind::catalogue, 0},
    {"NameWithoutNulInTheFirstRecord", unended_at(2, 1), file_kind::name_without_nul, 1},
    {"NameWithoutNulLater", unended_at(3, 3), file_kind::name_without_nul, 3},
    {"NameWithoutNulAfterTheFirstBlock", unended_at(5000, 4999), file_kind::name_without_nul, 4999},
    {"StrayBytes", sound_records(2) + "abcde", file_kind::stray_bytes, 0},
    {"Text", "sifra;naziv;cijena\r\n101;Kafa;1,5\r\n", file_kind::text, 1},
    {"TextOfWholeRecordsLength", std::string(64, 'a'), file_kind::text, 1},
    {"Utf16TextOfWholeRecords", utf16, file_kind::utf16_text, 0},
    {"Utf16TextWhoseFirstLetterIsNoAscii", utf16_le(u"\u0160ifra;naziv;cijena\r\n1;a;1\r\n1234"),
     file_kind::utf16_text, 0},
    {"MarkAndAsciiLikeFirstRecordThenNamesPaddedWithZeros",
     std::string("\xFF\xFE\x41\0A\0B\0C\0D\0E\0F\0G\0H\0I\0J\0K\0L\0M\0N\0", 32) + sound_records(2),
     file_kind::catalogue, 0},
    {"ZipArchive", std::string("PK\x03\x04\x14\0\0\0", 8) + std::string(37, 'z'),
     file_kind::spreadsheet, 0},
    {"OldWorkbook", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(60, '\0'),
     file_kind::spreadsheet, 0},
};

class CatalogueVerdict : public testing::TestWithParam<kind_case> {};

TEST_P(CatalogueVerdict, TellsTheKindFromTheBytes) {
    const kind_case& c = GetParam();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(c.bytes.size(), std::fwrite(c.bytes.data(), 1, c.bytes.size(), file));
    std::rewind(file);
    file_verdict verdict;
    ASSERT_TRUE(catalogue_verdict(file, &verdict));
    std::fclose(file);
    EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(verdict.kind));
    EXPECT_EQ(c.record, verdict.record);
    EXPECT_EQ(c.bytes.size(), verdict.size);
}

INSTANTIATE_TEST_SUITE_P(Cases, CatalogueVerdict, testing::ValuesIn(kind_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TableVerdict, TextUnlessItHasNulBytesOrIsAWorkbook) {
    auto kind = [](const std::string& bytes) {
        return static_cast<int>(
            table_verdict(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    };
    EXPECT_EQ(static_cast<int>(file_kind::text), kind(""));
    EXPECT_EQ(static_cast<int>(file_kind::text), kind("\xEF\xBB\xBF"
                                                      "1;\xc4\x8d;1\r\n"));
    EXPECT_EQ(static_cast<int>(file_kind::catalogue), kind(sound_records(1)));
    EXPECT_EQ(static_cast<int>(file_kind::catalogue), kind(std::string("1;a\0;1\n", 7)));
    // UTF-16 with its mark is read as a table; a catalogue never starts with the mark
    EXPECT_EQ(static_cast<int>(file_kind::text), kind(utf16));
    EXPECT_EQ(static_cast<int>(file_kind::text), kind(std::string("\xFE\xFF\0001", 4)));
    EXPECT_EQ(static_cast<int>(file_kind::catalogue), kind(std::string("\xFF\x01\0001", 4)));
    EXPECT_EQ(static_cast<int>(file_kind::spreadsheet), kind("PK\x03\x04rest"));
    // a catalogue whose first code's low bytes are a mark, either way round
    for (std::int32_t code : {65279, 65534, 0x7A7AFEFF})
        EXPECT_EQ(static_cast<int>(file_kind::catalogue),
                  kind(records_bytes({make_product(code, "Sol", 1)})))
            << code;
}

// What an export reads of its catalogue before it starts: its first bytes, and the whole file
// only where a workbook's sign leaves it open.
TEST(CatalogueStartVerdict, TextForCertainAWorkbookOnlyByTheWholeFile) {
    auto kind = [](const std::string& bytes, bool* whole) {
        return static_cast<int>(catalogue_start_verdict(
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), whole));
    };
    bool whole = true;
    EXPECT_EQ(static_cast<int>(file_kind::catalogue), kind("", &whole));
    EXPECT_FALSE(whole);
    EXPECT_EQ(static_cast<int>(file_kind::catalogue), kind(sound_records(3), &whole));
    EXPECT_FALSE(whole);
    EXPECT_EQ(static_cast<int>(file_kind::text), kind("sifra;naziv;cijena\r\n", &whole));
    EXPECT_EQ(static_cast<int>(file_kind::utf16_text), kind(utf16, &whole));
    kind(std::string("PK\x03\x04\x14\0\0\0", 8) + std::string(37, 'z'), &whole);
    EXPECT_TRUE(whole);
}

} // namespace
