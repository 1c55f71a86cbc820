// What a program that owns its process may ask of the module: settings of the whole process,
// which the operations of products.h never make on their own, so that a program that links
// the module keeps its own.
#ifndef PROIZVODI_PROCESS_H
#define PROIZVODI_PROCESS_H

#include "record.h"

// Readies the process for a run. On POSIX hosts it ignores SIGPIPE and SIGXFSZ, so that a
// write to a closed pipe or past a file-size limit comes back as a failure instead of ending
// the process, and gives a standard stream it was started without the null device, so that no
// file opened later takes that stream's place (standard output read-only, so that what is
// written there still fails).
void start_process();

// Makes standard output byte for byte, as the files are: on Windows, no carriage return added
// before a line feed.
void binary_standard_output();

// As load_products, for a program about to load a large catalogue: the C library's heap is
// first readied for the nodes the load will take, in huge pages where the host has them and
// they come quickly, so that the load costs a few page faults instead of one per page. That
// changes how the heap of the whole process grows (on glibc, its trim threshold for good), so
// it is for a program that owns its process; the records loaded are the same.
void load_products_tuned(product_node** first, product_node** last, const char* path);

// The command interpreter's "pause": the prompt, then a wait for one key where a person can
// press one. What was written to the console before it stands before the prompt.
void pause_console();

#endif
