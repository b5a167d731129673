/*
 * Shows an SDL warning box unless dialogs are disabled or the box fails; otherwise prints "[title]
 * message" to standard error.
 */
#include "host/app/message_box.h"

#include <SDL.h>

#include <cstdio>

#include "platform/dialogs.h"

void halvex_message_box(const char *title, const char *message) {
  if (!platform_dialogs_disabled() &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title ? title : "", message ? message : "", nullptr) == 0)
    return;
  std::fprintf(stderr, "[%s] %s\n", title ? title : "", message ? message : "");
}
