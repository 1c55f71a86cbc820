// The product catalogue: the record, the list that holds it, and the operations on both.
//
// What a caller must know:
// - Nodes are taken from the heap one at a time and never freed: a list lives until the
//   process ends, and nothing here gives its memory back.
// - No operation hands back an error. Each one that fails says so on standard output, in the
//   program's own words, and returns (product_file.h has a save that says nothing and tells
//   whether it succeeded).
// - A path such as "C:\cdat\Proizvodi.dat" is a Windows path; on POSIX hosts it is the file
//   c/cdat/Proizvodi.dat in the folder PROIZVODI_DRIVES names (/mnt when unset or empty).
//   Any other path is the host's own.
// - The operations keep nothing between calls: two threads may load, save, report and list
//   different catalogues at once (each operation takes about 70 KiB of stack). Their console
//   output then interleaves, and a list is not to be added to in one thread while another
//   reads it.
// - No operation changes a setting of the whole process: the allocator, the signals and the
//   standard streams stay as the caller set them. process.h has what a program that owns its
//   process may ask for instead.
// - On POSIX hosts, a write past a file-size limit (ulimit -f) raises SIGXFSZ, which ends the
//   process unless it is ignored. A caller that wants such a write to come back as a failure
//   (the report's message, a save that leaves the old file) ignores SIGXFSZ first, as the
//   program does (start_process in process.h); SIGPIPE likewise for a console that is a
//   closed pipe.
#ifndef PROIZVODI_PRODUCTS_H
#define PROIZVODI_PRODUCTS_H

#include "record.h"

// The list is a pair (first, last) of node pointers, both null when empty.

// 1 if a node of the list holds the code of `p`, otherwise 0.
int product_exists(const product_node* first, product p);

// Appends a copy of `p` unless its code is already in the list.
void insert_product(product_node** first, product_node** last, product p);

// Appends every record of the data file at `path`, in file order, refusing repeated codes.
void load_products(product_node** first, product_node** last, const char* path);

// Replaces the data file at `path` with the records of the list.
void save_products(const product_node* first, const char* path);

// Writes the list as a text report to `path`.
void write_report(const product_node* first, const char* path);

// Console listings.
void print_product(product p);
void print_products(const product_node* first);
void print_product_file(const char* path);

#endif
