#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <random>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

scratch_dir::scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/proizvodi-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

static int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700); // a test may have taken the rights away
    return std::remove(path);
}

void remove_tree(const std::string& path) {
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

scratch_dir::~scratch_dir() {
    remove_tree(path_);
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> folder_entries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<product> list_records(const product_node* first) {
    std::vector<product> records;
    for (const product_node* node = first; node; node = node->next)
        records.push_back(node->data);
    return records;
}

std::vector<product> widest_rows(std::size_t count) {
    // the widest of all, INT_MIN with -DBL_MAX, often, and lines a byte or more shorter
    const std::int32_t codes[] = {INT_MIN, INT_MIN, -999999999, INT_MAX};
    const double prices[] = {-DBL_MAX, -DBL_MAX,  DBL_MAX,      -DBL_MAX / 10,
                             -1e300,   -HUGE_VAL, -std::nan("")};
    // no period, which could keep meeting a block's edge at the same point
    std::mt19937 random(11);
    std::vector<product> rows;
    for (std::size_t i = 0; i < count; ++i) {
        product p = full_name_record(codes[random() % 4], prices[random() % 7]);
        if (random() % 5 == 0)
            p.name[9] = '\n';
        rows.push_back(p);
    }
    return rows;
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string expected_report(const std::vector<product>& rows) {
    const char* rule = "----------------------------------------------";
    char line[1024];
    std::string text = std::string(rule) + "\nPROIZVODI\n" + rule;
    std::snprintf(line, sizeof line, "\n%5s %10s %30s %10s", "RB", "Sifra", "Naziv", "Cijena");
    text += line;
    int row = 0;
    for (const product& p : rows) {
        std::snprintf(line, sizeof line, "\n%5d %10d %30.20s %10lf", ++row, p.code, p.name,
                      p.price);
        text += line;
    }
    text += "\n";
    text += rule;
    text += "\nUkupno: " + std::to_string(row);
    return crlf(text);
}

bool same_bytes(const product& a, const product& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
