// The cartridge: the padded ROM image, battery RAM and the coprocessor of
// the board, and the address decoding that routes CPU accesses to them.
#pragma once
#include <cstdint>
#include <cstddef>

struct Snes;
struct SaveLoadStream;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

enum CartKind : uint8_t {
  kCartNone = 0,
  kCartLoRom = 1,
  kCartHiRom = 2,
  kCartSuperFx = 3,
  kCartCx4 = 4,
  kCartDsp1LoRom = 5,
  kCartDsp1HiRom = 6,
  kCartSa1 = 7,
  kCartSdd1 = 8,
};
enum { kCartKindCount = 9 };

// The kind's short name ("lorom", "superfx", ...; "unknown" for none or an
// unknown value), as written in coverage manifests and logs.
const char *cart_kind_name(int kind);

struct Cart {
  Snes *snes;
  uint8_t kind;
  uint8_t *rom;
  uint32_t rom_size;       // a power of two once loaded
  uint32_t real_size;      // loaded image size before the power-of-two fill
  uint8_t *sram;
  uint32_t sram_size;
  const uint64_t *master_clock_source;
  uint32_t cpu_bus_address;
  SuperFx *superfx;
  Cx4 *cx4;
  Dsp1 *dsp1;
  Sa1 *sa1;
  Sdd1 *sdd1;
};

// True when the board carries any coprocessor (cart_sync_coprocessors has
// something to run). Inline and branch-free over the chip pointers: the
// bridge asks after every interpreted instruction.
inline bool cart_has_coprocessor(const Cart *cart) {
  return cart && ((uintptr_t)cart->superfx | (uintptr_t)cart->cx4 | (uintptr_t)cart->dsp1 | (uintptr_t)cart->sdd1 |
                  (uintptr_t)cart->sa1) != 0;
}

// True for an SA-1 board with its chip present (the kind and the chip
// together, as the bus decodes them). The bridge's APU accounting asks it on
// hot paths, hence inline.
inline bool cart_is_sa1_board(const Cart *cart) { return cart && cart->kind == kCartSa1 && cart->sa1; }

// Bytes past the padded image that stay readable, so that a word access at
// the last ROM byte never leaves the allocation.
enum { kCartRomGuardBytes = 16 };
// The largest battery RAM the mapping can address: both SRAM rules reach at
// most 512 KiB, and no real board carries more.
enum { kCartMaxSramSize = 0x80000 };

Cart *cart_init(Snes *snes);
// Advanced whenever any cartridge's ROM image, size or kind changes (load,
// failed load, free), so that a cache of ROM pointers can tell it is stale.
extern uint32_t g_cart_layout_generation;

void cart_free(Cart *cart);
void cart_reset(Cart *cart);
bool cart_load(Cart *cart, int kind, const uint8_t *image, uint32_t size, uint32_t sram_size);
// Makes every coprocessor creation fail as if memory ran out, so that the
// refusal path can be exercised with any board (a test seam).
void cart_set_chip_refusal(bool refuse);
void cart_saveload(Cart *cart, SaveLoadStream *stream);
void cart_sync_coprocessors(Cart *cart, uint64_t master_clock);
// True when the board's coprocessor runs a program of its own between CPU
// accesses and may raise the CPU's IRQ (GSU, CX4, SA-1), so the CPU's idle
// time cannot be skipped ahead without it.
bool cart_coprocessor_runs_alongside(const Cart *cart);
// True when the board's coprocessor holds the CPU's IRQ line low.
bool cart_coprocessor_irq_pending(const Cart *cart);
// True when the board's chip answers this I/O address in bank $00 (SA-1
// $2200-$23FF and $3000-$37FF, GSU $3000-$32FF, S-DD1 $4800-$4807).
bool cart_decodes_io(const Cart *cart, uint16_t addr);
// Reads such an address; the SA-1 leaves undriven bits to the open bus.
uint8_t cart_io_read(Cart *cart, uint16_t addr, uint8_t open_bus);
// Shows a write to the DMA channel registers ($4300-$437F) to the board: the
// S-DD1 learns each transfer's source from them.
void cart_note_dma_register_write(Cart *cart, uint16_t addr, uint8_t value);
void cart_set_master_clock_source(Cart *cart, const uint64_t *clock);
void cart_note_cpu_bus(Cart *cart, uint8_t bank, uint16_t offset);
uint8_t *cart_getRomPtr(Cart *cart, uint8_t bank, uint16_t offset);
uint8_t cart_read(Cart *cart, uint8_t bank, uint16_t offset);
void cart_write(Cart *cart, uint8_t bank, uint16_t offset, uint8_t value);

// ROM loading: header detection, kind, padding, SRAM size.
struct CartHeader {
  uint8_t header_version;
  char title[22];
  uint8_t map_mode_high, map_mode_low;
  uint8_t coprocessor, chips;
  uint32_t rom_size;
  uint32_t ram_size;
  uint8_t region;
  uint8_t maker;
  uint8_t version;
  uint16_t checksum_complement;
  uint16_t checksum;
  char maker_code[3];
  char game_code[5];
  uint32_t flash_size;
  uint32_t exp_ram_size;
  uint8_t special_version;
  uint8_t chip_subtype;
  uint8_t pal;
  uint8_t layout;
  int16_t score;
};

void readHeader(const uint8_t *image, uint32_t size, uint32_t h, CartHeader *out);
bool snes_loadRom(Snes *snes, const uint8_t *image, uint32_t size);
// True with the reason ("ROM too small (6 bytes)") when snes_loadRom would
// refuse the image (an allocation failure aside). The size is judged before
// the bytes are looked at, so a null image with a refused size is enough.
bool snes_rom_refused(const uint8_t *image, uint64_t size, char *why, size_t cap);

// Whether the header loading chooses (the best score of the four places)
// looks like a cartridge's: the start-up check that warns of a file that may
// be no SNES ROM at all. Homebrew assemblers leave the checksum pair as
// placeholder bytes and count the ROM size byte in their own units, so
// neither decides; what every program has is a map byte loading knows and a
// reset vector that leads to code, and a title or an agreeing pair besides.
struct CartHeaderSigns {
  uint32_t offset;     // of the chosen place in the image ($7FC0, $81C0, $FFC0 or $101C0)
  bool title;          // at least 19 of its 21 title bytes are printable (ASCII or katakana)
  bool map_byte;       // byte 21 is $20-$3F with a low nibble of 0-3 or 5, as the score rewards
  bool reset_to_code;  // the reset vector is $8000 or above, and its first opcode lies in the
                       // image and is none of BRK, $FF and STP
  bool checksum_pair;  // checksum and complement agree (their sum is $FFFF)
  bool plausible;      // map byte and reset to code, with a printable title or an agreeing pair
};
// The signs of the chosen header into *chosen (when not null); true when it
// is plausible. An image whose size loading refuses has no signs.
bool snes_rom_header_signs(const uint8_t *image, uint64_t size, CartHeaderSigns *chosen);
// The largest ROM image accepted (the largest cartridges mapped are 8 MiB;
// a copier header may come on top), and the smallest: one 32 KiB bank, the
// least that holds a LoROM header and its vectors.
enum : uint32_t { kMaxRomImageSize = 0x800000 + 512, kMinRomImageSize = 0x8000 };
