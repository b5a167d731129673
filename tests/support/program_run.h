// Runs the brinmoor executable (copied into the test's working directory as
// ./brinmoor) in a child process with exactly the given environment, its
// output captured in run.out and run.err, bounded by an alarm.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
  int exit_code = -1;  // 128 + the signal when a signal ended it
  std::string out, err;
};

// SDL's dummy drivers, no dialogs, HOME in the working directory, and the
// caller's sanitizer settings (the test script's sanitizer pass checks for
// leaks in runs of its own, not at every run's exit).
std::vector<std::string> program_headless_env(void);
// For a run on the X display (Xvfb) with software OpenGL: the caller's
// DISPLAY, XAUTHORITY and sanitizer settings (the X and D-Bus client
// libraries keep allocations to exit, which are not this program's), dummy
// audio, no dialogs, HOME in the working directory.
std::vector<std::string> program_display_env(void);
ProgramRun program_run(const std::vector<std::string> &args, const std::vector<std::string> &env,
                       unsigned timeout_seconds = 60);
// `base` with the "NAME=value" entries of `extra`, each replacing an entry
// of `base` of the same name (the program would read the first of two).
std::vector<std::string> program_env_with(std::vector<std::string> base, const std::vector<std::string> &extra);
// program_run with program_headless_env() and then `env`, as above.
ProgramRun program_run_headless(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                                unsigned timeout_seconds = 60);
// program_run_headless with the program's seam at `seam` (HALVEX_SAVE_SEAM:
// "open:<name>" or "rename:<name>"): each time the program stops itself
// there, at_seam changes the name under it, and the program goes on, a race
// made to happen at that very moment. *stops counts the stops.
ProgramRun program_run_headless_with_seam(const std::vector<std::string> &args, const std::vector<std::string> &env,
                                          const std::string &seam, const std::function<void()> &at_seam, int *stops);
// program_run_headless as a player runs it. The superuser reads and writes a
// file or folder whatever its mode; a player does not. Run as the superuser,
// the working directory and everything in it are handed to user "nobody",
// who then runs the program, as a player owns their folder; otherwise the
// test's own user runs it. The paths in another_users go to another user
// (daemon) instead, as a shared folder holds someone else's files; only the
// superuser can hand them over (check geteuid() before asking).
ProgramRun program_run_headless_as_player(const std::vector<std::string> &args,
                                          const std::vector<std::string> &env = {},
                                          const std::vector<std::string> &another_users = {});
// program_run with program_display_env() and then `env`, as above.
ProgramRun program_run_display(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                               unsigned timeout_seconds = 60);
// Starts the program in a child without waiting for it, its output in the
// files `out_path` and `err_path`; the child's id, or -1 when none started.
pid_t program_start(const std::vector<std::string> &args, const std::vector<std::string> &env,
                    const char *out_path, const char *err_path, unsigned timeout_seconds);
// The exit code of a child that program_start started (128 + the signal
// when a signal ended it), or -1 when it has not ended after `seconds`: it
// is then killed and waited for. -1 too for an id that is no child of this
// process (one already waited for), which is left alone.
int program_wait_exit(pid_t pid, double seconds);
// program_start with the standard descriptors in `closed` (0, 1, 2)
// closed, as a launcher or `brinmoor game.sfc >&-` starts it; the output of
// one left open goes to its file as above.
pid_t program_start_closing(const std::vector<std::string> &args, const std::vector<std::string> &env,
                            const std::vector<int> &closed, const char *out_path, const char *err_path,
                            unsigned timeout_seconds);
// program_start with the program's standard output and standard error both
// into one pipe, as `brinmoor game.sfc 2>&1 | tee log.txt` runs it: *reader
// receives the pipe's reading end, which the caller reads and closes.
pid_t program_start_piped(const std::vector<std::string> &args, const std::vector<std::string> &env, int *reader,
                          unsigned timeout_seconds);
// program_start as a player: run as the superuser, the working directory and
// everything in it go to user "nobody", who runs the program; otherwise the
// test's own user does.
pid_t program_start_as_player(const std::vector<std::string> &args, const std::vector<std::string> &env,
                              const char *out_path, const char *err_path, unsigned timeout_seconds);
// True with an X display to run on; without one false, and a test failure
// under CI (where the display must be there). Use as
// `if (!program_have_display()) GTEST_SKIP() << "no X display";`.
bool program_have_display(void);
// True when the on-screen display's message panel (dark grey with white
// text) covers the top left of a 256 x 224 PPM screenshot, rows 3-12 from
// column 3 up to `right`, with more than `min_white` white pixels.
bool program_osd_panel_shown(const std::string &ppm, int right, int min_white);
// A whole file as text; empty when it cannot be read.
std::string program_file_text(const std::string &path);
// Whether the file (a running program's log) holds `text` within `seconds`,
// read again every 50 ms.
bool program_file_says_within(const std::string &path, const std::string &text, double seconds);
// How many times `part` stands in `text` (a run's output), overlaps counted.
size_t program_text_count(const std::string &text, const std::string &part);
// program_run_headless, counting what the program read: *bytes_read
// receives the bytes all its reads returned (the system's count, "rchar" of
// /proc, taken once it has ended and before it is waited for), or 0 where
// the system does not say.
ProgramRun program_run_headless_reading(const std::vector<std::string> &args, const std::vector<std::string> &env,
                                        size_t *bytes_read);
