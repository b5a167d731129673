/*
 * Runs a text script of test commands against the game, one step per frame. LoadScript parses each
 * line into a ScriptEntry in a growable array, folding any wait lines before it into the entry's
 * wait. TickScript, called once per frame, counts down that wait, then performs the entry: a press
 * returns a button mask for the frame, pokes and state operations act through the ScriptServices
 * table, and checks, dumps, turbo, renderer and quit complete at once and let the next entry start
 * in the same call. The services table points at the running console by default and can be
 * replaced with ScriptSetServices. All state lives in file statics that ScriptReset frees and
 * clears.
 */
#include "host/diag/script.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "host/config/key_map.h"
#include "host/diag/state_dump.h"
#include "host/flight_recorder.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/input/commands.h"
#include "host/input/script_seats.h"
#include "host/render/present.h"
#include "platform/env_switch.h"
#include "platform/input_file.h"
#include "runtime/frame/frame_core.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/state/session_saves.h"
#include "runtime/state/snapshot.h"

namespace {

// A write repeated on every tick. bytes is the same buffer as the registering entry's, not a copy;
// ScriptReset frees it once, through the poke list.
struct ForcePoke {
  uint32_t addr;
  uint8_t *bytes;
  int count;
};

ScriptEntry *s_entries;
int s_count, s_capacity;
int s_index;
int s_phase;  // 1 waiting before the current entry, 0 acting
// Frames left in the current phase: the wait before the entry, then the entry's frame count.
int s_counter;
ForcePoke *s_pokes;
int s_poke_count, s_poke_capacity;
// s_quit stops TickScript from running entries; s_failed also marks the run as failed.
bool s_quit, s_failed;

// These wrappers fill kRealServices and reach the running console; ScriptSetServices can put
// another table in their place.
uint32_t real_frame(void) { return snes_frame_counter; }
bool real_save_load(int operation, int slot) { return RtlSaveLoad(operation, slot); }
void real_reset(void) { RtlReset(1); }
// Runs the game's after-load hook when it has one and asks the host to reset its clock.
void real_after_state_load(void) {
  if (g_host.game && g_host.game->after_state_load) g_host.game->after_state_load();
  g_host.reset_clock = true;
}
// The dump directory comes from an environment switch; when it is unset an empty directory string
// is passed.
int real_dump(const char *name) {
  const char *dir = env_switch_value("HALVEX_DUMP_DIR");
  // The game's 256 columns sit behind the widescreen margin of each row.
  return snes_state_dump(dir ? dir : "", name, g_my_pixels, host_pixels_pitch(), g_host.ws_extra, g_host.snes_height,
                         snes_frame_counter);
}
void real_set_turbo(bool on) { g_host.turbo = on; }
// Toggles through the normal command path, then names the renderer now selected from bit 0 of the
// render flags.
const char *real_toggle_renderer(void) {
  HandleCommand(kCmd_ToggleRenderer, true);
  return (g_host.ppu_render_flags & 1) ? "new" : "reference";
}

// Positional: the order must match the fields of ScriptServices, namely work RAM, frame counter,
// save/load, reset, after-load, dump, turbo and renderer toggle.
const ScriptServices kRealServices = {g_ram,     real_frame,     real_save_load,      real_reset,
                                      real_after_state_load, real_dump, real_set_turbo, real_toggle_renderer};
ScriptServices s_services = kRealServices;

// Past the last entry only the index changes, and TickScript's loop no longer runs.
void start_entry(int index) {
  s_index = index;
  if (s_index < s_count) {
    s_phase = 1;
    s_counter = s_entries[s_index].wait;
  }
}

// The sum is taken in 64 bits so an address near the top of uint32_t cannot wrap round and pass.
bool poke_fits(uint32_t addr, int count) { return (uint64_t)addr + (uint64_t)count <= kScriptWramSize; }

// Every registered force poke is written again on each call; one that does not fit is skipped.
void write_force_pokes(void) {
  for (int i = 0; i < s_poke_count; i++)
    if (poke_fits(s_pokes[i].addr, s_pokes[i].count))
      std::memcpy(s_services.wram + s_pokes[i].addr, s_pokes[i].bytes, (size_t)s_pokes[i].count);
}

// The list doubles from 8; when growth fails the poke is dropped silently and its bytes stay owned
// by the entry.
void add_force_poke(const ScriptEntry *e) {
  if (s_poke_count == s_poke_capacity) {
    int capacity = s_poke_capacity ? s_poke_capacity * 2 : 8;
    ForcePoke *grown = (ForcePoke *)std::realloc(s_pokes, sizeof(ForcePoke) * (size_t)capacity);
    if (!grown) return;
    s_pokes = grown;
    s_poke_capacity = capacity;
  }
  s_pokes[s_poke_count++] = {e->addr, e->bytes, e->byte_count};
}

// A dump's name becomes part of a path: only a plain file name is taken.
bool plain_file_name(const char *name) {
  return *name && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

// Returns a malloc'd copy including the NUL, or null when allocation fails.
char *copy_text(const char *text) {
  size_t n = std::strlen(text) + 1;
  char *copy = (char *)std::malloc(n);
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

// Null restores the real services.
void ScriptSetServices(const ScriptServices *services) { s_services = services ? *services : kRealServices; }

// Frees each entry's bytes unless a force poke holds the same buffer, which is then freed through
// the poke list, so no buffer is freed twice. Also releases the seats claimed by press lines and
// clears the quit and failed flags.
void ScriptReset(void) {
  for (int i = 0; i < s_count; i++) {
    bool poke_kept = false;
    for (int p = 0; p < s_poke_count; p++) poke_kept = poke_kept || s_pokes[p].bytes == s_entries[i].bytes;
    if (!poke_kept) std::free(s_entries[i].bytes);
    std::free(s_entries[i].dump_name);
  }
  for (int p = 0; p < s_poke_count; p++) std::free(s_pokes[p].bytes);
  std::free(s_entries);
  std::free(s_pokes);
  s_entries = nullptr;
  s_pokes = nullptr;
  s_count = s_capacity = s_index = s_phase = s_counter = 0;
  s_poke_count = s_poke_capacity = 0;
  ScriptReleaseSeats();
  s_quit = s_failed = false;
}

int ScriptEntryCount(void) { return s_count; }
bool ScriptQuit(void) { return s_quit; }
bool ScriptFailed(void) { return s_failed; }

// Appends a zeroed entry, doubling the array from 64; on failure returns null and leaves the
// entries and count unchanged. Whatever capacity is passed, the array grown is s_entries.
ScriptEntry *NewScriptEntry(int *capacity) {
  if (s_count == *capacity) {
    int grown_capacity = *capacity ? *capacity * 2 : 64;
    ScriptEntry *grown = (ScriptEntry *)std::realloc(s_entries, sizeof(ScriptEntry) * (size_t)grown_capacity);
    if (!grown) return nullptr;
    s_entries = grown;
    *capacity = grown_capacity;
  }
  ScriptEntry *e = &s_entries[s_count++];
  std::memset(e, 0, sizeof *e);
  return e;
}

// Accepts an even number, at least two, of hex digits, and only when every byte fits in work RAM
// from addr; "0A1B" gives {0x0A, 0x1B} with *count = 2. Any other input returns null with *count =
// 0.
uint8_t *ParseHexBytes(uint32_t addr, const char *text, int *count) {
  *count = 0;
  size_t n = std::strlen(text);
  if (n < 2 || n % 2) return nullptr;
  for (size_t i = 0; i < n; i++)
    if (!std::isxdigit((unsigned char)text[i])) return nullptr;
  int bytes = (int)(n / 2);
  if (!poke_fits(addr, bytes)) return nullptr;
  uint8_t *out = (uint8_t *)std::malloc((size_t)bytes);
  if (!out) return nullptr;
  for (int i = 0; i < bytes; i++) {
    char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    out[i] = (uint8_t)std::strtoul(pair, nullptr, 16);
  }
  *count = bytes;
  return out;
}

// Tokens are separated by '+', ',' or '|' and may carry a p1: or p2: prefix; player 2's bits are
// shifted up by 12, so "p2:a+start" gives 0x100 << 12 | 0x008 = 0x100008. An unknown name is
// reported and adds nothing, but an empty token (a leading or doubled separator) or one longer
// than 31 characters makes the whole mask 0.
uint32_t ParseButtonMask(const char *text) {
  static const struct { const char *name; uint32_t bit; } kButtons[] = {
      {"b", 0x001},    {"y", 0x002},    {"select", 0x004}, {"start", 0x008}, {"up", 0x010}, {"down", 0x020},
      {"left", 0x040}, {"right", 0x080}, {"a", 0x100},      {"x", 0x200},     {"l", 0x400},  {"r", 0x800},
  };
  uint32_t mask = 0;
  const char *p = text;
  while (*p) {
    size_t len = std::strcspn(p, "+,|");
    if (len == 0 || len > 31) return 0;
    char part[32];
    std::memcpy(part, p, len);
    part[len] = 0;
    const char *name = part;
    int shift = 0;
    if (part[0] == 'p' && (part[1] == '1' || part[1] == '2') && part[2] == ':') {
      shift = part[1] == '2' ? 12 : 0;
      name = part + 3;
    }
    bool known = false;
    for (const auto &b : kButtons)
      if (std::strcmp(name, b.name) == 0) {
        mask |= b.bit << shift;
        known = true;
      }
    if (!known) std::fprintf(stderr, "script: unknown button '%s'\n", part);
    p += len;
    if (*p) p++;  // a separator at the very end is allowed
  }
  return mask;
}

// Reads one command per line of up to 255 characters, '#' starting a comment. Lines that cannot be
// used are reported or skipped, except bad turbo and renderer lines, which mark the run failed and
// quitting while parsing goes on. Returns whether any entries were loaded.
bool LoadScript(const char *path) {
  FILE *f = platform_open_input(path, "r");
  if (!f) {
    std::fprintf(stderr, "script: cannot open '%s'\n", path);
    // A run asked to follow a script it cannot read has failed.
    s_quit = s_failed = true;
    return false;
  }
  char line[256];
  int pending_wait = 0;
  while (std::fgets(line, sizeof line, f)) {
    char *hash = std::strchr(line, '#');
    char raw[256];
    // The line is copied for error messages before its comment is cut off.
    std::snprintf(raw, sizeof raw, "%s", line);
    if (hash) *hash = 0;
    char word[64] = {0}, second[64] = {0};
    int number = 0;
    int fields = std::sscanf(line, "%63s %63s %d", word, second, &number);
    if (fields < 1) continue;
    // Waits add up and attach to the next entry; a wait with no entry after it is dropped.
    if (std::strcmp(word, "wait") == 0) {
      int n = 0;
      if (std::sscanf(line, "%*s %d", &n) == 1) pending_wait += n;
      continue;
    }
    ScriptEntry proto = {};
    proto.frames = 1;
    if (std::strcmp(word, "press") == 0) {
      // Bits 0-11 are player 1 and bits 12-23 player 2; a press naming any button of a player
      // claims that player's seat.
      uint32_t mask = fields >= 2 ? ParseButtonMask(second) : 0;
      proto.kind_and_buttons = mask;
      proto.frames = fields >= 3 ? number : 1;
      if (mask & 0xFFFu) ScriptClaimSeat(0);
      if (mask & 0xFFF000u) ScriptClaimSeat(1);
    } else if (!std::strcmp(word, "poke") || !std::strcmp(word, "pokefor") || !std::strcmp(word, "pokeforce")) {
      unsigned addr = 0;
      char hex[64] = {0};
      int n = 0;
      int got = std::sscanf(line, "%*s %x %63s %d", &addr, hex, &n);
      if (got < 2) continue;
      int count = 0;
      uint8_t *bytes = ParseHexBytes(addr, hex, &count);
      if (!bytes) continue;
      // Tells the three words apart by position: "pokeforce" has 'f' at 4 and 'c' at 7, while
      // "pokefor" ends at 7 and "poke" at 4.
      proto.kind_and_buttons = word[4] == 'f' && word[7] == 'c' ? kScriptForcePoke : kScriptPoke;
      proto.addr = addr;
      proto.bytes = bytes;
      proto.byte_count = count;
      // Only pokefor takes a frame count, and a count below 2 becomes 1.
      if (!std::strcmp(word, "pokefor")) proto.frames = got >= 3 && n > 1 ? n : 1;
    } else if (!std::strcmp(word, "until") || !std::strcmp(word, "until16")) {
      unsigned addr = 0, value = 0;
      char op[64] = {0};
      int timeout = kScriptDefaultTimeout;
      // Address and value are hex, the optional timeout decimal; "until16 1925 != 0 300" compares
      // the 16-bit word at 0x1925, low byte first, for up to 300 unmet checks.
      int got = std::sscanf(line, "%*s %x %63s %x %d", &addr, op, &value, &timeout);
      // Only "until16" has a sixth character, so it alone compares two bytes.
      int width = word[5] ? 2 : 1;
      if (got < 3 || (uint64_t)addr + (uint64_t)width > kScriptWramSize ||
          (std::strcmp(op, "==") && std::strcmp(op, "!="))) {
        std::fprintf(stderr, "script: bad %s line: %s", word, raw);
        continue;
      }
      proto.kind_and_buttons = kScriptUntil;
      proto.addr = addr;
      proto.compare_width = (uint8_t)width;
      proto.not_equal = op[0] == '!';
      proto.compare_value = (uint16_t)value;
      proto.timeout = got >= 4 ? timeout : kScriptDefaultTimeout;
    } else if (!std::strcmp(word, "savestate") || !std::strcmp(word, "loadstate")) {
      int slot = fields >= 2 ? std::atoi(second) : 0;
      // The slot is reduced into 0-15, negatives included (-1 gives 15, 17 gives 1), and kept in
      // the low four bits of the kind.
      proto.kind_and_buttons = kScriptSaveLoad | (uint32_t)(((slot % 16) + 16) % 16);
      proto.save = word[0] == 's';
    } else if (!std::strcmp(word, "reset")) {
      proto.kind_and_buttons = kScriptReset;
    } else if (!std::strcmp(word, "turbo")) {
      bool on = !std::strcmp(second, "on");
      if (fields < 2 || (!on && std::strcmp(second, "off"))) {
        std::fprintf(stderr, "script: expected 'turbo on' or 'turbo off': %s", raw);
        s_quit = s_failed = true;
        continue;
      }
      // Bit 0 carries on or off; command 0 tells turbo apart from a renderer toggle, which shares
      // the kind.
      proto.kind_and_buttons = kScriptTurboOrRenderer | (on ? 1u : 0u);
      proto.command = 0;
    } else if (!std::strcmp(word, "renderer")) {
      if (fields < 2 || std::strcmp(second, "toggle")) {
        std::fprintf(stderr, "script: expected 'renderer toggle': %s", raw);
        s_quit = s_failed = true;
        continue;
      }
      proto.kind_and_buttons = kScriptTurboOrRenderer;
      proto.command = kCmd_ToggleRenderer;
    } else if (!std::strcmp(word, "dump")) {
      if (fields < 2) continue;
      if (!plain_file_name(second)) {
        std::fprintf(stderr, "script: dump name must be a plain file name: %s\n", second);
        continue;
      }
      proto.kind_and_buttons = kScriptDump;
      proto.dump_name = copy_text(second);
      if (!proto.dump_name) continue;
    } else if (!std::strcmp(word, "quit")) {
      proto.kind_and_buttons = kScriptQuit;
    } else {
      std::fprintf(stderr, "script: unknown command '%s'\n", word);
      continue;
    }
    // When the array cannot grow, this line's buffers are freed and the rest of the file is not
    // read.
    ScriptEntry *e = NewScriptEntry(&s_capacity);
    if (!e) {
      std::free(proto.bytes);
      std::free(proto.dump_name);
      break;
    }
    // The wait collected since the previous entry belongs to this one.
    proto.wait = pending_wait;
    pending_wait = 0;
    *e = proto;
  }
  std::fclose(f);
  // The first entry's wait starts counting on the next tick.
  if (s_count > 0) {
    start_entry(0);
    std::fprintf(stderr, "script: loaded %d entries from '%s'\n", s_count, path);
    host_report_breadcrumb("script loaded: %d entries", s_count);
  }
  return s_count > 0;
}

// Writes the force pokes again without stepping the script.
void ApplyScriptForcePokes(void) { write_force_pokes(); }

static void advance(void) { start_entry(s_index + 1); }

// Kinds that complete within a tick and let the next entry go on in the same call; clearing bit 0
// matches both turbo states.
static bool instant(uint32_t kind) {
  return kind == kScriptUntil || kind == kScriptDump || (kind & ~1u) == kScriptTurboOrRenderer || kind == kScriptQuit;
}

// Values below kScriptTurboOrRenderer are button masks, so every press maps to kind 0; a save or
// load keeps only its flag, dropping the slot bits.
static uint32_t kind_of(const ScriptEntry *e) {
  uint32_t k = e->kind_and_buttons;
  if (k < kScriptTurboOrRenderer) return 0;  // press
  if (k & kScriptSaveLoad) return kScriptSaveLoad;
  return k;
}

// Called once per frame: rewrites the force pokes, then runs entries until one takes up this
// frame. Returns a press's buttons for this frame, otherwise 0, and reports through *quit whether
// a quit line or a failure has stopped the script; running out of entries does not set it.
uint32_t TickScript(bool *quit) {
  write_force_pokes();
  uint32_t result = 0;
  while (!s_quit && s_index < s_count) {
    ScriptEntry *e = &s_entries[s_index];
    // During the wait each call uses one frame: with a wait of 3, three calls return 0 and the
    // fourth, finding the counter at 0, runs the entry.
    if (s_phase == 1) {
      if (s_counter > 0) {
        s_counter--;
        break;
      }
      s_phase = 0;
      s_counter = e->frames;
    }
    uint32_t kind = kind_of(e);
    if (instant(kind)) {
      uint32_t f = s_services.frame();
      if (kind == kScriptUntil) {
        const uint8_t *ram = s_services.wram;
        uint32_t value = ram[e->addr];
        if (e->compare_width == 2) value |= (uint32_t)ram[e->addr + 1] << 8;
        bool met = e->not_equal ? value != e->compare_value : value == e->compare_value;
        if (!met) {
          // The timeout counts unmet checks: with a timeout of 2, the third unmet check fails the
          // run.
          int before = e->waited++;
          if (before >= e->timeout) {
            std::fprintf(stderr, "script f=%u until %05X timed out after %d frames\n", f, e->addr, e->timeout);
            host_report_breadcrumb("script: until %05X timed out", e->addr);
            s_failed = s_quit = true;
          }
          break;
        }
        std::fprintf(stderr, "script f=%u until %05X ok after %d frames\n", f, e->addr, e->waited);
      } else if (kind == kScriptDump) {
        int r = s_services.dump(e->dump_name);
        std::fprintf(stderr, "script f=%u dump %s %s\n", f, e->dump_name, r == 0 ? "ok" : "partial");
      } else if (kind == kScriptQuit) {
        std::fprintf(stderr, "script f=%u quit\n", f);
        s_quit = true;
      } else if (e->command == kCmd_ToggleRenderer) {
        std::fprintf(stderr, "script f=%u renderer=%s\n", f, s_services.toggle_renderer());
      } else {
        bool on = e->kind_and_buttons & 1u;
        s_services.set_turbo(on);
        std::fprintf(stderr, "script f=%u turbo %s\n", f, on ? "on" : "off");
      }
      // Instant entries advance and loop, so the next entry's wait begins within this same call.
      advance();
      continue;
    }
    // A frame-counted entry acts once per call while its counter lasts, and the call that finds it
    // used up only advances; "press a 3" returns 0x100 on three calls and 0 on the fourth, and a
    // count of 0 acts on no frame.
    if (s_counter <= 0) {
      advance();
      break;
    }
    s_counter--;
    if (kind == kScriptSaveLoad) {
      int slot = (int)(e->kind_and_buttons & 15u);
      // Operation 1 saves and 2 loads; only a load runs the after-load service.
      s_services.save_load(e->save ? 1 : 2, slot);
      if (!e->save) s_services.after_state_load();
    } else if (kind == kScriptReset) {
      host_report_breadcrumb("console reset");
      s_services.reset();
      s_services.after_state_load();
    } else if (kind == kScriptPoke) {
      // A plain poke is written on every frame of its count, so pokefor repeats it.
      if (poke_fits(e->addr, e->byte_count)) std::memcpy(s_services.wram + e->addr, e->bytes, (size_t)e->byte_count);
    } else if (kind == kScriptForcePoke) {
      // Registered once here; write_force_pokes then rewrites it at the start of every later tick
      // until ScriptReset.
      add_force_poke(e);
    } else {
      result = e->kind_and_buttons;
    }
    break;
  }
  *quit = s_quit;
  return result;
}
