/*
 * Builds and shows the message box for a picture output or window that could not be created at
 * start-up. output_failure_text states what failed and SDL's reason, then names the outputs left
 * to try and the config line to change. host_tell_output_failed gathers the config path and
 * whether a Renderer setting is loaded, notes a breadcrumb, then shows the box.
 * host_tell_window_failed takes the window-size wording only past SDL's side limit, and otherwise
 * hands over to the output path.
 */
#include "host/render/output_failure.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "host/config/config.h"
#include "host/flight_recorder.h"
#include "host/host_state.h"
#include "host/message_box.h"

// A null or empty reason from SDL becomes a fixed phrase, so the box never shows an empty gap
// after the colon.
static const char *reason_text(const char *reason) { return reason && *reason ? reason : "SDL gave no reason"; }

// The outputs not yet tried and failed, as OutputMethod spells them.
static void other_outputs(char *out, size_t size, const char *output, const char *replaced) {
  const char *others[3];
  int n = 0;
  // Keeps the known outputs that are neither the one that just failed nor the one it replaced, in
  // this fixed order; e.g. output "OpenGL" replacing "SDL" leaves only "SDL-Software", while "SDL"
  // alone leaves "SDL-Software or OpenGL".
  for (const char *name : {"SDL-Software", "SDL", "OpenGL"})
    if (std::strcmp(name, output) && !(replaced && !std::strcmp(name, replaced))) others[n++] = name;
  // With one name left there is no "or"; otherwise only the first two kept names are printed.
  if (n == 1) {
    std::snprintf(out, size, "%s", others[0]);
  } else {
    std::snprintf(out, size, "%s or %s", others[0], others[1]);
  }
}

void output_failure_text(char *out, size_t size, const char *output, const char *reason, const char *replaced,
                         const char *replaced_reason, const char *config_path, bool renderer_named) {
  char what[768];
  // When another output failed first, the sentence names both outputs with their reasons, the
  // replaced one first.
  if (replaced) {
    std::snprintf(what, sizeof what, "The %s output could not be created (%s), nor the %s output tried in its place: %s.",
                  replaced, reason_text(replaced_reason), output, reason_text(reason));
  } else {
    std::snprintf(what, sizeof what, "The %s output could not be created: %s.", output, reason_text(reason));
  }
  char others[64];
  other_outputs(others, sizeof others, output, replaced);
  // A Renderer setting wins over OutputMethod, so it is the one to change.
  if (renderer_named) {
    std::snprintf(out, size,
                  "%s\n\nAnother output may work on this system: in the [Graphics] section of %s, empty the "
                  "Renderer line and set OutputMethod to %s.",
                  what, config_path, others);
  } else {
    std::snprintf(out, size,
                  "%s\n\nAnother output may work on this system: in the [Graphics] section of %s, set "
                  "OutputMethod to %s.",
                  what, config_path, others);
  }
}

static void config_path_for_box(char *path, size_t size) {
  // With no active config file the box names "config.ini", passed through message_box_path.
  message_box_path(g_host.active_config_file ? g_host.active_config_file : "config.ini", path, size);
}

void host_tell_output_failed(const char *output, const char *reason, const char *replaced,
                             const char *replaced_reason) {
  char path[1024];
  config_path_for_box(path, sizeof path);
  const Config *loaded = ConfigLoadedValues();
  char text[2048];
  // The Renderer advice applies only when a config is loaded and its renderer string is not empty.
  output_failure_text(text, sizeof text, output, reason, replaced, replaced_reason, path,
                      loaded && loaded->renderer[0]);
  host_report_breadcrumb("output %s failed: %s", output, reason_text(reason));
  halvex_message_box("The picture output cannot start", text);
}

// The limit itself is allowed: 16384 passes, 16385 on either side does not.
bool window_size_over_limit(int width, int height) { return width > kSdlWindowSideMax || height > kSdlWindowSideMax; }

void window_size_failure_text(char *out, size_t size, int width, int height, const char *reason,
                              const char *config_path) {
  std::snprintf(out, size,
                "The game's window of %d x %d pixels could not be created: %s\n\nSDL makes no window wider or "
                "taller than %d pixels: in the [Graphics] section of %s, set WindowSize to a smaller size (such as "
                "1024x768), or to Auto.",
                width, height, reason_text(reason), kSdlWindowSideMax, config_path);
}

void host_tell_window_failed(int width, int height, const char *output, const char *reason, const char *replaced,
                             const char *replaced_reason) {
  // Below the limit the size cannot be blamed, so the output-failure box is shown instead.
  if (!window_size_over_limit(width, height)) {
    host_tell_output_failed(output, reason, replaced, replaced_reason);
    return;
  }
  char path[1024];
  config_path_for_box(path, sizeof path);
  char text[2048];
  window_size_failure_text(text, sizeof text, width, height, reason, path);
  host_report_breadcrumb("window %dx%d failed: %s", width, height, reason_text(reason));
  halvex_message_box("The game's window cannot open", text);
}
