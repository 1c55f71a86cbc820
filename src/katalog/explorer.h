// The companion used from Explorer, without a console of one's own: a file dropped on the
// program, a double-click, and a console that closes when the program ends.
#ifndef PROIZVODI_KATALOG_EXPLORER_H
#define PROIZVODI_KATALOG_EXPLORER_H

// True for a file that a drop on the program imports as a table: the one place that says
// which files are tables.
bool is_table_name(const char* file);

// True when `argument`, given alone and naming no command, is a file dropped on the program.
bool dropped_file(const char* argument);

// A file dropped on the program: a table is imported into `catalogue` once the user agrees to
// what will happen; anything else is taken for a catalogue and exported to a table beside
// it. The exit status, as the commands give it.
int open_dropped(const char* file, const char* catalogue);

// The catalogue exported to a table beside it (its name with .csv in place of its extension),
// asking before an existing table is replaced, and saying where it went.
int export_beside(const char* catalogue);

// Waits for a key when the console is the program's own, so that what was said on it can be
// read before it closes; from a console window or a script, never.
void wait_if_own_console();

#endif
