// The program's one job: the data file in, the report out, then wait for a key.
#include "host.h"
#include "products.h"

int main(int, char*[], char*[]) {
    host_start();
    product_node* glava = nullptr;
    product_node* rep = nullptr;
    load_products(&glava, &rep, "C:\\cdat\\Proizvodi.dat");
    write_report(glava, "C:\\cdat\\Izvjestaj.txt");
    host_pause();
    return 0;
}
