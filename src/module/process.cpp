// The settings of the whole process that a program asks for, on the host layer.
#include <proizvodi/process.h>

#include "host/console.h"

using namespace proizvodi; // the module's own parts, behind the operations it defines

void start_process() {
    host_start();
}

void binary_standard_output() {
    host_binary_stdout();
}

void pause_console() {
    host_pause();
}
