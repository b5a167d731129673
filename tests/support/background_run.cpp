/*
 * Runs the game executable as a child process and waits on it or ends it. The constructor and
 * as_player both start it with the headless environment plus the test's settings. pid is the only
 * state: -1 means there is no child left to wait on or kill. wait_end and kill_now set it back
 * after reaping, so the destructor kills only a child that is still unreaped. Each polling loop
 * runs 600 times at 100 ms, which gives the 60 s limit.
 */
#include "support/background_run.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/program_run.h"

BackgroundRun::BackgroundRun(const std::vector<std::string> &args, const std::vector<std::string> &env,
                             const char *out, const char *err) {
  pid = program_start(args, program_env_with(program_headless_env(), env), out, err, 120);
}

BackgroundRun BackgroundRun::as_player(const std::vector<std::string> &args, const std::vector<std::string> &env) {
  BackgroundRun run;
  run.pid = program_start_as_player(args, program_env_with(program_headless_env(), env), "first.out", "first.err",
                                    120);
  return run;
}

BackgroundRun::~BackgroundRun() {
  if (pid > 0) kill_now();
}

bool BackgroundRun::wait_for(const char *path) const {
  for (int i = 0; i < 600; i++) {
    if (std::filesystem::exists(path)) return true;
    // A child that has already ended can never write the file, so the wait stops early.
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

int BackgroundRun::wait_end() {
  for (int i = 0; i < 600; i++) {
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      // An exit code of 3 gives 3, and a child ended by SIGTERM (15) gives 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

int BackgroundRun::quit() {
  // When the signal cannot be sent, the call returns -1 without waiting.
  if (pid <= 0 || kill(pid, SIGTERM) != 0) return -1;
  return wait_end();
}

int BackgroundRun::kill_now() {
  int status = 0;
  // SIGKILL cannot be caught, so this waitpid blocks only until the child is gone.
  if (pid > 0 && kill(pid, SIGKILL) == 0 && waitpid(pid, &status, 0) == pid) {
    pid = -1;
    // Returns the signal number, for example 9 for SIGKILL.
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
  return -1;
}
