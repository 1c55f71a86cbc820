// Small helpers shared by the tests: scratch folders, files as bytes, records.
#ifndef PROIZVODI_TESTS_SUPPORT_H
#define PROIZVODI_TESTS_SUPPORT_H

#include "products.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#ifndef PROIZVODI_EMULATOR
#define PROIZVODI_EMULATOR "" // what a build for another processor runs its programs with
#endif

// Address-space limits cannot work where AddressSanitizer reserves its shadow memory, nor
// under an emulator, which reserves the guest's whole address space and ignores the guest's
// own limits.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_space_limits_work = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_space_limits_work = false;
#else
constexpr bool address_space_limits_work = !*PROIZVODI_EMULATOR;
#endif
#else
constexpr bool address_space_limits_work = !*PROIZVODI_EMULATOR;
#endif

// A folder of its own under the system's temporary folder, removed with everything in it.
class scratch_dir {
  public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::string& path() const {
        return path_;
    }
    std::string file(const std::string& name) const {
        return path_ + "/" + name;
    }

  private:
    std::string path_;
};

std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// Removes a file or a folder with everything in it; a missing one is no error.
void remove_tree(const std::string& path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> folder_entries(const std::string& path);

inline product make_product(std::int32_t code, const char* name, double price) {
    product p;
    std::memset(&p, 0, sizeof p);
    p.code = code;
    std::memcpy(p.name, name, std::min(std::strlen(name), sizeof p.name));
    p.price = price;
    return p;
}

// The 32 bytes of a record, exactly as a data file holds it. The numbers are spelled out
// little-endian byte by byte here, apart from the program's own conversion, so that the same
// expected bytes hold on every host.
inline std::string record_bytes(const product& p) {
    std::string bytes(reinterpret_cast<const char*>(&p), sizeof p);
    std::uint32_t code;
    std::memcpy(&code, &p.code, sizeof code);
    for (std::size_t i = 0; i < sizeof code; ++i)
        bytes[offsetof(product, code) + i] = static_cast<char>(code >> 8 * i);
    std::uint64_t price;
    std::memcpy(&price, &p.price, sizeof price);
    for (std::size_t i = 0; i < sizeof price; ++i)
        bytes[offsetof(product, price) + i] = static_cast<char>(price >> 8 * i);
    return bytes;
}

inline std::string records_bytes(const std::vector<product>& records) {
    std::string bytes;
    for (const product& p : records)
        bytes += record_bytes(p);
    return bytes;
}

// A record whose name fills its 20 bytes with no NUL, followed by a price none of whose 8 bytes
// is zero (pi's are 18 2d 44 54 fb 21 09 40), so that a name read past its field shows.
inline product full_name_record(std::int32_t code, double price = 3.14159265358979311600) {
    product p = make_product(code, "", price);
    std::memcpy(p.name, "ABCDEFGHIJKLMNOPQRST", sizeof p.name);
    return p;
}

// `count` rows at or near the widest every column can be (a 20-byte name, ten-digit negative
// codes, the longest prices), in a seeded order, so that their lines meet an output block's
// edge at many points.
std::vector<product> widest_rows(std::size_t count);

// A list made of records as they are, without the unique-code rule; the nodes live as long as
// the holder.
struct row_list {
    std::vector<product_node> nodes;
    explicit row_list(const std::vector<product>& rows) : nodes(rows.size()) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            nodes[i].data = rows[i];
            nodes[i].next = i + 1 < rows.size() ? &nodes[i + 1] : nullptr;
        }
    }
    const product_node* first() const {
        return nodes.empty() ? nullptr : &nodes[0];
    }
};

// The list as a vector of records, first to last.
std::vector<product> list_records(const product_node* first);

// Every line feed as carriage return plus line feed, as the report stores its lines.
std::string crlf(const std::string& text);

// The report the program must write for these records, with CR LF line ends.
std::string expected_report(const std::vector<product>& rows);

bool same_bytes(const product& a, const product& b);

#endif
