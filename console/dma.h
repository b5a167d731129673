// The eight-channel DMA and HDMA controller of $4300-$437F. General DMA runs
// to completion on a $420B write; HDMA is armed by $420C, set up at the frame
// wrap and stepped once per visible line. Every byte goes through the
// machine's buses, so the PPU, the APU ports and the work-RAM port see DMA
// exactly like CPU accesses.
#pragma once
#include <cstdint>

struct Snes;
struct SaveLoadStream;

// One channel. The state block stores the 26-byte image of each channel in
// this order; dma_saveload writes it byte by byte (little-endian words).
struct DmaChannel {
  uint8_t b_adr;            // $43x1: low byte of $21xx
  uint8_t reserved0;
  uint16_t a_adr;           // $43x2/$43x3
  uint8_t a_bank;           // $43x4
  uint8_t reserved1;
  uint16_t size;            // $43x5/$43x6; HDMA indirect address
  uint8_t ind_bank;         // $43x7
  uint8_t reserved2;
  uint16_t table_adr;       // $43x8/$43x9
  uint8_t rep_count;        // $43xA line counter
  uint8_t spare_byte;       // $43xB/$43xF
  uint8_t dma_active;       // from $420B
  uint8_t hdma_active;      // from $420C
  uint8_t mode;             // $43x0 bits 0-2
  uint8_t fixed;            // bit 3
  uint8_t decrement;        // bit 4
  uint8_t indirect;         // bit 6
  uint8_t from_b;           // bit 7: B-bus to A-bus
  uint8_t spare_bit;        // bit 5
  uint8_t do_transfer;      // HDMA transfers on this line
  uint8_t terminated;       // HDMA done for this frame
  uint8_t offset;           // position 0-3 inside the transfer unit
  uint8_t reserved3;
};
static_assert(sizeof(DmaChannel) == 26, "the channel image has a fixed layout");

struct Dma {
  Snes *snes;
  uint8_t hdma_init_pending;  // bit c: channel c enabled since the last set-up
  DmaChannel channel[8];
  uint32_t timer;
  uint8_t busy;
};

// Whether any channel is enabled for HDMA ($420C): only then does the
// beam's HDMA point of a visible line do anything. Whatever changes the
// enabled set moves the beam's epoch (g_snes_beam_epoch), as the quiet span
// the beam works out goes past that point while none is.
inline bool dma_hdma_armed(const Dma *dma) {
  uint8_t any = 0;
  for (const DmaChannel &ch : dma->channel) any |= ch.hdma_active;
  return any != 0;
}

enum {
  kDmaChannelImageSize = 26,
  kDmaBlockSize = 222,
  kDmaOldBlockSize = 216,
};

extern const uint8_t transferLength[8];
extern const uint8_t bAdrOffsets[8][4];

// Hook called when a general DMA to $2118/$2119 starts.
typedef void DmaVramNotifyHook(uint8_t bank, uint16_t address, uint16_t vram_address,
                               uint16_t count);
extern DmaVramNotifyHook *g_vram_notify_hook;

Dma *dma_init(Snes *snes);
void dma_free(Dma *dma);
void dma_reset(Dma *dma);
uint8_t dma_read(Dma *dma, uint16_t address);
void dma_write(Dma *dma, uint16_t address, uint8_t value);
void dma_startDma(Dma *dma, uint8_t value, bool hdma);
bool dma_cycle(Dma *dma);
// A whole $420B transfer: dma_startDma, then dma_cycle until done. A channel
// whose bit is set in cut moves only bytes[c] of its count (none for 0) and
// keeps the rest in its count register, as when HDMA takes the channel
// during the transfer.
void dma_runGeneral(Dma *dma, uint8_t value, uint8_t cut, const uint32_t bytes[8]);
void dma_doDma(Dma *dma);
void dma_initHdma(Dma *dma);
void dma_doHdma(Dma *dma);
void dma_hdmaLoadDescriptor(Dma *dma, int channel);
void dma_primeHdmaFirstLine(Dma *dma);
uint64_t dma_hdmaMasterEstimate(Dma *dma);
uint8_t dma_hdma_pending_init_get(const Dma *dma);
void dma_hdma_pending_init_set(Dma *dma, uint8_t mask);
bool dma_source_is_offmap(uint8_t kind, uint8_t direction, uint8_t bank, uint16_t address);
void dma_set_vram_notify_hook(DmaVramNotifyHook *hook);
void dma_saveload(Dma *dma, SaveLoadStream *stream);
void dma_transferByte(Dma *dma, uint16_t a_adr, uint8_t a_bank, uint8_t b_adr, bool from_b,
                      int channel);
