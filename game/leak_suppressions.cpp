// What LeakSanitizer finds at the exit of a sanitized build that is the
// system's, not the program's: said once, here, in the program itself, so
// that its runs (a contributor's by hand, the tests') exit as the release
// build does. A build without AddressSanitizer compiles none of it.
#include <sanitizer/lsan_interface.h>

#ifndef __has_feature
#define __has_feature(feature) 0
#endif

#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)

// Each line names a system library's module: a leak is let pass only where
// a frame of its allocation lies in that library, so one the program made
// itself (none of its frames is in these files) is still reported.
//
// - libdbus-1: SDL talks to the session's D-Bus (the screensaver, input
//   methods); the library keeps a buffer of its connection for the life of
//   the process and frees it at no exit.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

// LeakSanitizer names a frame only by a library still loaded when it looks,
// at exit. The OpenGL driver (Mesa's swrast_dri), which SDL unloads at the
// end of a run with the OpenGL output or of a start that tried it, leaves
// two list nodes of its own that only its own globals held: once it is
// unloaded they are a leak in an unnamed module, which no line can name.
// The sanitized program keeps every library it loaded until it ends (a
// later load finds it loaded), so what such a library holds stays held.
extern "C" int dlclose(void *handle);
extern "C" int dlclose(void *) { return 0; }

#endif
