// Message boxes with one OK button: SDL's, which work without a window,
// else standard error (and the screen, through a fallback). HALVEX_NO_DIALOGS
// keeps them on standard error.
#pragma once
#include <cstddef>
#include <string>

// Characters per line of a box. A box is as wide as its longest line, and
// a long ROM message on one line made a box wider than the screen.
enum { kMessageBoxWidth = 72 };

// The text as a box shows it: a line longer than `width` characters (UTF-8
// sequences count as one) breaks at its last blank within the width, the
// blanks at the break dropped; a word longer than a line (a path) breaks
// after its last slash within the width, else is cut at the width. Line
// breaks of the text and lines that fit stay as they are.
std::string message_box_wrap(const char *text, int width);

// Characters a path keeps in a box. A path may be thousands of characters
// long, and a box as tall as its lines then reaches past the bottom of the
// screen, its OK button with it.
enum { kMessageBoxPathMax = 200 };

// The text as a box shows it before wrapping: a word (a run without blanks,
// in practice a path) longer than `max_chars` characters keeps its start and
// its end (the file's name), joined by "...", in `max_chars` characters at
// most; where it can, the start ends after a slash and the end begins at
// one, so that no folder's name is cut. The log gets the text whole.
std::string message_box_shorten(const char *text, int max_chars);

// A path as a message names it: absolute, against the working directory
// (the path itself when that does not fit). The host's name for
// platform_message_path, which the floors below the host use.
void message_box_path(const char *path, char *out, size_t size);

// Where a warning box that cannot reach the screen is said instead (start-up
// sets the on-screen notices); null: standard error alone. `about_saves`
// as halvex_message_box got it.
void halvex_message_box_set_fallback(void (*say)(const char *title, const char *message, bool about_saves));

// Called before a box is raised on the screen, so that what the box stands
// over is the game's window as the program drew it: start-up sets a call
// that clears the window to black and presents it before play, where the
// window would otherwise show whatever was on the screen there (an earlier
// run's picture); null: nothing.
void halvex_message_box_set_cover(void (*cover)(void));

// Where a box raised now would reach the player: on the screen, on standard
// error alone (HALVEX_NO_DIALOGS), or on standard error and through the
// fallback, since nothing can draw one (a Wayland desktop without zenity, no
// display at all). A box at the end of a run asks first, so that its text
// can be said on the game's screen while the window is still there.
enum MessageBoxPlace { kMessageBoxOnScreen, kMessageBoxSwitchedOff, kMessageBoxNowhere };
MessageBoxPlace halvex_message_box_place(void);

// A warning box, its text shortened and wrapped as above, and noted whole
// in the log ("message box: title: message"); without one, "[title]
// message" on standard error, whole. A box that cannot reach the screen (a
// Wayland desktop without zenity, no display at all) is said through the
// fallback as well, in the box's words, as a warning about saves when
// `about_saves`; one that HALVEX_NO_DIALOGS switches off is not.
void halvex_message_box(const char *title, const char *message, bool about_saves = false);
// An error box; false when dialogs are off or the box could not be shown.
bool halvex_error_box(const char *title, const char *message);
