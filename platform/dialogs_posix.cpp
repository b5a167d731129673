#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/env_switch.h"

extern char **environ;

bool platform_dialogs_disabled(void) { return env_switch_on("HALVEX_NO_DIALOGS"); }

static bool is_existing_file(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

static bool env_set(const char *name) {
  const char *value = std::getenv(name);
  return value && *value;
}

// As execvp looks a program up: each folder of PATH (an empty entry is the
// working directory), or /bin and /usr/bin when PATH is unset.
static bool program_on_path(const char *name) {
  const char *path = std::getenv("PATH");
  std::string folders = path ? path : "/bin:/usr/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = folders.find(':', start);
    std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (is_existing_file(candidate.c_str()) && access(candidate.c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// A Wayland compositor to connect to: WAYLAND_DISPLAY, or the socket the
// client library connects to without it.
static bool wayland_display_present(void) {
  if (env_set("WAYLAND_DISPLAY")) return true;
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  return runtime && *runtime && stat((std::string(runtime) + "/wayland-0").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool platform_message_box_reachable(bool wayland_video) {
  if (env_set("DISPLAY")) return true;
  return (wayland_video || wayland_display_present()) && program_on_path("zenity");
}

// What run_capture answers besides an exit status.
enum { kNotStarted = -1, kEndedBySignal = -2 };

// Runs program with args (no shell), capturing its standard output; its exit
// status, kNotStarted when it could not be started, or kEndedBySignal when
// a signal ended it (a desktop's logout, a kill) before it answered.
static int run_capture(const std::vector<std::string> &args, std::string *output) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  // The dialog gets the broken pipe's default back: this program ignores it
  // for itself alone (platform/hangup.h).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return kNotStarted;
  }
  char buffer[1024];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output->append(buffer, (size_t)n);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) return kEndedBySignal;
  // posix_spawnp reports a missing program through the child's exit 127.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return kNotStarted;
  return WEXITSTATUS(status);
}

static bool accept_choice(std::string chosen, char *out, size_t size) {
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
  if (chosen.empty() || chosen.size() >= size || !is_existing_file(chosen.c_str())) return false;
  std::memcpy(out, chosen.c_str(), chosen.size() + 1);
  return true;
}

// zenity, then kdialog; 1 chosen, 0 cancelled, kNotStarted no dialog
// program ran, kEndedBySignal the one that ran was ended before it
// answered.
static int pick_with_program(const char *title, const PlatformFileFilter *filters, int count, char *out,
                             size_t size) {
  std::vector<std::string> zenity = {"zenity", "--file-selection", std::string("--title=") + title};
  std::string kdialog_filter;
  for (int i = 0; i < count; i++) {
    std::string patterns = filters[i].patterns;
    for (char &c : patterns)
      if (c == ';') c = ' ';
    zenity.push_back(std::string("--file-filter=") + filters[i].label + " | " + patterns);
    if (!kdialog_filter.empty()) kdialog_filter += "\n";
    kdialog_filter += patterns + "|" + filters[i].label;
  }
  std::string chosen;
  int status = run_capture(zenity, &chosen);
  if (status == kNotStarted) {
    // No zenity: kdialog. A dialog that ran and was cancelled is final.
    std::vector<std::string> kdialog = {"kdialog", "--title", title, "--getopenfilename", ".", kdialog_filter};
    chosen.clear();
    status = run_capture(kdialog, &chosen);
  }
  if (status < 0) return status;
  return status == 0 && accept_choice(chosen, out, size) ? 1 : 0;
}

// 1 chosen, 0 cancelled, -1 no terminal to ask on.
static int pick_on_terminal(const char *title, const PlatformFileFilter *filters, int count, char *out,
                            size_t size) {
  if (!isatty(0)) return -1;
  std::fprintf(stderr, "%s", title);
  if (count > 0) std::fprintf(stderr, " (%s)", filters[0].label);
  std::fprintf(stderr, "\nPath (empty to cancel): ");
  std::fflush(stderr);
  char line[4096];
  if (!std::fgets(line, sizeof line, stdin)) return 0;
  std::string chosen = line;
  if (!accept_choice(chosen, out, size)) {
    if (chosen.size() > 1) std::fprintf(stderr, "Not a readable file.\n");
    return 0;
  }
  return 1;
}

static PlatformPick pick_of(int picked) {
  if (picked == kEndedBySignal) return kPickEnded;
  return picked > 0 ? kPickChosen : picked == 0 ? kPickCancelled : kPickUnavailable;
}

PlatformPick platform_pick_open_file_status(const char *title, const PlatformFileFilter *filters, int filter_count,
                                            char *out, size_t size) {
  if (!out || size == 0) return kPickCancelled;
  out[0] = 0;
  if (platform_dialogs_disabled()) return kPickCancelled;
  if (env_set("DISPLAY") || env_set("WAYLAND_DISPLAY")) {
    int picked = pick_with_program(title, filters, filter_count, out, size);
    if (picked != kNotStarted) return pick_of(picked);
  }
  return pick_of(pick_on_terminal(title, filters, filter_count, out, size));
}

bool platform_pick_open_file(const char *title, const PlatformFileFilter *filters, int filter_count, char *out,
                             size_t size) {
  return platform_pick_open_file_status(title, filters, filter_count, out, size) == kPickChosen;
}
