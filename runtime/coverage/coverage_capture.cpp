// The coverage capture: its switch, identity, output paths, journal and the
// table of interpreted-instruction costs. Output failures are reported and
// counted; they never reach the emulation.
#include "runtime/coverage/coverage_capture.h"
#include "platform/env_switch.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#define halvex_getpid _getpid
#else
#include <unistd.h>
#define halvex_getpid getpid
#endif

#include "console/cart.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "platform/publish_paths.h"
#include "base/digest/digest.h"

// The current result of refresh(); the capture hooks test it before doing any work.
int32_t g_tier2_capture_active;

// The inputs to the decision; s_config and s_launch hold -1 when unset and 0 or 1 otherwise.
static int s_default_enabled;
static int s_selection;
static int32_t s_config = -1;
static int32_t s_launch = -1;
static int s_exposed;
static const char *s_source = "default";
// Set by refresh(), so tier2_capture_enabled decides lazily on its first use.
uint8_t g_tier2_capture_decided;

static char s_rom[65];
static char s_module[128] = "main";
static char s_program[65];
static char s_mapper[32] = "unknown";
static char s_build[65];
static char s_executable_digest[65];

static char s_capture_id[160];
static char s_manifest[1024];
static char s_journal_path[1024];
// Paths are built once per identity. s_paths_disabled records that they were built while capture
// was off, so turning capture on forces a rebuild that creates the directories.
static uint8_t s_paths_ready;
static uint8_t s_paths_disabled;
// Set when an explicit manifest could not be archived, so the next manifest name gets a capture-id
// suffix and does not overwrite it.
static uint8_t s_preserve_explicit;
static FILE *s_journal;
static uint8_t s_close_registered;
static int32_t s_journal_failed;
static uint64_t s_sequence;
static uint32_t s_capture_counter;

// One entry per distinct (pc, mx, emulation, processor) key, with used marking an occupied slot.
struct CostSlot {
  uint32_t pc;
  uint8_t mx;
  uint8_t emulation;
  uint8_t used;
  uint8_t processor;
  uint64_t instructions;
  uint64_t cycles;
};
// Open addressing: a sample tries at most 32 consecutive slots before it is dropped.
enum { kCostSlots = 131072, kCostProbes = 32 };
static CostSlot *s_costs;
static uint64_t s_dropped_costs;

static Tier2CheckpointHook *s_checkpoint_hook;
static Tier2EntryProbe *s_entry_probe;

// Copies text into a fixed buffer with the characters that would break a
// JSON string or a line replaced.
static void sanitize_into(char *out, size_t capacity, const char *text) {
  size_t n = 0;
  for (; text && text[n] && n + 1 < capacity; n++) {
    unsigned char ch = (unsigned char)text[n];
    out[n] = (ch == '\\' || ch == '"' || ch < 32) ? '_' : (char)ch;
  }
  out[n] = 0;
}

// Reports whether the switch has a value and passes that value out.
static bool env_nonempty(const char *name, const char **value) {
  const char *v = env_switch_value(name);
  if (!v) return false;
  if (value) *value = v;
  return true;
}

static bool journal_env(const char **value) {
  const char *v;
  // A journal path counts only when its text does not read as off.
  if (!env_nonempty("HALVEX_TIER2_JOURNAL", &v) || env_switch_text_is_off(v)) return false;
  if (value) *value = v;
  return true;
}

// ---------------------------------------------------------------------------
// Decision

static void refresh(void) {
  // Precedence runs from lowest to highest: mod selection or default, then config, then an
  // environment boolean, then a journal path when no boolean decided, then the launch value. For
  // example, config 0 with the environment set to on gives 1 from "environment".
  int value = (s_selection || s_default_enabled) ? 1 : 0;
  const char *source = s_selection ? "mod" : "default";
  if (s_config >= 0) {
    value = s_config ? 1 : 0;
    source = "config";
  }
  bool env_decided = false;
  const char *text = nullptr;
  if (env_nonempty("HALVEX_TIER2_CAPTURE", &text) || env_nonempty("HALVEX_TIER2", &text)) {
    size_t len = std::strlen(text);
    // Values longer than seven characters are ignored without a message; the copy includes the
    // terminator, so strcmp sees a whole string.
    if (len <= 7) {
      char lower[8];
      for (size_t k = 0; k <= len; k++) lower[k] = (char)std::tolower((unsigned char)text[k]);
      if (!std::strcmp(lower, "1") || !std::strcmp(lower, "true") || !std::strcmp(lower, "on") ||
          !std::strcmp(lower, "yes")) {
        value = 1;
        env_decided = true;
      } else if (!std::strcmp(lower, "0") || !std::strcmp(lower, "false") || !std::strcmp(lower, "off") ||
                 !std::strcmp(lower, "no")) {
        value = 0;
        env_decided = true;
      } else {
        std::fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", lower);
      }
      if (env_decided) source = "environment";
    }
  }
  if (!env_decided && journal_env(nullptr)) {
    value = 1;
    source = "journal environment";
  }
  if (s_launch >= 0) {
    value = s_launch ? 1 : 0;
    source = "launch";
  }
  // Turning capture off runs the checkpoint hook and flushes the journal, but leaves the journal
  // open.
  if (g_tier2_capture_active && !value) {
    if (s_checkpoint_hook) s_checkpoint_hook();
    if (s_journal && std::fflush(s_journal) != 0) {
      std::fprintf(stderr, "[coverage] journal flush failed\n");
      s_journal_failed = 1;
    }
  }
  // Paths built while capture was off are dropped, so the next use rebuilds them and creates their
  // folders.
  if (value && s_paths_ready && s_paths_disabled) s_paths_ready = 0;
  g_tier2_capture_active = value;
  s_source = source;
  g_tier2_capture_decided = 1;
}

void tier2_capture_configure(int exposed, int32_t config_value, int32_t launch_value) {
  s_exposed = exposed ? 1 : 0;
  // Any negative value means unset; any other value collapses to 0 or 1.
  s_config = config_value < 0 ? -1 : (config_value ? 1 : 0);
  s_launch = launch_value < 0 ? -1 : (launch_value ? 1 : 0);
  refresh();
}

void tier2_capture_set_selection(int selected) {
  s_selection = selected ? 1 : 0;
  refresh();
}

void tier2_capture_set_default_enabled(bool enabled) {
  s_default_enabled = enabled ? 1 : 0;
  refresh();
}

int32_t tier2_capture_enabled(void) {
  if (!g_tier2_capture_decided) refresh();
  return g_tier2_capture_active;
}

int tier2_capture_exposed(void) { return s_exposed; }
const char *tier2_capture_setting_source(void) { return s_source; }
bool tier2_capture_has_identity(void) { return s_rom[0] != 0; }
uint64_t tier2_capture_next_sequence(void) { return ++s_sequence; }
uint64_t tier2_capture_dropped_costs(void) { return s_dropped_costs; }
int32_t tier2_capture_journal_failed(void) { return s_journal_failed; }
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook *hook) { s_checkpoint_hook = hook; }
void tier2_capture_set_entry_probe(Tier2EntryProbe *probe) { s_entry_probe = probe; }

const char *tier2_capture_entry_reason(uint32_t target_pc24, uint8_t mx) {
  // The probe sees a 24-bit pc; with no probe, or when it returns null, the fixed reason is used.
  const char *reason = s_entry_probe ? s_entry_probe(target_pc24 & 0xFFFFFF, mx) : nullptr;
  return reason ? reason : "exact_entry_unavailable";
}

// ---------------------------------------------------------------------------
// Identity and paths

const char *tier2_capture_mapper_name(int cart_kind) {
  return cart_kind_name(cart_kind);
}

void tier2_capture_close(void) {
  if (!s_journal) return;
  if (std::fclose(s_journal) != 0) {
    std::fprintf(stderr, "[coverage] journal close failed\n");
    s_journal_failed = 1;
  }
  s_journal = nullptr;
}

static void forget_paths(void) {
  s_paths_ready = 0;
  s_manifest[0] = 0;
  s_journal_path[0] = 0;
}

const char *tier2_capture_set_identity(const char *rom_sha256_hex, const char *module_id,
                                       const char *program_digest, const char *mapper) {
  // The journal belongs to the old identity, so it is closed before anything else.
  tier2_capture_close();
  const char *manifest_env;
  // With an explicit manifest name, the previous identity's file would otherwise be overwritten,
  // so it is renamed to a .previous.json name that carries its capture id.
  if (env_nonempty("HALVEX_TIER2_MANIFEST", &manifest_env) && s_rom[0] && s_paths_ready && s_manifest[0]) {
    std::error_code ec;
    if (std::filesystem::exists(s_manifest, ec)) {
      char archived[1024];
      int n = std::snprintf(archived, sizeof archived, "%s.%s.previous.json", s_manifest, s_capture_id);
      if (n < 0 || n >= (int)sizeof archived || std::rename(s_manifest, archived) != 0) {
        std::fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", s_manifest);
        s_preserve_explicit = 1;
      }
    }
  }
  forget_paths();
  // Costs collected under the old identity are discarded along with its paths.
  std::free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;
  sanitize_into(s_rom, sizeof s_rom, rom_sha256_hex ? rom_sha256_hex : "");
  sanitize_into(s_module, sizeof s_module, module_id ? module_id : "main");
  sanitize_into(s_program, sizeof s_program, program_digest ? program_digest : "");
  // A null mapper becomes an empty string, not "unknown"; the sanitized copy is returned.
  sanitize_into(s_mapper, sizeof s_mapper, mapper ? mapper : "");
  return s_mapper;
}

const char *tier2_capture_set_build_digest(const char *digest) {
  sanitize_into(s_build, sizeof s_build, digest ? digest : "");
  return s_build;
}

// Keeps letters, digits and '-', turns every other character into '_', and stops at 79 characters;
// a null or empty title becomes "unknown". For example, "Foo: Bar" becomes "Foo__Bar".
static void reduce_title(char *out, const char *title) {
  const char *t = (title && *title) ? title : "unknown";
  size_t n = 0;
  for (; t[n] && n < 79; n++) {
    char ch = t[n];
    bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-';
    out[n] = keep ? ch : '_';
  }
  out[n] = 0;
}

// Hashes the running executable with SHA-256, reading files of up to 256 MiB whole. On any failure
// the digest stays empty.
static void compute_executable_digest(void) {
#ifdef _WIN32
  char path[1024];
  DWORD len = GetModuleFileNameA(nullptr, path, sizeof path);
  if (len == 0 || len >= sizeof path) return;
#else
  const char *path = "/proc/self/exe";
#endif
  FILE *f = std::fopen(path, "rb");
  if (!f) return;
  uint8_t *data = nullptr;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size >= 1 && size <= 268435456 && std::fseek(f, 0, SEEK_SET) == 0) {
    data = (uint8_t *)std::malloc((size_t)size);
    if (data && std::fread(data, 1, (size_t)size, f) == (size_t)size) {
      uint8_t digest[32];
      sha256_compute(data, (size_t)size, digest);
      // Each byte becomes two hex digits, filling 64 characters of the 65-byte buffer.
      for (int k = 0; k < 32; k++) std::snprintf(s_executable_digest + 2 * k, 3, "%02x", digest[k]);
    }
  }
  std::free(data);
  std::fclose(f);
}

// Nothing is captured without the paths, so the line names the one that
// failed and why, after its fixed words (which a log search finds): the
// player can then make that folder, or set HALVEX_COVERAGE_DIR to one that
// can be.
static void paths_failed(const char *path, const char *why) {
  std::fprintf(stderr, "[coverage] cannot create capture directory/path: %s: %s\n", path, why);
  // Clearing both paths makes the checkpoint return false and keeps the journal from opening.
  s_manifest[0] = 0;
  s_journal_path[0] = 0;
  s_journal_failed = 1;
}

static void path_too_long(const char *start) { paths_failed(start, "the path is too long"); }

// The folders with their parents: the local application-data folder itself
// may not be there yet (a home without .local/share).
static bool make_directory(const char *path) {
  if (platform_make_dirs(path)) return true;
  paths_failed(path, std::strerror(errno));
  return false;
}

// Runs once until forget_paths clears s_paths_ready. It decides capture first, because folders are
// created only while capture is on.
static void init_paths(const char *title) {
  if (s_paths_ready) return;
  tier2_capture_enabled();
  s_paths_ready = 1;
  s_paths_disabled = g_tier2_capture_active ? 0 : 1;
  if (g_tier2_capture_active && !s_executable_digest[0]) compute_executable_digest();
  s_journal_failed = 0;
  char reduced[80];
  reduce_title(reduced, title);
  // The id joins the reduced title, the start time in seconds, the process id and a per-process
  // counter, so two captures in the same second still differ.
  std::snprintf(s_capture_id, sizeof s_capture_id, "%s_%lld_p%ld_s%u", reduced, (long long)std::time(nullptr),
                (long)halvex_getpid(), ++s_capture_counter);
  const char *explicit_manifest;
  int n;
  if (env_nonempty("HALVEX_TIER2_MANIFEST", &explicit_manifest)) {
    if (s_preserve_explicit) {
      n = std::snprintf(s_manifest, sizeof s_manifest, "%s.%s.json", explicit_manifest, s_capture_id);
      s_preserve_explicit = 0;
    } else {
      n = std::snprintf(s_manifest, sizeof s_manifest, "%s", explicit_manifest);
    }
    // The manifest is left empty here, so nothing is written to a cut-off path.
    if (n < 0 || n >= (int)sizeof s_manifest) return path_too_long(explicit_manifest);
  } else {
    char dir[1024];
    const char *base;
    std::string app_dir;
    if (env_nonempty("HALVEX_COVERAGE_DIR", &base)) {
      n = std::snprintf(dir, sizeof dir, "%s", base);
    } else {
      app_dir = platform_local_app_data_dir();
      n = std::snprintf(dir, sizeof dir, "%s/halvex-coverage", app_dir.c_str());
    }
    if (n < 0 || n >= (int)sizeof dir) return path_too_long(dir);
    if (g_tier2_capture_active && !make_directory(dir)) return;
    size_t used = std::strlen(dir);
    n = std::snprintf(dir + used, sizeof dir - used, "/%s", reduced);
    if (n < 0 || n >= (int)(sizeof dir - used)) return path_too_long(dir);
    if (g_tier2_capture_active && !make_directory(dir)) return;
    n = std::snprintf(s_manifest, sizeof s_manifest, "%s/%s.json", dir, s_capture_id);
    if (n < 0 || n >= (int)sizeof s_manifest) return path_too_long(dir);
  }
  const char *journal = nullptr;
  const bool journal_named = journal_env(&journal);
  if (journal_named) {
    n = std::snprintf(s_journal_path, sizeof s_journal_path, "%s", journal);
  } else {
    size_t len = std::strlen(s_manifest);
    // The journal takes the manifest path with .json replaced by .jsonl, or .jsonl added to it.
    // 1016 characters plus ".jsonl" and the terminator fill the 1024-byte buffer exactly.
    if (len >= 5 && std::strcmp(s_manifest + len - 5, ".json") == 0) len -= 5;
    if (len > 1016) return path_too_long(s_manifest);
    n = std::snprintf(s_journal_path, sizeof s_journal_path, "%.*s.jsonl", (int)len, s_manifest);
  }
  if (n < 0 || n >= (int)sizeof s_journal_path) return path_too_long(journal_named ? journal : s_manifest);
  std::fprintf(stderr, "[coverage] %s (%s); export: %s\n", g_tier2_capture_active ? "enabled" : "disabled", s_source,
               s_manifest);
}

const char *tier2_capture_manifest_path(const char *title) {
  init_paths(title);
  return s_manifest;
}

const char *tier2_capture_journal_path(const char *title) {
  init_paths(title);
  return s_journal_path;
}

// Writes only the opening of a JSON object, ending with a comma, for the caller to finish. It
// prints the current sequence number, so callers advance it first.
int tier2_capture_write_header(FILE *file, const char *title, int discovery) {
  init_paths(title);
  char clean_title[128];
  sanitize_into(clean_title, sizeof clean_title, title ? title : "");
  return std::fprintf(file,
                      "{\"schema\":\"halvex tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%llu,"
                      "\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\","
                      "\"build_digest\":\"%s\",\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
                      discovery ? "discovery" : "coverage", s_capture_id, clean_title, (unsigned long long)s_sequence,
                      s_rom, s_module, s_program, s_executable_digest, s_build, s_mapper);
}

// Returns null while capture is off or after any journal failure; the failure stays set until
// init_paths rebuilds the paths.
FILE *tier2_capture_journal(const char *title) {
  if (!tier2_capture_enabled()) return nullptr;
  init_paths(title);
  if (s_journal_failed) return nullptr;
  if (s_journal) return s_journal;
  // The file opens in append mode, so rows from earlier runs on the same path are kept.
  FILE *f = s_journal_path[0] ? std::fopen(s_journal_path, "a") : nullptr;
  if (!f) {
    std::fprintf(stderr, "[coverage] cannot open journal: %s\n", s_journal_path);
    s_journal_failed = 1;
    return nullptr;
  }
  // A 64 KiB buffer keeps each row from costing its own write; tier2_capture_flush and the close
  // at exit push it out.
  std::setvbuf(f, nullptr, _IOFBF, 65536);
  s_journal = f;
  if (!s_close_registered) {
    s_close_registered = 1;
    std::atexit(tier2_capture_close);
  }
  return s_journal;
}

void tier2_capture_flush(void) {
  if (s_journal && std::fflush(s_journal) != 0) {
    std::fprintf(stderr, "[coverage] journal flush failed\n");
    s_journal_failed = 1;
  }
}

bool tier2_capture_replace(const char *source, const char *destination) {
  return source && destination && platform_publish_renamed(source, destination, *platform_kept_file_rule());
}

// ---------------------------------------------------------------------------
// Cost table

void tier2_capture_cpu_instruction(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation,
                                   uint32_t cycles) {
  if (!g_tier2_capture_active) return;
  // The table is allocated on the first sample. A failed allocation, or 32 occupied probes, counts
  // the sample as dropped.
  if (!s_costs) s_costs = (CostSlot *)std::calloc(kCostSlots, sizeof(CostSlot));
  if (!s_costs) {
    s_dropped_costs++;
    return;
  }
  uint32_t h = pc24 * 96689u + (uint32_t)mx * 17u + (uint32_t)processor * 97u + emulation;
  for (uint32_t probe = 0; probe < kCostProbes; probe++) {
    CostSlot &slot = s_costs[(h + probe) % kCostSlots];
    if (!slot.used) {
      slot = CostSlot{pc24, mx, emulation, 1, processor, 0, 0};
    } else if (slot.pc != pc24 || slot.mx != mx || slot.emulation != emulation || slot.processor != processor) {
      continue;
    }
    slot.instructions++;
    slot.cycles += cycles;
    return;
  }
  s_dropped_costs++;
}

void tier2_capture_instruction(uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles) {
  tier2_capture_cpu_instruction(0, pc24, mx, emulation, cycles);
}

// Slots are written in table order, not sorted; with no table the costs array is empty.
void tier2_capture_write_costs(FILE *file) {
  std::fprintf(file, "\"dropped_cost_samples\":%llu,\"costs\":[", (unsigned long long)s_dropped_costs);
  bool first = true;
  for (uint32_t k = 0; s_costs && k < kCostSlots; k++) {
    const CostSlot &s = s_costs[k];
    if (!s.used) continue;
    std::fprintf(file,
                 "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":\"0x%06X\","
                 "\"entry_mx\":\"M%uX%u\",\"emulation\":%u,\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
                 first ? "" : ",", s.processor ? "sa1" : "snes_cpu", s.pc & 0xFFFFFF, (s.mx >> 1) & 1, s.mx & 1,
                 s.emulation, (unsigned long long)s.instructions, (unsigned long long)s.cycles);
    first = false;
  }
  std::fprintf(file, "],");
}

bool tier2_capture_write_cost_checkpoint(const char *title) {
  // Returns true while capture is off, since there is then nothing to write.
  if (!tier2_capture_enabled()) return true;
  init_paths(title);
  if (!s_manifest[0]) return false;
  char temporary[1024];
  // The checkpoint goes to a temporary file first and replaces the manifest only after a clean
  // write and close.
  if (!platform_temporary_name(s_manifest, kTemporaryShared, temporary, sizeof temporary)) return false;
  FILE *f = std::fopen(temporary, "w");
  if (!f) return false;
  tier2_capture_next_sequence();
  tier2_capture_write_header(f, title, 0);
  tier2_capture_write_costs(f);
  std::fprintf(f, "\"capture_scope\":\"instruction_costs_only\",\"discoveries\":[],\"checkpoint_complete\":true}\n");
  bool ok = !std::ferror(f);
  ok = (std::fclose(f) == 0) && ok;
  ok = ok && tier2_capture_replace(temporary, s_manifest);
  // A failed checkpoint also raises s_journal_failed, which stops the journal as well.
  if (!ok) s_journal_failed++;
  return ok;
}

bool tier2_capture_append_discovery(const char *title, uint32_t site, uint32_t target, const char *entry_mx,
                                    const char *site_kind, int32_t n, int32_t frame) {
  if (!tier2_capture_enabled()) return true;
  FILE *f = tier2_capture_journal(title);
  if (!f) return false;
  tier2_capture_next_sequence();
  tier2_capture_write_header(f, title, 1);
  // Each call writes one whole JSON line. A positive n counts as observed, zero as a bail and a
  // negative n as pending; first and last frame are the same frame.
  std::fprintf(f,
               "\"row\":{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"site_kind\":\"%s\","
               "\"observed_hits\":%d,\"bail_hits\":%d,\"pending_hits\":%d,\"first_frame\":%d,\"last_frame\":%d}}\n",
               site & 0xFFFFFF, target & 0xFFFFFF, entry_mx ? entry_mx : "", site_kind ? site_kind : "", n > 0 ? 1 : 0,
               n == 0 ? 1 : 0, n < 0 ? 1 : 0, frame, frame);
  return !std::ferror(f);
}

// Returns every decision input, identity field, path and hook to its starting value; the
// executable digest and the capture counter are kept.
void tier2_capture_reset_for_test(void) {
  tier2_capture_close();
  s_default_enabled = 0;
  s_selection = 0;
  s_config = -1;
  s_launch = -1;
  s_exposed = 0;
  s_source = "default";
  g_tier2_capture_decided = 0;
  g_tier2_capture_active = 0;
  s_rom[0] = 0;
  std::strcpy(s_module, "main");
  s_program[0] = 0;
  std::strcpy(s_mapper, "unknown");
  s_build[0] = 0;
  forget_paths();
  s_paths_disabled = 0;
  s_preserve_explicit = 0;
  s_journal_failed = 0;
  std::free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;
  s_checkpoint_hook = nullptr;
  s_entry_probe = nullptr;
}
