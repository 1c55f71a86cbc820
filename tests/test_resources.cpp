// The module's operations when a file-size limit cuts a save short or memory runs out, and
// the files they leave open: none.
#include "support.h"
#include <proizvodi/products.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Open file descriptors of this process, or -1 where the system does not list them.
int open_descriptors() {
    std::vector<std::string> names = folder_entries("/proc/self/fd");
    return names.empty() ? -1 : static_cast<int>(names.size()) - 1; // less the listing's own
}

TEST(Resources, EveryOperationClosesItsFilesWhateverHappens) {
    SKIP_WITHOUT(open_descriptors() >= 0, "needs /proc/self/fd, to count open files");
    scratch_dir dir;
    std::string data = dir.file("Proizvodi.dat");
    std::string folder = dir.file("mapa");
    std::string missing = dir.file("nema/x.dat");
    write_bytes(data, records_bytes(catalogue) + "kratko");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    list_holder list;
    product_node*& first = list.first;

    int before = open_descriptors();
    testing::internal::CaptureStdout();
    for (const std::string& path : {data, folder, missing})
        load_products(&list.first, &list.last, path.c_str());
    for (const std::string& path : {dir.file("r.txt"), missing, std::string("/dev/full")})
        write_report(first, path.c_str());
    for (const std::string& path : {dir.file("s.dat"), missing, folder})
        save_products(first, path.c_str());
    for (const std::string& path : {data, folder, missing})
        print_product_file(path.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(before, open_descriptors());
}

TEST(Resources, SaveCutShortLeavesOldFileAsItWas) {
    // cut in a whole block of records, and in the part block at the end
    for (int count : {10000, 3000}) { // 320,000 and 96,000 bytes, past the limit below
        scratch_dir dir;
        std::string path = dir.file("Proizvodi.dat");
        std::string old_bytes = records_bytes(catalogue);
        write_bytes(path, old_bytes);
        child_run child = run_in_child([&] {
            product_node* first = nullptr;
            product_node* last = nullptr;
            for (int i = 0; i < count; ++i)
                insert_product(&first, &last, make_product(i, "Novi", i));
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit bound{64 * 1024, 64 * 1024};
            setrlimit(RLIMIT_FSIZE, &bound);
            int before = open_descriptors();
            save_products(first, path.c_str());
            return open_descriptors() == before ? 0 : 1;
        });
        EXPECT_EQ(0, child.exit_code) << "the save left a file open";
        EXPECT_EQ(save_message, child.console) << count << " records";
        EXPECT_TRUE(same_records(old_bytes, read_bytes(path)));
        EXPECT_EQ(std::vector<std::string>{"Proizvodi.dat"}, folder_entries(dir.path()));
    }
}

TEST(Resources, InsertWithoutMemoryLeavesListAsItWas) {
    if (!address_space_limits_work)
        GTEST_SKIP() << "AddressSanitizer or an emulator reserves the address space";
    child_run child = run_in_child([] {
        product_node* first = nullptr;
        product_node* last = nullptr;
        insert_product(&first, &last, make_product(1, "Prvi", 1));
        std::fputs("|", stdout); // the stream's buffer exists before memory runs out
        rlimit bound{256ul << 20, 256ul << 20};
        setrlimit(RLIMIT_AS, &bound);
        // volatile, or the compiler may drop allocations whose results go unused
        void* volatile taken;
        while ((taken = std::malloc(1 << 20)) != nullptr) {
        }
        while ((taken = std::malloc(sizeof(product_node))) != nullptr) { // a node's size too
        }
        insert_product(&first, &last, make_product(2, "Drugi", 2));
        bool unchanged = first == last && first->next == nullptr && first->data.code == 1;
        return unchanged ? 0 : 1;
    });
    EXPECT_EQ(0, child.exit_code) << "the list changed";
    EXPECT_EQ(std::string("|") + memory_message, child.console);
}

} // namespace
