// Commands for the main loop: what a key, a pad binding or a drill asks of
// the loop itself (open a modal overlay) rather than of the game. They are
// posted wherever the press is seen and taken by the loop once a pass, at
// the one place where it may open an overlay, so a press between two passes
// is never lost and never acted on twice.
#pragma once
#include <cstdint>

enum LoopCommand : uint8_t {
  kLoopOpenLauncher = 1,  // the in-game launcher (games that have one)
  kLoopOpenRewind,        // the rewind filmstrip
  kLoopOpenSavestateMenu  // the savestate browser
};

// A small fixed queue: a command already waiting is not queued again, so it
// never holds more than one of each.
struct LoopCommands {
  uint8_t count;
  LoopCommand items[4];
};

// Queues `command` unless it is waiting already; false when it was.
bool loop_commands_post(LoopCommands *queue, LoopCommand command);
bool loop_commands_waiting(const LoopCommands *queue);
// Takes every waiting command: the answer has bit (1 << command) set for
// each; the queue is empty afterwards.
uint32_t loop_commands_drain(LoopCommands *queue);
// Puts back the commands of `mask` that a pass took but did not reach, in
// the order the loop acts on them.
void loop_commands_keep(LoopCommands *queue, uint32_t mask);

inline uint32_t loop_command_bit(LoopCommand command) { return 1u << command; }
