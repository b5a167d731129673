#include "platform/game_process.h"

#include <unistd.h>

namespace {

pid_t s_game_pid;  // 0 until a run notes its process

}  // namespace

void platform_note_game_process(void) { s_game_pid = getpid(); }

bool platform_in_game_process(void) { return s_game_pid == 0 || getpid() == s_game_pid; }
