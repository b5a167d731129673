#include "runtime/state/snapshot.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/cart.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "base/state/saveload.h"
#include "console/snes.h"
#include "console/snes_saveload.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/msu1.h"
#include "base/apu_lock.h"
#include "platform/file_info.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "runtime/audio/audio_output.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/frame/execution_state.h"
#include "runtime/game_info.h"
#include "runtime/state/save_failure.h"
#include "runtime/state/save_files.h"
#include "runtime/state/save_names_internal.h"
#include "runtime/state/rom_tag.h"
#include "runtime/state/snapshot_guard.h"
#include "runtime/state/state_file.h"
#include "runtime/console_globals.h"
#include "runtime/frame/frame_core.h"
#include "runtime/runtime_hooks.h"
#include "runtime/state/state_ring.h"
#include "base/state/state_stream.h"
#include "base/digest/digest.h"
#include "base/le_bytes.h"

// A snapshot's version is the console block's: a new console field raises
// both, and a snapshot of one can never carry a block of another.
static_assert((int)kSnapshotVersion == (int)kSnesStateVersion,
              "the snapshot version and the console state version move together");

static uint8_t s_rollback_save;
static uint8_t s_rollback_load;
static const char *s_last_error = "";
static const char *s_last_brief = "";

bool RtlIsRollbackSave(void) { return s_rollback_save != 0; }
bool RtlIsRollbackLoad(void) { return s_rollback_load != 0; }
void rtl_set_rollback_save(bool on) { s_rollback_save = on; }
void rtl_set_rollback_load(bool on) { s_rollback_load = on; }
const char *RtlSnapshotLastError(void) { return s_last_error; }
const char *RtlSnapshotLastRefusalBrief(void) { return s_last_brief; }

namespace {

// The brief is the kind of refusal a player can act on, short enough for
// the on-screen display beside the slot's name.
const char kDamaged[] = "damaged", kOtherVersion[] = "made by another version", kUnreadable[] = "unreadable";
// A file larger than any state: no save at all, whatever it holds.
const char kTooLarge[] = "too large for a save";
const char kOthersFile[] = "another user's file";

bool refuse(const char *why, const char *brief = kDamaged) {
  s_last_error = why;
  s_last_brief = brief;
  return false;
}

bool gate_allows(void) {
  const RtlGameInfo *info = g_rtl_game_info;
  return !info || !info->state_gate || info->state_gate();
}

const char *state_identity(void) {
  const RtlGameInfo *info = g_rtl_game_info;
  return info && info->state_identity ? info->state_identity() : nullptr;
}

uint32_t this_cartridge_magic(void) {
  return g_snes->cart && g_snes->cart->dsp1 ? kSnapshotMagicDsp1 : kSnapshotMagic;
}

// The header, the console block in the current version and the game's block.
void save_body(SaveLoadStream *stream) {
  uint8_t header[kSnapshotHeaderSize];
  le_put32(header, this_cartridge_magic());
  le_put32(header + 4, kSnapshotVersion);
  sl_transfer(stream, header, sizeof header);
  snes_saveload(g_snes, stream);
  const RtlGameInfo *info = g_rtl_game_info;
  if (info && info->state_save) info->state_save(stream);
}

// Walks the console block of a payload without keeping anything: stand-in
// copies take the machine, CPU and DMA records' writes, and the transfer only
// checks that each part lies inside the payload. Null when the block passes,
// else why it does not. With battery_ram, it receives the offset in the
// payload at which the cartridge's battery RAM lies (left as it is when the
// walk never reaches it).
const char *console_dry_run(const uint8_t *payload, uint64_t length, int version, uint64_t *battery_ram = nullptr) {
  Snes snes = *g_snes;
  Cpu cpu = *g_snes->cpu;
  Dma dma = *g_snes->dma;
  snes.cpu = &cpu;
  snes.dma = &dma;
  const JoypadState jp = g_jp;

  SaveLoadStream s = rtl_memory_load_stream(payload, length);
  s.transfer = snapshot_check_func;
  s.position = kSnapshotHeaderSize;
  s.version = version;
  cpu_saveload(&cpu, &s);
  apu_saveload(snes.apu, &s);
  const bool older = snes_saveload_older_layout_follows(&s, version);
  if (older) {
    uint8_t skip[kDmaOldBlockSize];
    sl_transfer(&s, skip, sizeof skip);
  } else {
    s.peek = nullptr;
    dma_saveload(&dma, &s);
    s.peek = memory_sli_peek;
  }
  const char *why = s.failure;
  if (!why) {
    uint8_t expected[8], found[8];
    const int n = snes_ppu_block_start(snes.ppu, expected);
    if (n && !(memory_sli_peek(&s, 0, found, (uint64_t)n) && std::memcmp(found, expected, (size_t)n) == 0))
      why = "the PPU block is not where this layout puts it";
  }
  if (!why) {
    s.position = kSnapshotHeaderSize;
    if (battery_ram && snes.cart) {
      s.note_ptr = snes.cart->sram;
      s.note_len = snes.cart->sram_size;
      s.note_out = battery_ram;
    }
    snes_saveload(&snes, &s);
    why = s.failure;
  }
  g_jp = jp;
  return why;
}

// The live machine as it was before a load, put back when the load fails
// part-way. Parts outside the console block that a load may touch (records
// the block only partly covers) are kept as plain copies.
struct LiveBackup {
  std::vector<uint8_t> bytes;
  Snes snes;
  Cpu cpu;
  Dma dma;
  JoypadState jp;
};

LiveBackup &live_backup(void) {
  static LiveBackup backup;  // kept between loads so that rollbacks do not allocate
  return backup;
}

bool take_backup(LiveBackup &b) {
  // The records first: saving clears the CPU record's emulation byte.
  b.snes = *g_snes;
  b.cpu = *g_snes->cpu;
  b.dma = *g_snes->dma;
  b.jp = g_jp;
  const uint8_t rollback_load = s_rollback_load;
  s_rollback_load = 0;
  SaveLoadStream count = rtl_memory_save_stream(nullptr, 0);
  save_body(&count);
  bool ok = !sl_failed(&count);
  if (ok) {
    b.bytes.resize(count.position);
    SaveLoadStream s = rtl_memory_save_stream(b.bytes.data(), b.bytes.size());
    save_body(&s);
    ok = !sl_failed(&s) && s.position == b.bytes.size();
  }
  s_rollback_load = rollback_load;
  return ok;
}

void restore_backup(LiveBackup &b, bool game_touched) {
  const uint8_t rollback_load = s_rollback_load;
  s_rollback_load = 0;
  SaveLoadStream s = rtl_memory_load_stream(b.bytes.data(), b.bytes.size());
  s.position = kSnapshotHeaderSize;
  snes_saveload(g_snes, &s);
  const RtlGameInfo *info = g_rtl_game_info;
  if (game_touched && info && info->state_load && !sl_failed(&s) && s.position < s.capacity)
    info->state_load(&s, kSnapshotVersion);
  // The game's block of the kept machine stages a record of the state that
  // is still live; a failed load leaves nothing to apply.
  rtl_exec_pending_clear();
  if (sl_failed(&s))
    std::fprintf(stderr, "[snapshot] the machine could not be put back after a failed load: %s\n", s.failure);
  s_rollback_load = rollback_load;
  *g_snes = b.snes;
  *g_snes->cpu = b.cpu;
  *g_snes->dma = b.dma;
  g_jp = b.jp;
}

}  // namespace

size_t RtlSaveSnapshotToMemory(uint8_t *buffer, size_t capacity) {
  if (!g_snes || !gate_allows()) return 0;
  const char *identity = state_identity();
  uint64_t reserve = 0;
  if (identity) {
    if (!snes_snapshot_guard_identity_valid(identity)) return 0;
    reserve = kSnapshotGuardHeaderSize;
    if (buffer && capacity < reserve) return 0;
  }
  SaveLoadStream s = rtl_memory_save_stream(buffer, capacity);
  s.position = reserve;
  RtlApuLock();
  save_body(&s);
  RtlApuUnlock();
  if (sl_failed(&s)) return 0;
  const size_t size = identity ? (size_t)snes_snapshot_guard_finish(buffer, capacity, s.position - reserve, identity)
                               : (size_t)s.position;
  // The MSU-1's files are outside the snapshot; these bytes remember where
  // it stood, so that loading them later in this run puts it back.
  if (buffer && size && !s_rollback_save) msu1_snapshot_saved(buffer, size);
  return size;
}

namespace {

// The payload of a snapshot of this cartridge that this build and game read,
// found in buffer as far as its envelope and header tell. False with why
// (and its brief) when there is none.
struct Payload {
  const uint8_t *bytes;
  uint64_t length;
  uint32_t version;
  const char *why;
  const char *brief;
};

bool open_payload(const uint8_t *buffer, size_t length, Payload *p) {
  *p = Payload{nullptr, 0, 0, nullptr, kDamaged};
  const char *identity = state_identity();
  auto refused = [p](const char *why, const char *brief = kDamaged) {
    p->why = why;
    p->brief = brief;
    return false;
  };
  if (!snes_snapshot_guard_open(buffer, length, identity, &p->bytes, &p->length))
    return refused(identity ? "not sealed for this game's state layout, or damaged"
                            : "a sealed snapshot, but this game has no state layout name");
  if (p->length < kSnapshotHeaderSize) return refused("shorter than its header");
  if (le_get32(p->bytes) != this_cartridge_magic()) return refused("not a snapshot of this cartridge");
  p->version = le_get32(p->bytes + 4);
  if (p->version < kSnapshotOldestVersion) return refused("a snapshot version too old to load", kOtherVersion);
  if (p->version > kSnapshotVersion) return refused("a snapshot version newer than this build", kOtherVersion);
  const RtlGameInfo *info = g_rtl_game_info;
  if (info && p->version < info->min_snapshot_version)
    return refused("a snapshot version this game no longer loads", kOtherVersion);
  if (info && info->state_preflight && !info->state_preflight(p->bytes, p->length))
    return refused("the game's block does not fit this build", kOtherVersion);
  return true;
}

}  // namespace

bool RtlLoadSnapshotFromMemory(const uint8_t *buffer, size_t length) {
  s_last_error = "";
  s_last_brief = "";
  if (!g_snes) return refuse("no console", "no console");
  if (!buffer) return refuse("no snapshot", "no snapshot");
  if (length > kSnapshotMaxSize) return refuse("larger than 16 MiB", kTooLarge);
  if (!gate_allows()) return refuse("the game does not allow a state load now", "not allowed now");
  Payload p;
  if (!open_payload(buffer, length, &p)) return refuse(p.why, p.brief);
  const uint8_t *payload = p.bytes;
  const uint64_t payload_length = p.length;
  const uint32_t version = p.version;
  const RtlGameInfo *info = g_rtl_game_info;

  RtlApuLock();
  LiveBackup &backup = live_backup();
  if (!take_backup(backup)) {
    RtlApuUnlock();
    return refuse("the live machine could not be kept aside", "out of memory");
  }
  if (const char *why = console_dry_run(payload, payload_length, (int)version)) {
    restore_backup(backup, false);
    RtlApuUnlock();
    return refuse(why);
  }
  const bool rollback = s_rollback_load != 0;
  static uint8_t ring[kRtlOutputRingImageSize];
  if (rollback) rtl_output_ring_save(ring);

  SaveLoadStream s = rtl_memory_load_stream(payload, payload_length);
  s.position = kSnapshotHeaderSize;
  s.version = (int)version;
  snes_saveload(g_snes, &s);
  const bool game_touched = info && info->state_load && !sl_failed(&s) && s.position < s.capacity;
  if (game_touched) info->state_load(&s, (int)version);
  const bool failed = sl_failed(&s);
  if (failed) {
    s_last_error = s.failure;
    s_last_brief = kDamaged;
    restore_backup(backup, game_touched);
  }
  if (rollback)
    rtl_output_ring_restore(ring);
  else if (!failed)
    rtl_audio_output_reset_renderer();
  RtlApuUnlock();
  if (failed) return false;

  g_snes->master_clock = g_cpu.master_clock;
  if (!rollback) {
    if (g_runtime_hooks.mod_audio_stop_all) g_runtime_hooks.mod_audio_stop_all();
    msu1_snapshot_loaded(buffer, length);
  }
  PpuResetWidescreenOamHistory(g_snes->ppu);
  if (info && info->state_loaded) info->state_loaded((int)version);
  // The DSP-1 continues from the loaded time (the game's block has put the
  // CPU clock back by now) rather than catching up on the time in between.
  if (g_snes->cart && g_snes->cart->dsp1) dsp1_set_clock_anchor(g_snes->cart->dsp1, g_cpu.master_clock);
  rtl_state_generation_advance();
  return true;
}

// A state that could not be made never reached its file: said as the save's
// failure too, for the message about it.
static bool unmade(const char *path, const char *why) {
  RtlNoteSaveFailure(kSaveFailedOther, path, why);
  return false;
}

bool RtlSaveSnapshot(const SaveName &name, const PublishGuard *guard, const SnapshotTrailer *trailer,
                     const char *previous_suffix, std::string *previous_taken) {
  s_last_error = "";
  s_last_brief = "";
  if (name.empty()) return false;
  const char *path = name.path();
  if (!g_snes) return unmade(path, "no console");
  if (!gate_allows()) {
    refuse("the game does not allow a state save now", "not allowed now");
    return unmade(path, s_last_error);
  }
  const size_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  if (!size) return unmade(path, "the state could not be made");
  const size_t extra = trailer ? trailer->size : 0;
  std::vector<uint8_t> bytes(size + extra + kRomTagSize);
  if (RtlSaveSnapshotToMemory(bytes.data(), size) != size) return unmade(path, "the state could not be made");
  if (extra) std::memcpy(bytes.data() + size, trailer->bytes, extra);
  // The file names the ROM it was made by, so that no other ROM loads it.
  if (!rtl_rom_tag_make(bytes.data() + size + extra)) bytes.resize(size + extra);
  // Published beside the slot's real file and moved into place, so that a
  // failed save keeps the slot's previous file. A link at its name is
  // followed only to a state of this ROM.
  PublishFailure failure;
  const PublishStatus status = platform_publish_save(
      name, bytes.data(), bytes.size(),
      {.backup_suffix = previous_suffix,
       .failure = &failure,
       .guard = guard,
       .backup_kept_apart = previous_suffix != nullptr,
       .backup_taken = previous_taken});
  // The guard noted why it kept what stands there; a file put in the place
  // of the one the publish found is kept too.
  if (status == kPublishKept) {
    std::printf("Save not written: %s changed while it was written; kept as it is\n", path);
    if (!RtlLastSaveFailure())
      RtlNoteSaveFailure(kSaveFailedChanged, failure.file.empty() ? path : failure.file.c_str(),
                         "it was replaced while the save was written, and is kept as it is");
    s_last_brief = RtlSaveFailureBrief();
    return false;
  }
  if (status != kPublished) RtlNotePublishFailure(failure);
  if (status == kPublishLinkRefused) {
    // A link from a save pack, another user's, a mistake: what it leads to
    // is no save of this ROM's to replace.
    std::printf("Save not written: %s is %s (%s); the link and that file are kept as they are\n", path,
                platform_publish_failure_reason(failure).c_str(), failure.target.c_str());
    s_last_brief = RtlSaveFailureBrief();
    return false;
  }
  if (status == kPublishReadOnly) {
    // The player made the slot read-only to keep it as it is.
    std::printf("Save not written: %s is read-only\n", path);
    return refuse("the slot file is read-only", kSnapshotReadOnlyBrief);
  }
  if (status == kPublishCannotOpen) std::printf("Failed fopen for save: %s\n", path);
  else if (status != kPublished) std::printf("Save write error: %s\n", path);
  // What stopped it, in the words the screen has room for.
  if (status != kPublished) s_last_brief = RtlSaveFailureBrief();
  return status == kPublished;
}

static bool file_refused(const char *path, const char *why, const char *brief) {
  refuse(why, brief);
  std::fprintf(stderr, "Unable to load snapshot %s: %s\n", path, why);
  return false;
}

bool RtlLoadSnapshot(const SaveName &name) {
  s_last_error = "";
  s_last_brief = "";
  if (name.empty()) return refuse("no path", "no file");
  const char *path = name.path();
  if (!gate_allows()) return refuse("the game does not allow a state load now", "not allowed now");
  // A link the one rule does not follow is not read, as it is not written
  // through: another user's (the system's own rule, which is not on
  // everywhere), or one to a file of another name than the slot's (a
  // letter in a save pack). The state it leads to is not played.
  SaveLook look;
  FILE *f = platform_open_save(name, &look);
  // Another user's slot, quick slot or autosave in a shared saves folder is
  // never the player's progress, whoever runs the program: its battery RAM
  // would become the player's battery save. The door refuses it unread, by
  // its rule; a state the player named is theirs to load wherever it is.
  if (look.status == kInputRefused && look.place == kPlaceNotOurs) {
    static std::string s_whose;
    s_whose = "another user's file (" + look.others_owner + "'s), in a folder others can write in";
    return file_refused(path, s_whose.c_str(), kOthersFile);
  }
  if (look.status == kInputRefused) return RtlRefuseStateLink(path, look.place, look.detail.c_str());
  if (!f) return file_refused(path, look.status == kInputNotRegular ? "not a regular file" : "the file cannot be opened",
                               look.status == kInputMissing ? "missing" : kUnreadable);
  long size = -1;
  const long largest = (long)kStateFileMaxSize;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 1 || size > largest || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return file_refused(path, size > largest ? "larger than 16 MiB" : "empty or unreadable",
                        size > largest ? kTooLarge : size == 0 ? "empty" : kUnreadable);
  }
  std::vector<uint8_t> bytes((size_t)size);
  const bool read_ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !read_ok) return file_refused(path, "the file could not be read", kUnreadable);
  return RtlLoadStateFile(path, bytes.data(), bytes.size());
}

bool RtlLoadPlayerNamedState(const char *path) { return RtlLoadSnapshot(rtl_player_named_state_name(path)); }

bool RtlRefuseStateLink(const char *path, PublishPlace place, const char *detail) {
  s_last_error = "";
  s_last_brief = "";
  if (place == kPlaceOthersLink)
    return file_refused(path, "another user's link in a shared folder", "another user's link");
  if (place == kPlaceOthersFolder)
    return file_refused(path, "another user's folder in a shared folder", "another user's folder");
  const char *words = platform_link_refusal_words(place, detail);
  return file_refused(path, words, words);
}

bool RtlLoadStateFile(const char *path, const uint8_t *bytes, size_t length) {
  s_last_error = "";
  s_last_brief = "";
  if (!bytes) return file_refused(path, "the file could not be read", kUnreadable);
  if (length == 0) return file_refused(path, "empty or unreadable", "empty");
  if (length > kStateFileMaxSize) return file_refused(path, "larger than 16 MiB", kTooLarge);
  // Refused before anything is touched: another ROM's machine state would
  // run this ROM's code from the other program's registers and memory.
  const StateFileParts parts = rtl_state_file_split(bytes, length);
  if (parts.tag == kRomTagOtherRom) return file_refused(path, "a state made by another ROM", "another ROM's state");
  // An autosave's record of its battery save is no part of the machine.
  if (RtlLoadSnapshotFromMemory(bytes, parts.snapshot_length)) return true;
  return file_refused(path, s_last_error, s_last_brief);
}

void RtlSnapshotNoteSaveRefused(void) {
  s_last_error = "";
  s_last_brief = RtlSaveFailureBrief();
}

void RtlAnnounceSlot(int operation, int slot, const char *path) {
  const bool saving = operation == 1;
  // The slot as players see it: its number, or the quick slot and the
  // autosave by name.
  if (RtlSlotNumber(slot)) {
    std::printf("*** %s slot %d: %s\n", saving ? "Saving" : "Loading", RtlSlotNumber(slot), path);
  } else {
    std::printf("*** %s %s: %s\n", saving ? "Saving" : "Loading", slot == kAutosaveSlot ? "the autosave" : "the quick slot",
                path);
  }
  if (g_runtime_hooks.breadcrumb) g_runtime_hooks.breadcrumb("savestate %s: %s", saving ? "save" : "load", path);
}

bool RtlSaveLoadFile(int operation, int slot, const SaveName &name, const PublishGuard *guard) {
  RtlAnnounceSlot(operation, slot, name.path());
  return operation == 1 ? RtlSaveSnapshot(name, guard) : RtlLoadSnapshot(name);
}

bool RtlSnapshotBatteryRamDigest(const uint8_t *buffer, size_t length, uint8_t digest[32]) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->sram || !cart->sram_size || !buffer || length > kSnapshotMaxSize) return false;
  Payload p;
  if (!open_payload(buffer, length, &p)) return false;
  // The walk may touch live parts a load would then fill (a chip's mirror of
  // registers): the machine is kept aside and put back, as a failed load
  // puts it back.
  RtlApuLock();
  LiveBackup &backup = live_backup();
  bool found = false;
  if (take_backup(backup)) {
    uint64_t at = UINT64_MAX;
    found = !console_dry_run(p.bytes, p.length, (int)p.version, &at) && at <= p.length &&
            p.length - at >= cart->sram_size;
    if (found) sha256_compute(p.bytes + at, cart->sram_size, digest);
    restore_backup(backup, false);
  }
  RtlApuUnlock();
  return found;
}
