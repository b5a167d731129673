// A warning message box with one OK button: SDL's, which works without a
// window, else standard error. HALVEX_NO_DIALOGS keeps it on standard error.
#pragma once

void halvex_message_box(const char *title, const char *message);
