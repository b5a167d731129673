// Cartridge address decoding for every board kind, and the coprocessor the
// board carries.
#include "console/cart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/dma.h"
#include "base/state/saveload.h"
#include "console/snes.h"
#include "console/snes_saveload_version.h"
#include "coprocessors/coprocessors.h"
#include "coprocessors/sa1.h"

// calloc leaves every chip pointer, ROM and SRAM null until cart_load fills them; the clock source
// defaults to the console's master clock.
Cart *cart_init(Snes *snes) {
  Cart *cart = (Cart *)std::calloc(1, sizeof(Cart));
  if (!cart) return nullptr;
  cart->snes = snes;
  cart->master_clock_source = snes ? &snes->master_clock : nullptr;
  return cart;
}

// Pointers are nulled after destroying so that the later calls in cart_load and cart_free find no
// chip to destroy again.
static void destroy_chips(Cart *cart) {
  superfx_destroy(cart->superfx);
  cx4_destroy(cart->cx4);
  dsp1_destroy(cart->dsp1);
  sa1_destroy(cart->sa1);
  sdd1_destroy(cart->sdd1);
  cart->superfx = nullptr;
  cart->cx4 = nullptr;
  cart->dsp1 = nullptr;
  cart->sa1 = nullptr;
  cart->sdd1 = nullptr;
}

// Bumped by every load and every free, so a value read before either no longer matches.
uint32_t g_cart_layout_generation;

// Bumped before anything is freed.
void cart_free(Cart *cart) {
  if (!cart) return;
  g_cart_layout_generation++;
  destroy_chips(cart);
  std::free(cart->rom);
  std::free(cart->sram);
  std::free(cart);
}

// Only chips the board has are reset; ROM and SRAM contents stay.
void cart_reset(Cart *cart) {
  if (!cart) return;
  if (cart->superfx) superfx_reset(cart->superfx);
  if (cart->cx4) cx4_reset(cart->cx4);
  if (cart->dsp1) dsp1_reset(cart->dsp1);
  if (cart->sa1) {
    // The SA-1 restarts its clock at the present time rather than catching
    // up from 0 after a console reset: the later of where the console last
    // brought it and the clock source (which lags while the CPU sleeps).
    const uint64_t source = cart->master_clock_source ? *cart->master_clock_source : 0;
    const uint64_t reached = sa1_master_clock(cart->sa1);
    sa1_reset(cart->sa1);
    // Example: the SA-1 last reached 1000 while the source reads 800, so it restarts at 1000
    // rather than going back to 800.
    sa1_anchor_clock(cart->sa1, reached > source ? reached : source);
  }
  if (cart->sdd1) sdd1_reset(cart->sdd1);
}

// When set, every kind from SuperFX through SDD1 fails chip creation, which makes cart_load fail
// and leaves an empty cartridge.
static bool s_refuse_chips;

void cart_set_chip_refusal(bool refuse) { s_refuse_chips = refuse; }

// Plain LoROM and HiROM boards need no chip and always succeed.
static bool create_chip(Cart *cart) {
  if (s_refuse_chips && cart->kind >= kCartSuperFx && cart->kind <= kCartSdd1) return false;
  switch (cart->kind) {
    case kCartCx4:
      cart->cx4 = cx4_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
      if (cart->cx4) cx4_load_firmware(cart->cx4, nullptr);
      return cart->cx4 != nullptr;
    case kCartSuperFx:
      cart->superfx = superfx_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
      return cart->superfx != nullptr;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      cart->dsp1 = dsp1_create();
      if (cart->dsp1) dsp1_load_firmware(cart->dsp1, nullptr);
      return cart->dsp1 != nullptr;
    case kCartSa1:
      cart->sa1 = sa1_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
      return cart->sa1 != nullptr;
    case kCartSdd1:
      cart->sdd1 = sdd1_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
      return cart->sdd1 != nullptr;
    default:
      return true;
  }
}

// Everything from the previous load is released first, so any failure below leaves kCartNone with
// no ROM and no SRAM.
bool cart_load(Cart *cart, int kind, const uint8_t *image, uint32_t size, uint32_t sram_size) {
  if (!cart || !image || size == 0) return false;
  g_cart_layout_generation++;
  destroy_chips(cart);
  std::free(cart->rom);
  std::free(cart->sram);
  cart->rom = nullptr;
  cart->sram = nullptr;
  cart->rom_size = cart->real_size = 0;
  cart->sram_size = 0;
  cart->kind = kCartNone;
  // Guard bytes mirror the image's start so that a word read at the last
  // byte wraps the way the mapping does.
  uint8_t *rom = (uint8_t *)std::malloc((size_t)size + kCartRomGuardBytes);
  // SRAM starts zeroed; size 0 means no battery RAM and every SRAM window answers nothing.
  uint8_t *sram = sram_size ? (uint8_t *)std::calloc(1, sram_size) : nullptr;
  if (!rom || (sram_size && !sram)) {
    std::fprintf(stderr, "[cart] out of memory loading a %u-byte ROM\n", size);
    std::free(rom);
    std::free(sram);
    return false;
  }
  std::memcpy(rom, image, size);
  // i % size repeats the image when it is shorter than the guard area; a 4-byte image fills the
  // guard with bytes 0,1,2,3,0,1,...
  for (uint32_t i = 0; i < kCartRomGuardBytes; i++) rom[size + i] = rom[i % size];
  cart->kind = (uint8_t)kind;
  cart->rom = rom;
  cart->rom_size = cart->real_size = size;
  cart->sram = sram;
  cart->sram_size = sram_size;
  if (!create_chip(cart)) {
    // Without its chip the board cannot run; leave an empty cartridge that
    // answers nothing rather than one that hands a missing chip to its
    // windows.
    std::fprintf(stderr, "[cart] the cartridge's coprocessor (kind %d) could not be created\n", kind);
    destroy_chips(cart);
    std::free(cart->rom);
    std::free(cart->sram);
    cart->rom = nullptr;
    cart->sram = nullptr;
    cart->rom_size = cart->real_size = cart->sram_size = 0;
    cart->kind = kCartNone;
    return false;
  }
  return true;
}

// Load reads in the order save writes: SRAM, then each present chip; the SuperFX block is only in
// streams of version 9 or later.
void cart_saveload(Cart *cart, SaveLoadStream *stream) {
  sl_transfer(stream, cart->sram, cart->sram_size);
  if (cart->superfx && snes_saveload_get_version() >= 9) superfx_saveload(cart->superfx, stream);
  if (cart->cx4) cx4_saveload(cart->cx4, stream);
  if (cart->dsp1) dsp1_saveload(cart->dsp1, stream);
  if (cart->sdd1) {
    sdd1_saveload(cart->sdd1, stream);
    // The chip's mirror of the DMA address and size registers is not in its
    // block; it is refilled from the registers the DMA block just restored.
    if (!sl_saving(stream) && cart->snes && cart->snes->dma)
      for (uint16_t c = 0; c < 8; c++)
        for (uint16_t r = 2; r <= 6; r++) {
          const uint16_t address = (uint16_t)(0x4300 | c << 4 | r);
          sdd1_dma_channel_write(cart->sdd1, address, dma_read(cart->snes->dma, address));
        }
  }
  if (cart->sa1) {
    // The SA-1's view of the CPU bus address travels as four raw bytes before the chip's own
    // block.
    sl_transfer(stream, &cart->cpu_bus_address, 4);
    sa1_saveload(cart->sa1, stream);
  }
}

// Brings each chip the board has up to master_clock; the SA-1 is told the CPU's latest bus address
// first.
void cart_sync_coprocessors(Cart *cart, uint64_t master_clock) {
  if (!cart) return;
  if (cart->superfx) superfx_sync(cart->superfx, master_clock);
  if (cart->cx4) cx4_sync(cart->cx4, master_clock);
  if (cart->dsp1) dsp1_sync(cart->dsp1, master_clock);
  if (cart->sdd1) sdd1_sync(cart->sdd1, master_clock);
  if (cart->sa1) {
    sa1_set_cpu_bus_address(cart->sa1, cart->cpu_bus_address);
    sa1_sync(cart->sa1, master_clock);
  }
}

// Only SuperFX, Cx4 and SA-1 boards count.
bool cart_coprocessor_runs_alongside(const Cart *cart) {
  return cart && (cart->superfx || cart->cx4 || cart->sa1);
}

bool cart_coprocessor_irq_pending(const Cart *cart) {
  if (!cart) return false;
  if (cart->superfx && superfx_irq_pending(cart->superfx)) return true;
  if (cart->cx4 && cx4_irq_pending(cart->cx4)) return true;
  return cart->sa1 && sa1_cpu_irq_pending(cart->sa1);
}

static inline bool io_in(uint16_t a, uint16_t lo, uint16_t hi) { return a >= lo && a <= hi; }

// SA-1 registers answer only once the chip exists.
bool cart_decodes_io(const Cart *cart, uint16_t addr) {
  if (!cart) return false;
  switch (cart->kind) {
    case kCartSa1: return cart->sa1 && (io_in(addr, 0x2200, 0x23FF) || io_in(addr, 0x3000, 0x37FF));
    case kCartSuperFx: return io_in(addr, 0x3000, 0x32FF);
    case kCartSdd1: return io_in(addr, 0x4800, 0x4807);
    default: return false;
  }
}

uint8_t cart_io_read(Cart *cart, uint16_t addr, uint8_t open_bus) {
  // The SA-1 is handed the caller's open-bus value; other boards read through cart_read at bank 0.
  if (cart->kind == kCartSa1) return sa1_cpu_read(cart->sa1, 0, addr, open_bus);
  return cart_read(cart, 0, addr);
}

void cart_note_dma_register_write(Cart *cart, uint16_t addr, uint8_t value) {
  if (cart && cart->kind == kCartSdd1 && cart->sdd1) sdd1_dma_channel_write(cart->sdd1, addr, value);
}

static_assert(kCartSdd1 + 1 == kCartKindCount, "every cartridge kind has a name below");

const char *cart_kind_name(int kind) {
  static const char *const kNames[kCartKindCount] = {"unknown", "lorom", "hirom",      "superfx", "cx4",
                                                     "dsp1",    "dsp1_hirom", "sa1", "sdd1"};
  // Out-of-range kinds name themselves "unknown".
  return kind >= 0 && kind < kCartKindCount ? kNames[kind] : "unknown";
}

void cart_set_master_clock_source(Cart *cart, const uint64_t *clock) {
  if (cart) cart->master_clock_source = clock;
}

void cart_note_cpu_bus(Cart *cart, uint8_t bank, uint16_t offset) {
  // Example: bank $80, offset $8000 packs to $808000.
  if (cart) cart->cpu_bus_address = (uint32_t)bank << 16 | offset;
}

// ---- mapping ---------------------------------------------------------------

static inline bool low_half(uint16_t offset) { return offset < 0x8000; }
// $6000-$7FFF, the window holding chip registers and HiROM battery RAM.
static inline bool in_window(uint16_t offset) { return offset >= 0x6000 && offset < 0x8000; }

static inline uint32_t lorom_offset(uint8_t bank, uint16_t offset) {
  // Bit 7 of the bank is dropped so $80-$FF mirror $00-$7F; bank $81, offset $8123 gives $008123.
  return (uint32_t)(bank & 0x7F) << 15 | (offset & 0x7FFF);
}
static inline uint32_t hirom_offset(uint8_t bank, uint16_t offset) {
  // Only bits 0-5 of the bank count; bank $C1, offset $2345 gives $012345.
  return (uint32_t)(bank & 0x3F) << 16 | offset;
}

// LoROM battery RAM: the low half of banks $70-$7D and $F0-$FF.
static uint8_t *lorom_sram(Cart *cart, uint8_t bank, uint16_t offset) {
  if (!cart->sram_size || !low_half(offset)) return nullptr;
  if ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0)
    return &cart->sram[(((uint32_t)(bank & 0x0F) << 15) | offset) & (cart->sram_size - 1)];
  return nullptr;
}

// HiROM battery RAM: $6000-$7FFF of banks $00-$3F and $80-$BF.
static uint8_t *hirom_sram(Cart *cart, uint8_t bank, uint16_t offset) {
  if (!cart->sram_size || !in_window(offset) || (bank & 0x7F) >= 0x40) return nullptr;
  // Each bank adds 8 KiB; with 32 KiB, bank $21 offset $6010 gives (1 << 13 | $10) & $7FFF =
  // $2010.
  return &cart->sram[(((uint32_t)(bank & 0x3F) << 13) | (offset & 0x1FFF)) & (cart->sram_size - 1)];
}

static uint8_t *rom_at(Cart *cart, uint32_t rom_offset) {
  // Offsets wrap by masking with rom_size - 1.
  return &cart->rom[rom_offset & (cart->rom_size - 1)];
}

uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t offset) {
  // Null means the address is not ROM (work RAM banks, low halves, SRAM or chip windows), and
  // callers then go through the bus.
  if (!cart || !cart->rom || cart->rom_size == 0 || bank == 0x7E || bank == 0x7F) return nullptr;
  const bool low_bank = (bank & 0x7F) < 0x40;
  switch (cart->kind) {
    case kCartLoRom:
      // LoROM SRAM banks hide the ROM below $8000 when the board has SRAM.
      if (low_half(offset) && cart->sram_size && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0))
        return nullptr;
      if (low_half(offset) && low_bank) return nullptr;
      return rom_at(cart, lorom_offset(bank, offset));
    case kCartHiRom:
      if (low_half(offset) && !(bank & 0x40)) return nullptr;
      return rom_at(cart, hirom_offset(bank, offset));
    case kCartSuperFx:
      // SuperFX ROM is only reached through the chip, so no direct pointer is given.
      return nullptr;
    case kCartCx4:
      if (low_half(offset) && low_bank) return nullptr;
      return rom_at(cart, lorom_offset(bank, offset));
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      // The DSP-1 register window and its board SRAM window are never ROM.
      if (in_window(offset) && (bank & 0x60) == 0) return nullptr;
      if (in_window(offset) && (bank & 0x60) == 0x20 && cart->sram_size) return nullptr;
      if (cart->kind == kCartDsp1HiRom) {
        if (low_half(offset) && !(bank & 0x40)) return nullptr;
        return rom_at(cart, hirom_offset(bank, offset));
      }
      if (low_half(offset) && low_bank) return nullptr;
      return rom_at(cart, lorom_offset(bank, offset));
    case kCartSa1:
      return sa1_cpu_memory_ptr(cart->sa1, bank, offset);
    case kCartSdd1: {
      // The SDD1 registers at $4800-$4807 answer in banks below $40 and $80-$BF.
      if (!(bank & 0x40) && offset >= 0x4800 && offset <= 0x4807) return nullptr;
      if (bank >= 0xC0) {
        if (!cart->sdd1) return nullptr;
        uint32_t o = sdd1_mmc_offset(cart->sdd1, (uint32_t)bank << 16 | offset);
        // 0xFFFFFFFF from the chip marks an unmapped offset.
        return o == 0xFFFFFFFFu ? nullptr : rom_at(cart, o);
      }
      if (cart->sdd1) {
        uint32_t o = sdd1_lorom_window_offset(cart->sdd1, bank, offset);
        if (o != 0xFFFFFFFFu) return rom_at(cart, o);
      }
      if (low_half(offset) && low_bank) return nullptr;
      return rom_at(cart, lorom_offset(bank, offset));
    }
    default:
      return nullptr;
  }
}

// Unmapped addresses read as 0.
static uint8_t read_rom(Cart *cart, uint8_t bank, uint16_t offset) {
  uint8_t *p = cart_getRomPtr(cart, bank, offset);
  return p ? *p : 0;
}

// Boards from Cx4 through SDD1 are synced to the clock source before each access, so the CPU sees
// chip state at its own time; SuperFX sits before Cx4 and is not synced here.
static void sync_for_access(Cart *cart) {
  if (cart->kind >= kCartCx4 && cart->kind <= kCartSdd1)
    cart_sync_coprocessors(cart, cart->master_clock_source ? *cart->master_clock_source : 0);
}

// The DSP-1's own windows: its registers in banks with (bank & $60) = 0 and
// its board's SRAM in banks with (bank & $60) = $20.
static uint8_t *dsp1_board_sram(Cart *cart, uint8_t bank, uint16_t offset) {
  if (!in_window(offset) || (bank & 0x60) != 0x20 || !cart->sram_size) return nullptr;
  // The bank does not take part, so every matching bank mirrors the same SRAM.
  return &cart->sram[offset & 0x1FFF & (cart->sram_size - 1)];
}

uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t offset) {
  // Kinds outside LoROM..SDD1, kCartNone included, read as 0.
  if (!cart || cart->kind < kCartLoRom || cart->kind > kCartSdd1) return 0;
  sync_for_access(cart);
  const bool high_bank = (bank & 0x40) != 0;
  uint8_t *p;
  switch (cart->kind) {
    case kCartLoRom:
      if ((p = lorom_sram(cart, bank, offset))) return *p;
      return read_rom(cart, bank, offset);
    case kCartHiRom:
      if ((p = hirom_sram(cart, bank, offset))) return *p;
      return read_rom(cart, bank, offset);
    case kCartSuperFx: {
      if (!high_bank && offset >= 0x3000 && offset < 0x3300)
        return superfx_cpu_read_io(cart->superfx, offset);
      if (bank == 0x70 || bank == 0x71 || bank == 0xF0 || bank == 0xF1)
        return superfx_cpu_read_ram(cart->superfx, (uint32_t)(bank & 1) << 16 | offset, 0);
      if (!high_bank && in_window(offset) && cart->superfx)
        return superfx_cpu_read_ram(cart->superfx, offset & 0x1FFF, 0);
      if (!high_bank && low_half(offset)) return 0;
      uint32_t b = bank & 0x7F;
      // Banks $00-$3F map 32 KiB each, LoROM style; banks $40-$7F map 64 KiB linearly from ROM
      // offset 0, so bank $41 offset $1234 gives $011234.
      uint32_t rom_offset = b <= 0x3F ? (b << 15 | (offset & 0x7FFF)) : ((b << 16) + offset - 0x400000);
      return superfx_cpu_read_rom(cart->superfx, rom_offset, 0);
    }
    case kCartCx4:
      if (!high_bank && in_window(offset)) return cx4_read(cart->cx4, offset);
      if (cx4_owns_bus(cart->cx4) && (bank == 0x00 || bank == 0x80) && offset >= 0xFFC0)
        return cx4_read_vector_override(cart->cx4, offset);
      if ((p = lorom_sram(cart, bank, offset))) return *p;
      return read_rom(cart, bank, offset);
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      // Offset bit 12 picks the DSP-1 register: $6000-$6FFF gives 0, $7000-$7FFF gives 1.
      if (in_window(offset) && (bank & 0x60) == 0) return dsp1_read(cart->dsp1, (offset >> 12) & 1);
      if ((p = dsp1_board_sram(cart, bank, offset))) return *p;
      p = cart->kind == kCartDsp1HiRom ? hirom_sram(cart, bank, offset) : lorom_sram(cart, bank, offset);
      if (p) return *p;
      return read_rom(cart, bank, offset);
    case kCartSa1:
      return sa1_cpu_read(cart->sa1, bank, offset, 0xFF);
    case kCartSdd1: {
      if (!high_bank && offset >= 0x4800 && offset <= 0x4807) return sdd1_read(cart->sdd1, offset);
      uint32_t address = (uint32_t)bank << 16 | offset;
      // In the upper half of banks $C0 and up, the chip may supply a byte first; otherwise the
      // read goes through the MMC mapping.
      if (bank >= 0xC0 && !low_half(offset) && cart->sdd1) {
        uint8_t byte;
        if (sdd1_cpu_read(cart->sdd1, address, &byte)) return byte;
      }
      if (bank >= 0xC0 && cart->sdd1) return sdd1_mmc_read(cart->sdd1, address);
      if ((p = lorom_sram(cart, bank, offset))) return *p;
      return read_rom(cart, bank, offset);
    }
  }
  return 0;
}

// ROM is never written; a write lands in a chip or SRAM, or is dropped.
void cart_write(Cart *cart, uint8_t bank, uint16_t offset, uint8_t value) {
  if (!cart || cart->kind < kCartLoRom || cart->kind > kCartSdd1) return;
  sync_for_access(cart);
  const bool high_bank = (bank & 0x40) != 0;
  uint8_t *p = nullptr;
  switch (cart->kind) {
    case kCartLoRom: p = lorom_sram(cart, bank, offset); break;
    case kCartHiRom: p = hirom_sram(cart, bank, offset); break;
    case kCartSuperFx:
      if (!high_bank && offset >= 0x3000 && offset < 0x3300)
        superfx_cpu_write_io(cart->superfx, offset, value);
      else if (bank == 0x70 || bank == 0x71 || bank == 0xF0 || bank == 0xF1)
        superfx_cpu_write_ram(cart->superfx, (uint32_t)(bank & 1) << 16 | offset, value);
      else if (!high_bank && in_window(offset) && cart->superfx)
        superfx_cpu_write_ram(cart->superfx, offset & 0x1FFF, value);
      return;
    case kCartCx4:
      if (!high_bank && in_window(offset)) {
        cx4_write(cart->cx4, offset, value);
        return;
      }
      p = lorom_sram(cart, bank, offset);
      break;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      if (in_window(offset) && (bank & 0x60) == 0) {
        dsp1_write(cart->dsp1, (offset >> 12) & 1, value);
        return;
      }
      p = dsp1_board_sram(cart, bank, offset);
      if (!p)
        p = cart->kind == kCartDsp1HiRom ? hirom_sram(cart, bank, offset) : lorom_sram(cart, bank, offset);
      break;
    case kCartSa1:
      sa1_cpu_write(cart->sa1, bank, offset, value);
      return;
    case kCartSdd1:
      if (!high_bank && offset >= 0x4800 && offset <= 0x4807) {
        sdd1_write(cart->sdd1, offset, value);
        return;
      }
      p = lorom_sram(cart, bank, offset);
      break;
  }
  // Addresses that map to no SRAM leave nothing changed.
  if (p) *p = value;
}
