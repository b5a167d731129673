// A stand-in for the desktop entry until the host exists: loads the ROM,
// builds the console and runs the game without a window for a number of
// frames, drawing each one into a memory picture.
#pragma once

struct RtlGameInfo;

int game_headless_main(const RtlGameInfo *info, int argc, char **argv);
