// The audio trace: an always-on, allocation-free recorder of the audio
// path. The S-DSP reports every output sample, register write and ring
// consumption; the APU and the register bus report every port transfer; the
// audio output and the host's callback report fast-forward discards,
// underflows and priming; the runtime reports its APU catch-ups and pacing.
// The trace keeps counters, fixed rings of recent samples, events, port
// transfers and once-a-second snapshots for diagnostics; nothing in it
// changes the audio. Hooks run under the APU lock (main or audio thread);
// the copy functions take the lock themselves.
#pragma once
#include <cstddef>
#include <cstdint>

void audio_trace_on_cpu_port_read(int port, uint8_t value);
// Per port, 0x100 | the value whose CPU read audio_trace_on_cpu_port_read
// would not record (the last it noted, with no SPC700 write since), or 0:
// the console's test that skips the call for a polled port (its
// trace_cpu_port_read_known).
const uint16_t *audio_trace_cpu_port_read_known(void);
void audio_trace_on_cpu_port_apply(int port, uint8_t value);
// The SPC700's side of the ports.
void audio_trace_on_spc_port_read(int port, uint8_t value);
// `count` reads of one port giving the same value, with nothing else
// touching that port in between: as many single reads would leave it.
void audio_trace_on_spc_port_reads(int port, uint8_t value, uint64_t count);
void audio_trace_on_spc_port_write(int port, uint8_t value);
// S-DSP output and the audio output renderer.
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t occupancy);
void audio_trace_on_reg_write(uint8_t reg, uint8_t value);
void audio_trace_on_consume(uint32_t old_read, uint32_t frames, uint32_t occupancy);
void audio_trace_on_output_priming(uint32_t occupancy);
void audio_trace_on_output_underflow(uint32_t occupancy, uint32_t missing);
void audio_trace_on_fast_forward_discard(uint32_t frames, uint32_t occupancy);
// The guest side of the APU bridge.
void audio_trace_on_cpu_port_write(int port, uint8_t value);
void audio_trace_on_guest_sync(int kind, uint64_t apu_cycles);
void audio_trace_on_pace(int consumer_active, uint64_t credit);
// Where the beam stands (line, clocks into the line), for the port records;
// the host installs the runtime's probe at start-up.
typedef uint32_t AudioTraceBeamProbe(uint32_t *line, uint32_t *position);
void audio_trace_set_beam_probe(AudioTraceBeamProbe *probe);
// Wall clock in milliseconds, as the audio trace stamps its events.
uint64_t audio_trace_wall_ms(void);
// Milliseconds and nanoseconds of the monotonic clock.
uint64_t audio_trace_wall_ns(void);

// Divergence reports of the audio checkers.
void audio_trace_on_shadow_div(double left, double right);
void audio_trace_on_faithful_div(double difference);
void audio_trace_on_echo_div(double difference);
void audio_trace_on_brr_compare(uint16_t voice, uint8_t context_a, uint8_t context_b, int expected, int decoded,
                                int32_t context_c, int32_t context_d);

enum {
  kAudioTracePcmFrames = 65536,
  kAudioTraceEvents = 16384,
  kAudioTracePortRecords = 65536,
  kAudioTraceSnaps = 512,
};

enum AudioTraceEventKind {
  kAudioEventRegWrite = 1,
  kAudioEventDropRun = 2,
  kAudioEventConsume = 3,
  kAudioEventCpuPortWrite = 4,
  kAudioEventSpcPortRead = 5,
  kAudioEventSpcPortWrite = 6,
  kAudioEventCpuPortRead = 7,
  kAudioEventCpuPortApply = 8,
};

struct AudioTraceEvent {
  uint64_t sample;  // produced-sample counter when it happened
  uint32_t count;   // per kind: run length, occupancy or frame number
  uint8_t kind, reg, value, producer;
};

struct AudioTracePortRecord {
  uint64_t sample;
  uint32_t frame;
  int16_t line;
  uint16_t hclock;
  uint8_t kind, port, value;
};

struct AudioTraceSnap {
  uint64_t tick_ms, produced, dropped, consumed;
  uint32_t occupancy;
};

struct AudioTraceDivergence {
  uint64_t count;
  double sumsq, max;
};

struct AudioTraceStats {
  uint64_t produced, prod_cpu, prod_audio, dropped, drop_runs, dropped_audible, consumed, ff_discarded;
  uint64_t underflows, priming, missing_frames, consume_calls, reg_writes, key_ons;
  uint32_t occupancy_hiwater, occupancy;
  uint64_t event_count, snap_count;
  uint64_t pace_cycles, pace_calls;
  uint32_t pace_flag;
  uint64_t sync_frame_cycles, sync_catchup_cycles;
  uint64_t cpu_port_writes, spc_port_reads, spc_port_read_changes, spc_port_writes, cpu_port_reads;
  uint64_t port_overruns[4];
  AudioTraceDivergence shadow, faithful, brr;
  struct {
    uint32_t captured;
    uint16_t voice;
    uint8_t context_a, context_b;
    int32_t expected, decoded, context_c, context_d;
  } brr_first_mismatch;
  AudioTraceDivergence echo;
};

void audio_trace_sample_clocks(uint64_t *produced, uint64_t *consumed);
// The largest consumption seen, at least 534 frames.
uint32_t audio_trace_consume_quantum(void);
void audio_trace_get_stats(AudioTraceStats *out);
// Copy up to count records from index `first` (clamped to the oldest still
// held, whose index goes to *oldest); the number copied.
size_t audio_trace_copy_events(uint64_t first, size_t count, AudioTraceEvent *out, uint64_t *oldest);
size_t audio_trace_copy_port_events(uint64_t first, size_t count, AudioTracePortRecord *out, uint64_t *oldest,
                                    uint64_t *total);
size_t audio_trace_copy_snaps(uint64_t first, size_t count, AudioTraceSnap *out, uint64_t *oldest);
// Writes recent output as a 32040 Hz 16-bit stereo WAV: from sample `first`
// (negative: the oldest held), at most max_samples (0: all held). 0 on
// success, -1 on failure (with a line on standard error).
int audio_trace_dump_wav(const char *path, int64_t first, uint64_t max_samples, uint64_t *out_first,
                         uint64_t *out_count);
// Forgets everything recorded and the statistics log's decision (for tests
// and a fresh run).
void audio_trace_reset(void);
