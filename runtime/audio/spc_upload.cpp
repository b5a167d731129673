// Replaces the guest's own upload loop over the APU ports with a direct copy
// of the sound program into audio RAM.
#include "runtime/audio/spc_upload.h"

#include <cstdio>
#include <cstring>

#include "base/apu_lock.h"
#include "console/apu.h"
#include "console/cart.h"
#include "console/console_hooks.h"
#include "console/snes.h"
#include "console/spc.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"

// Plain clears the ports after the copy, live waits for the APU before and after it, and handle
// also sets the guest's registers on success.
enum UploadMode { kUploadPlain, kUploadLive, kUploadHandle };
enum { kMaxUploadBlocks = 512 };

// The stream is read from the cartridge image; every read is bounded by it.
struct UploadCursor {
  const uint8_t *p;
  size_t left;
  // Fails without moving the cursor when fewer than n bytes remain.
  bool take(void *out, size_t n) {
    if (n > left) return false;
    std::memcpy(out, p, n);
    p += n;
    left -= n;
    return true;
  }
};

static int upload(CpuState *state, UploadMode mode) {
  if (!g_snes || !g_snes->apu || !g_snes->cart || !g_snes->cart->rom) return 0;
  Apu *apu = g_snes->apu;
  Cart *cart = g_snes->cart;
  // The stream's 24-bit address is read little-endian from the direct page, each offset wrapping
  // at 16 bits: with D=$FFFF the bytes come from $FFFF, $0000 and $0001.
  uint32_t ptr = (uint32_t)g_ram[state->D] | (uint32_t)g_ram[(uint16_t)(state->D + 1)] << 8 |
                 (uint32_t)g_ram[(uint16_t)(state->D + 2)] << 16;
  const uint8_t *stream = RomPtr(ptr);
  UploadCursor cur{stream, 0};
  // A stream outside the ROM image keeps left at 0, so the first header read fails and the stream
  // is reported bad.
  if (stream >= cart->rom && stream < cart->rom + cart->rom_size)
    cur.left = (size_t)(cart->rom + cart->rom_size - stream);

  // The lock stays held from here until the last APU field is set; each early return of 0 releases
  // it first.
  RtlApuLock();
  const bool boot_rom_mapped = apu->ipl_visible != 0;
  // Port events still queued must reach the APU before the copy, or they would land on the new
  // program.
  if (!apu_runUntilPortQueueEmpty(apu, 4194304)) {
    RtlApuUnlock();
    std::fprintf(stderr, "[apu] queued port events did not reach upload boundary\n");
    return 0;
  }
  const uint8_t port1 = apu->in_ports[1];
  // Only a live upload with the boot ROM already unmapped waits for the running sound program to
  // signal on port 1.
  if (mode == kUploadLive && !boot_rom_mapped && !apu_waitForTransferReady(apu, 1, port1, 1048576)) {
    std::fprintf(stderr,
                 "[apu] SPC transfer-ready timeout pc=%04x stopped=%d in=%02x%02x out=%02x%02x edge=%02x%02x "
                 "buf=%02x%02x\n",
                 apu->spc->pc, apu->spc->stopped, apu->in_ports[0], apu->in_ports[1], apu->out_ports[0],
                 apu->out_ports[1], apu->ram[0], apu->ram[1], apu->ram[4], apu->ram[5]);
    RtlApuUnlock();
    return 0;
  }
  apu_clearPortQueue(apu);

  uint16_t entry = 0;
  int blocks = 0;
  for (;;) {
    uint8_t header[4];
    if (!cur.take(header, 4)) {
      RtlApuUnlock();
      std::fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", ptr >> 16, ptr & 0xFFFF);
      return 0;
    }
    // Each block header is a little-endian count and address; count 0 ends the stream and its
    // address is the entry point, so 00 00 00 04 gives entry $0400.
    uint16_t count = (uint16_t)(header[0] | header[1] << 8);
    uint16_t address = (uint16_t)(header[2] | header[3] << 8);
    if (count == 0) {
      entry = address;
      break;
    }
    if (count > cur.left) {
      RtlApuUnlock();
      std::fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", ptr >> 16, ptr & 0xFFFF);
      return 0;
    }
    // Audio RAM addresses wrap at 16 bits: count 4 at $FFFE writes $FFFE, $FFFF, $0000, $0001.
    for (uint32_t i = 0; i < count; i++) apu->ram[(uint16_t)(address + i)] = cur.p[i];
    cur.p += count;
    cur.left -= count;
    // The 513th data block is rejected after its copy.
    if (++blocks > kMaxUploadBlocks) {
      RtlApuUnlock();
      std::fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", ptr >> 16, ptr & 0xFFFF);
      return 0;
    }
  }

  // With the boot ROM still mapped, it is unmapped, pending APU cycles are dropped and the SPC
  // jumps straight to the entry with A, X and Y cleared; entry 0 leaves the SPC's registers
  // untouched.
  if (boot_rom_mapped) {
    if (g_console_hooks.trace_spc_port_read) g_console_hooks.trace_spc_port_read(1, port1);
    std::memset(apu->in_ports, 0, sizeof apu->in_ports);
    std::memset(apu->out_ports, 0, sizeof apu->out_ports);
    apu->ipl_visible = 0;
    g_snes->apu_cycles_owed = 0;
    apu->cycles_left = 0;
    if (entry != 0) {
      apu->spc->a = apu->spc->x = apu->spc->y = 0;
      if (apu->spc->sp == 0) apu->spc->sp = 0xEF;
      apu->spc->pc = entry;
    }
  } else if (mode != kUploadLive) {
    std::memset(apu->in_ports, 0, sizeof apu->in_ports);
    std::memset(apu->out_ports, 0, sizeof apu->out_ports);
  } else if (!apu_finishHleTransfer(apu, entry, 1048576)) {
    RtlApuUnlock();
    std::fprintf(stderr, "[apu] SPC transfer terminator timed out\n");
    return 0;
  }
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  g_apu_last_sync_master = state->master_clock;
  RtlApuUnlock();

  // Clears A's low byte, X and Y, and sets z and clears n both in the flag bytes and in P's bits 1
  // and 7.
  if (mode == kUploadHandle) {
    state->A &= 0xFF00;
    state->X = 0;
    state->Y = 0;
    state->n = 0;
    state->z = 1;
    state->P = (uint8_t)((state->P & ~0x80) | 0x02);
  }
  return 1;
}

int RtlUploadSpcImageFromDp(CpuState *state) { return upload(state, kUploadPlain); }
int RtlUploadSpcImageFromDpLive(CpuState *state) { return upload(state, kUploadLive); }
int RtlHandleSpcUpload(CpuState *state) { return upload(state, kUploadHandle); }
