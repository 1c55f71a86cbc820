// A close that fails, as on a network or full disk where the last data only go out at the
// close. An executable that links failing_close.cpp links the code under test with fclose
// wrapped (-Wl,--wrap=fclose): a test arms the wrapper, and the next close of a file open for
// writing closes it and then reports failure.
#ifndef PROIZVODI_TESTS_FAILING_CLOSE_H
#define PROIZVODI_TESTS_FAILING_CLOSE_H

extern bool fail_next_write_close;
extern int failed_closes; // closes made to fail since the count was last set to 0

#endif
