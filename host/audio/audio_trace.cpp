/*
 * Keeps a diagnostic record of the emulated audio path. Hooks fire when samples are produced, the
 * output consumes them, DSP registers are written or the CPU and SPC700 exchange port values. Each
 * hook updates counters in s_stats and appends to fixed rings of PCM frames, events, port records
 * and one-per-second snapshots. Every ring is indexed by an ever-growing counter, and the copy
 * functions hand readers a range of it under the APU lock, along with the oldest index still held.
 * Snapshots also write a line to an optional statistics log chosen by the HALVEX_AUDIO_STATS
 * switch on first use, and audio_trace_reset clears everything, so the log is chosen again.
 */
#include "host/audio/audio_trace.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/snes.h"
#include "base/apu_lock.h"
#include "console/console_hooks.h"
#include "platform/env_switch.h"
#include "platform/platform.h"
#include "base/le_bytes.h"
#include "platform/publish.h"
#include "platform/publish_paths.h"

namespace {

// One stereo sample pair as produced, kept in s_pcm for WAV dumps.
struct Frame {
  int16_t left, right;
};

// Rings are indexed by free-running counters; a slot is the counter modulo
// the ring's size, so a reader can tell how much of a range was overwritten.
Frame s_pcm[kAudioTracePcmFrames];
AudioTraceEvent s_events[kAudioTraceEvents];
AudioTracePortRecord s_ports[kAudioTracePortRecords];
// Port records ever written; taken modulo the ring size, it gives the next slot in s_ports.
uint64_t s_port_count;
AudioTraceSnap s_snaps[kAudioTraceSnaps];
AudioTraceStats s_stats;
// Optional callback that fills in the beam line and horizontal clock for port records; when it is
// null both stay 0.
AudioTraceBeamProbe *s_beam_probe;

// Per-port state that keeps repeated identical reads and writes out of the record. cpu_wr_pending
// is set when the CPU applies a nonzero value and cleared by the SPC700's next read, so a second
// apply before that read counts as an overrun. The fresh flags force the next read on the other
// side to be recorded even if its value matches the last one.
struct PortState {
  uint8_t cpu_wr_pending, spc_rd_fresh, spc_rd_last, cpu_rd_fresh, cpu_rd_last, spc_wr_last;
};
PortState s_port[4];
// Per port, 0x100 | cpu_rd_last while cpu_rd_fresh is clear, else 0 (also
// before the first read): what audio_trace_cpu_port_read_known hands the
// console.
uint16_t s_cpu_port_read_known[4];

// Event index of the drop-run event still being extended, or -1 when the last sample was not
// dropped.
int64_t s_open_drop_event = -1;
// Largest frame count seen in one consume call; audio_trace_consume_quantum reports it.
uint32_t s_max_consume_chunk;

int s_stats_mode = -1;  // -1 undecided, 0 off, 1 on
FILE *s_stats_out;
bool s_stats_header_written;
bool s_have_snap;
uint64_t s_last_snap_ms;

// Takes the next event slot, overwriting the oldest once the ring is full. It stamps the slot with
// the current produced-sample count and producer and returns it so a caller can extend it later.
AudioTraceEvent &new_event(uint8_t kind, uint32_t count, uint8_t reg, uint8_t value) {
  AudioTraceEvent &e = s_events[s_stats.event_count % kAudioTraceEvents];
  e.sample = s_stats.produced;
  e.count = count;
  e.kind = kind, e.reg = reg, e.value = value, e.producer = (uint8_t)g_console_apu_producer;
  s_stats.event_count++;
  return e;
}

void close_drop_run(void) { s_open_drop_event = -1; }

// Every port hook leaves a record with the beam position and an event.
void port_record(uint8_t kind, int port, uint8_t value) {
  AudioTracePortRecord &r = s_ports[s_port_count % kAudioTracePortRecords];
  uint32_t line = 0, hclock = 0;
  if (s_beam_probe) s_beam_probe(&line, &hclock);
  r.sample = s_stats.produced;
  r.frame = snes_frame_counter;
  r.line = (int16_t)line;
  r.hclock = (uint16_t)hclock;
  r.kind = kind, r.port = (uint8_t)port, r.value = value;
  s_port_count++;
  // The event's count field carries the frame counter here.
  new_event(kind, snes_frame_counter, (uint8_t)port, value);
}

void open_stats_log(void) {
  const char *v = env_switch_value("HALVEX_AUDIO_STATS");
  // Set to off first, so an unset or off switch, or a report file that fails to open, leaves
  // logging off until the next reset instead of being retried at every snapshot.
  s_stats_mode = 0;
  if (!v || env_switch_text_is_off(v)) return;
  if (std::strcmp(v, "1") == 0) {
    s_stats_out = stderr;
  } else {
    s_stats_out = platform_open_report(v, "a");
    if (!s_stats_out) return;
  }
  s_stats_mode = 1;
}

void write_stats_line(uint64_t now, uint32_t occupancy) {
  // The log is decided at the first snapshot, not at start-up.
  if (s_stats_mode < 0) open_stats_log();
  if (s_stats_mode != 1) return;
  if (!s_stats_header_written) {
    std::fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater "
               "prod_cpu prod_audio missing_frames priming\n",
               s_stats_out);
    s_stats_header_written = true;
  }
  const AudioTraceStats &s = s_stats;
  std::fprintf(s_stats_out, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
               (unsigned long long)now, (unsigned long long)s.produced, (unsigned long long)s.consumed,
               (unsigned long long)s.dropped, (unsigned long long)s.dropped_audible, (unsigned long long)s.drop_runs,
               (unsigned long long)s.underflows, (unsigned long long)s.consume_calls, occupancy, s.occupancy_hiwater,
               (unsigned long long)s.prod_cpu, (unsigned long long)s.prod_audio,
               (unsigned long long)s.missing_frames, (unsigned long long)s.priming);
  std::fflush(s_stats_out);
}

// Accumulates the largest magnitude, the sum of squares and the count, from which a maximum and an
// RMS can be derived.
void divergence(AudioTraceDivergence &d, double x) {
  if (std::fabs(x) > d.max) d.max = std::fabs(x);
  d.sumsq += x * x;
  d.count++;
}

// Copies up to count records of a ring whose newest index is `total`.
template <typename T>
size_t copy_ring(const T *ring, size_t size, uint64_t total, uint64_t first, size_t count, T *out,
                 uint64_t *oldest_out) {
  // Indices below oldest have been overwritten. Example: size 8 and total 20 give oldest 12, so a
  // request from first 5 starts at 12 and yields at most 8 records; with out null it only counts
  // them.
  const uint64_t oldest = total > size ? total - size : 0;
  if (oldest_out) *oldest_out = oldest;
  size_t n = 0;
  for (uint64_t i = first < oldest ? oldest : first; i < total && n < count; i++) {
    if (out) out[n] = ring[i % size];
    n++;
  }
  return n;
}

}  // namespace

void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t occupancy) {
  AudioTraceStats &s = s_stats;
  s_pcm[s.produced % kAudioTracePcmFrames] = {left, right};
  // Consecutive dropped samples extend one drop-run event, whose count grows by one per sample. A
  // non-dropped sample, a register write or a consume closes the run.
  if (dropped) {
    // A run whose event slot may have been reused is not extended.
    const bool stale = s_open_drop_event < 0 || s.event_count - (uint64_t)s_open_drop_event > kAudioTraceEvents;
    if (stale) {
      s_open_drop_event = (int64_t)s.event_count;
      new_event(kAudioEventDropRun, 1, 0, 0);
      s.drop_runs++;
    } else {
      s_events[(uint64_t)s_open_drop_event % kAudioTraceEvents].count++;
    }
    s.dropped++;
    // A dropped sample with either channel's magnitude at 257 or more is also counted as audible.
    if (std::abs((int)left) >= 257 || std::abs((int)right) >= 257) s.dropped_audible++;
  } else {
    close_drop_run();
  }
  s.produced++;
  if (g_console_apu_producer == 2) s.prod_audio++;
  if (g_console_apu_producer == 1) s.prod_cpu++;
  if (occupancy > s.occupancy_hiwater) s.occupancy_hiwater = occupancy;
  s.occupancy = occupancy;
  // Snapshots are a second apart; reading the clock at every 32 kHz sample
  // would cost more than the rest of this hook, so it is read every 64th.
  if (s_have_snap && (s.produced & 63) != 0) return;
  const uint64_t now = audio_trace_wall_ms();
  // The first sample after a reset always takes a snapshot; later ones do so only once at least
  // 1000 ms have passed since the previous snapshot.
  if (!s_have_snap || now - s_last_snap_ms >= 1000) {
    s_have_snap = true;
    s_last_snap_ms = now;
    s_snaps[s.snap_count % kAudioTraceSnaps] = {now, s.produced, s.dropped, s.consumed, occupancy};
    s.snap_count++;
    write_stats_line(now, occupancy);
  }
}

void audio_trace_on_reg_write(uint8_t reg, uint8_t value) {
  new_event(kAudioEventRegWrite, 0, reg, value);
  s_stats.reg_writes++;
  // A nonzero write to register 0x4C is counted in key_ons.
  if (reg == 0x4C && value != 0) s_stats.key_ons++;
  close_drop_run();
}

void audio_trace_on_consume(uint32_t, uint32_t frames, uint32_t occupancy) {
  // The event's count field carries the ring occupancy after the consume.
  new_event(kAudioEventConsume, occupancy, 0, 0);
  s_stats.consumed += frames;
  s_stats.consume_calls++;
  s_stats.occupancy = occupancy;
  if (frames > s_max_consume_chunk) s_max_consume_chunk = frames;
  close_drop_run();
}

void audio_trace_on_fast_forward_discard(uint32_t frames, uint32_t occupancy) {
  s_stats.ff_discarded += frames;
  s_stats.occupancy = occupancy;
}

void audio_trace_on_output_underflow(uint32_t occupancy, uint32_t missing) {
  s_stats.underflows++;
  s_stats.missing_frames += missing;
  s_stats.occupancy = occupancy;
}

void audio_trace_on_output_priming(uint32_t occupancy) {
  s_stats.priming++;
  s_stats.occupancy = occupancy;
}

// frame_boundary chooses which of the two counters receives the cycles.
void audio_trace_on_guest_sync(int frame_boundary, uint64_t apu_cycles) {
  (frame_boundary ? s_stats.sync_frame_cycles : s_stats.sync_catchup_cycles) += apu_cycles;
}

void audio_trace_on_pace(int flag, uint64_t credit) {
  s_stats.pace_flag = flag != 0;
  s_stats.pace_cycles += credit;
  s_stats.pace_calls++;
}

void audio_trace_set_beam_probe(AudioTraceBeamProbe *probe) { s_beam_probe = probe; }

void audio_trace_on_cpu_port_write(int port, uint8_t value) {
  s_stats.cpu_port_writes++;
  port_record(kAudioEventCpuPortWrite, port & 3, value);
}

void audio_trace_on_cpu_port_apply(int port, uint8_t value) {
  PortState &p = s_port[port & 3];
  // A second apply while an earlier nonzero value is still unread by the SPC700 counts an overrun
  // for that port; a zero value never leaves one pending.
  if (p.cpu_wr_pending) s_stats.port_overruns[port & 3]++;
  p.cpu_wr_pending = value != 0;
  p.spc_rd_fresh = 1;
  port_record(kAudioEventCpuPortApply, port & 3, value);
}

void audio_trace_on_spc_port_read(int port, uint8_t value) {
  PortState &p = s_port[port & 3];
  s_stats.spc_port_reads++;
  p.cpu_wr_pending = 0;
  // Only the first read after a CPU apply, or a read whose value changed, is recorded; other reads
  // are only counted.
  if (!p.spc_rd_fresh && value == p.spc_rd_last) return;
  p.spc_rd_fresh = 0;
  p.spc_rd_last = value;
  s_stats.spc_port_read_changes++;
  port_record(kAudioEventSpcPortRead, port & 3, value);
}

// Handles a batch of count identical reads: the first goes through the single-read path, and the
// rest only add to the read counter.
void audio_trace_on_spc_port_reads(int port, uint8_t value, uint64_t count) {
  if (count == 0) return;
  audio_trace_on_spc_port_read(port, value);
  // Every later read finds the value neither fresh nor changed.
  s_stats.spc_port_reads += count - 1;
}

void audio_trace_on_spc_port_write(int port, uint8_t value) {
  PortState &p = s_port[port & 3];
  s_stats.spc_port_writes++;
  p.cpu_rd_fresh = 1;
  // An SPC700 write clears the known CPU-side value until the CPU next reads the port.
  s_cpu_port_read_known[port & 3] = 0;
  // Repeated writes of the same value are counted but not recorded.
  if (value == p.spc_wr_last) return;
  p.spc_wr_last = value;
  port_record(kAudioEventSpcPortWrite, port & 3, value);
}

const uint16_t *audio_trace_cpu_port_read_known(void) { return s_cpu_port_read_known; }

void audio_trace_on_cpu_port_read(int port, uint8_t value) {
  PortState &p = s_port[port & 3];
  // Example: reading 0x3A stores 0x13A, with bit 8 marking the entry as known.
  s_cpu_port_read_known[port & 3] = (uint16_t)(0x100u | value);
  if (!p.cpu_rd_fresh && value == p.cpu_rd_last) return;
  p.cpu_rd_fresh = 0;
  p.cpu_rd_last = value;
  s_stats.cpu_port_reads++;
  port_record(kAudioEventCpuPortRead, port & 3, value);
}

void audio_trace_on_shadow_div(double left, double right) {
  AudioTraceDivergence &d = s_stats.shadow;
  // Both channels count as one sample: the larger magnitude feeds the maximum and the mean of
  // their squares feeds the sum.
  const double m = std::fmax(std::fabs(left), std::fabs(right));
  if (m > d.max) d.max = m;
  d.sumsq += (left * left + right * right) / 2;
  d.count++;
}
void audio_trace_on_faithful_div(double difference) { divergence(s_stats.faithful, difference); }
void audio_trace_on_echo_div(double difference) { divergence(s_stats.echo, difference); }

void audio_trace_on_brr_compare(uint16_t voice, uint8_t context_a, uint8_t context_b, int expected, int decoded,
                                int32_t context_c, int32_t context_d) {
  // The difference is divided by 32768, so a difference of 32768 counts as 1.0.
  divergence(s_stats.brr, (double)(expected - decoded) / 32768.0);
  // Only the first mismatch since the last reset is captured.
  if (expected != decoded && !s_stats.brr_first_mismatch.captured) {
    s_stats.brr_first_mismatch = {1, voice, context_a, context_b, expected, decoded, context_c, context_d};
  }
}

void audio_trace_sample_clocks(uint64_t *produced, uint64_t *consumed) {
  if (produced) *produced = s_stats.produced;
  if (consumed) *consumed = s_stats.consumed;
}

// Never less than 534 frames, even before any consume.
uint32_t audio_trace_consume_quantum(void) { return s_max_consume_chunk > 534 ? s_max_consume_chunk : 534; }

void audio_trace_get_stats(AudioTraceStats *out) {
  if (!out) return;
  // Copied under the APU lock, like every reader here.
  RtlApuLock();
  *out = s_stats;
  RtlApuUnlock();
}

size_t audio_trace_copy_events(uint64_t first, size_t count, AudioTraceEvent *out, uint64_t *oldest) {
  RtlApuLock();
  const size_t n = copy_ring(s_events, kAudioTraceEvents, s_stats.event_count, first, count, out, oldest);
  RtlApuUnlock();
  return n;
}

size_t audio_trace_copy_port_events(uint64_t first, size_t count, AudioTracePortRecord *out, uint64_t *oldest,
                                    uint64_t *total) {
  RtlApuLock();
  // total reports how many records exist even when count is 0 or out is null.
  if (total) *total = s_port_count;
  const size_t n = copy_ring(s_ports, kAudioTracePortRecords, s_port_count, first, count, out, oldest);
  RtlApuUnlock();
  return n;
}

size_t audio_trace_copy_snaps(uint64_t first, size_t count, AudioTraceSnap *out, uint64_t *oldest) {
  RtlApuLock();
  const size_t n = copy_ring(s_snaps, kAudioTraceSnaps, s_stats.snap_count, first, count, out, oldest);
  RtlApuUnlock();
  return n;
}

int audio_trace_dump_wav(const char *path, int64_t first, uint64_t max_samples, uint64_t *out_first,
                         uint64_t *out_count) {
  if (out_first) *out_first = 0;
  if (out_count) *out_count = 0;
  if (!path || !*path) return -1;
  // The buffer holds up to 65536 frames, and a max_samples of 1..65535 shrinks it. It is allocated
  // before the lock is taken, so a failed allocation returns -1 without touching the rings.
  const uint64_t capacity = max_samples >= 1 && max_samples <= 65535 ? max_samples : 65536;
  std::vector<uint8_t> data;
  try {
    data.resize(4 * (size_t)capacity);
  } catch (...) {
    std::fprintf(stderr, "audio_trace_dump_wav: out of memory for %llu samples\n", (unsigned long long)capacity);
    return -1;
  }
  RtlApuLock();
  const uint64_t produced = s_stats.produced;
  const uint64_t oldest = produced > kAudioTracePcmFrames ? produced - kAudioTracePcmFrames : 0;
  // A negative first starts at the oldest frame still held; any other start is clamped into
  // oldest..produced.
  uint64_t start = first < 0 ? oldest : (uint64_t)first;
  if (start < oldest) start = oldest;
  if (start > produced) start = produced;
  const uint64_t held = produced - start;
  // A max_samples of 0, or more than is held, takes everything held, still capped by capacity.
  // Example: first -1, max_samples 0 and 1000 frames held dumps all 1000.
  const uint64_t n = max_samples >= 1 && max_samples <= held ? max_samples : held;
  const uint64_t count = n < capacity ? n : capacity;
  for (uint64_t i = 0; i < count; i++) {
    const Frame &f = s_pcm[(start + i) % kAudioTracePcmFrames];
    le_put16(&data[4 * i], (uint16_t)f.left);
    le_put16(&data[4 * i + 2], (uint16_t)f.right);
  }
  RtlApuUnlock();
  // The file is written after the lock is released, from the copy in data.
  FILE *file = platform_open_report(path, "wb");
  if (!file) {
    std::fprintf(stderr, "audio_trace_dump_wav: cannot open %s\n", path);
    return -1;
  }
  // A 44-byte PCM WAV header: 2 channels, 16 bits, 32040 frames per second, 128160 bytes per
  // second (32040 × 4) and a block alignment of 4.
  uint8_t header[44];
  std::memcpy(header, "RIFF", 4);
  le_put32(header + 4, (uint32_t)(36 + 4 * count));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  le_put32(header + 16, 16);
  le_put16(header + 20, 1);
  le_put16(header + 22, 2);
  le_put32(header + 24, 32040);
  le_put32(header + 28, 128160);
  le_put16(header + 32, 4);
  le_put16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  le_put32(header + 40, (uint32_t)(4 * count));
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  ok = ok && (count == 0 || std::fwrite(data.data(), 4, (size_t)count, file) == count);
  if (std::fclose(file) != 0) ok = false;
  // A short write or a failed close removes the partial file and leaves out_first and out_count at
  // 0.
  if (!ok) {
    std::fprintf(stderr, "audio_trace_dump_wav: write failed for %s\n", path);
    std::remove(path);
    return -1;
  }
  if (out_first) *out_first = start;
  if (out_count) *out_count = count;
  return 0;
}

uint64_t audio_trace_wall_ms(void) { return platform_monotonic_ms(); }

// Nanoseconds from the steady clock; only differences between calls carry meaning.
uint64_t audio_trace_wall_ns(void) {
  using namespace std::chrono;
  return (uint64_t)duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void audio_trace_reset(void) {
  RtlApuLock();
  s_stats = AudioTraceStats{};
  s_port_count = 0;
  std::memset(s_port, 0, sizeof s_port);
  for (uint16_t &known : s_cpu_port_read_known) known = 0x100;  // nothing fresh, last read 0
  s_open_drop_event = -1;
  s_max_consume_chunk = 0;
  s_have_snap = false;
  // Clears the producer that new events and sample counters are stamped with.
  g_console_apu_producer = 0;
  // The statistics log is decided again at the next snapshot.
  if (s_stats_out && s_stats_out != stderr) std::fclose(s_stats_out);
  s_stats_out = nullptr;
  s_stats_mode = -1;
  s_stats_header_written = false;
  RtlApuUnlock();
}
