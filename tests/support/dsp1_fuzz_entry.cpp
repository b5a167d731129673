/*
 * Builds one DSP-1 from a fuzz input and runs the input's script of host operations on it. After
 * every operation it checks that the indices and flags stay within range. A state block loaded
 * from the input must also save, load into a fresh instance and save again to the same bytes. The
 * first failed check ends the script and gives kDsp1FuzzBroken.
 */
#include "support/dsp1_fuzz_entry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "coprocessors/dsp1.h"
#include "support/memory_stream.h"

namespace {

struct DspDeleter {
  void operator()(Dsp1 *d) const { dsp1_destroy(d); }
};

// Each index must stay below the size of what it addresses, and each flag must be 0 or 1. The owed
// count must not go negative, and remainder must stay below kDsp1MasterHz.
bool indices_in_range(const Dsp1 *d) {
  return d->pc < 0x800 && d->rp < 0x400 && d->dp < 0x100 && d->sp < 16 && d->rqm <= 1 && d->drc <= 1 &&
         d->drs <= 1 && d->owed >= 0 && d->remainder < kDsp1MasterHz;
}

std::vector<uint8_t> save(Dsp1 *d) {
  return memory_stream_save([d](SaveLoadStream *s) { dsp1_saveload(d, s); });
}

}  // namespace

Dsp1FuzzVerdict dsp1_fuzz_one(const uint8_t *data, size_t size) {
  std::unique_ptr<Dsp1, DspDeleter> owner{dsp1_create()};
  Dsp1 *d = owner.get();
  // If creation fails, the input counts as passing.
  if (!d) return kDsp1FuzzOk;
  std::vector<uint8_t> image(kDsp1FirmwareSize, 0);
  std::memcpy(image.data(), data, std::min(size, (size_t)kDsp1FirmwareSize));
  dsp1_load_firmware_bytes(d, image.data(), kDsp1FirmwareSize, nullptr);
  // The script starts right after the firmware, so an input of 8192 bytes or fewer runs no
  // operations.
  size_t at = std::min(size, (size_t)kDsp1FirmwareSize);
  uint64_t clock = 0;
  // Reads past the end yield 0, so a truncated operand still lets its operation run.
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  bool ok = true;
  for (int ops = 0; at < size && ops < 400 && ok; ops++) {
    const uint8_t op = next();
    switch (op & 7) {
      case 0:
      case 1:  // run up to 4 Ki master clocks (about 1,400 instructions)
        // The step is 12 bits: the first byte times 16 plus the low nibble of the second. For
        // example, 0xFF, 0x0F gives 4095.
        clock += (uint64_t)next() << 4 | (next() & 15);
        dsp1_sync(d, clock);
        break;
      case 2:
        // Bit 7 of the operation byte selects the port.
        dsp1_read(d, op >> 7);
        break;
      case 3:
        dsp1_write(d, op >> 7, next());
        break;
      case 4:  // the clock steps back
        // The step back is clamped so the unsigned clock stops at 0 instead of wrapping.
        clock -= std::min<uint64_t>(clock, next());
        dsp1_sync(d, clock);
        break;
      case 5:
        dsp1_reset(d);
        break;
      case 6: {  // a state block from the input, then a round trip
        std::vector<uint8_t> block(kDsp1StateSize, 0);
        for (uint8_t &b : block) b = next();
        memory_stream_load(block, [d](SaveLoadStream *s) { dsp1_saveload(d, s); });
        const std::vector<uint8_t> once = save(d);
        std::unique_ptr<Dsp1, DspDeleter> copy{dsp1_create()};
        memory_stream_load(once, [&](SaveLoadStream *s) { dsp1_saveload(copy.get(), s); });
        // The second save comes from a fresh copy, so any state that a load drops or alters makes
        // the bytes differ.
        ok = save(copy.get()) == once;
        // Re-anchors the loaded device to the script's clock, so the next sync counts from here.
        dsp1_set_clock_anchor(d, clock);
        break;
      }
      default:
        dsp1_write_data_ram(d, next(), next());
        break;
    }
    if (ok) ok = indices_in_range(d);
  }
  return ok ? kDsp1FuzzOk : kDsp1FuzzBroken;
}
