// A stand-in for the desktop entry: loads a ROM and runs the console without
// a window for a number of frames.
#pragma once

int halvex_headless_main(int argc, char **argv);
