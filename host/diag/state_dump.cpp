/*
 * Writes one moment of the console as a family of files named from a directory, a plain name and a
 * per-file suffix, all opened through open_dump, which refuses any path that would not fit.
 * snes_state_dump checks the name, then writes in order the picture (a packed raw copy and a BMP),
 * the memories through write_blob, the PPU and DMA registers as JSON, the frame's PPU write log,
 * the DMA log, the Super FX job log when that chip is present, the APU port events and a summary.
 * The result is -1 when the picture, a binary file or the APU file fails. Failures of the other
 * text files only print a message.
 */
#include "host/diag/state_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "coprocessors/coprocessors.h"
#include "base/picture/picture_writer.h"
#include "host/audio/audio_trace.h"
#include "host/diag/ppudma_recorder.h"
#include "runtime/guest/cpu_state.h"
#include "platform/publish.h"
#include "platform/publish_paths.h"

namespace {

// kDmaRecord is the byte stride of one DMA event in the collection buffer; the field reads below
// use offsets up to 19 of each record.
enum { kPathSize = 1024, kDmaRecord = 20 };

// The dump path; false (and a message) when it does not fit: a cut path
// would write somewhere else.
bool dump_path(char *out, const char *dir, const char *name, const char *suffix) {
  // snprintf returns the length it wanted, so n >= kPathSize means the path was cut. An empty dir
  // gives "name.suffix" with no leading slash.
  int n = std::snprintf(out, kPathSize, "%s%s%s%s", dir, *dir ? "/" : "", name, suffix);
  if (n < 0 || n >= kPathSize) {
    std::fprintf(stderr, "state_dump: path too long for '%s%s'\n", name, suffix);
    return false;
  }
  return true;
}

FILE *open_dump(const char *dir, const char *name, const char *suffix, const char *mode) {
  char path[kPathSize];
  if (!dump_path(path, dir, name, suffix)) return nullptr;
  FILE *f = platform_open_report(path, mode);
  if (!f) std::fprintf(stderr, "state_dump: cannot open '%s'\n", path);
  return f;
}

// Source codes 0 to 3 have names; any other value prints "?".
const char *source_name(uint8_t source) {
  static const char *const kNames[] = {"cpu", "dma", "hdma", "replay"};
  return source < 4 ? kNames[source] : "?";
}

const char *port_event_name(uint8_t kind) {
  switch (kind) {
    case kAudioEventCpuPortWrite: return "cpu_wr";
    case kAudioEventSpcPortRead: return "spc_rd";
    case kAudioEventSpcPortWrite: return "spc_wr";
    case kAudioEventCpuPortRead: return "cpu_rd";
    case kAudioEventCpuPortApply: return "cpu_ap";
    default: return "?";
  }
}

// A null PPU writes nothing, which leaves the file empty. The two name-base registers are packed
// low and high into one bg_tile_adr value. The Mode 7 centre and offsets are cast to int16_t so
// that they print signed.
void write_regs(FILE *f, const Ppu *p, uint32_t frame) {
  if (!p) return;
  std::fprintf(f, "{\n  \"frame\": %u,\n", frame);
  std::fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", p->inidisp, p->obsel,
               p->bgmode, p->mosaic);
  std::fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", p->bgsc[0], p->bgsc[1], p->bgsc[2],
               p->bgsc[3], (unsigned)(p->bg12nba | p->bg34nba << 8));
  std::fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", p->bghofs[0], p->bghofs[1],
               p->bghofs[2], p->bghofs[3], p->bgvofs[0], p->bgvofs[1], p->bgvofs[2], p->bgvofs[3]);
  std::fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", p->m7sel,
               p->setini, p->m7a, p->m7b, p->m7c, p->m7d, (int16_t)p->m7x, (int16_t)p->m7y, (int16_t)p->m7hofs,
               (int16_t)p->m7vofs);
  // Four window-select bytes are packed into one number: w12sel in the low byte, then w34sel,
  // wobjsel and reserved in the top byte.
  uint32_t windowsel = p->w12sel | p->w34sel << 8 | p->wobjsel << 16 | (uint32_t)p->reserved << 24;
  std::fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", p->fixed_color, windowsel,
               (unsigned)(p->wbglog | p->wobjlog << 8));
  std::fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", p->wh[0], p->wh[1], p->wh[2], p->wh[3]);
  std::fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", p->tm, p->ts, p->tmw, p->tsw);
  std::fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", p->cgwsel, p->cgadsub);
  // Without g_snes or its DMA unit the "dma" array is left empty. Channel 7 gets no trailing
  // comma, which keeps the JSON valid.
  std::fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", g_halvex_last_hdmaen);
  if (g_snes && g_snes->dma) {
    for (int c = 0; c < 8; c++) {
      const DmaChannel *ch = &g_snes->dma->channel[c];
      std::fprintf(f,
                   "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, \"aBank\": %u, "
                   "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
                   c, ch->mode, ch->indirect, ch->from_b, ch->b_adr, ch->a_bank, ch->a_adr, ch->ind_bank, ch->size,
                   ch->hdma_active, c < 7 ? "," : "");
    }
  }
  std::fprintf(f, "  ]\n}\n");
}

// Refuses null, empty, either path separator and any "..", even one inside a name such as "a..b".
bool plain_file_name(const char *name) {
  return name && *name && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

}  // namespace

// The fclose check matters because buffered data may only fail to reach the file when it is
// closed.
int write_blob(const char *dir, const char *name, const char *suffix, const void *data, size_t length) {
  FILE *f = open_dump(dir, name, suffix, "wb");
  if (!f) return -1;
  bool ok = std::fwrite(data, 1, length, f) == length;
  if (std::fclose(f) != 0) ok = false;
  return ok ? 0 : -1;
}

int snes_state_dump(const char *dir, const char *name, const uint32_t *pixels, int pitch, int offset, int height,
                    uint32_t frame) {
  // A null directory is treated like an empty one, which means the working directory.
  if (!dir) dir = "";
  if (!plain_file_name(name)) {
    std::fprintf(stderr, "state_dump: the name must be a plain file name: '%s'\n", name ? name : "(null)");
    return -1;
  }
  int result = 0;
  // Without g_snes the PPU falls back to g_ppu, and the cart is null, so no SRAM or Super FX files
  // are written.
  const Ppu *ppu = g_snes ? g_snes->ppu : g_ppu;
  const Cart *cart = g_snes ? g_snes->cart : nullptr;

  // 1. Picture.
  bool picture = pixels && height >= 1;
  // The 256 columns read from each row must lie inside it.
  if (picture && (offset < 0 || pitch < 0 || (int64_t)pitch < ((int64_t)offset + 256) * 4)) {
    // For example, an offset of 8 pixels needs a pitch of at least (8 + 256) * 4 = 1056 bytes. A
    // 1024-byte pitch lands here, which drops the picture but keeps the rest of the dump.
    std::fprintf(stderr, "state_dump: picture rows of %d bytes cannot hold 256 columns from %d\n", pitch, offset);
    picture = false;
    result = -1;
  }
  if (picture) {
    std::vector<uint8_t> buffer;
    try {
      // Each packed row is 256 pixels of 4 bytes, so 1024 bytes. If the allocation throws, the
      // picture is skipped and the dump reports failure.
      buffer.resize((size_t)height * 1024);
    } catch (...) {
      result = -1;
      picture = false;
    }
    if (picture) {
      for (int y = 0; y < height; y++)
        std::memcpy(&buffer[(size_t)y * 1024], (const uint8_t *)(pixels + offset) + (size_t)pitch * y, 1024);
      if (write_blob(dir, name, ".fb.bgrx", buffer.data(), buffer.size()) != 0) result = -1;
      FILE *f = open_dump(dir, name, ".fb.bmp", "wb");
      if (!f) {
        result = -1;
      } else {
        // The BMP is built from the packed copy, so its width is always 256 whatever the source
        // pitch was.
        Picture shown = picture_of((const uint32_t *)buffer.data(), 256, height);
        bool ok = picture_write_stream(&shown, kPictureBmp24, f);
        if (std::fclose(f) != 0 || !ok) result = -1;
      }
    }
  }

  // 2. Memories.
  if (write_blob(dir, name, ".wram.bin", g_ram, sizeof g_ram) != 0) result = -1;
  if (ppu) {
    if (write_blob(dir, name, ".vram.bin", ppu->vram, sizeof ppu->vram) != 0) result = -1;
    if (write_blob(dir, name, ".cgram.bin", ppu->cgram, sizeof ppu->cgram) != 0) result = -1;
    // The OAM file is 544 bytes: the 512-byte main table followed by the 32-byte high table.
    uint8_t oam[544];
    std::memcpy(oam, ppu->oam, 512);
    std::memcpy(oam + 512, ppu->oam_high, 32);
    if (write_blob(dir, name, ".oam.bin", oam, sizeof oam) != 0) result = -1;
  }
  // SRAM is written only when the cart has an SRAM buffer of nonzero size.
  if (cart && cart->sram && cart->sram_size)
    if (write_blob(dir, name, ".sram.bin", cart->sram, cart->sram_size) != 0) result = -1;

  // 3. Registers and logs.
  if (FILE *f = open_dump(dir, name, ".regs.json", "w")) {
    // The outcome of this file and the logs below (apart from the APU file) does not change the
    // result.
    write_regs(f, ppu, frame);
    std::fclose(f);
  }
  if (FILE *f = open_dump(dir, name, ".ppuw.tsv", "w")) {
    // Room for 65536 entries of this frame. The truncated flag is reported in the header line, so
    // a reader knows the ring lost part of the frame.
    std::vector<PpuWriteLogEntry> log(65536);
    int truncated = 0;
    int n = ppu_wlog_collect(frame, log.data(), (int)log.size(), &truncated);
    std::fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", truncated ? "\t(ring evicted part of this frame)" : "");
    for (int i = 0; i < n; i++)
      std::fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", log[i].frame, (int)(int16_t)log[i].line, log[i].address,
                   log[i].value, source_name(log[i].source));
    std::fclose(f);
  }
  if (FILE *f = open_dump(dir, name, ".dma.tsv", "w")) {
    // This is a raw byte buffer for 4096 records that the collector fills as PpuDmaEvent. Each
    // field is then copied out by memcpy at a fixed offset: frame at 0, line at 4, phase at 6,
    // channel at 7, direction at 8, source bank at 9, B register at 10, source address at 12,
    // destination at 14, size at 16.
    std::vector<uint8_t> events((size_t)4096 * kDmaRecord);
    size_t count = 0;
    ppudma_dma_collect(frame, (PpuDmaEvent *)events.data(), 4096, &count);
    std::fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize\n");
    // Capped at 4096 even if the collector reports a larger count, so the loop never reads past
    // the buffer.
    for (size_t i = 0; i < count && i < 4096; i++) {
      const uint8_t *e = &events[i * kDmaRecord];
      uint32_t ev_frame, size;
      int16_t line;
      uint16_t src, dest;
      std::memcpy(&ev_frame, e, 4);
      std::memcpy(&line, e + 4, 2);
      std::memcpy(&src, e + 12, 2);
      std::memcpy(&dest, e + 14, 2);
      std::memcpy(&size, e + 16, 4);
      // The B-bus register is printed as 21xx because only its low byte is stored, at offset 10.
      std::fprintf(f, "%d\t%d\t%s\t%u\t%s\t%02X:%04X\t21%02X\t%04X\t%u\n", (int)ev_frame, line,
                   e[6] ? "raster" : "cpu", e[7], e[8] ? "B2A" : "A2B", e[9], src, e[10], dest, size);
    }
    std::fclose(f);
  }
  if (cart && cart->superfx) {
    if (FILE *f = open_dump(dir, name, ".gsu.tsv", "w")) {
      std::vector<SuperFxJob> jobs(4096);
      int n = superfx_job_log(jobs.data(), (int)jobs.size());
      std::fprintf(f, "# start_master\tstop_master\tclocks\tpc24\n");
      // A job with a zero stop_master prints -1 clocks instead of a difference. The PC is masked
      // to 24 bits.
      for (int i = 0; i < n; i++)
        std::fprintf(f, "%llu\t%llu\t%lld\t%06X\n", (unsigned long long)jobs[i].start_master,
                     (unsigned long long)jobs[i].stop_master,
                     jobs[i].stop_master ? (long long)(jobs[i].stop_master - jobs[i].start_master) : -1ll,
                     jobs[i].pc24 & 0xFFFFFFu);
      std::fclose(f);
    }
  }

  // 4. APU port events: their completeness counts toward the result.
  if (FILE *f = open_dump(dir, name, ".apu.tsv", "w")) {
    // Up to 65536 records are allocated on the heap. An allocation failure counts against the
    // result, as does a failed open.
    AudioTracePortRecord *records = (AudioTracePortRecord *)std::calloc(65536, sizeof(AudioTracePortRecord));
    if (!records) {
      std::fprintf(stderr, "state_dump: cannot allocate audio-port snapshot\n");
      std::fclose(f);
      result = -1;
    } else {
      uint64_t oldest = 0, total = 0;
      // Copies up to 65536 port events, starting from index 0, and returns how many it copied.
      size_t n = audio_trace_copy_port_events(0, 65536, records, &oldest, &total);
      std::fprintf(f, "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
      for (size_t i = 0; i < n; i++)
        std::fprintf(f, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", records[i].frame, (unsigned)(uint16_t)records[i].line,
                     records[i].hclock, port_event_name(records[i].kind), records[i].port, records[i].value,
                     (unsigned long long)records[i].sample);
      std::free(records);
      // ferror catches failed prints and fclose catches a failed final flush. Either one makes the
      // dump incomplete.
      bool ok = !std::ferror(f);
      if (std::fclose(f) != 0) ok = false;
      if (!ok) result = -1;
    }
  } else {
    result = -1;
  }

  // 5. Summary.
  if (FILE *f = open_dump(dir, name, ".info.json", "w")) {
    // fb_height is 0 when no picture was written, so a reader can tell that the picture files are
    // missing.
    std::fprintf(f,
                 "{\"frame\": %u, \"fb_width\": 256, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", "
                 "\"source\": \"halvex\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, "
                 "\"vpos\": %u, \"hpos\": %u}\n",
                 frame, picture ? height : 0, g_snes_ppu_dbg_layer_mask, cart ? cart->sram_size : 0u,
                 (unsigned long long)g_cpu.master_clock, g_snes ? g_snes->vpos : 0u, g_snes ? g_snes->hpos : 0u);
    std::fclose(f);
  }
  return result;
}
