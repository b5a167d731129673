// A copy of the brinmoor executable playing in the background while a test
// changes its files, as a player would during play: started with the
// headless environment and the test's settings, its output in files, ended
// as closing its window ends it (SDL takes SIGTERM for a quit), or left to
// end by itself.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct BackgroundRun {
  pid_t pid = -1;
  BackgroundRun(const std::vector<std::string> &args, const std::vector<std::string> &env,
                const char *out = "first.out", const char *err = "first.err");
  // As a player runs it (program_run_headless_as_player): run as the
  // superuser, the working directory goes to user "nobody", who runs it.
  static BackgroundRun as_player(const std::vector<std::string> &args, const std::vector<std::string> &env);
  ~BackgroundRun();
  BackgroundRun(BackgroundRun &&other) noexcept : pid(other.pid) { other.pid = -1; }
  BackgroundRun(const BackgroundRun &) = delete;
  BackgroundRun &operator=(const BackgroundRun &) = delete;
  // True once the file exists (the copy is playing), false after 60 s or
  // when the copy ended first.
  bool wait_for(const char *path) const;
  // Ends the copy as closing its window does: its exit code (128 + the
  // signal when a signal ended it), or -1 when it has not ended after 60 s.
  int quit();
  // Waits for the copy to end by itself: its exit code as above, or -1
  // after 60 s.
  int wait_end();
  // Kills it at once: the signal, or -1.
  int kill_now();

 private:
  BackgroundRun() = default;
};
