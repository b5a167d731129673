// What a screenshot of the program shows of its on-screen display, told
// against the host's own drawing: the test process lays the expected message
// over a picture of the same size and compares the panel pixel for pixel.
#pragma once
#include <string>

// True when a 256 x 224 PPM screenshot (HALVEX_SCREENSHOT) shows `text` as
// the one message at its top left, laid out as a notice (its lines in the
// picture's width), and nothing else in that panel. It resets the test
// process's own on-screen display.
bool osd_shot_shows_notice(const std::string &ppm, const std::string &text);
