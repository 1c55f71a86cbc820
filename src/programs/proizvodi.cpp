// The program's one job: the data file in, the report out, then wait for a key.
#include <proizvodi/process.h>
#include <proizvodi/products.h>

int main(int, char*[], char*[]) {
    start_process();
    product_node* glava = nullptr;
    product_node* rep = nullptr;
    // the program owns its process: the heap may be readied for the load
    load_products_tuned(&glava, &rep, "C:\\cdat\\Proizvodi.dat");
    write_report(glava, "C:\\cdat\\Izvjestaj.txt");
    pause_console();
    return 0;
}
