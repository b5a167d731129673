// The SA-1: a second 65816 on the cartridge with 2 KiB of I-RAM, the
// cartridge's battery RAM as BW-RAM, a banked view of the ROM, a timer, a DMA
// unit with character conversion, an arithmetic unit and a variable-length
// bit reader. The cartridge creates it for SA-1 boards, routes the S-CPU's
// accesses to it and runs it up to the S-CPU's master clock before each one.
// The create/reset/sync/access entry points are declared with the other
// chips in coprocessors.h; this header adds the record and the extras.
#pragma once
#include <cstddef>
#include <cstdint>

#include "coprocessors/coprocessors.h"

struct Interp816Cpu;

// Every register latch and flag of both sides, saved raw (little-endian), so
// the layout is fixed: each field sits at the offset noted beside it.
struct Sa1Regs {
  uint8_t sa1_irq_request;     // 0   $2200 bit 7 as written
  uint8_t sa1_wait;            // 1   $2200 bit 6
  uint8_t sa1_held;            // 2   $2200 bit 5; 1 after reset
  uint8_t sa1_nmi_request;     // 3   $2200 bit 4
  uint8_t message_to_sa1;      // 4   $2200 bits 0-3
  uint8_t cpu_irq_enable;      // 5   $2201 bit 7
  uint8_t cpu_cc_enable;       // 6   $2201 bit 5
  uint8_t nmi_line;            // 7   1 once the NMI now pending has been raised
  uint16_t sa1_reset_vector;   // 8
  uint16_t sa1_nmi_vector;     // 10
  uint16_t sa1_irq_vector;     // 12
  uint8_t cpu_irq_request;     // 14  $2209 bit 7
  uint8_t cpu_irq_replaced;    // 15  $2209 bit 6
  uint8_t cpu_nmi_replaced;    // 16  $2209 bit 4
  uint8_t message_to_cpu;      // 17  $2209 bits 0-3
  uint8_t sa1_cpu_irq_enable;  // 18  $220A bit 7
  uint8_t sa1_timer_enable;    // 19  $220A bit 6
  uint8_t sa1_dma_enable;      // 20  $220A bit 5
  uint8_t sa1_nmi_enable;      // 21  $220A bit 4
  uint16_t cpu_nmi_vector;     // 22  replacement
  uint16_t cpu_irq_vector;     // 24  replacement
  uint8_t timer_linear;        // 26
  uint8_t timer_v_enable;      // 27
  uint8_t timer_h_enable;      // 28
  uint8_t pad29;
  uint16_t timer_h_compare;    // 30
  uint16_t timer_v_compare;    // 32
  uint8_t rom_bank_mapped[4];  // 34  bit 7 of $2220-$2223
  uint8_t rom_bank[4];         // 38  bits 0-2
  uint8_t cpu_bw_block;        // 42  $2224
  uint8_t sa1_bitmap_view;     // 43  $2225 bit 7
  uint8_t sa1_bw_block;        // 44  $2225 bits 0-6
  uint8_t cpu_bw_write;        // 45  $2226
  uint8_t sa1_bw_write;        // 46  $2227
  uint8_t bw_protect;          // 47  $2228 bits 0-3; 15 after reset
  uint8_t cpu_iram_write;      // 48  $2229
  uint8_t sa1_iram_write;      // 49  $222A
  uint8_t dma_enable;          // 50  $2230 bit 7
  uint8_t dma_priority;        // 51  bit 6 (kept, no effect)
  uint8_t dma_cc;              // 52  bit 5
  uint8_t dma_cc_type1;        // 53  bit 4 (0 = type 2)
  uint8_t dma_dest_bw;         // 54  bit 2
  uint8_t dma_source;          // 55  bits 0-1: ROM, BW-RAM, I-RAM, none
  uint8_t cc_end;              // 56  $2231 bit 7
  uint8_t cc_width;            // 57  0-5: 1 << n characters a line
  uint8_t cc_depth;            // 58  0 eight, 1 four, 2 two bits a pixel
  uint8_t pad59;
  uint32_t dma_source_address; // 60
  uint32_t dma_dest_address;   // 64
  uint16_t dma_count;          // 68
  uint8_t bitmap_2bpp;         // 70  $223F bit 7
  uint8_t bitmap_regs[16];     // 71  $2240-$224F
  uint8_t math_cumulative;     // 87
  uint8_t math_divide;         // 88
  uint8_t pad89;
  int16_t math_a;              // 90
  int16_t math_b;              // 92
  uint8_t pad94[2];
  uint64_t math_result;        // 96  40 bits
  uint8_t math_overflow;       // 104
  uint8_t vb_auto;             // 105
  uint8_t vb_length;           // 106 1-16
  uint8_t vb_offset;           // 107 0-7
  uint32_t vb_address;         // 108
  uint8_t cpu_irq_flag;        // 112 S-CPU status bit 7
  uint8_t cpu_cc_flag;         // 113 S-CPU status bit 5
  uint8_t sa1_irq_flag;        // 114 SA-1 status bit 7 (from the S-CPU)
  uint8_t timer_flag;          // 115 bit 6
  uint8_t dma_flag;            // 116 bit 5
  uint8_t nmi_flag;            // 117 bit 4
  uint16_t h_latch;            // 118
  uint16_t v_latch;            // 120
  uint8_t pad122[6];
};
static_assert(sizeof(Sa1Regs) == 128, "the register block is saved raw");
static_assert(offsetof(Sa1Regs, timer_h_compare) == 30 && offsetof(Sa1Regs, dma_source_address) == 60 &&
                  offsetof(Sa1Regs, bitmap_regs) == 71 && offsetof(Sa1Regs, math_result) == 96 &&
                  offsetof(Sa1Regs, vb_address) == 108 && offsetof(Sa1Regs, v_latch) == 120,
              "register block layout");

// Handed to the PC observer when the SA-1 is about to run a watched address.
struct Sa1PcEvent {
  uint32_t pc;  // PB << 16 | PC
  uint32_t zero;
  uint64_t clock;
  uint8_t *iram;
  uint8_t *bwram;
  uint64_t iram_size;
  uint64_t bwram_size;
  uint16_t x;
  uint8_t zero_tail[6];
};

typedef void Sa1Observer(void *user, const Sa1PcEvent *event);

enum { kSa1IramSize = 2048, kSa1StateSize = 2238 };

struct Sa1 {
  uint8_t *rom;
  uint32_t rom_size;
  uint32_t rom_mask;  // size - 1 for a power-of-two size, else 0
  uint8_t *bwram;
  uint32_t bwram_size;
  uint8_t iram[kSa1IramSize];
  Interp816Cpu *cpu;
  Sa1Regs regs;
  uint64_t clock;
  uint64_t instructions;
  uint32_t timer_h;
  uint16_t timer_v;
  uint8_t cc2_line;
  uint8_t cc1_active;
  uint8_t open_bus;
  uint8_t interrupt_kind;  // 0 none, 1 NMI, 2 IRQ: delivered by the current step
  uint32_t waits;
  uint32_t cpu_bus_address;
  Sa1Observer *observer;
  void *observer_user;
  uint32_t observer_pcs[4];
  uint64_t observer_count;

  // What the inline step of a sync reads ROM through, taken at the start of
  // each sync (nothing the SA-1 does moves them): per bank, the ROM behind
  // $8000-$FFFF of a system bank or behind the whole of a bank $C0-$FF, or
  // null where the bus routine decides; the bank registers they were built
  // from; and whether the S-CPU's bus address is on the ROM (a wait per SA-1
  // ROM access).
  const uint8_t *rom_window[256];
  uint64_t rom_window_key;
  uint8_t rom_windows_built;
  uint8_t rom_contention;
};

bool sa1_set_observer(Sa1 *sa1, const uint32_t *pcs, uint64_t count, Sa1Observer *callback, void *user);
uint64_t sa1_instructions_executed(const Sa1 *sa1);
uint64_t sa1_master_clock(const Sa1 *sa1);
// The timer's span step, exposed so tests can hold it against a one-clock
// reference.
void sa1_timer_advance(Sa1 *sa1, uint64_t clocks);
// Starts the SA-1's clock (and its timer) at the given master-clock time;
// the cartridge calls it right after a reset so that the chip does not first
// catch up from 0.
void sa1_anchor_clock(Sa1 *sa1, uint64_t master_clock);
