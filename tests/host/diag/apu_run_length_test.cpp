// The APU must do the same thing however its time is sliced: a seeded mix of
// SPC700 code (timer reads in a loop stored to RAM, DSP register traffic,
// echo-buffer reads, port traffic, long instructions, timer target and
// enable changes, waits in the sound drivers' timer idle loop) over keyed-on
// voices with echo, with CPU port writes queued ahead, is run in slices of
// 1, 7, 64 and 5000 cycles. RAM, timers, processor, DSP and every produced
// sample must agree across the slicings and with a digest recorded from the
// cycle-by-cycle APU, and the audio trace must record the same port traffic.
// Counting loops taken in one step are compared with the same programs run
// one instruction at a time.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/spc.h"
#include "host/audio/audio_trace.h"

namespace {

struct Lcg {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(s >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

struct Fnv {
  uint64_t h = 0xCBF29CE484222325ull;
  void bytes(const void *p, size_t n) {
    const uint8_t *b = (const uint8_t *)p;
    for (size_t k = 0; k < n; k++) h = (h ^ b[k]) * 0x100000001B3ull;
  }
  template <typename T>
  void value(T v) {
    bytes(&v, sizeof(v));
  }
};

struct Code {
  std::vector<uint8_t> b;
  void op(std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
  void dsp(uint8_t reg, uint8_t value) { op({0x8F, reg, 0xF2, 0x8F, value, 0xF3}); }
  // MOV !$3000+X,A ; INC X ; ADC A,$20 ; MOV $20,A: the last 256 readings
  // by position and a running sum of all of them.
  void log() { op({0xD5, 0x00, 0x30, 0x3D, 0x84, 0x20, 0xC4, 0x20}); }
};

constexpr uint16_t kCodeBase = 0x0400;

// Directory at $1000; two looped instruments at $1100 and $1110.
void lay_out_samples(uint8_t *ram) {
  const uint16_t dir[4] = {0x1100, 0x1100, 0x1110, 0x1110};
  for (int i = 0; i < 4; i++) {
    ram[0x1000 + i * 2] = (uint8_t)dir[i];
    ram[0x1001 + i * 2] = (uint8_t)(dir[i] >> 8);
  }
  const uint8_t square[9] = {0xB3, 0x77, 0x77, 0x77, 0x77, 0x88, 0x88, 0x88, 0x88};
  const uint8_t triangle[9] = {0xA3, 0x02, 0x46, 0x75, 0x31, 0x0E, 0xCA, 0x9B, 0xDF};
  for (int i = 0; i < 9; i++) {
    ram[0x1100 + i] = square[i];
    ram[0x1110 + i] = triangle[i];
  }
}

// Echo writes off while the mix is set up: sample directory at $1000, main
// and echo volumes, a 4 KiB echo buffer at $8000 and echo feedback.
void set_up_echo_mix(Code &c) {
  c.dsp(0x6C, 0x20);
  c.dsp(0x5D, 0x10);
  c.dsp(0x0C, 0x50);
  c.dsp(0x1C, 0x50);
  c.dsp(0x2C, 0x30);
  c.dsp(0x3C, 0x28);
  c.dsp(0x6D, 0x80);
  c.dsp(0x7D, 0x02);
  c.dsp(0x0D, 0x40);
}

std::vector<uint8_t> program(uint64_t seed, bool stops) {
  Lcg rng{seed};
  Code c;
  set_up_echo_mix(c);
  for (int i = 0; i < 8; i++) c.dsp((uint8_t)(i << 4 | 0x0F), (uint8_t)(rng.below(96) - 32));
  for (int v = 0; v < 5; v++) {
    uint8_t b = (uint8_t)(v << 4);
    c.dsp(b | 0, (uint8_t)(0x10 + rng.below(0x40)));
    c.dsp(b | 1, (uint8_t)(0x10 + rng.below(0x40)));
    c.dsp(b | 2, (uint8_t)rng.next());
    c.dsp(b | 3, (uint8_t)(0x04 + rng.below(0x10)));
    c.dsp(b | 4, (uint8_t)rng.below(2));
    c.dsp(b | 5, (uint8_t)(0x80 | rng.below(0x80)));
    c.dsp(b | 6, (uint8_t)rng.next());
    c.dsp(b | 7, (uint8_t)rng.next());
  }
  c.dsp(0x2D, 0x04);  // voice 2 pitch-modulated by voice 1
  c.dsp(0x3D, 0x10);  // voice 4 plays noise
  c.dsp(0x4D, 0x0B);
  c.dsp(0x6C, 0x0C);  // echo writes on
  c.dsp(0x4C, 0x1F);
  for (int t = 0; t < 3; t++) c.op({0x8F, (uint8_t)(2 + rng.below(9)), (uint8_t)(0xFA + t)});
  c.op({0x8F, 0x07, 0xF1});                 // timers on, boot program hidden
  c.op({0xCD, 0x00});                       // MOV X,#0
  c.op({0x8F, (uint8_t)(6 + rng.below(6)), 0x30});  // outer loop count
  const size_t loop = c.b.size();
  for (int n = 0; n < 70; n++) {
    switch (rng.below(12)) {
      case 0: case 1: case 2:  // read a timer output
        c.op({0xE4, (uint8_t)(0xFD + rng.below(3))});
        c.log();
        break;
      case 3: {  // read a DSP register: envelope, output, ENDX, or any
        const uint8_t pick[4] = {(uint8_t)(rng.below(8) << 4 | 8), (uint8_t)(rng.below(8) << 4 | 9), 0x7C,
                                 (uint8_t)rng.below(0x80)};
        c.op({0x8F, pick[rng.below(4)], 0xF2, 0xE4, 0xF3});
        c.log();
        break;
      }
      case 4: {  // write a DSP register: a voice's pitch or volume, KON, KOF, ENDX, FIR
        const uint8_t v = (uint8_t)(rng.below(5) << 4);
        const uint8_t pick[6] = {(uint8_t)(v | 2), (uint8_t)(v | 0), 0x4C, 0x5C, 0x7C,
                                 (uint8_t)(rng.below(8) << 4 | 0x0F)};
        const uint8_t reg = pick[rng.below(6)];
        uint8_t value = (uint8_t)rng.next();
        if (reg == 0x4C || reg == 0x5C) value &= 0x1F;
        c.dsp(reg, value);
        break;
      }
      case 5:  // read the echo buffer, which the DSP writes
        c.op({0xE5, (uint8_t)rng.next(), (uint8_t)(0x80 + rng.below(16))});
        c.log();
        break;
      case 6:  // port traffic: read a CPU port, answer on an output port
        c.op({0xE4, (uint8_t)(0xF4 + rng.below(4))});
        c.log();
        c.op({0xC4, (uint8_t)(0xF4 + rng.below(4))});
        break;
      case 7:  // a new timer target while it runs
        c.op({0x8F, (uint8_t)rng.next(), (uint8_t)(0xFA + rng.below(3))});
        break;
      case 8: {  // timer enables (sometimes clearing the input ports)
        uint8_t v = (uint8_t)(rng.below(8) | (rng.below(4) == 0 ? 0x10 : 0));
        c.op({0x8F, v, 0xF1});
        break;
      }
      case 9:  // a delay loop: MOV Y,#n ; DBNZ Y,self
        c.op({0x8D, (uint8_t)(1 + rng.below(40)), 0xFE, 0xFE});
        break;
      case 10:  // long instructions: MUL, DIV (X kept on the stack)
        c.op({0xE8, (uint8_t)rng.next(), 0x8D, (uint8_t)rng.next(), 0xCF});
        c.log();
        c.op({0x4D, 0xCD, (uint8_t)(1 + rng.below(255)), 0x9E, 0xCE});
        c.log();
        break;
      default: {  // wait for a timer step: MOV A/X/Y,$FD-$FF ; BEQ back (X kept)
        const uint8_t load[3] = {0xE4, 0xF8, 0xEB};
        const uint8_t timer = (uint8_t)(rng.below(4) == 0 ? 0xFD + rng.below(2) : 0xFF);
        c.op({0x4D, 0x8F, 0x07, 0xF1, load[rng.below(3)], timer, 0xF0, 0xFC, 0xCE});
        c.log();
        break;
      }
    }
  }
  const uint16_t target = (uint16_t)(kCodeBase + loop);
  if (stops) {
    c.op({0x8B, 0x30, 0xF0, 0x03});  // DEC $30 ; BEQ +3
    c.op({0x5F, (uint8_t)target, (uint8_t)(target >> 8)});
    c.op({0xFF});
  } else {
    c.op({0x5F, (uint8_t)target, (uint8_t)(target >> 8)});
  }
  return c.b;
}

constexpr uint32_t kTotalCycles = 300000;

// The seeded mix on a fresh APU.
void set_up_mix(Apu *apu, uint64_t seed, bool stops) {
  lay_out_samples(apu->ram);
  std::vector<uint8_t> code = program(seed, stops);
  std::memcpy(apu->ram + kCodeBase, code.data(), code.size());
  apu->spc->pc = kCodeBase;
  Lcg rng{seed ^ 0x5EED};
  // A loaded state may hold any divider phase, even beyond the period.
  for (int t = 0; t < 3; t++) apu->timer[t].divider = (uint8_t)rng.next();
  // CPU writes queued ahead, due across the whole run.
  uint64_t when = 0;
  for (int k = 0; k < 700; k++) {
    // One draw per statement: argument order is the compiler's choice, and
    // the digests above were taken with the value drawn before the port.
    const uint8_t value = (uint8_t)rng.next();
    const int port = (int)rng.below(4);
    EXPECT_TRUE(apu_schedulePortWrite(apu, port, value, when));
    when += rng.below(800);
  }
}

// A timer wait inside the echo buffer: the echo unit writes zeros over the
// loop (no voices echo, no feedback) long before the timer steps, and the
// processor then runs on through whatever the writes left.
void set_up_wait_in_echo_buffer(Apu *apu) {
  Code c;
  c.dsp(0x6D, 0x04);  // echo buffer at $0400, 2 KiB: over the loop at $0480
  c.dsp(0x7D, 0x01);
  c.dsp(0x6C, 0x00);  // echo writes on
  c.op({0x8F, 0x00, 0xFB, 0x8F, 0x02, 0xF1});  // timer 1, 256 steps
  c.op({0x5F, 0x80, 0x04});                    // JMP $0480
  std::memcpy(apu->ram + 0x0200, c.b.data(), c.b.size());
  const uint8_t wait[4] = {0xE4, 0xFE, 0xF0, 0xFC};  // MOV A,$FE ; BEQ back
  std::memcpy(apu->ram + 0x0480, wait, sizeof(wait));
  apu->spc->pc = 0x0200;
}

// The boot program receives a small driver through CPU writes queued ahead
// at fixed times, then runs it: the driver waits on timer 0, counts on an
// output port and waits in a port loop for the CPU's $33 on port 2, which
// the CPU toggles now and then.
void set_up_boot_upload(Apu *apu) {
  Code c;
  c.op({0x8F, 0x20, 0xFA, 0x8F, 0x01, 0xF1});  // timer 0, 32 steps; boot program hidden
  c.op({0xE4, 0xFD, 0xF0, 0xFC});              // wait for timer 0
  c.op({0xAB, 0x40, 0xE4, 0x40, 0xC4, 0xF5});  // INC $40 ; MOV A,$40 ; MOV $F5,A
  c.op({0x78, 0x33, 0xF6, 0xD0, 0xFB});        // CMP $F6,#$33 ; BNE back
  c.op({0x2F, (uint8_t)(int8_t)(6 - (int)c.b.size() - 2)});  // BRA to the timer wait
  uint64_t t = 0;
  auto write = [&](int port, uint8_t value) { EXPECT_TRUE(apu_schedulePortWrite(apu, port, value, t)); };
  write(0, 0);  // anchors guest time 0 to the APU's cycle 0
  t = 5000;
  write(2, 0x00);
  write(3, 0x03);
  write(1, 0x01);
  write(0, 0xCC);
  for (size_t i = 0; i < c.b.size(); i++) {
    t += 150;
    write(1, c.b[i]);
    write(0, (uint8_t)i);
  }
  t += 150;
  write(2, 0x00);
  write(3, 0x03);
  write(1, 0x00);
  write(0, (uint8_t)(c.b.size() + 1));
  for (int k = 0; k < 40; k++) {
    t += 1500 + 700 * (k % 5);
    write(2, (k & 1) ? 0x00 : 0x33);
  }
}

// The counting loops sound drivers delay with (DEC X or DEC Y ; BNE back,
// DBNZ Y back to itself), alone and nested, with counts at the edges (0
// meaning 256, 1 falling straight through), between timer reads, DSP
// writes and port traffic, over voices with echo and CPU writes queued ahead.
void set_up_counting_mix(Apu *apu, uint64_t seed, bool) {
  Lcg rng{seed};
  Code c;
  set_up_echo_mix(c);
  for (int v = 0; v < 3; v++) {
    uint8_t b = (uint8_t)(v << 4);
    c.dsp(b | 0, (uint8_t)(0x10 + rng.below(0x40)));
    c.dsp(b | 1, (uint8_t)(0x10 + rng.below(0x40)));
    c.dsp(b | 3, (uint8_t)(0x04 + rng.below(0x10)));
    c.dsp(b | 4, (uint8_t)rng.below(2));
    c.dsp(b | 5, (uint8_t)(0x80 | rng.below(0x80)));
    c.dsp(b | 6, (uint8_t)rng.next());
  }
  c.dsp(0x4D, 0x03);
  c.dsp(0x6C, 0x00);  // echo writes on
  c.dsp(0x4C, 0x07);
  c.op({0x8F, (uint8_t)(2 + rng.below(9)), 0xFA, 0x8F, 0x01, 0xF1});  // timer 0 on
  const size_t loop = c.b.size();
  const uint8_t edge[4] = {0, 1, 2, 255};
  for (int n = 0; n < 40; n++) {
    const uint8_t count = rng.below(3) == 0 ? edge[rng.below(4)] : (uint8_t)rng.next();
    switch (rng.below(8)) {
      case 0:  // MOV X,#n ; DEC X ; BNE back
        c.op({0xCD, count, 0x1D, 0xD0, 0xFD});
        break;
      case 1:  // MOV Y,#n ; DEC Y ; BNE back
        c.op({0x8D, count, 0xDC, 0xD0, 0xFD});
        break;
      case 2:  // MOV Y,#n ; DBNZ Y,self
        c.op({0x8D, count, 0xFE, 0xFE});
        break;
      case 3:  // MOV Y,#m ; MOV X,#n ; DEC X ; BNE back ; DBNZ Y back to the MOV X
        c.op({0x8D, (uint8_t)(1 + rng.below(4)), 0xCD, count, 0x1D, 0xD0, 0xFD, 0xFE, 0xFB});
        break;
      case 4:  // the flags the last loop left, then a timer
        c.op({0x0D, 0xAE});  // PUSH PSW ; POP A
        c.log();
        c.op({0xE4, 0xFD});
        c.log();
        break;
      case 5:  // port traffic: read a CPU port, answer on an output port
        c.op({0xE4, (uint8_t)(0xF4 + rng.below(4))});
        c.log();
        c.op({0xC4, (uint8_t)(0xF4 + rng.below(4))});
        break;
      case 6:  // a voice's pitch or a key-on
        if (rng.below(2))
          c.dsp((uint8_t)(rng.below(3) << 4 | 2), (uint8_t)rng.next());
        else
          c.dsp(0x4C, (uint8_t)(1 + rng.below(7)));
        break;
      default:  // a loop that counts up, which no run takes in one step: MOV X,#n ; INC X ; BNE back
        c.op({0xCD, count, 0x3D, 0xD0, 0xFD});
        break;
    }
  }
  const uint16_t target = (uint16_t)(kCodeBase + loop);
  c.op({0x5F, (uint8_t)target, (uint8_t)(target >> 8)});
  lay_out_samples(apu->ram);
  std::memcpy(apu->ram + kCodeBase, c.b.data(), c.b.size());
  apu->spc->pc = kCodeBase;
  uint64_t when = 0;
  for (int k = 0; k < 400; k++) {
    const uint8_t value = (uint8_t)rng.next();
    const int port = (int)rng.below(4);
    EXPECT_TRUE(apu_schedulePortWrite(apu, port, value, when));
    when += rng.below(1400);
  }
}

// Counting loops inside the echo buffer: the echo unit writes zeros over
// them (no voices echo, no feedback) while they count, and the processor
// then runs on through the NOPs the writes left.
void set_up_counting_in_echo_buffer(Apu *apu, uint64_t, bool) {
  Code c;
  c.dsp(0x6D, 0x04);  // echo buffer at $0400, 2 KiB: over the loops at $0480
  c.dsp(0x7D, 0x01);
  c.dsp(0x6C, 0x00);  // echo writes on
  c.op({0xCD, 0x00, 0x8D, 0x00});  // MOV X,#0 ; MOV Y,#0
  c.op({0x5F, 0x80, 0x04});        // JMP $0480
  std::memcpy(apu->ram + 0x0200, c.b.data(), c.b.size());
  const uint8_t loops[7] = {0x1D, 0xD0, 0xFD, 0xFE, 0xFB, 0x2F, 0xF9};  // DEC X ; BNE ; DBNZ Y ; BRA
  std::memcpy(apu->ram + 0x0480, loops, sizeof(loops));
  apu->spc->pc = 0x0200;
}

uint64_t run_sliced(void (*set_up)(Apu *, uint64_t, bool), uint64_t seed, bool stops, uint32_t slice,
                    uint8_t *ram_out = nullptr) {
  Apu *apu = apu_init();
  EXPECT_NE(apu, nullptr);
  if (!apu) return 0;
  apu_reset(apu);
  audio_trace_reset();
  set_up(apu, seed, stops);
  const uint64_t ticks_before = g_apu_timer0_total_ticks;

  Fnv samples;
  uint32_t sample_count = 0;
  for (uint32_t done = 0; done < kTotalCycles;) {
    uint32_t n = kTotalCycles - done < slice ? kTotalCycles - done : slice;
    apu_runCycles(apu, n);
    done += n;
    uint32_t available = dsp_available(apu->dsp);
    if (available >= 4096 || done == kTotalCycles) {
      for (uint32_t k = 0; k < available; k++) {
        int16_t l, r;
        dsp_peek(apu->dsp, k, &l, &r);
        samples.value(l);
        samples.value(r);
      }
      dsp_advance(apu->dsp, available);
      sample_count += available;
    }
  }
  EXPECT_EQ(sample_count, kTotalCycles / 32);

  Fnv state;
  state.value(samples.h);
  state.bytes(apu->ram, sizeof(apu->ram));
  for (const ApuTimer &t : apu->timer) state.bytes(&t, sizeof(t));
  state.value(g_apu_timer0_total_ticks - ticks_before);
  state.value(apu->cycle_counter);
  state.value(apu->cycles_left);
  state.value(apu->apu_cycles);
  state.bytes(apu->in_ports, 4);
  state.bytes(apu->out_ports, 4);
  state.value(apu->queue_head);
  state.value(apu->ipl_visible);
  state.value(apu->dsp_address);
  const Spc *s = apu->spc;
  const uint8_t regs[] = {s->a, s->x, s->y, s->sp, (uint8_t)s->pc, (uint8_t)(s->pc >> 8), s->c, s->z,
                          s->v, s->n, s->i, s->h, s->p, s->b, s->stopped};
  state.bytes(regs, sizeof(regs));
  state.bytes(&apu->dsp->st, offsetof(DspState, ring));
  state.value(apu->dsp->st.ring_write);
  // The audio trace sees the same port traffic at the same sample counts.
  AudioTraceStats stats;
  audio_trace_get_stats(&stats);
  state.value(stats.spc_port_reads);
  state.value(stats.spc_port_read_changes);
  state.value(stats.spc_port_writes);
  state.value(stats.event_count);
  uint64_t port_records = 0;
  audio_trace_copy_port_events(0, 0, nullptr, nullptr, &port_records);
  std::vector<AudioTracePortRecord> records(port_records < 65536 ? port_records : 65536);
  size_t copied = audio_trace_copy_port_events(0, records.size(), records.data(), nullptr, nullptr);
  for (size_t k = 0; k < copied; k++) {
    state.value(records[k].sample);
    state.value(records[k].kind);
    state.value(records[k].port);
    state.value(records[k].value);
  }
  if (ram_out) std::memcpy(ram_out, apu->ram, sizeof(apu->ram));
  apu_free(apu);
  return state.h;
}

TEST(ApuRunLength, SlicingsAgreeWithTheCycleByCycleDigest) {
  const struct {
    uint64_t seed;
    bool stops;
    uint64_t digest;
  } cases[] = {
      {0x1234, false, 0xa1c6ee72448508d6ull},
      {0xBEEF, true, 0x7b881c486c2e54e4ull},
      {0x7A7A, false, 0x05015f8fc0aa60e3ull},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.seed);
    const uint64_t reference = run_sliced(set_up_mix, c.seed, c.stops, 1);
    EXPECT_EQ(reference, c.digest) << std::hex << "digest 0x" << reference;
    for (uint32_t slice : {7u, 64u, 5000u})
      EXPECT_EQ(run_sliced(set_up_mix, c.seed, c.stops, slice), reference) << slice;
  }
}

TEST(ApuRunLength, ABootUploadQueuedAheadRunsAlikeInAnySlicing) {
  auto set_up = [](Apu *apu, uint64_t, bool) { set_up_boot_upload(apu); };
  std::vector<uint8_t> ram(0x10000);
  const uint64_t reference = run_sliced(set_up, 0, false, 1, ram.data());
  EXPECT_EQ(reference, 0x8fdb02d09bc3a43bull) << std::hex << "digest 0x" << reference;
  EXPECT_GT(ram[0x40], 5);  // the uploaded driver ran
  for (uint32_t slice : {7u, 64u, 5000u}) EXPECT_EQ(run_sliced(set_up, 0, false, slice), reference) << slice;
}

TEST(ApuRunLength, ATimerWaitInTheEchoBufferSeesTheEchoWrites) {
  auto set_up = [](Apu *apu, uint64_t, bool) { set_up_wait_in_echo_buffer(apu); };
  std::vector<uint8_t> ram(0x10000);
  const uint64_t reference = run_sliced(set_up, 0, false, 1, ram.data());
  EXPECT_EQ(reference, 0x37de9eaa41735770ull) << std::hex << "digest 0x" << reference;
  EXPECT_EQ(ram[0x0480], 0x00);  // the loop was overwritten
  for (uint32_t slice : {7u, 64u, 5000u}) EXPECT_EQ(run_sliced(set_up, 0, false, slice), reference) << slice;
}

// Counting loops run a pass at a time and in one step leave the same
// processor, RAM, timers, DSP, samples and port trace, however the time is
// sliced.
TEST(ApuRunLength, CountingLoopsInOneStepLeaveWhatTheInstructionByInstructionRunLeaves) {
  struct SkipSwitch {
    ~SkipSwitch() { g_apu_skip_counting_loops = true; }
  } restore;
  const struct {
    void (*set_up)(Apu *, uint64_t, bool);
    uint64_t seed;
  } cases[] = {{set_up_counting_mix, 0x51}, {set_up_counting_mix, 0xC0DE}, {set_up_counting_in_echo_buffer, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.seed);
    g_apu_skip_counting_loops = false;
    std::vector<uint8_t> ram(0x10000);
    const uint64_t reference = run_sliced(c.set_up, c.seed, false, 1, ram.data());
    if (c.set_up == set_up_counting_in_echo_buffer) {
      EXPECT_EQ(ram[0x0480], 0x00);  // the loops were overwritten
    }
    for (uint32_t slice : {7u, 64u, 5000u}) {
      g_apu_skip_counting_loops = false;
      EXPECT_EQ(run_sliced(c.set_up, c.seed, false, slice), reference) << "off, slice " << slice;
      g_apu_skip_counting_loops = true;
      const uint64_t skipped = g_apu_counting_passes_skipped;
      EXPECT_EQ(run_sliced(c.set_up, c.seed, false, slice), reference) << "on, slice " << slice;
      if (slice >= 64) {
        EXPECT_GT(g_apu_counting_passes_skipped, skipped) << slice;
      }
    }
  }
}

}  // namespace
