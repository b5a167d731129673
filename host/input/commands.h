// Host commands and the keyboard: what each command id does on press and
// release, the SDL key, mouse and quit events of the main loop, the
// per-frame keyboard poll that builds the controller words from
// keybinds.ini, and the console reset.
#pragma once
#include <SDL.h>

#include <cstdint>

// PadWord bit of the twelve controller commands of a seat, in the order
// Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.
extern const uint8_t kKbdRemap[12];

extern uint32_t g_input_state;     // keyboard word of seats 1 and 2
extern uint16_t g_seat_keymap[8];  // seats 3-8 from ControlsP3..P8 commands
extern uint16_t g_seat_keys[8];    // seats 3-8 from keybinds.ini

void HandleCommand(int command, bool pressed);
// A seat button's release (key up, pad removal); other ids do nothing here.
void ReleaseSeatCommand(int command);
void PollKeyboardControls(const uint8_t *keyboard_state);
void ConsoleReset(void);
// The volume steps of the volume keys and the mouse wheel: 5 per step,
// within 0-100, to config.ini, the mixer and the volume bar.
void HandleVolumeAdjustment(int steps);
// While paused, puts the "Paused" notice back once another message (a slot
// key's) has had its time, so a paused picture always says so.
void KeepPausedNotice(void);
// Main-loop events after the device handler declined them; clears *running
// on quit.
void HandleInputEvent(const SDL_Event *event, bool *running);
// The main loop is about to take in events and no key event waits in the
// queue: every key event SDL has read was handled (here or by a menu's own
// loop), so SDL's modifier state is the one the next event comes after.
void commands_events_caught_up(void);
// Clears the command state (tests and start-up).
void commands_reset(void);
