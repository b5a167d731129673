// Automation scripts: a plain-text list of commands (press buttons, wait,
// poke work RAM once, for several frames or on every frame, wait for a
// work-RAM value, save and load slots, reset, turbo, renderer toggle, state
// dumps, quit) run one simulated frame at a time. An "until" that times out
// or a malformed "turbo"/"renderer" line fails the run (exit code 3).
#pragma once
#include <cstdint>

enum : uint32_t {
  kScriptSaveLoad = 0x80000000u,
  kScriptPoke = 0x40000000u,
  kScriptForcePoke = 0x20000000u,
  kScriptReset = 0x10000000u,
  kScriptUntil = 0x08000000u,
  kScriptDump = 0x04000000u,
  kScriptQuit = 0x02000000u,
  kScriptTurboOrRenderer = 0x01000000u,
};
enum { kScriptWramSize = 0x20000, kScriptDefaultTimeout = 36000 };

struct ScriptEntry {
  uint32_t kind_and_buttons;
  int32_t frames;
  int32_t wait;
  uint32_t addr;
  uint8_t *bytes;
  int32_t byte_count;
  uint8_t compare_width;
  uint8_t not_equal;
  uint16_t compare_value;
  int32_t timeout;
  int32_t waited;
  char *dump_name;
  int32_t command;  // 73 renderer toggle, 0 turbo
  uint8_t save;     // 1 save, 0 load
};

// What a script does to the world, so that tests can run scripts over a
// fake loop. The defaults act on the running console and host.
struct ScriptServices {
  uint8_t *wram;                                     // 128 KiB work RAM
  uint32_t (*frame)(void);                           // the console's frame counter
  bool (*save_load)(int operation, int slot);        // 1 save, 2 load
  void (*reset)(void);                               // console reset
  void (*after_state_load)(void);                    // hook and pacing-clock reset
  int (*dump)(const char *name);                     // state dump: 0 complete, else partial
  void (*set_turbo)(bool on);
  const char *(*toggle_renderer)(void);              // "new" or "reference" afterwards
};
void ScriptSetServices(const ScriptServices *services);  // null restores the defaults
// Forgets the script, its force pokes and its flags.
void ScriptReset(void);

bool LoadScript(const char *path);
// The script's buttons for this frame; sets *quit when the script ends.
uint32_t TickScript(bool *quit);
void ApplyScriptForcePokes(void);
bool ScriptFailed(void);

ScriptEntry *NewScriptEntry(int *capacity);
uint8_t *ParseHexBytes(uint32_t addr, const char *text, int *count);
uint32_t ParseButtonMask(const char *text);
int ScriptEntryCount(void);
bool ScriptQuit(void);
