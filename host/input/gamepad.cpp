/*
 * Maps SDL gamepads and plain joysticks onto controller seats and turns their events into
 * controller bits or host commands. Devices are opened at start-up or on hot-plug into g_gamepad,
 * whose index is also the seat. HandleDeviceEvent routes each event to its slot.
 * HandleGamepadInput looks up the bound command on press and keeps it for the release, and
 * apply_command writes seats 1 and 2 into g_pad_buttons and seats 3-8 into g_seat_pad, or hands
 * other commands to HandleCommand. PushExtraSeats sends seats 3-8 on, and pad gestures read the
 * same words to spot button chords.
 */
#include "host/input/gamepad.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/config/config.h"
#include "host/config/key_map.h"
#include "host/input/commands.h"
#include "host/input/script_seats.h"
#include "host/input/selftest_pad.h"
#include "platform/platform.h"
#include "runtime/frame/frame_core.h"

// Slot i serves seat i. An instance_id of -1 marks a free slot, so every reset writes -1 instead
// of leaving the 0 that value-initialisation gives.
GamepadSlot g_gamepad[kGamepadSlots];
uint32_t g_pad_buttons;
uint16_t g_seat_pad[8];
PadGesture g_rewind_gesture, g_launcher_gesture;

// Empties every slot without closing any device; CloseAllGamepads does the closing.
void gamepad_slots_reset(void) {
  for (auto &s : g_gamepad) {
    s = GamepadSlot{};
    s.instance_id = -1;
  }
  g_pad_buttons = 0;
  std::memset(g_seat_pad, 0, sizeof g_seat_pad);
}

// Without a loaded game, two seats are offered.
int gamepad_seat_count(void) { return g_host.game ? game_descriptor_pad_seats(g_host.game) : 2; }

static int slot_of_instance(SDL_JoystickID id) {
  for (int i = 0; i < kGamepadSlots; i++)
    if (g_gamepad[i].instance_id == id) return i;
  return -1;
}

// A slot takes a new device only if it is within the game's seat count, enabled in the config and
// free. A negative preferred index, such as SDL's -1 for a pad with no player index, fails here.
static bool slot_usable(int slot) {
  return slot >= 0 && slot < gamepad_seat_count() && g_config.enable_gamepad[slot] &&
         g_gamepad[slot].instance_id == -1;
}

static int first_usable_slot(void) {
  for (int i = 0; i < gamepad_seat_count(); i++)
    if (slot_usable(i)) return i;
  return -1;
}

static void clear_slot(int slot) {
  g_gamepad[slot] = GamepadSlot{};
  g_gamepad[slot].instance_id = -1;
}

// Devices SDL has no gamepad mapping for take the raw joystick path. A device already in a slot,
// or any device but the self-test pad while that pad is present, is closed again. A pad keeps
// SDL's player index as its seat when that slot is usable, else it takes the lowest usable one;
// the self-test pad asks for seat 1.
void OpenOneGamepad(int index) {
  if (!SDL_IsGameController(index)) {
    OpenOneJoystick(index);
    return;
  }
  SDL_GameController *pad = SDL_GameControllerOpen(index);
  if (!pad) {
    std::fprintf(stderr, "Could not open gamepad %d: %s\n", index, SDL_GetError());
    return;
  }
  SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
  // While the self-test pad runs, no other device may interfere with it.
  if (slot_of_instance(id) >= 0 || (selftest_pad_present() && !selftest_pad_is(id))) {
    SDL_GameControllerClose(pad);
    return;
  }
  int preferred = selftest_pad_is(id) ? 0 : SDL_GameControllerGetPlayerIndex(pad);
  int slot = slot_usable(preferred) ? preferred : first_usable_slot();
  const char *name = SDL_GameControllerName(pad);
  std::printf("Found controller '%s' assigning to player %d\n", name ? name : "(null)", slot + 1);
  // Without a free seat the pad stays open and idle.
  if (slot < 0) return;
  // Clearing first drops held bits and stored commands that a previous device may have left in the
  // slot.
  clear_slot(slot);
  g_gamepad[slot].pad = pad;
  g_gamepad[slot].seat = (uint8_t)slot;
  g_gamepad[slot].instance_id = id;
}

// Unlike a gamepad, a raw joystick that is refused or finds no free seat is closed. plain_joystick
// makes HandleDeviceEvent feed this slot from SDL_JOY events only.
void OpenOneJoystick(int index) {
  // SDL 2 announces every gamepad as a joystick first; gamepads get their
  // own event and are opened as gamepads.
  if (SDL_IsGameController(index)) return;
  SDL_Joystick *joy = SDL_JoystickOpen(index);
  if (!joy) {
    std::fprintf(stderr, "Could not open raw joystick %d: %s\n", index, SDL_GetError());
    return;
  }
  SDL_JoystickID id = SDL_JoystickInstanceID(joy);
  bool refused = slot_of_instance(id) >= 0 || (selftest_pad_present() && !selftest_pad_is(id));
  int slot = refused ? -1 : first_usable_slot();
  if (slot < 0) {
    SDL_JoystickClose(joy);
    return;
  }
  clear_slot(slot);
  g_gamepad[slot].joystick = joy;
  g_gamepad[slot].plain_joystick = 1;
  g_gamepad[slot].seat = (uint8_t)slot;
  g_gamepad[slot].instance_id = id;
  const char *name = SDL_JoystickName(joy);
  std::printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "(null)", slot + 1);
}

// Each device index goes through OpenOneGamepad, which forwards unmapped devices to
// OpenOneJoystick, so lower indexes get the first choice of seats.
void OpenAllGamepads(void) {
  int n = SDL_NumJoysticks();
  std::printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", n,
              g_config.enable_gamepad[0], g_config.enable_gamepad[1], g_config.enable_gamepad[2],
              g_config.enable_gamepad[3], g_config.enable_gamepad[4]);
  if (n <= 0) {
    std::printf("[Gamepad] No joysticks detected. %s\n", platform_gamepad_hint());
    return;
  }
  for (int i = 0; i < n; i++) {
    const char *name = SDL_JoystickNameForIndex(i);
    std::printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)",
                SDL_IsGameController(i) ? 1 : 0);
    OpenOneGamepad(i);
  }
}

// bit must be below 32.
static void set_bit(uint32_t *word, int bit, bool on) {
  if (on) {
    *word |= 1u << bit;
  } else {
    *word &= ~(1u << bit);
  }
}

// Command 0 is unbound. Seat 1's twelve commands set bits 0-11 of g_pad_buttons and seat 2's set
// bits 12-23, each through kKbdRemap. The 72 commands from ControlsP3 are six seats of twelve:
// ControlsP3 + 14 is seat index 2 + 14/12 = 3 and button 14 % 12 = 2, which is Left. Any other
// command reaches HandleCommand only while no modal overlay is open.
static void apply_command(int cmd, bool pressed) {
  if (cmd == 0) return;
  if (cmd >= kCmd_Controls && cmd < kCmd_Controls + 12) {
    set_bit(&g_pad_buttons, kKbdRemap[cmd - kCmd_Controls], pressed);
  } else if (cmd >= kCmd_ControlsP2 && cmd < kCmd_ControlsP2 + 12) {
    set_bit(&g_pad_buttons, 12 + kKbdRemap[cmd - kCmd_ControlsP2], pressed);
  } else if (cmd >= kCmd_ControlsP3 && cmd < kCmd_ControlsP3 + 72) {
    int seat = 2 + (cmd - kCmd_ControlsP3) / 12;
    uint16_t bit = (uint16_t)(1u << kKbdRemap[(cmd - kCmd_ControlsP3) % 12]);
    if (pressed) {
      g_seat_pad[seat] |= bit;
    } else {
      g_seat_pad[seat] &= (uint16_t)~bit;
    }
  } else if (!g_host.overlay_modal) {
    HandleCommand(cmd, pressed);
  }
}

// Only changes of state go on, so a repeated press, such as a trigger staying above the press
// level, does nothing. The lookup uses the button number plus 17 per seat (seat index 1, button 3
// gives 20) together with the buttons held. The command found is stored per button so that the
// release undoes what the press did, even if other held buttons changed in between.
void HandleGamepadInput(int slot, int button, bool pressed) {
  if (slot < 0 || slot >= kGamepadSlots || button < 0 || button >= kPadRawButtons) return;
  GamepadSlot *s = &g_gamepad[slot];
  bool held = (s->raw >> button) & 1u;
  if (held == pressed) return;
  set_bit(&s->raw, button, pressed);
  int cmd;
  if (pressed) {
    cmd = FindCmdForGamepadButton(button + kPadRawButtons * s->seat, s->raw);
    s->command[button] = (uint16_t)cmd;
  } else {
    cmd = s->command[button];
  }
  apply_command(cmd, pressed);
}

// Sectors are 45 degrees wide and centred on the eight directions.
uint8_t stick_dpad_latch(int x, int y, int deadzone) {
  double fx = x, fy = y;
  if (fx * fx + fy * fy < (double)deadzone * deadzone) return 0;
  // The angle's quarter-turn fraction from a rational approximation, so no
  // trigonometry runs per axis event; k tunes it to about half a degree.
  const double k = 0.596227;
  double kxy = std::fabs(k * fx * fy);
  // r runs from 0 on the x axis through 0.5 on the diagonal (x = y gives (1+k)/(2+2k)) to about 1
  // on the y axis. The tiny constant keeps the division defined when the deadzone is 0 and the
  // stick is centred.
  double r = (fy * fy + kxy) / (fx * fx + fy * fy + 2.0 * kxy + 0.000001);
  double t;
  // t counts quarter turns from +x toward +y, from 0 up to 4, picked by the signs of x and y.
  if (x >= 0 && y >= 0) {
    t = r;
  } else if (x < 0 && y >= 0) {
    t = 2.0 - r;
  } else if (x < 0) {
    t = 2.0 + r;
  } else {
    t = 4.0 - r;
  }
  // u is 64 per quarter turn. Adding 80 (a quarter turn plus half a sector) and dividing by 32
  // centres each sector on its direction. x alone gives u = 0, index 2, 0x80 (Right); positive y
  // alone gives u = 64, index 4, 0x20 (Down, since SDL's y grows downward); x = y > 0 gives u =
  // 32, index 3, 0xA0.
  int u = (int)(t * 64.0 + 0.5);
  static const uint8_t kSector[8] = {0x10, 0x90, 0x80, 0xA0, 0x20, 0x60, 0x40, 0x50};
  return kSector[((u + 80) / 32) % 8];
}

// Axes 0 and 1 are the left stick, and the latch is recomputed from both stored components
// whenever either one moves. Axes 4 and 5 become raw buttons 15 and 16 with hysteresis: values
// from 12000 up to just below 16000 leave the state as it was. Other axes are ignored.
void HandleGamepadAxisInput(int slot, int axis, int value) {
  if (slot < 0 || slot >= kGamepadSlots) return;
  GamepadSlot *s = &g_gamepad[slot];
  if (axis == 0 || axis == 1) {
    if (axis == 0) {
      s->stick_x = (int16_t)value;
    } else {
      s->stick_y = (int16_t)value;
    }
    s->stick_latch = stick_dpad_latch(s->stick_x, s->stick_y, g_config.gamepad_deadzone);
  } else if (axis == 4 || axis == 5) {
    int button = axis == 4 ? kPadLeftTrigger : kPadRightTrigger;
    if (value >= kTriggerPress) {
      HandleGamepadInput(slot, button, true);
    } else if (value < kTriggerRelease) {
      HandleGamepadInput(slot, button, false);
    }
  }
}

// Held buttons of a removed device are released so no command stays stuck.
static void release_slot(int slot) {
  GamepadSlot *s = &g_gamepad[slot];
  for (int b = 0; b < kPadRawButtons; b++) {
    if (!((s->raw >> b) & 1u)) continue;
    s->raw &= ~(1u << b);
    // Only buttons that stored a command send a release, but every raw bit is cleared, so the slot
    // is left with nothing held.
    if (s->command[b]) apply_command(s->command[b], false);
  }
}

// Returns true for every joystick and gamepad event, used or not, so the main loop never handles
// device events. SDL reports a gamepad both as a joystick and as a gamepad, so plain-joystick
// slots take only SDL_JOY events and gamepad slots take only SDL_CONTROLLER events. Buttons above
// 14 are dropped because bits 15 and 16 belong to the triggers.
bool HandleDeviceEvent(const SDL_Event *e) {
  switch (e->type) {
    case SDL_JOYAXISMOTION: {
      int slot = slot_of_instance(e->jaxis.which);
      if (slot >= 0 && g_gamepad[slot].plain_joystick) HandleGamepadAxisInput(slot, e->jaxis.axis, e->jaxis.value);
      return true;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
      int slot = slot_of_instance(e->jbutton.which);
      if (slot >= 0 && g_gamepad[slot].plain_joystick && e->jbutton.button <= 14)
        HandleGamepadInput(slot, e->jbutton.button, e->type == SDL_JOYBUTTONDOWN);
      return true;
    }
    case SDL_JOYHATMOTION:
    case SDL_JOYBALLMOTION:
      return true;
    // which is a device index here but an instance id in the removal events. OpenOneJoystick
    // returns at once for gamepads, which are opened on their own added event.
    case SDL_JOYDEVICEADDED:
      OpenOneJoystick(e->jdevice.which);
      return true;
    case SDL_JOYDEVICEREMOVED: {
      int slot = slot_of_instance(e->jdevice.which);
      // Held buttons are released before the device closes, then the slot is freed for the next
      // device.
      if (slot >= 0 && g_gamepad[slot].plain_joystick) {
        release_slot(slot);
        SDL_JoystickClose(g_gamepad[slot].joystick);
        clear_slot(slot);
      }
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      int slot = slot_of_instance(e->caxis.which);
      if (slot >= 0 && !g_gamepad[slot].plain_joystick) HandleGamepadAxisInput(slot, e->caxis.axis, e->caxis.value);
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      int slot = slot_of_instance(e->cbutton.which);
      if (slot >= 0 && !g_gamepad[slot].plain_joystick && e->cbutton.button <= 14)
        HandleGamepadInput(slot, e->cbutton.button, e->type == SDL_CONTROLLERBUTTONDOWN);
      return true;
    }
    case SDL_CONTROLLERDEVICEADDED:
      OpenOneGamepad(e->cdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED: {
      int slot = slot_of_instance(e->cdevice.which);
      if (slot >= 0 && !g_gamepad[slot].plain_joystick) {
        release_slot(slot);
        if (g_gamepad[slot].pad) SDL_GameControllerClose(g_gamepad[slot].pad);
        clear_slot(slot);
      }
      return true;
    }
    case SDL_CONTROLLERDEVICEREMAPPED:
      return true;
    default:
      return false;
  }
}

// Closes whichever handle each slot holds and frees every slot.
void CloseAllGamepads(void) {
  for (int i = 0; i < kGamepadSlots; i++) {
    if (g_gamepad[i].pad) SDL_GameControllerClose(g_gamepad[i].pad);
    if (g_gamepad[i].joystick) SDL_JoystickClose(g_gamepad[i].joystick);
    clear_slot(i);
  }
}

void PushExtraSeats(void) {
  int seats = gamepad_seat_count();
  int players = RtlPlayerCount();
  int limit = seats < players ? seats : players;
  if (limit > 8) limit = 8;
  for (int seat = 2; seat < limit; seat++) {
    uint16_t word = (uint16_t)(g_seat_keymap[seat] | g_seat_keys[seat] | g_seat_pad[seat] |
                               g_gamepad[seat].stick_latch);
    RtlSetPadState(seat, word);
  }
}

// Bit 30 is seat 1 and bit 31 is seat 2. Each is set when the keyboard drives that seat, a script
// drives it, or a device sits in its slot.
uint32_t GetActiveControllers(void) {
  uint32_t bits = 0;
  if (g_config.player_source[0] == 1 || ScriptDrivesSeat(0) || g_gamepad[0].instance_id != -1) bits |= 1u << 30;
  if (g_config.player_source[1] == 1 || ScriptDrivesSeat(1) || g_gamepad[1].instance_id != -1) bits |= 1u << 31;
  return bits;
}

// Tokens are split on '+' with leading blanks skipped, cut to 23 characters, and matched
// case-sensitively against lower-case names. l3 and r3 set raw bits 7 and 8; the others set
// PadWord bits. Empty tokens, as in "a++b", are skipped. The count is of tokens, so "a+a" returns
// 2 for one button. "select+start" gives a pad_mask of 0x00C and returns 2.
int PadGestureParse(const char *text, uint32_t *pad_mask, uint32_t *raw_mask, const char *name, const char *key) {
  static const struct { const char *word; uint32_t pad; int raw; } kNames[] = {
      {"b", 0x001, -1},     {"y", 0x002, -1},     {"select", 0x004, -1}, {"back", 0x004, -1},
      {"start", 0x008, -1}, {"up", 0x010, -1},    {"down", 0x020, -1},   {"left", 0x040, -1},
      {"right", 0x080, -1}, {"a", 0x100, -1},     {"x", 0x200, -1},      {"l", 0x400, -1},
      {"r", 0x800, -1},     {"l3", 0, 7},         {"r3", 0, 8},
  };
  *pad_mask = 0;
  *raw_mask = 0;
  int recognised = 0;
  bool unknown = false;
  const char *p = text;
  while (*p) {
    while (*p == ' ' || *p == '\t') p++;
    char token[24];
    int n = 0;
    while (*p && *p != '+' && *p != ' ' && *p != '\t') {
      if (n < 23) token[n++] = *p;
      p++;
    }
    token[n] = 0;
    // Whatever follows a blank, up to the next '+', is not part of the token.
    while (*p && *p != '+') p++;
    if (*p == '+') p++;
    if (!n) continue;
    bool found = false;
    for (const auto &k : kNames) {
      if (std::strcmp(token, k.word)) continue;
      found = true;
      if (k.raw >= 0) {
        *raw_mask |= 1u << k.raw;
      } else {
        *pad_mask |= k.pad;
      }
    }
    if (found) {
      recognised++;
    } else {
      std::fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", name, token, key);
      unknown = true;
    }
  }
  return unknown ? -1 : recognised;
}

// Copies at most 63 characters and never more than size-1, and always terminates the copy.
static void lower_copy(char *out, size_t size, const char *text) {
  size_t i = 0;
  for (; text[i] && i + 1 < size && i < 63; i++) out[i] = (char)std::tolower((unsigned char)text[i]);
  out[i] = 0;
}

// Null or empty text takes the default, and "none" leaves the gesture disabled. Text with an
// unknown token or fewer than two tokens is replaced by the default, whose own parse result is not
// checked.
void PadGestureConfigure(PadGesture *g, const char *text, const char *default_text, const char *name,
                         const char *key) {
  *g = PadGesture{};
  char lowered[64];
  lower_copy(lowered, sizeof lowered, text && text[0] ? text : default_text);
  if (!std::strcmp(lowered, "none")) {
    std::fprintf(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", name, key);
    return;
  }
  if (PadGestureParse(lowered, &g->pad_mask, &g->raw_mask, name, key) < 2) {
    std::fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", name, lowered, default_text);
    char fallback[64];
    lower_copy(fallback, sizeof fallback, default_text);
    PadGestureParse(fallback, &g->pad_mask, &g->raw_mask, name, key);
  }
  g->enabled = true;
}

// The chord counts as held when every pad bit is set across the gamepad word, the keyboard word
// and seat 1's stick, and every raw bit is held on slot 0. The function returns true once per
// hold, because latch stays set until some part of the chord is let go.
bool PadGesturePressed(PadGesture *g) {
  if (!g->enabled) return false;
  uint32_t held = g_pad_buttons | g_input_state | g_gamepad[0].stick_latch;
  bool chord = (held & g->pad_mask) == g->pad_mask && (g_gamepad[0].raw & g->raw_mask) == g->raw_mask;
  if (!chord) {
    g->latch = false;
    return false;
  }
  if (g->latch) return false;
  g->latch = true;
  return true;
}
