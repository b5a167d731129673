// The S-DD1's registers, memory controller, DMA and CPU-read decompression,
// and its state block.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/state/saveload.h"
#include "coprocessors/coprocessors.h"
#include "coprocessors/sdd1.h"
#include "coprocessors/sdd1_internal.h"
#include "platform/env_switch.h"

namespace {

// A decompression never yields more than this in one go: the DMA size
// register counts 16 bits and 0 stands for 65536.
constexpr uint32_t kMaxRun = 65536;

// Caps how many lines each debug trace prints: take() counts up to limit and refuses after that.
struct TraceBudget {
  unsigned used, limit;
  bool take() { return used < limit ? (used++, true) : false; }
};
// These budgets are process-wide statics, shared by every Sdd1 record.
TraceBudget s_write_budget{0, 30}, s_ch_write_budget{0, 30}, s_decomp_budget{0, 10},
    s_cpu_read_budget{0, 20}, s_cpu_decomp_budget{0, 10}, s_mmc_budget{0, 50}, s_test_budget{0, 10};

bool mmc_map_on(void) {
  // -1 means the switch has not been read yet; it is read once and cached.
  static int on = -1;
  if (on < 0) {
    on = env_switch_on("HALVEX_MMC_MAP");
  }
  return on == 1;
}

void print_first16(const uint8_t *bytes, uint32_t length) {
  for (uint32_t i = 0; i < length && i < 16; i++) std::fprintf(stderr, "%02X ", bytes[i]);
  std::fputc('\n', stderr);
}

void release_channel(Sdd1Channel &ch) {
  std::free(ch.buffer);
  // Frees the buffer and resets every field, built and active included.
  ch = Sdd1Channel{};
}

void release_shadow(Sdd1Shadow &sh) {
  // Unlike release_channel, this keeps the mirrored address and count.
  std::free(sh.buffer);
  sh.buffer = nullptr;
  sh.length = sh.position = 0;
  sh.enabled = 0;
}

// Runs the decompressor over `length` bytes (1-65536); returns the address
// after the compressed bytes it consumed.
uint32_t decompress(Sdd1ByteReader *read, void *context, uint32_t address, uint8_t *out, uint32_t length) {
  Sdd1Decoder d;
  // Start the decoder on the reader, run it over out, then end it to learn where the compressed
  // bytes stopped.
  sdd1_decoder_start(&d, read, context, address);
  sdd1_ol_launch(&d, out, length);
  return sdd1_decoder_end(&d);
}

uint32_t min3(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t m = a < b ? a : b;
  return m < c ? m : c;
}

}  // namespace

bool sdd1_debug_on(void) {
  static int on = -1;
  if (on < 0) on = env_switch_on("HALVEX_SDD1_DEBUG");
  return on == 1;
}

Sdd1 *sdd1_create(uint8_t *rom, uint32_t rom_size, uint8_t *, uint32_t) {
  // The record is zero-filled, so the banks stay 0 until sdd1_reset; without a ROM its size is
  // forced to 0. The last two parameters are ignored.
  Sdd1 *sdd1 = static_cast<Sdd1 *>(std::calloc(1, sizeof(Sdd1)));
  if (!sdd1) return nullptr;
  sdd1->rom = rom;
  sdd1->rom_size = rom ? rom_size : 0;
  return sdd1;
}

void sdd1_reset(Sdd1 *sdd1) {
  if (!sdd1) return;
  // Bank register i maps megabyte i onto itself.
  for (int i = 0; i < 4; i++) sdd1->bank[i] = (uint8_t)i;
  sdd1->dma_enable = sdd1->decomp_enable = 0;
  for (int c = 0; c < 8; c++) {
    release_channel(sdd1->channel[c]);
    // A reset also drops each shadow's mirrored address and count.
    std::free(sdd1->shadow[c].buffer);
    sdd1->shadow[c] = Sdd1Shadow{};
  }
}

void sdd1_destroy(Sdd1 *sdd1) {
  if (!sdd1) return;
  for (int c = 0; c < 8; c++) {
    std::free(sdd1->channel[c].buffer);
    std::free(sdd1->shadow[c].buffer);
  }
  std::free(sdd1);
}

// There is no timed work: every decompression runs inside the call that asks for it.
void sdd1_sync(Sdd1 *, uint64_t) {}

// ---- registers ----------------------------------------------------------

uint8_t sdd1_read(Sdd1 *sdd1, uint16_t address) {
  // Only addresses with bit 3 clear answer: $4800 and $4801 are the enables, $4804-$4807 the
  // banks, and everything else reads 0.
  if (!sdd1 || (address & 8)) return 0;
  switch (address & 7) {
    case 0: return sdd1->dma_enable;
    case 1: return sdd1->decomp_enable;
    case 4: case 5: case 6: case 7: return sdd1->bank[address & 3];
    default: return 0;
  }
}

void sdd1_write(Sdd1 *sdd1, uint16_t address, uint8_t value) {
  if (!sdd1 || (address & 8)) return;
  const int reg = address & 7;
  if (reg <= 1 && sdd1_debug_on() && s_write_budget.take())
    std::fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", reg, value, address);
  switch (reg) {
    case 0:
      sdd1->dma_enable = value;
      break;
    case 1:
      // Each channel enabled in both masks gets its shadow armed; a shadow that was armed but is
      // now off is released along with any partly read buffer.
      sdd1->decomp_enable = value;
      for (int c = 0; c < 8; c++) {
        Sdd1Shadow &sh = sdd1->shadow[c];
        if ((sdd1->dma_enable & value) >> c & 1) sh.enabled = 1;
        else if (sh.enabled) release_shadow(sh);
      }
      break;
    case 4: case 5: case 6: case 7:
      // Bits 0-3 select a megabyte, and bit 7 folds banks in the LoROM window.
      sdd1->bank[reg & 3] = value & 0x8F;
      break;
    default:
      break;
  }
}

void sdd1_dma_channel_write(Sdd1 *sdd1, uint16_t address, uint8_t value) {
  if (!sdd1 || address < 0x4300 || address > 0x437F) return;
  // Address bits 4-6 pick the channel. Bytes 2-4 form the 24-bit address and bytes 5-6 the 16-bit
  // count.
  const int c = (address >> 4) & 7;
  Sdd1Shadow &sh = sdd1->shadow[c];
  const int reg = address & 0xF;
  if (reg >= 2 && reg <= 6 && sdd1_debug_on() && s_ch_write_budget.take())
    std::fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", c, address, value);
  switch (reg) {
    case 2: sh.address = (sh.address & 0xFFFF00u) | value; break;
    case 3: sh.address = (sh.address & 0xFF00FFu) | (uint32_t)value << 8; break;
    case 4: sh.address = (sh.address & 0x00FFFFu) | (uint32_t)value << 16; break;
    case 5: sh.count = (uint16_t)((sh.count & 0xFF00) | value); break;
    case 6: sh.count = (uint16_t)((sh.count & 0x00FF) | value << 8); break;
    default: break;
  }
}

// ---- memory controller --------------------------------------------------

uint32_t sdd1_mmc_offset(Sdd1 *sdd1, uint32_t address) {
  if (!sdd1) return 0xFFFFFFFFu;
  address &= 0xFFFFFF;
  // Address bits 20-21 pick a register, and that register's low 4 bits replace address bits 20-23;
  // bit 7 falls out of the mask. Example: bank[0] = 2 and address $C12345 give $212345.
  const uint32_t off = (((uint32_t)sdd1->bank[(address >> 20) & 3] << 20) & 0xFFFFFF) | (address & 0xFFFFF);
  // An offset past the ROM's end maps nowhere.
  const uint32_t result = off < sdd1->rom_size ? off : 0xFFFFFFFFu;
  if (mmc_map_on()) {
    const uint32_t page = address & 0xFFF000;
    if (page == 0xC20000 || page == 0xC2D000 || page == 0xCA6000)
      std::fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", address, result,
                   sdd1->bank[0], sdd1->bank[1], sdd1->bank[2], sdd1->bank[3]);
  }
  return result;
}

uint8_t sdd1_mmc_read_byte(Sdd1 *sdd1, uint32_t address) {
  if (!sdd1 || !sdd1->rom) return 0;
  address &= 0xFFFFFF;
  const uint32_t off = (((uint32_t)sdd1->bank[(address >> 20) & 3] << 20) & 0xFFFFFF) | (address & 0xFFFFF);
  // A read past the ROM's end gives 0.
  const uint8_t byte = off < sdd1->rom_size ? sdd1->rom[off] : 0;
  if (sdd1_debug_on() && s_mmc_budget.take())
    std::fprintf(stderr,
                 "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X "
                 "r4806=%02X r4807=%02X)\n",
                 address, off, sdd1->rom_size, byte, sdd1->bank[0], sdd1->bank[1], sdd1->bank[2], sdd1->bank[3]);
  return byte;
}

uint8_t sdd1_mmc_read(Sdd1 *sdd1, uint32_t address) { return sdd1_mmc_read_byte(sdd1, address); }

uint8_t sdd1_read_from_stream(void *sdd1, uint32_t address) {
  // This matches the byte-reader signature the decoder takes, with the record as context.
  return sdd1_mmc_read_byte(static_cast<Sdd1 *>(sdd1), address);
}

uint32_t sdd1_lorom_window_offset(Sdd1 *sdd1, uint8_t bank, uint16_t offset) {
  // The LoROM view holds only banks without bit 6, at $8000 and up, 32 KiB per bank; $80-$9F
  // already fold onto $00-$1F through the 0x7F mask.
  if (!sdd1 || (bank & 0x40) || offset < 0x8000) return 0xFFFFFFFFu;
  uint32_t number = bank & 0x7F;
  // Bit 7 of $4805 and $4807 folds $20-$3F and $A0-$BF onto $00-$1F.
  if (bank >= 0x20 && bank <= 0x3F && (sdd1->bank[1] & 0x80)) number = bank & 0x1F;
  if (bank >= 0xA0 && bank <= 0xBF && (sdd1->bank[3] & 0x80)) number = bank & 0x1F;
  // Example: bank $21, offset $9234 with $4805 bit 7 set gives number 1 and offset $9234; without
  // the fold it would be $109234.
  const uint32_t off = number << 15 | (offset & 0x7FFF);
  return off < sdd1->rom_size ? off : 0xFFFFFFFFu;
}

// ---- DMA decompression --------------------------------------------------

void sdd1_dma_init(Sdd1 *sdd1, int channel, uint32_t address, uint32_t size) {
  if (!sdd1 || channel < 0 || channel >= 8 || !sdd1->rom) return;
  // Nothing starts unless the channel's bit is set in both $4800 and $4801.
  if (!((sdd1->dma_enable & sdd1->decomp_enable) >> channel & 1)) return;
  Sdd1Channel &ch = sdd1->channel[channel];
  release_channel(ch);
  ch.active = 1;
  ch.source = ch.current = address & 0xFFFFFF;
  // A size of 0 means 65536.
  ch.remaining = (size & 0xFFFF) ? (size & 0xFFFF) : kMaxRun;
}

bool sdd1_dma_active(Sdd1 *sdd1, int channel) {
  if (!sdd1 || channel < 0 || channel >= 8) return false;
  const Sdd1Channel &ch = sdd1->channel[channel];
  return ch.active && ch.remaining > 0;
}

uint32_t sdd1_dma_src_addr(Sdd1 *sdd1, int channel) {
  if (!sdd1 || channel < 0 || channel >= 8) return 0;
  return sdd1->channel[channel].source;
}

uint8_t sdd1_dma_get_byte(Sdd1 *sdd1, int channel) {
  if (!sdd1_dma_active(sdd1, channel)) return 0;
  Sdd1Channel &ch = sdd1->channel[channel];
  const uint8_t bit = (uint8_t)(1u << channel);
  // The first byte builds the buffer; until then the channel only holds its source and count.
  if (!ch.built) {
    // The whole transfer at once, so that every later byte is a buffer read.
    const uint32_t length = ch.remaining < kMaxRun ? ch.remaining : kMaxRun;
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(length));
    if (!buffer) {
      ch.active = 0;
      sdd1->decomp_enable &= (uint8_t)~bit;
      return 0;
    }
    // current moves past the compressed bytes the run consumed.
    ch.current = decompress(sdd1_read_from_stream, sdd1, ch.current, buffer, length);
    std::free(ch.buffer);
    ch.buffer = buffer;
    ch.length = length;
    ch.position = 0;
    ch.built = 1;
    if (sdd1_debug_on() && s_decomp_budget.take()) {
      std::fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, ch.source,
                   ch.remaining, length);
      print_first16(buffer, length);
    }
  }
  uint8_t byte = 0;
  // Reads past the buffer give 0.
  if (ch.position < ch.length) byte = ch.buffer[ch.position++];
  // After the last byte the channel goes idle and its $4801 bit clears, so another transfer needs
  // $4801 written again.
  if (--ch.remaining == 0) {
    ch.active = 0;
    sdd1->decomp_enable &= (uint8_t)~bit;
  }
  return byte;
}

// ---- CPU-read decompression ---------------------------------------------

bool sdd1_cpu_read(Sdd1 *sdd1, uint32_t address, uint8_t *out) {
  if (!sdd1 || !out) return false;
  address &= 0xFFFFFF;
  const uint8_t enabled = sdd1->dma_enable & sdd1->decomp_enable;
  if (sdd1_debug_on() && s_cpu_read_budget.take())
    std::fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address, enabled,
                 sdd1->dma_enable, sdd1->decomp_enable);
  if (!enabled) return false;
  // The first enabled channel whose mirrored address equals the read address serves it. Each read
  // at that address yields the next decompressed byte.
  for (int c = 0; c < 8; c++) {
    if (!(enabled >> c & 1)) continue;
    Sdd1Shadow &sh = sdd1->shadow[c];
    if (sh.address != address) continue;
    if (!sh.buffer) {
      // A count of 0 decompresses 65536 bytes.
      const uint32_t length = sh.count ? sh.count : kMaxRun;
      uint8_t *buffer = static_cast<uint8_t *>(std::malloc(length));
      // If allocation fails, the read is reported as not served.
      if (!buffer) return false;
      decompress(sdd1_read_from_stream, sdd1, address, buffer, length);
      sh.buffer = buffer;
      sh.length = length;
      sh.position = 0;
      if (sdd1_debug_on() && s_cpu_decomp_budget.take()) {
        std::fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", c, address, length);
        print_first16(buffer, length);
      }
    }
    if (sh.position < sh.length) *out = sh.buffer[sh.position++];
    // Once the buffer is used up, the shadow is released with its address kept, and the channel's
    // $4801 bit clears.
    if (sh.position >= sh.length) {
      release_shadow(sh);
      sdd1->decomp_enable &= (uint8_t)~(1u << c);
    }
    return true;
  }
  // No enabled channel claimed this address.
  return false;
}

// ---- standalone decompression -------------------------------------------

void sdd1_decompress(uint8_t *out, const uint8_t *in, size_t in_length, uint16_t length) {
  if (!out) return;
  // A null input reads as an empty one, and a length of 0 means 65536.
  Sdd1Buffer buffer{in, in ? in_length : 0};
  const uint32_t n = length ? length : kMaxRun;
  decompress(sdd1_read_from_buf, &buffer, 0, out, n);
  if (sdd1_debug_on() && s_test_budget.take()) {
    std::fprintf(stderr, "[SDD1_DECOMP_TEST] len=%d first16: ", (int)n);
    print_first16(out, n);
  }
}

uint32_t sdd1_decompress_to_buf(Sdd1 *sdd1, uint32_t address, uint32_t count, uint8_t *out, uint32_t capacity) {
  if (!sdd1 || !out || !sdd1->rom || count == 0 || capacity == 0) return 0;
  // At most 65535 bytes, and never more than count or capacity.
  const uint32_t n = min3(count, capacity, 65535);
  decompress(sdd1_read_from_stream, sdd1, address & 0xFFFFFF, out, n);
  return n;
}

uint32_t sdd1_test_decompress(Sdd1 *sdd1, uint32_t address, uint32_t count, uint8_t *out, uint32_t capacity) {
  if (!sdd1 || !out || !sdd1->rom || count == 0 || capacity == 0) return 0;
  // The ROM is copied from the mapped offset into a zero-filled scratch of wanted + 256 bytes, and
  // the decompressor reads that copy; bytes past the ROM's end stay 0.
  const uint32_t offset = sdd1_mmc_offset(sdd1, address);
  if (offset == 0xFFFFFFFFu) return 0;
  const uint32_t wanted = count < capacity ? count : capacity;
  const size_t copy = (size_t)wanted + 256;
  uint8_t *scratch = static_cast<uint8_t *>(std::calloc(copy, 1));
  if (!scratch) return 0;
  for (size_t i = 0; i < copy && offset + i < sdd1->rom_size; i++) scratch[i] = sdd1->rom[offset + i];
  const uint32_t n = min3(count, capacity, 65535);
  Sdd1Buffer buffer{scratch, copy};
  decompress(sdd1_read_from_buf, &buffer, 0, out, n);
  std::free(scratch);
  return n;
}

// ---- state ----------------------------------------------------------------

void sdd1_saveload(Sdd1 *sdd1, SaveLoadStream *stream) {
  if (!sdd1 || !stream) return;
  // Order: both enables, the four banks, then per channel 14 bytes: active, then source, current
  // and remaining as 4 little-endian bytes each, then built.
  sl_transfer(stream, &sdd1->dma_enable, 1);
  sl_transfer(stream, &sdd1->decomp_enable, 1);
  sl_transfer(stream, sdd1->bank, 4);
  for (int c = 0; c < 8; c++) {
    Sdd1Channel &ch = sdd1->channel[c];
    uint8_t b[14];
    if (sl_saving(stream)) {
      b[0] = ch.active;
      for (int i = 0; i < 4; i++) {
        b[1 + i] = (uint8_t)(ch.source >> (8 * i));
        b[5 + i] = (uint8_t)(ch.current >> (8 * i));
        b[9 + i] = (uint8_t)(ch.remaining >> (8 * i));
      }
      b[13] = ch.built;
    }
    sl_transfer(stream, b, sizeof b);
    if (!sl_saving(stream)) {
      // A DMA runs whole inside the write that starts it, so a state never
      // falls inside one; and the decompressed buffers are not saved.
      // Whatever the block says, the channel comes back idle.
      release_channel(ch);
      uint32_t source = 0, current = 0, remaining = 0;
      for (int i = 0; i < 4; i++) {
        source |= (uint32_t)b[1 + i] << (8 * i);
        current |= (uint32_t)b[5 + i] << (8 * i);
        remaining |= (uint32_t)b[9 + i] << (8 * i);
      }
      ch.source = source & 0xFFFFFF;
      ch.current = current & 0xFFFFFF;
      // remaining is clamped to 65536; active and built are not restored.
      ch.remaining = remaining <= kMaxRun ? remaining : kMaxRun;
    }
  }
  if (!sl_saving(stream)) {
    // The banks are masked as a register write would mask them.
    for (int i = 0; i < 4; i++) sdd1->bank[i] &= 0x8F;
    for (int c = 0; c < 8; c++) {
      // Shadow buffers are freed, so a read in progress restarts from a fresh decompression.
      std::free(sdd1->shadow[c].buffer);
      const uint32_t address = sdd1->shadow[c].address;
      const uint16_t count = sdd1->shadow[c].count;
      sdd1->shadow[c] = Sdd1Shadow{};
      // The mirrored DMA registers are the console's; the DMA block
      // restores them, so the shadow keeps what it mirrored.
      sdd1->shadow[c].address = address;
      sdd1->shadow[c].count = count;
    }
  }
}
