// The SA-1's lifecycle, clocking, interrupts, PC observer and saved state.
// It runs inside the S-CPU's bus accesses, so it leaves the interpreter's
// process-wide current instruction address as the S-CPU had it.
#include "coprocessors/sa1_internal.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/cpu/interp816.h"
#include "base/state/saveload.h"
#include "coprocessors/coprocessor_hooks.h"

static void reset_fields(Sa1 *s) {
  std::memset(&s->regs, 0, sizeof s->regs);
  std::memset(s->iram, 0, sizeof s->iram);
  Sa1Regs &r = s->regs;
  r.sa1_held = 1;
  for (int i = 0; i < 4; i++) r.rom_bank[i] = (uint8_t)i;
  r.bw_protect = 15;
  r.vb_length = 16;
  s->clock = 0;
  s->instructions = 0;
  s->timer_h = 0;
  s->timer_v = 0;
  s->cc2_line = 0;
  s->cc1_active = 0;
  s->waits = 0;
  s->cpu_bus_address = 0;
  s->open_bus = 0xFF;
  s->interrupt_kind = 0;
}

Sa1 *sa1_create(uint8_t *rom, uint32_t rom_size, uint8_t *bwram, uint32_t bwram_size) {
  Sa1 *s = (Sa1 *)std::calloc(1, sizeof(Sa1));
  if (!s) return nullptr;
  s->rom = rom;
  s->rom_size = rom ? rom_size : 0;
  s->rom_mask = (s->rom_size && !(s->rom_size & (s->rom_size - 1))) ? s->rom_size - 1 : 0;
  s->bwram = bwram;
  s->bwram_size = bwram ? bwram_size : 0;
  s->cpu = interp816_init(s, sa1_bus_read, sa1_bus_write);
  if (!s->cpu) {
    std::free(s);
    return nullptr;
  }
  // The game's own operand quirk belongs to the S-CPU only.
  interp816_set_main_cpu_quirks(s->cpu, 0);
  interp816_set_brk_hook_enabled(s->cpu, 0);
  sa1_reset(s);
  return s;
}

void sa1_reset(Sa1 *s) {
  if (!s) return;
  reset_fields(s);
  const uint32_t pc = g_interp816_cur_pc;
  interp816_reset(s->cpu);
  g_interp816_cur_pc = pc;
  interp816_set_brk_hook_enabled(s->cpu, 0);
  // The reset vector fetch went through the SA-1 bus.
  s->open_bus = 0xFF;
  s->waits = 0;
}

void sa1_anchor_clock(Sa1 *s, uint64_t master_clock) {
  if (!s) return;
  s->clock = master_clock;
  s->timer_h = 0;
  s->timer_v = 0;
}

void sa1_destroy(Sa1 *s) {
  if (!s) return;
  interp816_free(s->cpu);
  std::free(s);
}

void sa1_release(Sa1 *s) {
  Interp816Cpu *cpu = s->cpu;
  interp816_reset(cpu);
  cpu->PC = s->regs.sa1_reset_vector;
  cpu->PB = 0;
  cpu->DB = 0;
  cpu->waiting = 0;
  cpu->stopped = 0;
  s->regs.sa1_iram_write = 0;
}

void sa1_set_cpu_bus_address(Sa1 *s, uint32_t address) {
  if (s) s->cpu_bus_address = address & 0xFFFFFF;
}

bool sa1_cpu_irq_pending(Sa1 *s) {
  if (!s) return false;
  const Sa1Regs &r = s->regs;
  return (r.cpu_irq_enable && r.cpu_irq_flag) || (r.cpu_cc_enable && r.cpu_cc_flag);
}

uint64_t sa1_instructions_executed(const Sa1 *s) { return s ? s->instructions : 0; }
uint64_t sa1_master_clock(const Sa1 *s) { return s ? s->clock : 0; }

bool sa1_set_observer(Sa1 *s, const uint32_t *pcs, uint64_t count, Sa1Observer *callback, void *user) {
  if (!s) return false;
  // Clearing always succeeds, whatever list comes with it.
  if (callback && count > 4) return false;
  if (callback) {
    if (!pcs || count == 0) return false;
    for (uint64_t i = 0; i < count; i++)
      if (pcs[i] > 0xFFFFFF) return false;
    for (uint64_t i = 0; i < count; i++) s->observer_pcs[i] = pcs[i];
  } else {
    count = 0;
    user = nullptr;
  }
  s->observer_count = count;
  s->observer_user = user;
  s->observer = callback;
  return true;
}

// ---- clocking ---------------------------------------------------------------

// Whether the next step runs an instruction rather than an interrupt.
static bool next_step_is_instruction(const Interp816Cpu *c) {
  if (c->stopped) return false;
  if (c->waiting) return c->irq_wanted && !c->nmi_wanted;
  return !c->nmi_wanted && (c->i || !c->irq_wanted);
}

static void notify_observer(Sa1 *s) {
  const Interp816Cpu *c = s->cpu;
  if (!next_step_is_instruction(c)) return;
  const uint32_t pc = (uint32_t)c->PB << 16 | c->PC;
  for (uint64_t i = 0; i < s->observer_count && i < 4; i++) {
    if (s->observer_pcs[i] != pc) continue;
    Sa1PcEvent ev{};
    ev.pc = pc;
    ev.clock = s->clock;
    ev.iram = s->iram;
    ev.bwram = s->bwram;
    ev.iram_size = kSa1IramSize;
    ev.bwram_size = s->bwram_size;
    ev.x = c->X;
    s->observer(s->observer_user, &ev);
    return;
  }
}

// Chooses the interrupt of this step. The NMI input is edge-triggered: it is
// raised once when its enable and flag meet, so a flag the handler has not
// yet cleared does not re-enter the handler before its first instruction.
// The IRQ input is a level: it follows its sources.
static inline void choose_interrupt(Sa1 *s) {
  Sa1Regs &r = s->regs;
  Interp816Cpu *c = s->cpu;
  // The four enables ($220A) and the four flags sit in two runs of four
  // bytes: with all enables or all flags clear, no source is up.
  static_assert(offsetof(Sa1Regs, sa1_nmi_enable) == offsetof(Sa1Regs, sa1_cpu_irq_enable) + 3 &&
                    offsetof(Sa1Regs, nmi_flag) == offsetof(Sa1Regs, sa1_irq_flag) + 3,
                "interrupt enables and flags");
  uint32_t enables, flags;
  std::memcpy(&enables, &r.sa1_cpu_irq_enable, 4);
  std::memcpy(&flags, &r.sa1_irq_flag, 4);
  if (enables == 0 || flags == 0) {
    r.nmi_line = 0;
    c->irq_wanted = 0;
    if (c->nmi_wanted) s->interrupt_kind = 1;
    return;
  }
  const bool nmi = r.sa1_nmi_enable && r.nmi_flag;
  if (!nmi) r.nmi_line = 0;
  if (nmi && !r.nmi_line) {
    r.nmi_line = 1;
    c->nmi_wanted = 1;
  }
  const bool irq = (r.sa1_timer_enable && r.timer_flag) || (r.sa1_dma_enable && r.dma_flag) ||
                   (r.sa1_cpu_irq_enable && r.sa1_irq_flag);
  c->irq_wanted = irq;
  if (c->nmi_wanted) s->interrupt_kind = 1;
  else if (irq) s->interrupt_kind = 2;
}

// The sync loop over a given interpreter step: the SA-1's own inline step,
// or the interpreter through the record's bus callbacks (the reference).
template <int Step(Interp816Cpu *)>
static void sync_with(Sa1 *s, uint64_t target) {
  if (!s) return;
  const uint32_t saved_pc = g_interp816_cur_pc;
  Interp816Cpu *c = s->cpu;
  sa1_prepare_step(s);
  // The coverage capture's note, when it records: the switch does not
  // change inside a sync.
  const CoprocessorHooks &hooks = g_coprocessor_hooks;
  auto *const note = hooks.capture_on && hooks.capture_on() ? hooks.capture_instruction : nullptr;
  const bool capture = note != nullptr;
  while (s->clock < target) {
    if (s->regs.sa1_held || s->regs.sa1_wait) {
      // Held or waiting, only time passes: skip to the target in whole
      // 2-clock passes.
      const uint64_t span = (target - s->clock + 1) & ~(uint64_t)1;
      s->clock += span;
      sa1_timer_advance(s, span);
      break;
    }
    choose_interrupt(s);
    s->waits = 0;
    if (s->observer) notify_observer(s);
    uint32_t pc = 0;
    uint8_t mx = 0, e = 0;
    if (capture) {
      pc = (uint32_t)c->PB << 16 | c->PC;
      mx = (uint8_t)(c->x | c->m << 1);
      e = c->e;
    }
    int cycles = Step(c);
    if (cycles < 1) cycles = 1;
    if (capture) note(1, pc, mx, e, (uint32_t)cycles);
    const uint64_t span = 2 * ((uint64_t)cycles + s->waits);
    s->clock += span;
    sa1_timer_run(s, span);
    s->instructions++;
    s->interrupt_kind = 0;
  }
  g_interp816_cur_pc = saved_pc;
}

void sa1_sync(Sa1 *s, uint64_t target) { sync_with<sa1_interp_step>(s, target); }
void sa1_sync_reference(Sa1 *s, uint64_t target) { sync_with<interp816_runOpcode>(s, target); }

// ---- state ------------------------------------------------------------------

// Loaded values are held to their ranges so the units never index past
// their tables or divide by a bad width.
static void sanitize(Sa1 *s) {
  Sa1Regs &r = s->regs;
  uint8_t *flags[] = {&r.sa1_irq_request, &r.sa1_wait, &r.sa1_held, &r.sa1_nmi_request, &r.cpu_irq_enable,
                      &r.cpu_cc_enable, &r.nmi_line, &r.cpu_irq_request, &r.cpu_irq_replaced,
                      &r.cpu_nmi_replaced, &r.sa1_cpu_irq_enable, &r.sa1_timer_enable, &r.sa1_dma_enable,
                      &r.sa1_nmi_enable, &r.timer_linear, &r.timer_v_enable, &r.timer_h_enable,
                      &r.sa1_bitmap_view, &r.cpu_bw_write, &r.sa1_bw_write, &r.dma_enable, &r.dma_priority,
                      &r.dma_cc, &r.dma_cc_type1, &r.dma_dest_bw, &r.cc_end, &r.bitmap_2bpp,
                      &r.math_cumulative, &r.math_divide, &r.math_overflow, &r.vb_auto, &r.cpu_irq_flag,
                      &r.cpu_cc_flag, &r.sa1_irq_flag, &r.timer_flag, &r.dma_flag, &r.nmi_flag};
  for (uint8_t *f : flags) *f = *f ? 1 : 0;
  for (int i = 0; i < 4; i++) {
    r.rom_bank_mapped[i] = r.rom_bank_mapped[i] ? 1 : 0;
    r.rom_bank[i] &= 7;
  }
  r.message_to_sa1 &= 15;
  r.message_to_cpu &= 15;
  r.cpu_bw_block &= 0x1F;
  r.sa1_bw_block &= 0x7F;
  r.bw_protect &= 15;
  r.dma_source &= 3;
  if (r.cc_width > 5) r.cc_width = 5;
  if (r.cc_depth > 2) r.cc_depth = 2;
  r.dma_source_address &= 0xFFFFFF;
  r.dma_dest_address &= 0xFFFFFF;
  r.math_result &= 0xFFFFFFFFFFull;
  if (r.vb_length < 1 || r.vb_length > 16) r.vb_length = (r.vb_length & 15) ? (r.vb_length & 15) : 16;
  r.vb_offset &= 7;
  r.vb_address &= 0xFFFFFF;
  r.pad29 = r.pad59 = r.pad89 = 0;
  std::memset(r.pad94, 0, sizeof r.pad94);
  std::memset(r.pad122, 0, sizeof r.pad122);
  s->timer_h %= r.timer_linear ? 2048u : 1364u;
  s->timer_v %= r.timer_linear ? 512 : 262;
  s->cc2_line &= 15;
  s->cc1_active = s->cc1_active ? 1 : 0;
  // The interrupt kind lives only inside a step: the sync clears it after
  // each, so between syncs, where every state is saved, it is 0. Another
  // value never came from a running chip, and kept it would hand the next
  // instruction's vector reads the SA-1's own vectors. Taking it as 0 rather
  // than refusing the state keeps every saved state loading; the next step
  // chooses its interrupt again from the loaded flags and requests.
  s->interrupt_kind = 0;
  s->cpu_bus_address &= 0xFFFFFF;
}

void sa1_saveload(Sa1 *s, SaveLoadStream *stream) {
  if (!s || !stream) return;
  // A load that runs short leaves the chip as it was.
  const bool loading = !sl_saving(stream);
  Sa1 kept;
  Interp816Cpu kept_cpu;
  if (loading) {
    kept = *s;
    kept_cpu = *s->cpu;
  }
  interp816_saveload(s->cpu, stream);
  sl_transfer(stream, &s->regs, sizeof s->regs);
  sl_transfer(stream, s->iram, sizeof s->iram);
  sl_transfer(stream, &s->clock, 8);
  sl_transfer(stream, &s->instructions, 8);
  sl_transfer(stream, &s->timer_h, 4);
  sl_transfer(stream, &s->timer_v, 2);
  sl_transfer(stream, &s->cc2_line, 1);
  sl_transfer(stream, &s->cc1_active, 1);
  sl_transfer(stream, &s->open_bus, 1);
  sl_transfer(stream, &s->interrupt_kind, 1);
  sl_transfer(stream, &s->waits, 4);
  sl_transfer(stream, &s->cpu_bus_address, 4);
  if (loading && sl_failed(stream)) {
    *s = kept;
    *s->cpu = kept_cpu;
  } else if (loading) {
    sanitize(s);
    interp816_set_main_cpu_quirks(s->cpu, 0);
    interp816_set_brk_hook_enabled(s->cpu, 0);
  }
}
