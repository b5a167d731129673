// An X display of a test's own: a private Xvfb, started and ended by
// halvex_test_display (support/display_server.cpp), which hands it over only
// once a client has connected to that very server, and ends it so that it
// leaves no socket or lock file behind. Without Xvfb, or with none that takes
// a client after a few tries, `display` stays empty: the test fails on it.
#pragma once
#include <sys/types.h>

#include <string>

struct OwnXServer {
  std::string display;  // ":N", empty when none started
  // SCREEN as Xvfb's -screen 0 takes it (width x height x depth).
  explicit OwnXServer(const char *screen = "800x600x24");
  OwnXServer(const OwnXServer &) = delete;
  OwnXServer &operator=(const OwnXServer &) = delete;
  // Ends the server as a logout or a restart of the display server ends one
  // (SIGTERM): its clients lose their connection. Waits until it is gone.
  void end();
  ~OwnXServer() { end(); }

 private:
  pid_t helper = -1;
};
