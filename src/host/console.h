// The process and its console: how a failed write comes back, the standard streams, and the
// wait for a key.
#ifndef PROIZVODI_HOST_CONSOLE_H
#define PROIZVODI_HOST_CONSOLE_H

namespace proizvodi {

// Sets the process up for a run: a write that fails, to a closed pipe or past a file-size
// limit, comes back as an error to the code that made it instead of ending the process, and a
// standard stream it was started without is the null device, so that no file it opens later
// takes that stream's place.
void host_start();

// Makes standard output byte for byte, as the files are: no carriage return added before a
// line feed.
void host_binary_stdout();

// The command interpreter's "pause": the prompt, then a wait for one key where a person can
// press one. Console messages written before it stand before the prompt.
void host_pause();

} // namespace proizvodi

#endif
