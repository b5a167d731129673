#include "support/program_run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::vector<std::string> program_headless_env(void) {
  std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HALVEX_NO_DIALOGS=1",
                                  "HOME=" + std::filesystem::current_path().string()};
  if (const char *value = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + value);
  return env;
}

std::vector<std::string> program_display_env(void) {
  std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "HALVEX_NO_DIALOGS=1", "LIBGL_ALWAYS_SOFTWARE=1",
                                  "HOME=" + std::filesystem::current_path().string()};
  for (const char *name : {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS"})
    if (const char *value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

bool program_osd_panel_shown(const std::string &ppm, int right, int min_white) {
  const std::string head = "P6\n256 224\n255\n";
  if (ppm.size() != head.size() + 256 * 224 * 3 || ppm.compare(0, head.size(), head) != 0) return false;
  int white = 0;
  for (int y = 3; y < 13; y++) {
    for (int x = 3; x < right; x++) {
      const unsigned char *p = (const unsigned char *)ppm.data() + head.size() + (y * 256 + x) * 3;
      const bool grey = p[0] == 0x20 && p[1] == 0x20 && p[2] == 0x20;
      const bool text = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
      if (!grey && !text) return false;
      white += text;
    }
  }
  return white > min_white;
}

std::string program_file_text(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

static bool become_player(void);

// The argument and environment vectors of ./brinmoor over the strings they
// point into, which the caller keeps until the exec.
struct ExecVectors {
  std::vector<std::string> env;
  std::vector<char *> argv, envp;
  ExecVectors(const std::vector<std::string> &args, const std::vector<std::string> &environment) : env(environment) {
    argv.push_back(const_cast<char *>("./brinmoor"));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// The signals a test sends the program, as a terminal would, in their
// default state in the child: started in the background by a shell (a
// script's `ctest &`), the tests and so their children would otherwise
// ignore Ctrl+C, and the program rightly keeps a signal its caller ignores.
// A system call each, as a vfork child may make.
static void default_signals_for_child(void) {
  for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) signal(s, SIG_DFL);
}

// The program in a child, as the player when asked (the child takes the
// player's ids before it runs anything), with the standard descriptors in
// `closed` closed. The child is made by vfork where it need not change its
// ids: a fork of a large test program (the sanitizers' shadow) copied its
// page tables and left every page of it to be faulted in again, which cost
// more than the run of the game it started. A vfork child shares the
// parent's memory until its exec, so it makes system calls only: its files
// are opened before it.
static pid_t start_child(const std::vector<std::string> &args, const std::vector<std::string> &env,
                         const char *out_path, const char *err_path, unsigned timeout_seconds, bool as_player,
                         const std::vector<int> &closed = {}) {
  ExecVectors vectors(args, env);
  const int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  pid_t pid = -1;
  if (out >= 0 && err >= 0) {
    std::fflush(nullptr);
    pid = as_player ? fork() : vfork();
    if (pid == 0) {
      if (as_player && !become_player()) _exit(126);
      if (dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
      for (int fd : closed) close(fd);
      default_signals_for_child();
      alarm(timeout_seconds);
      execve("./brinmoor", vectors.argv.data(), vectors.envp.data());
      _exit(127);
    }
  }
  if (out >= 0) close(out);
  if (err >= 0) close(err);
  return pid;
}

int program_wait_exit(pid_t pid, double seconds) {
  for (double waited = 0;; waited += 0.05) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Not a child of this process (any more): its number may be another
    // process's by now, which no test may signal.
    if (got < 0) return -1;
    if (waited >= seconds) break;
    usleep(50000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

pid_t program_start(const std::vector<std::string> &args, const std::vector<std::string> &env,
                    const char *out_path, const char *err_path, unsigned timeout_seconds) {
  return start_child(args, env, out_path, err_path, timeout_seconds, false);
}

ProgramRun program_run_headless_with_seam(const std::vector<std::string> &args, const std::vector<std::string> &env,
                                          const std::string &seam, const std::function<void()> &at_seam, int *stops) {
  std::vector<std::string> all = env;
  all.push_back("HALVEX_SAVE_SEAM=" + seam);
  const pid_t pid = program_start(args, program_env_with(program_headless_env(), all), "run.out", "run.err", 60);
  ProgramRun r;
  *stops = 0;
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, WUNTRACED) == pid) {
    if (WIFSTOPPED(status)) {
      (*stops)++;
      at_seam();
      kill(pid, SIGCONT);
      continue;
    }
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    break;
  }
  r.out = program_file_text("run.out");
  r.err = program_file_text("run.err");
  return r;
}

pid_t program_start_closing(const std::vector<std::string> &args, const std::vector<std::string> &env,
                            const std::vector<int> &closed, const char *out_path, const char *err_path,
                            unsigned timeout_seconds) {
  return start_child(args, env, out_path, err_path, timeout_seconds, false, closed);
}

pid_t program_start_piped(const std::vector<std::string> &args, const std::vector<std::string> &env, int *reader,
                          unsigned timeout_seconds) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  ExecVectors vectors(args, env);
  std::fflush(nullptr);
  const pid_t pid = vfork();
  if (pid == 0) {
    close(fds[0]);
    if (dup2(fds[1], 1) < 0 || dup2(fds[1], 2) < 0) _exit(126);
    close(fds[1]);
    default_signals_for_child();
    alarm(timeout_seconds);
    execve("./brinmoor", vectors.argv.data(), vectors.envp.data());
    _exit(127);
  }
  close(fds[1]);
  *reader = fds[0];
  if (pid < 0) close(fds[0]);
  return pid;
}

size_t program_text_count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The run started as `pid` waited for: its exit code (128 + the signal that
// ended it) and what it wrote to run.out and run.err.
static ProgramRun program_waited(pid_t pid) {
  ProgramRun r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = program_file_text("run.out");
  r.err = program_file_text("run.err");
  return r;
}

ProgramRun program_run_headless_reading(const std::vector<std::string> &args, const std::vector<std::string> &env,
                                        size_t *bytes_read) {
  const pid_t pid = program_start(args, program_env_with(program_headless_env(), env), "run.out", "run.err", 60);
  *bytes_read = 0;
  siginfo_t ended = {};
  // Looked at once it has ended, while it is not yet waited for: the
  // system's count of what its reads returned, whatever it read through.
  if (pid > 0 && waitid(P_PID, pid, &ended, WEXITED | WNOWAIT) == 0) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    size_t value = 0;
    while (io >> key >> value)
      if (key == "rchar:") *bytes_read = value;
  }
  return program_waited(pid);
}

ProgramRun program_run(const std::vector<std::string> &args, const std::vector<std::string> &env,
                       unsigned timeout_seconds) {
  return program_waited(program_start(args, env, "run.out", "run.err", timeout_seconds));
}

std::vector<std::string> program_env_with(std::vector<std::string> base, const std::vector<std::string> &extra) {
  for (const std::string &e : extra) {
    const std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(base, [&](const std::string &b) { return b.compare(0, name.size(), name) == 0; });
    base.push_back(e);
  }
  return base;
}

ProgramRun program_run_headless(const std::vector<std::string> &args, const std::vector<std::string> &env,
                                unsigned timeout_seconds) {
  return program_run(args, program_env_with(program_headless_env(), env), timeout_seconds);
}

// The player's ids: the working directory and everything in it go to them.
static const uid_t kPlayerUid = 65534;

static void hand_to_player(void) {
  for (const auto &entry : std::filesystem::recursive_directory_iterator("."))
    EXPECT_EQ(lchown(entry.path().c_str(), kPlayerUid, kPlayerUid), 0) << entry.path();
  EXPECT_EQ(chown(".", kPlayerUid, kPlayerUid), 0);
}

static bool become_player(void) { return setgroups(0, nullptr) == 0 && setgid(kPlayerUid) == 0 && setuid(kPlayerUid) == 0; }

pid_t program_start_as_player(const std::vector<std::string> &args, const std::vector<std::string> &env,
                              const char *out_path, const char *err_path, unsigned timeout_seconds) {
  const bool root = geteuid() == 0;
  if (root) hand_to_player();
  return start_child(args, env, out_path, err_path, timeout_seconds, root);
}

ProgramRun program_run_headless_as_player(const std::vector<std::string> &args,
                                          const std::vector<std::string> &env,
                                          const std::vector<std::string> &another_users) {
  if (geteuid() != 0) {
    EXPECT_TRUE(another_users.empty()) << "only the superuser hands files to another user";
    return program_run_headless(args, env);
  }
  const uid_t another = 1;
  hand_to_player();
  for (const std::string &path : another_users) EXPECT_EQ(lchown(path.c_str(), another, another), 0) << path;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!become_player()) _exit(126);
    _exit(program_run_headless(args, env).exit_code & 0xFF);
  }
  ProgramRun r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  r.out = program_file_text("run.out");
  r.err = program_file_text("run.err");
  return r;
}

ProgramRun program_run_display(const std::vector<std::string> &args, const std::vector<std::string> &env,
                               unsigned timeout_seconds) {
  return program_run(args, program_env_with(program_display_env(), env), timeout_seconds);
}

bool program_have_display(void) {
  if (std::getenv("DISPLAY")) return true;
  const char *ci = std::getenv("CI");
  if (ci && *ci) ADD_FAILURE() << "no X display under CI";
  return false;
}

bool program_file_says_within(const std::string &path, const std::string &text, double seconds) {
  for (double waited = 0; waited <= seconds; waited += 0.05) {
    if (program_file_text(path).find(text) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}
