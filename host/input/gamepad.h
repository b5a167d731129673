// Gamepads and plain joysticks on up to eight controller seats: slots and
// seat assignment at start-up and on hot-plug, SDL device events turned into
// PadWord bits or commands through the [GamepadMap] bindings, the left
// stick's d-pad with its deadzone, the triggers as buttons with hysteresis,
// the push of seats 3 to 8, the connected-controller bits, and pad gestures
// (button chords that open the rewind filmstrip or the launcher).
#pragma once
#include <SDL.h>

#include <cstdint>

enum { kGamepadSlots = 8, kPadRawButtons = 17, kPadLeftTrigger = 15, kPadRightTrigger = 16 };
constexpr int kTriggerPress = 16000;   // at or above: pressed
constexpr int kTriggerRelease = 12000; // below: released; between: unchanged

struct GamepadSlot {
  uint32_t raw;             // bit n: pad button n held
  int32_t instance_id;      // -1: free
  SDL_Joystick *joystick;   // plain joysticks only
  SDL_GameController *pad;  // gamepads only
  uint8_t plain_joystick;
  uint8_t seat;
  uint8_t stick_latch;      // PadWord d-pad bits from the left stick
  uint16_t command[kPadRawButtons];
  int16_t stick_x, stick_y;
};

struct PadGesture {
  uint32_t pad_mask;
  uint32_t raw_mask;
  bool enabled;
  bool latch;
};

extern GamepadSlot g_gamepad[kGamepadSlots];
extern uint32_t g_pad_buttons;   // seats 1 and 2 from gamepads
extern uint16_t g_seat_pad[8];   // seats 3-8 from gamepads
extern PadGesture g_rewind_gesture, g_launcher_gesture;

void gamepad_slots_reset(void);
int gamepad_seat_count(void);
void OpenAllGamepads(void);
void OpenOneGamepad(int device_index);
void OpenOneJoystick(int device_index);
bool HandleDeviceEvent(const SDL_Event *event);
void HandleGamepadInput(int slot, int button, bool pressed);
void HandleGamepadAxisInput(int slot, int axis, int value);
void PushExtraSeats(void);
uint32_t GetActiveControllers(void);
void CloseAllGamepads(void);

// The d-pad bits a stick position presses: one of eight 45-degree sectors,
// nothing inside the deadzone.
uint8_t stick_dpad_latch(int x, int y, int deadzone);

void PadGestureConfigure(PadGesture *gesture, const char *text, const char *default_text, const char *name,
                         const char *key);
// Number of buttons recognised, -1 when any token is unknown.
int PadGestureParse(const char *text, uint32_t *pad_mask, uint32_t *raw_mask, const char *name, const char *key);
bool PadGesturePressed(PadGesture *gesture);
