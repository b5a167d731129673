#include "console/snes_saveload.h"

#include <cmath>
#include <cstring>

#include "console/apu.h"
#include "console/cart.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "base/le_bytes.h"
#include "base/state/saveload.h"
#include "console/snes.h"

namespace {

// Machine part layout: each field starts where the one before it ends
// (spare bytes named where they sit); both layouts share the head.
constexpr size_t kMHpos = 0;                               // u16
constexpr size_t kMVpos = kMHpos + 2;                      // u16
constexpr size_t kMApuOwed = kMVpos + 2 + 4;               // f64 bits as two u32, after 4 spare
constexpr size_t kMHIrqOn = kMApuOwed + 8;                 // u8
constexpr size_t kMVIrqOn = kMHIrqOn + 1;                  // u8
constexpr size_t kMNmiOn = kMVIrqOn + 1;                   // u8
constexpr size_t kMHtime = kMNmiOn + 1 + 1;                // u16, after 1 spare
constexpr size_t kMVtime = kMHtime + 2;                    // u16
constexpr size_t kMNmiFlag = kMVtime + 2;                  // u8
constexpr size_t kMIrqFlag = kMNmiFlag + 1;                // u8
constexpr size_t kMHeadEnd = kMIrqFlag + 1;
// This build's layout.
constexpr size_t kMIrqsRaised = kMHeadEnd + 2;             // u32, after 2 spare
constexpr size_t kMIrqlessFrames = kMIrqsRaised + 4;       // u32
constexpr size_t kMIrqlessVtime = kMIrqlessFrames + 4;     // u16
constexpr size_t kMIrqThisFrame = kMIrqlessVtime + 2;      // u8
constexpr size_t kMLateChecks = kMIrqThisFrame + 1 + 1;    // u32, after 1 spare
constexpr size_t kMLatePoint = kMLateChecks + 4;           // u32
constexpr size_t kMLateLine = kMLatePoint + 4;             // u16
constexpr size_t kMLateDistance = kMLateLine + 2;          // u16
constexpr size_t kMBehindWrites = kMLateDistance + 2;      // u32
constexpr size_t kMBehindValue = kMBehindWrites + 4;       // u16
constexpr size_t kMBehindLine = kMBehindValue + 2;         // u16
constexpr size_t kMVblank = kMBehindLine + 2 + 20;         // u8, after 20 spare
constexpr size_t kMHdmaBeamOff = kMVblank + 1;             // u8
constexpr size_t kMAutoJoypadOn = kMHdmaBeamOff + 1;       // u8
constexpr size_t kMAutoJoypadBusy = kMAutoJoypadOn + 1 + 1;  // u16, after 1 spare
constexpr size_t kMWrioBit7 = kMAutoJoypadBusy + 2;        // u8
constexpr size_t kMWrmpya = kMWrioBit7 + 1;                // u8
constexpr size_t kMMulResult = kMWrmpya + 1;               // u16
constexpr size_t kMDividend = kMMulResult + 2;             // u16
constexpr size_t kMQuotient = kMDividend + 2;              // u16
constexpr size_t kMEnd = kMQuotient + 2 + 2;               // 2 spare
static_assert(kMEnd == kSnesMachinePartSize, "the machine part's fields add up to its size");
// The older layout.
constexpr size_t kOldVblank = kMHeadEnd;                   // u8
constexpr size_t kOldAutoJoypadOn = kOldVblank + 1;        // u8
constexpr size_t kOldAutoJoypadBusy = kOldAutoJoypadOn + 1;  // u16
constexpr size_t kOldMulResult = kOldAutoJoypadBusy + 2 + 2;  // u16, after 2 spare
constexpr size_t kOldDividend = kOldMulResult + 2;         // u16
constexpr size_t kOldQuotient = kOldDividend + 2;          // u16
constexpr size_t kOldEnd = kOldQuotient + 2 + 2;           // 2 spare
static_assert(kOldEnd == kSnesOldMachinePartSize, "the older machine part's fields add up to its size");

// The part both machine layouts share.
void machine_head_to_image(const Snes *snes, uint8_t *b) {
  le_put16(b + kMHpos, snes->hpos);
  le_put16(b + kMVpos, snes->vpos);
  uint64_t owed;
  std::memcpy(&owed, &snes->apu_cycles_owed, 8);
  le_put32(b + kMApuOwed, (uint32_t)owed);
  le_put32(b + kMApuOwed + 4, (uint32_t)(owed >> 32));
  b[kMHIrqOn] = snes->h_irq_enabled;
  b[kMVIrqOn] = snes->v_irq_enabled;
  b[kMNmiOn] = snes->nmi_enabled;
  le_put16(b + kMHtime, snes->htime);
  le_put16(b + kMVtime, snes->vtime);
  b[kMNmiFlag] = snes->nmi_flag;
  b[kMIrqFlag] = snes->irq_flag;
}

// The beam position indexes the line tables and the APU debt becomes a cycle
// count, so values no running console can hold refuse the block: the answer
// is null, or why the part is refused.
const char *machine_head_from_image(Snes *snes, const uint8_t *b) {
  uint16_t h = le_get16(b + kMHpos), v = le_get16(b + kMVpos);
  uint64_t owed_bits = le_get32(b + kMApuOwed) | (uint64_t)le_get32(b + kMApuOwed + 4) << 32;
  double owed;
  std::memcpy(&owed, &owed_bits, 8);
  if (h >= kMasterClocksPerLine) return "the beam's horizontal position lies past the end of a line";
  if (v >= kLinesPerFrame) return "the beam's line lies past the end of a frame";
  if (!std::isfinite(owed) || owed < 0 || owed > 1e12) return "the APU cycles owed are not a count a console can reach";
  snes->hpos = h;
  snes->vpos = v;
  snes->apu_cycles_owed = owed;
  snes->apu_cycles_deferred = 0;  // they belonged to the APU state being replaced
  snes->h_irq_enabled = b[kMHIrqOn] != 0;
  snes->v_irq_enabled = b[kMVIrqOn] != 0;
  snes->nmi_enabled = b[kMNmiOn] != 0;
  snes->htime = le_get16(b + kMHtime) & 0x1FF;
  snes->vtime = le_get16(b + kMVtime) & 0x1FF;
  snes->nmi_flag = b[kMNmiFlag] != 0;
  snes->irq_flag = b[kMIrqFlag] != 0;
  return nullptr;
}

void machine_to_image(const Snes *snes, uint8_t *b) {
  std::memset(b, 0, kSnesMachinePartSize);
  machine_head_to_image(snes, b);
  const SnesIrqDiagnostics &d = snes->irq_diag;
  le_put32(b + kMIrqsRaised, d.irqs_raised);
  le_put32(b + kMIrqlessFrames, d.irqless_frames);
  le_put16(b + kMIrqlessVtime, d.irqless_vtime);
  b[kMIrqThisFrame] = d.irq_this_frame;
  le_put32(b + kMLateChecks, d.late_checks);
  le_put32(b + kMLatePoint, d.late_point);
  le_put16(b + kMLateLine, d.late_line);
  le_put16(b + kMLateDistance, d.late_distance);
  le_put32(b + kMBehindWrites, d.vtime_behind_writes);
  le_put16(b + kMBehindValue, d.vtime_behind_value);
  le_put16(b + kMBehindLine, d.vtime_behind_line);
  b[kMVblank] = snes->vblank;
  b[kMHdmaBeamOff] = snes->hdma_beam_off;
  b[kMAutoJoypadOn] = snes->auto_joypad_enabled;
  le_put16(b + kMAutoJoypadBusy, snes->auto_joypad_busy);
  b[kMWrioBit7] = snes->wrio_bit7;
  b[kMWrmpya] = snes->wrmpya;
  le_put16(b + kMMulResult, snes->mul_result);
  le_put16(b + kMDividend, snes->dividend);
  le_put16(b + kMQuotient, snes->quotient);
}

const char *machine_from_image(Snes *snes, const uint8_t *b) {
  if (const char *why = machine_head_from_image(snes, b)) return why;
  SnesIrqDiagnostics &d = snes->irq_diag;
  d.irqs_raised = le_get32(b + kMIrqsRaised);
  d.irqless_frames = le_get32(b + kMIrqlessFrames);
  d.irqless_vtime = le_get16(b + kMIrqlessVtime);
  d.irq_this_frame = b[kMIrqThisFrame];
  d.late_checks = le_get32(b + kMLateChecks);
  d.late_point = le_get32(b + kMLatePoint);
  d.late_line = le_get16(b + kMLateLine);
  d.late_distance = le_get16(b + kMLateDistance);
  d.vtime_behind_writes = le_get32(b + kMBehindWrites);
  d.vtime_behind_value = le_get16(b + kMBehindValue);
  d.vtime_behind_line = le_get16(b + kMBehindLine);
  snes->vblank = b[kMVblank] != 0;
  snes->hdma_beam_off = b[kMHdmaBeamOff] != 0;
  snes->auto_joypad_enabled = b[kMAutoJoypadOn] != 0;
  snes->auto_joypad_busy = le_get16(b + kMAutoJoypadBusy);
  snes->wrio_bit7 = b[kMWrioBit7] != 0;
  snes->wrmpya = b[kMWrmpya];
  snes->mul_result = le_get16(b + kMMulResult);
  snes->dividend = le_get16(b + kMDividend);
  snes->quotient = le_get16(b + kMQuotient);
  return nullptr;
}

// The older layout carries only the shared head, vblank, the automatic read
// and the multiply/divide results; everything it lacks starts from zero.
const char *old_machine_from_image(Snes *snes, const uint8_t *b) {
  Snes loaded = *snes;
  if (const char *why = machine_head_from_image(&loaded, b)) return why;
  loaded.irq_diag = SnesIrqDiagnostics{};
  loaded.hdma_beam_off = 0;
  loaded.wrio_bit7 = 0;
  loaded.wrmpya = 0;
  loaded.vblank = b[kOldVblank] != 0;
  loaded.auto_joypad_enabled = b[kOldAutoJoypadOn] != 0;
  loaded.auto_joypad_busy = le_get16(b + kOldAutoJoypadBusy);
  loaded.mul_result = le_get16(b + kOldMulResult);
  loaded.dividend = le_get16(b + kOldDividend);
  loaded.quotient = le_get16(b + kOldQuotient);
  *snes = loaded;
  return nullptr;
}

void transfer_machine(Snes *snes, SaveLoadStream *stream, bool older) {
  // Zeroed so that a dry run, whose transfers fill nothing, reads a valid part.
  uint8_t image[kSnesMachinePartSize] = {};
  if (sl_saving(stream)) {
    machine_to_image(snes, image);
    sl_transfer(stream, image, kSnesMachinePartSize);
    return;
  }
  sl_transfer(stream, image, older ? kSnesOldMachinePartSize : kSnesMachinePartSize);
  if (sl_failed(stream)) return;
  const char *why = older ? old_machine_from_image(snes, image) : machine_from_image(snes, image);
  if (why) sl_fail(stream, why);
}

void transfer_joypad_lines(Snes *snes, SaveLoadStream *stream) {
  uint8_t b[7] = {};
  if (sl_saving(stream)) {
    b[0] = snes->strobe_latch;
    b[1] = snes->serial_counter[0];
    b[2] = snes->serial_counter[1];
    le_put16(b + 3, snes->latched_word[0]);
    le_put16(b + 5, snes->latched_word[1]);
  }
  sl_transfer(stream, b, 1);
  sl_transfer(stream, b + 1, 1);
  sl_transfer(stream, b + 2, 1);
  sl_transfer(stream, b + 3, 2);
  sl_transfer(stream, b + 5, 2);
  if (sl_saving(stream) || sl_failed(stream)) return;
  snes->strobe_latch = b[0] != 0;
  // A serial line shifts out 16 bits and then stays at its end.
  snes->serial_counter[0] = b[1] > 16 ? 16 : b[1];
  snes->serial_counter[1] = b[2] > 16 ? 16 : b[2];
  snes->latched_word[0] = le_get16(b + 3);
  snes->latched_word[1] = le_get16(b + 5);
}

// A stream that keeps the first bytes it is given and then stops.
struct HeadCapture {
  SaveLoadStream stream;
  uint8_t bytes[8];
  int count;
};

void capture_transfer(SaveLoadStream *stream, void *data, uint64_t length) {
  HeadCapture *cap = reinterpret_cast<HeadCapture *>(stream);
  if (sl_failed(stream)) return;
  uint64_t take = length < (uint64_t)(8 - cap->count) ? length : (uint64_t)(8 - cap->count);
  std::memcpy(cap->bytes + cap->count, data, take);
  cap->count += (int)take;
  if (cap->count == 8) sl_fail(stream, "the block's start is captured");
}

}  // namespace

// The PPU block's opening words, as this header publishes them for loaders,
// are the ones the PPU writes.
static_assert((uint32_t)kSnesPpuBlockMagic == (uint32_t)kPpuStateMagic &&
                  (uint32_t)kSnesPpuBlockSize == (uint32_t)kPpuStatePayload,
              "the PPU block start seen by loaders is the one the PPU writes");

bool snes_saveload_older_layout_follows(SaveLoadStream *stream, int version) {
  if (version > 7 || sl_saving(stream) || !stream->peek) return false;
  uint8_t next[8];
  if (!stream->peek(stream, kDmaOldBlockSize, next, sizeof next)) return false;
  return le_get32(next) == (uint32_t)kSnesPpuBlockMagic && le_get32(next + 4) == (uint32_t)kSnesPpuBlockSize;
}

int snes_ppu_block_start(Ppu *ppu, uint8_t out[8]) {
  HeadCapture cap = {};
  cap.stream.transfer = capture_transfer;
  cap.stream.direction = 1;
  ppu_saveload(ppu, &cap.stream);
  std::memcpy(out, cap.bytes, (size_t)cap.count);
  return cap.count;
}

void snes_saveload(Snes *snes, SaveLoadStream *stream) {
  const int version = snes_state_version(stream);
  cpu_saveload(snes->cpu, stream);
  apu_saveload(snes->apu, stream);

  const bool older = snes_saveload_older_layout_follows(stream, version);
  // The layout is decided here once; the DMA part must not decide otherwise
  // on its own look-ahead.
  SaveLoadPeekFn *peek = stream->peek;
  if (!older) stream->peek = nullptr;
  dma_saveload(snes->dma, stream);
  stream->peek = peek;
  if (older && !sl_failed(stream)) dma_hdma_pending_init_set(snes->dma, 0);

  ppu_saveload(snes->ppu, stream);
  cart_saveload(snes->cart, stream);
  if (version >= 6) transfer_machine(snes, stream, older);

  sl_transfer(stream, snes->wram, kSnesWramSize);
  uint8_t port[4] = {};
  le_put32(port, snes->wram_port_addr);
  sl_transfer(stream, port, 4);
  const bool loading = !sl_saving(stream);
  if (loading && !sl_failed(stream)) snes->wram_port_addr = le_get32(port) & (kSnesWramSize - 1);

  if (version >= 7) {
    transfer_joypad_lines(snes, stream);
  } else if (loading) {
    snes->strobe_latch = 0;
    snes->serial_counter[0] = snes->serial_counter[1] = 0;
    snes->latched_word[0] = snes->latched_word[1] = 0;
  }
  if (version >= 8) joypad_saveload(stream);
  if (version >= 10) {
    uint8_t flag = snes->beam_nmi_flag;
    sl_transfer(stream, &flag, 1);
    if (loading && !sl_failed(stream)) snes->beam_nmi_flag = flag != 0;
  } else if (loading) {
    snes->beam_nmi_flag = 0;
  }
  snes->cpu->e = 0;
}
