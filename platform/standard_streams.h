// The process's standard descriptors (0 input, 1 output, 2 error), made
// sure before anything else opens a file or a connection.
//
// A launcher or a script may start the program with one of them closed
// (`brinmoor game.sfc >&-`). The system hands out the lowest free number, so
// the first file or connection opened afterwards would take that number:
// the display's connection on 1 or 2 would receive the log's lines as its
// protocol and hang the window's creation for good, and a file would take
// what the program prints. Each closed one is opened on the null device
// instead, so the run goes as one started with it on /dev/null.
#pragma once

// Opens the null device on each of descriptors 0, 1 and 2 that is closed:
// for reading on 0, for writing on 1 and 2. Call it first thing in the
// process, before anything can open a file or a connection.
void platform_open_closed_standard_streams(void);
