/*
 * Clears the temporary files that cut-short writes of the settings file left beside it, then
 * checks whether a folder blocks the file's temporary name. If one does, standard error and an
 * on-screen notice say that this run's settings will not be kept, and the flag read by
 * HostSettingsUnsavedToldBeforePlay is set.
 */
#include "host/app/settings_sweep.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/config/config_write.h"
#include "host/config/settings_file.h"
#include "host/flight_recorder.h"
#include "host/overlay/osd.h"

namespace {
bool s_told_before_play;
}

void HostSweepSettingsTemporary(const char *config_path) {
  const char *path = config_path ? config_path : "config.ini";
  settings_file_sweep(path, "[config.ini]");
  // The flag is reset on each call, so a later sweep that finds no blocking folder reports false.
  s_told_before_play = false;
  std::string blocked;
  if (!ConfigTemporaryNameBlocked(path, &blocked)) return;
  s_told_before_play = true;
  std::fprintf(stderr,
               "[config.ini] %s is a folder with files in it, where %s is written: settings changed in this run "
               "will not be kept\n",
               blocked.c_str(), path);
  const char *name = std::strrchr(blocked.c_str(), '/');
  const std::string text =
      std::string(name ? name + 1 : blocked.c_str()) + " is a folder: settings changed in this run will not be kept";
  host_report_breadcrumb_whole("on screen", text.c_str());
  snes_osd_push_notice(text.c_str(), 8000);
}

bool HostSettingsUnsavedToldBeforePlay(void) { return s_told_before_play; }
