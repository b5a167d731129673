#include "support/program_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::vector<std::string> program_headless_env(void) {
  return {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HALVEX_NO_DIALOGS=1",
          "HOME=" + std::filesystem::current_path().string()};
}

std::vector<std::string> program_display_env(void) {
  std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "HALVEX_NO_DIALOGS=1", "LIBGL_ALWAYS_SOFTWARE=1",
                                  "HOME=" + std::filesystem::current_path().string()};
  for (const char *name : {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS"})
    if (const char *value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

std::string program_file_text(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

ProgramRun program_run(const std::vector<std::string> &args, const std::vector<std::string> &env,
                       unsigned timeout_seconds) {
  std::vector<std::string> envs = env;
  std::vector<char *> argv = {const_cast<char *>("./brinmoor")};
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (auto &e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("run.out", "w", stdout) || !std::freopen("run.err", "w", stderr)) _exit(126);
    alarm(timeout_seconds);
    execve("./brinmoor", argv.data(), envp.data());
    _exit(127);
  }
  ProgramRun r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = program_file_text("run.out");
  r.err = program_file_text("run.err");
  return r;
}
