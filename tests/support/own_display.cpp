#include "support/own_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

OwnXServer::OwnXServer(const char *screen) {
  int out[2];
  if (pipe(out) != 0) return;
  helper = fork();
  if (helper == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(HALVEX_TEST_DISPLAY_EXE, "halvex_test_display", "x", screen, (char *)nullptr);
    _exit(127);
  }
  close(out[1]);
  // The helper tries a few servers before it gives up (and ends, which
  // ends this read); it says the display once one has taken a client. The
  // limit only guards against a helper that hangs: it outlasts all its tries.
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (helper > 0 && std::chrono::steady_clock::now() < until) {
    pollfd p = {out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    if (read(out[0], &c, 1) != 1) break;
    if (c == '\n') {
      display = line;
      break;
    }
    line += c;
  }
  close(out[0]);
  if (display.empty()) end();
}

void OwnXServer::end() {
  if (helper <= 0) return;
  kill(helper, SIGTERM);
  waitpid(helper, nullptr, 0);
  helper = -1;
}
