/*
 * Keeps a small command queue: posting skips a command already waiting, draining folds the waiting
 * commands into one bit mask and empties the queue, and keep re-posts a mask's commands in a fixed
 * order.
 */
#include "host/loop_commands.h"

#include <initializer_list>

bool loop_commands_post(LoopCommands *q, LoopCommand command) {
  for (int i = 0; i < q->count; i++)
    if (q->items[i] == command) return false;
  // A full queue also refuses the command and returns false, just as a duplicate does.
  if (q->count == sizeof q->items / sizeof q->items[0]) return false;
  q->items[q->count++] = command;
  return true;
}

bool loop_commands_waiting(const LoopCommands *q) { return q->count != 0; }

uint32_t loop_commands_drain(LoopCommands *q) {
  uint32_t mask = 0;
  for (int i = 0; i < q->count; i++) mask |= loop_command_bit(q->items[i]);
  q->count = 0;
  return mask;
}

void loop_commands_keep(LoopCommands *q, uint32_t mask) {
  // Re-posting in this order restores launcher, rewind, then savestate menu; one posted since the
  // drain is not queued twice.
  for (LoopCommand c : {kLoopOpenLauncher, kLoopOpenRewind, kLoopOpenSavestateMenu})
    if (mask & loop_command_bit(c)) loop_commands_post(q, c);
}
