// Which process runs the game, told apart from a copy of it made by fork
// without exec. SDL 2 draws a message box on X11 in such a copy: it has the
// game's handlers (the X error handlers, the crash handlers, the exit
// report) and an X connection of its own, so a display lost under the box
// would run the game's end a second time there (its log lines, its saves,
// the post-mortem files). A handler that ends the run asks first, and ends
// any other process at once.
#pragma once

// Notes the calling process as the game's; a run notes it at its start.
void platform_note_game_process(void);
// Whether the caller is the process noted (true when none was noted yet).
// Safe in a signal handler.
bool platform_in_game_process(void);
