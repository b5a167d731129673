// Opening a file that the program reads and that is no save: a ROM, a
// configuration or key file, a script, a mod's state or manifest, a preset.
// (A save is read only through the door of platform/publish.h; no file of
// the saves includes this header.)
//
// Every such path comes from the user, and not every name is a file: a FIFO
// in its place makes a plain open wait for a writer for ever (before any
// window, with nothing said), and a device or a directory has no length to
// trust. These functions open without blocking and hand out only regular
// files, so each reader refuses anything else with the message it gives a
// file it cannot open.
#pragma once
#include <cstdio>

#include "platform/file_info.h"

// Opens path for reading with mode ("r" or "rb"; null is "rb"). Null unless
// it is a regular file that could be opened; status, when given, says why.
// The open never waits, whatever the path names.
FILE *platform_open_input(const char *path, const char *mode = "rb", PlatformInputStatus *status = nullptr);
// What platform_open_input would say about path, without keeping it open.
PlatformInputStatus platform_input_status(const char *path);
