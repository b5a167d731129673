// The sound unit around the SPC700: bus registers, timers, the CPU-to-APU
// port queue, the boot program's upload protocol and the saved state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/apu.h"
#include "console/apu_ipl.h"
#include "base/state/saveload.h"
#include "console/spc.h"

namespace {

struct ApuRig {
  Apu *apu = apu_init();
  ApuRig() { apu_reset(apu); }
  ~ApuRig() { apu_free(apu); }
  // Parks the SPC700 so that only the test drives the bus.
  void park() { apu->spc->stopped = 1; }
};

// ---- bus registers ----

TEST(ApuBus, ControlRegisterTable) {
  const struct { uint8_t value; uint8_t ports[4]; bool ipl; } cases[] = {
      {0x00, {0x11, 0x22, 0x33, 0x44}, false},
      {0x10, {0x00, 0x00, 0x33, 0x44}, false},
      {0x20, {0x11, 0x22, 0x00, 0x00}, false},
      {0x30, {0x00, 0x00, 0x00, 0x00}, false},
      {0x80, {0x11, 0x22, 0x33, 0x44}, true},
      {0xB7, {0x00, 0x00, 0x00, 0x00}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    ApuRig rig;
    Apu *apu = rig.apu;
    for (int p = 0; p < 4; p++) apu_writePortNow(apu, p, (uint8_t)(0x11 * (p + 1)));
    apu->ram[0xFFC0] = 0x99;
    apu_cpuWrite(apu, 0xF1, c.value);
    for (int p = 0; p < 4; p++) EXPECT_EQ(apu_cpuRead(apu, (uint16_t)(0xF4 + p)), c.ports[p]);
    EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), c.ipl ? 0xCD : 0x99);
    for (int t = 0; t < 3; t++) EXPECT_EQ(apu->timer[t].enabled, (c.value >> t) & 1);
    EXPECT_EQ(apu->ram[0xF1], c.value);
    EXPECT_EQ(apu_cpuRead(apu, 0xF1), 0);
  }
}

TEST(ApuBus, RegisterReadsAndWrites) {
  ApuRig rig;
  Apu *apu = rig.apu;
  // Write-only registers read 0; the RAM under them still takes the write.
  for (uint16_t adr : {0xF0, 0xFA, 0xFB, 0xFC}) {
    apu_cpuWrite(apu, adr, 0x7E);
    EXPECT_EQ(apu_cpuRead(apu, adr), 0) << adr;
    EXPECT_EQ(apu->ram[adr], 0x7E) << adr;
  }
  EXPECT_EQ(apu->timer[0].target, 0x7E);
  // Output ports: the SPC700 writes, the CPU reads; the SPC700 reads the
  // CPU's side at the same addresses.
  apu_writePortNow(apu, 1, 0x21);
  apu_cpuWrite(apu, 0xF5, 0x5A);
  EXPECT_EQ(apu_readOutPort(apu, 1), 0x5A);
  EXPECT_EQ(apu_readOutPort(apu, 5), 0x5A);  // port number taken & 3
  EXPECT_EQ(apu_cpuRead(apu, 0xF5), 0x21);
  apu_cpuWrite(apu, 0xF8, 0x12);
  apu_cpuWrite(apu, 0xF9, 0x34);
  EXPECT_EQ(apu_cpuRead(apu, 0xF8), 0x12);
  EXPECT_EQ(apu_cpuRead(apu, 0xF9), 0x34);
  // S-DSP registers through $F2/$F3; addresses with bit 7 are read-only
  // mirrors of $00-$7F.
  apu_cpuWrite(apu, 0xF2, 0x0C);
  apu_cpuWrite(apu, 0xF3, 0x45);
  EXPECT_EQ(apu_cpuRead(apu, 0xF2), 0x0C);
  EXPECT_EQ(apu_cpuRead(apu, 0xF3), 0x45);
  apu_cpuWrite(apu, 0xF2, 0x8C);
  apu_cpuWrite(apu, 0xF3, 0x67);
  EXPECT_EQ(apu_cpuRead(apu, 0xF3), 0x45);
}

// ---- timers ----

TEST(ApuTimer, OutputStepsTable) {
  // The dividers start at 0 after reset, so each timer's first step comes
  // on the first cycle and then every 128 (timers 0, 1) or 16 (timer 2).
  const struct { int timer; uint8_t target; uint32_t cycles; uint8_t output; } cases[] = {
      {2, 1, 1, 1},       {2, 1, 16, 1},      {2, 1, 17, 2},     {2, 1, 32, 2},
      {2, 1, 16 * 16 + 1, 1},  // 17 steps: the output is 4 bits
      {2, 3, 33, 1},      {2, 3, 32, 0},
      {1, 3, 257, 1},     {1, 3, 256, 0},
      {0, 0, 1 + 255 * 128, 1}, {0, 0, 255 * 128, 0},  // target 0 means 256
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "timer " << c.timer << " target " << (int)c.target
                                    << " cycles " << c.cycles);
    ApuRig rig;
    rig.park();
    Apu *apu = rig.apu;
    apu_cpuWrite(apu, (uint16_t)(0xFA + c.timer), c.target);
    apu_cpuWrite(apu, 0xF1, (uint8_t)(1 << c.timer));
    apu_runCycles(apu, c.cycles);
    EXPECT_EQ(apu_cpuRead(apu, (uint16_t)(0xFD + c.timer)), c.output);
    EXPECT_EQ(apu_cpuRead(apu, (uint16_t)(0xFD + c.timer)), 0);  // cleared by the read
  }
}

TEST(ApuTimer, DisabledTimerHoldsAndEnablingRestartsIt) {
  ApuRig rig;
  rig.park();
  Apu *apu = rig.apu;
  apu_cpuWrite(apu, 0xFC, 2);
  apu_runCycles(apu, 96);  // the divider runs while disabled and is due again
  EXPECT_EQ(apu_cpuRead(apu, 0xFF), 0);

  apu_cpuWrite(apu, 0xF1, 0x04);
  apu_runCycles(apu, 1);             // counter 1
  apu_cpuWrite(apu, 0xF1, 0x04);     // already on: keeps counting
  apu_runCycles(apu, 16);            // counter 2 = target
  EXPECT_EQ(apu_cpuRead(apu, 0xFF), 1);

  apu_runCycles(apu, 16);            // counter 1
  apu_cpuWrite(apu, 0xF1, 0x00);
  apu_cpuWrite(apu, 0xF1, 0x04);     // off then on: counter back to 0
  apu_runCycles(apu, 16);            // counter 1 only
  EXPECT_EQ(apu_cpuRead(apu, 0xFF), 0);
}

// ---- CPU-to-APU port queue ----

TEST(ApuPortQueue, WritesApplyWhenTheApuReachesTheirCycle) {
  ApuRig rig;
  rig.park();
  Apu *apu = rig.apu;
  // Same guest time on a fresh anchor: same due cycle, applied in order.
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x01, 100));
  ASSERT_TRUE(apu_schedulePortWrite(apu, 4, 0x02, 100));  // port & 3
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 0x03, 110));
  EXPECT_EQ(apu_portQueueDepth(apu), 3u);
  EXPECT_EQ(apu->queue[0].due, 0u);
  EXPECT_EQ(apu->queue[1].due, 0u);
  EXPECT_EQ(apu->queue[2].due, 10u);
  apu_cycle(apu);
  EXPECT_EQ(apu->in_ports[0], 0x02);
  EXPECT_EQ(apu->in_ports[1], 0x00);
  EXPECT_EQ(apu_portQueueDepth(apu), 1u);
  apu_runCycles(apu, 9);
  EXPECT_EQ(apu->in_ports[1], 0x00);
  apu_cycle(apu);
  EXPECT_EQ(apu->in_ports[1], 0x03);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
}

TEST(ApuPortQueue, DueCyclesTable) {
  // Each step: optionally run the APU, then queue a write at a guest time;
  // the due cycle and the anchor that follow.
  struct Step { uint32_t run; uint64_t guest; uint64_t due; uint64_t anchor_guest, anchor_apu; };
  const struct { const char *name; std::vector<Step> steps; } cases[] = {
      {"steady", {{0, 1000, 0, 1000, 0}, {0, 1040, 40, 1000, 0}, {20, 1100, 100, 1000, 0}}},
      {"time went back: re-anchored, but never before the last due",
       {{0, 100, 0, 100, 0}, {0, 150, 50, 100, 0}, {0, 120, 50, 120, 0}}},
      {"time went back after the APU ran",
       {{0, 100, 0, 100, 0}, {80, 50, 80, 50, 80}}},
      {"APU ran past the due cycle: due now, anchor moves",
       {{0, 100, 0, 100, 0}, {500, 200, 500, 200, 500}, {0, 210, 510, 200, 500}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ApuRig rig;
    rig.park();
    Apu *apu = rig.apu;
    uint32_t index = 0;
    for (const Step &s : c.steps) {
      apu_runCycles(apu, s.run);
      ASSERT_TRUE(apu_schedulePortWrite(apu, 2, 0x55, s.guest));
      EXPECT_EQ(apu->queue[index++].due, s.due);
      EXPECT_EQ(apu->anchor_guest, s.anchor_guest);
      EXPECT_EQ(apu->anchor_apu, s.anchor_apu);
    }
  }
}

TEST(ApuPortQueue, FullQueueRefusesAndStaysUnchanged) {
  ApuRig rig;
  rig.park();
  Apu *apu = rig.apu;
  for (uint32_t k = 0; k < APU_PORT_QUEUE_SIZE; k++)
    ASSERT_TRUE(apu_schedulePortWrite(apu, 0, (uint8_t)k, 1000 + k));
  EXPECT_FALSE(apu_schedulePortWrite(apu, 1, 0xEE, 5000));
  EXPECT_EQ(apu_portQueueDepth(apu), APU_PORT_QUEUE_SIZE);
  EXPECT_EQ(apu->last_guest, 1000u + APU_PORT_QUEUE_SIZE - 1);
  EXPECT_EQ(apu->queue_tail, APU_PORT_QUEUE_SIZE);
  EXPECT_EQ(apu->queue[0].value, 0);  // the slot the refused write would reuse
  // One applied write makes room again; the ring index wraps.
  apu_cycle(apu);
  EXPECT_TRUE(apu_schedulePortWrite(apu, 1, 0xEE, 5000));
  EXPECT_EQ(apu->queue[0].value, 0xEE);
  EXPECT_EQ(apu->queue[0].port, 1);
}

TEST(ApuPortQueue, RunToGuestCycleRespectsTheBudget) {
  ApuRig rig;
  rig.park();
  Apu *apu = rig.apu;
  EXPECT_TRUE(apu_runToGuestCycle(apu, 5000, 10));  // no anchor: nothing to do
  EXPECT_EQ(apu->apu_cycles, 0u);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x01, 2000));  // anchor 2000 -> 0
  EXPECT_TRUE(apu_runToGuestCycle(apu, 1999, 10));         // before the anchor
  EXPECT_EQ(apu->apu_cycles, 0u);
  EXPECT_FALSE(apu_runToGuestCycle(apu, 3000, 300));
  EXPECT_EQ(apu->apu_cycles, 300u);
  EXPECT_TRUE(apu_runToGuestCycle(apu, 3000, 5000));
  EXPECT_EQ(apu->apu_cycles, 1000u);
  EXPECT_EQ(apu->in_ports[0], 0x01);
  // The target is never before the last queued write.
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x02, 3500));  // due 1500
  EXPECT_TRUE(apu_runToGuestCycle(apu, 3100, 5000));
  EXPECT_EQ(apu->apu_cycles, 1500u);
  EXPECT_EQ(apu->in_ports[0], 0x02);
}

TEST(ApuPortQueue, RunUntilEmpty) {
  ApuRig rig;
  rig.park();
  Apu *apu = rig.apu;
  EXPECT_TRUE(apu_runUntilPortQueueEmpty(apu, 0));  // empty already
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x01, 0));
  ASSERT_TRUE(apu_schedulePortWrite(apu, 3, 0x04, 50));
  EXPECT_FALSE(apu_runUntilPortQueueEmpty(apu, 0));
  EXPECT_EQ(apu->apu_cycles, 0u);
  EXPECT_FALSE(apu_runUntilPortQueueEmpty(apu, 20));
  EXPECT_EQ(apu->apu_cycles, 20u);
  EXPECT_EQ(apu_portQueueDepth(apu), 1u);
  EXPECT_TRUE(apu_runUntilPortQueueEmpty(apu, 1000));
  EXPECT_EQ(apu->apu_cycles, 51u);  // the write due at 50 applies on that cycle
  EXPECT_EQ(apu->in_ports[3], 0x04);
}

TEST(ApuPortQueue, ClearKeepsTheApuCycleCount) {
  ApuRig rig;
  rig.park();
  Apu *apu = rig.apu;
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x01, 100));
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x02, 900));
  apu_runCycles(apu, 10);
  apu_clearPortQueue(apu);
  EXPECT_EQ(apu_portQueueDepth(apu), 0u);
  EXPECT_EQ(apu->queue_head, 0u);
  EXPECT_EQ(apu->anchored, 0);
  EXPECT_EQ(apu->last_due, 0u);
  EXPECT_EQ(apu->last_guest, 0u);
  EXPECT_EQ(apu->apu_cycles, 10u);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x03, 5));  // fresh anchor at cycle 10
  EXPECT_EQ(apu->queue[0].due, 10u);
}

TEST(ApuPortQueue, SchedulerImageRoundTripAndRefusals) {
  ApuRig rig;
  rig.park();
  Apu *apu = rig.apu;
  for (uint32_t k = 0; k < 5; k++) ASSERT_TRUE(apu_schedulePortWrite(apu, (int)k, (uint8_t)(0xA0 + k), 300 + 7 * k));
  apu_runCycles(apu, 8);  // two applied
  std::vector<uint8_t> image(APU_PORT_SCHED_IMAGE_SIZE, 0xCC);
  ASSERT_TRUE(apu_port_sched_save(apu, image.data()));
  // Layout spot checks: entry 3, head, tail, APU cycles, anchored.
  EXPECT_EQ(image[16 * 3 + 0], 21);
  EXPECT_EQ(image[16 * 3 + 8], 3);
  EXPECT_EQ(image[16 * 3 + 9], 0xA3);
  EXPECT_EQ(image[16 * 3 + 10], 0);  // reserved bytes are written as 0
  EXPECT_EQ(image[16384], 2);
  EXPECT_EQ(image[16388], 5);
  EXPECT_EQ(image[16392], 8);
  EXPECT_EQ(image[16400], 44);  // anchor guest time 300, little-endian
  EXPECT_EQ(image[16401], 1);
  EXPECT_EQ(image[16432], 1);

  ApuRig other;
  other.park();
  ASSERT_TRUE(apu_port_sched_restore(other.apu, image.data()));
  Apu *b = other.apu;
  EXPECT_EQ(b->queue_head, 2u);
  EXPECT_EQ(b->queue_tail, 5u);
  EXPECT_EQ(b->apu_cycles, 8u);
  EXPECT_EQ(b->anchor_guest, 300u);
  EXPECT_EQ(b->last_guest, 328u);
  EXPECT_EQ(b->last_due, 28u);
  EXPECT_TRUE(apu_runUntilPortQueueEmpty(b, 100));
  EXPECT_EQ(b->in_ports[2], 0xA2);
  EXPECT_EQ(b->in_ports[0], 0xA4);  // port 4 & 3

  // Refusals: no APU, no image, impossible counters (the queue unchanged).
  EXPECT_FALSE(apu_port_sched_save(nullptr, image.data()));
  EXPECT_FALSE(apu_port_sched_save(apu, nullptr));
  EXPECT_FALSE(apu_port_sched_restore(nullptr, image.data()));
  EXPECT_FALSE(apu_port_sched_restore(apu, nullptr));
  image[16388] = 0x10;
  image[16389] = 0x04;  // tail 1040, head 2: 1038 pending
  EXPECT_FALSE(apu_port_sched_restore(b, image.data()));
  EXPECT_EQ(b->queue_tail, 5u);
}

// ---- boot program and upload protocol ----

// A small sound program: it says hello on port 3, then forever answers
// port 2 with the value plus one.
const std::vector<uint8_t> kEchoProgram = {
    0xE8, 0x5A,  // $0300 mov a, #$5A
    0xC4, 0xF7,  // $0302 mov $F7, a
    0xE4, 0xF6,  // $0304 mov a, $F6
    0xBC,        // $0306 inc a
    0xC4, 0xF6,  // $0307 mov $F6, a
    0x2F, 0xF9,  // $0309 bra $0304
};

// Runs the APU until the CPU reads `value` on port `port`, as a game's
// busy-wait loop would; false after `budget` cycles.
bool wait_out_port(Apu *apu, int port, uint8_t value, uint32_t budget = 20000) {
  for (uint32_t k = 0; k < budget; k++) {
    if (apu_readOutPort(apu, port) == value) return true;
    apu_runCycles(apu, 1);
  }
  return false;
}

TEST(ApuBoot, BootProgramIsTheConsoleOne) {
  EXPECT_EQ(bootRom[0], 0xCD);
  EXPECT_EQ(bootRom[1], 0xEF);
  EXPECT_EQ(bootRom[2], 0xBD);
  EXPECT_EQ(bootRom[3], 0xE8);
  EXPECT_EQ(bootRom[62] | bootRom[63] << 8, 0xFFC0);
}

// The boot program's protocol as a game's 65816 code drives it: a command
// (address in ports 2-3, port 1 non-zero for "data follows" or zero for
// "jump there", port 0 a mark the boot program echoes), then each byte in
// port 1 with its index in port 0, each echoed before the next.
struct IplUploader {
  Apu *apu;
  uint8_t mark = 0xCC;
  bool command(uint16_t address, uint8_t more) {
    apu_writePortNow(apu, 2, (uint8_t)address);
    apu_writePortNow(apu, 3, (uint8_t)(address >> 8));
    apu_writePortNow(apu, 1, more);
    apu_writePortNow(apu, 0, mark);
    return wait_out_port(apu, 0, mark);
  }
  bool block(uint16_t address, const std::vector<uint8_t> &data) {
    if (!command(address, 1)) return false;
    for (size_t i = 0; i < data.size(); i++) {
      apu_writePortNow(apu, 1, data[i]);
      apu_writePortNow(apu, 0, (uint8_t)i);
      if (!wait_out_port(apu, 0, (uint8_t)i)) return false;
    }
    mark = (uint8_t)(data.size() + 1);  // two past the last index
    if (mark == 0) mark = 1;
    return true;
  }
};

TEST(ApuBoot, UploadThroughThePortsAndRun) {
  ApuRig rig;
  Apu *apu = rig.apu;
  // The boot program clears the direct page, then announces itself.
  ASSERT_TRUE(wait_out_port(apu, 0, 0xAA));
  ASSERT_TRUE(wait_out_port(apu, 1, 0xBB));
  EXPECT_EQ(apu->spc->sp, 0xEF);

  // A data block longer than a page, then the program, then the jump.
  std::vector<uint8_t> table(300);
  for (size_t i = 0; i < table.size(); i++) table[i] = (uint8_t)(i * 7 + 3);
  IplUploader up{apu};
  ASSERT_TRUE(up.block(0x0480, table));
  ASSERT_TRUE(up.block(0x0300, kEchoProgram));
  ASSERT_TRUE(up.command(0x0300, 0));
  EXPECT_EQ(0, std::memcmp(apu->ram + 0x480, table.data(), table.size()));
  EXPECT_EQ(apu->ram[0x480 + table.size()], 0);
  EXPECT_EQ(0, std::memcmp(apu->ram + 0x300, kEchoProgram.data(), kEchoProgram.size()));

  ASSERT_TRUE(wait_out_port(apu, 3, 0x5A));
  for (uint8_t question : {0x41, 0x10, 0xFF}) {
    apu_writePortNow(apu, 2, question);
    EXPECT_TRUE(wait_out_port(apu, 2, (uint8_t)(question + 1), 200)) << (int)question;
  }
  EXPECT_EQ(apu->spc->stopped, 0);
}

TEST(ApuBoot, FastUploadHandshake) {
  ApuRig rig;
  Apu *apu = rig.apu;
  ASSERT_TRUE(apu_waitForTransferReady(apu, 0, 0x00, 20000));
  EXPECT_EQ(apu_readOutPort(apu, 0), 0xAA);
  EXPECT_EQ(apu_readOutPort(apu, 1), 0xBB);
  std::memcpy(apu->ram + 0x300, kEchoProgram.data(), kEchoProgram.size());
  ASSERT_TRUE(apu_finishHleTransfer(apu, 0x0300, 20000));
  for (int p = 0; p < 4; p++) EXPECT_EQ(apu->in_ports[p], 0) << p;
  ASSERT_TRUE(wait_out_port(apu, 3, 0x5A, 200));
  apu_writePortNow(apu, 2, 0x20);
  EXPECT_TRUE(wait_out_port(apu, 2, 0x21, 200));
}

TEST(ApuBoot, HandshakeTimeoutsLeaveThePortsAsSet) {
  ApuRig rig;
  rig.park();
  Apu *apu = rig.apu;
  EXPECT_FALSE(apu_waitForTransferReady(apu, 1, 0x77, 50));
  EXPECT_EQ(apu->in_ports[1], 0x77);
  EXPECT_EQ(apu->apu_cycles, 50u);
  EXPECT_FALSE(apu_finishHleTransfer(apu, 0x1234, 50));
  const uint8_t expected[4] = {0xCC, 0x00, 0x34, 0x12};
  EXPECT_EQ(0, std::memcmp(apu->in_ports, expected, 4));
}

TEST(ApuBoot, ResetRestartsTheSpcInTheBootProgramAfterSevenCycles) {
  ApuRig rig;
  Apu *apu = rig.apu;
  EXPECT_EQ(apu->cycles_left, 7);
  apu_runCycles(apu, 7);
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  apu_runCycles(apu, 1);  // mov x, #$EF runs now and owns the next cycle
  EXPECT_EQ(apu->spc->pc, 0xFFC2);
  EXPECT_EQ(apu->cycles_left, 1);
}

// ---- saved state ----

struct MemoryStream {
  SaveLoadStream s{};
  std::vector<uint8_t> bytes;
  static void transfer(SaveLoadStream *s, void *data, uint64_t length) {
    if (s->error) return;
    if (s->position + length > s->capacity) {
      s->error = 1;
      return;
    }
    if (s->direction == 1) std::memcpy(s->buffer + s->position, data, length);
    else std::memcpy(data, s->buffer + s->position, length);
    s->position += length;
  }
  MemoryStream(bool saving, std::vector<uint8_t> data) : bytes(std::move(data)) {
    s.transfer = transfer;
    s.buffer = bytes.data();
    s.capacity = bytes.size();
    s.direction = saving ? 1 : 0;
  }
};

TEST(ApuState, SaveLayoutAndRoundTrip) {
  ApuRig rig;
  Apu *apu = rig.apu;
  apu_runCycles(apu, 3000);  // the boot program is waiting for $CC now
  apu->ram[0x1234] = 0x9A;
  apu_writePortNow(apu, 2, 0x42);
  apu_cpuWrite(apu, 0xF9, 0x66);
  apu_cpuWrite(apu, 0xFB, 0x21);
  apu->timer[1].output = 9;
  apu->timer[1].enabled = 1;
  apu->timer[1].divider = 77;

  MemoryStream save(true, std::vector<uint8_t>(1 << 20));
  apu_saveload(apu, &save.s);
  ASSERT_EQ(save.s.error, 0);
  const uint8_t *b = save.bytes.data();
  ASSERT_GE(save.s.position, APU_STATE_SIZE + SPC_STATE_SIZE);
  EXPECT_EQ(b[0x1234], 0x9A);
  EXPECT_EQ(b[65536], 1);              // boot program visible
  EXPECT_EQ(b[65540] | b[65541] << 8, 3000);  // cycle counter, little-endian
  EXPECT_EQ(b[65544 + 2], 0x42);       // CPU-to-APU port 2
  EXPECT_EQ(b[65549], 0x66);           // $F9
  EXPECT_EQ(b[65550], 0xAA);           // APU-to-CPU port 0
  EXPECT_EQ(b[65551], 0xBB);
  EXPECT_EQ(b[65559], 77);             // timer 1: divider, counter, target, output, enabled
  EXPECT_EQ(b[65561], 0x21);
  EXPECT_EQ(b[65562], 9);
  EXPECT_EQ(b[65563], 1);
  const uint8_t *spc_block = b + save.s.position - SPC_STATE_SIZE;
  EXPECT_EQ(spc_block[4] | spc_block[5] << 8, apu->spc->pc);
  EXPECT_EQ(spc_block[3], apu->spc->sp);

  // Loading into a fresh unit gives a machine that carries on identically.
  ApuRig copy;
  MemoryStream load(false, std::vector<uint8_t>(save.bytes.begin(), save.bytes.begin() + save.s.position));
  apu_saveload(copy.apu, &load.s);
  ASSERT_EQ(load.s.error, 0);
  EXPECT_EQ(load.s.position, save.s.position);
  for (Apu *unit : {apu, copy.apu}) {
    apu_writePortNow(unit, 2, 0x00);
    apu_writePortNow(unit, 3, 0x03);
    apu_writePortNow(unit, 1, 0x01);
    apu_writePortNow(unit, 0, 0xCC);
    apu_runCycles(unit, 500);
  }
  EXPECT_EQ(0, std::memcmp(apu->ram, copy.apu->ram, sizeof(apu->ram)));
  EXPECT_EQ(0, std::memcmp(apu->out_ports, copy.apu->out_ports, 4));
  EXPECT_EQ(apu->spc->pc, copy.apu->spc->pc);
  EXPECT_EQ(apu->cycle_counter, copy.apu->cycle_counter);
  EXPECT_EQ(apu->timer[1].output, copy.apu->timer[1].output);
}

TEST(ApuState, TruncatedStateLeavesRegistersAlone) {
  ApuRig rig;
  Apu *apu = rig.apu;
  apu_runCycles(apu, 100);
  uint16_t pc = apu->spc->pc;
  uint32_t counter = apu->cycle_counter;
  MemoryStream load(false, std::vector<uint8_t>(65540, 0xFF));
  apu_saveload(apu, &load.s);
  EXPECT_NE(load.s.error, 0);
  EXPECT_EQ(apu->spc->pc, pc);
  EXPECT_EQ(apu->cycle_counter, counter);
}

}  // namespace

// A queued write the APU could only reach after an endless run, or anchors
// that make the next write fall due that far ahead, would stall the register
// bus's wait for a free slot; such images are refused and change nothing.
TEST(ApuPortQueue, SchedulerImagesThatWouldStallTheBusAreRefused) {
  ApuRig rig;
  rig.park();
  Apu *apu = rig.apu;
  for (uint32_t k = 0; k < 3; k++) ASSERT_TRUE(apu_schedulePortWrite(apu, (int)k, (uint8_t)k, 1000 + 50 * k));
  apu_runCycles(apu, 20);  // anchor guest 1000 at APU 0; dues 0, 50, 100; the first applied
  std::vector<uint8_t> good(APU_PORT_SCHED_IMAGE_SIZE);
  ASSERT_TRUE(apu_port_sched_save(apu, good.data()));
  auto put64 = [](std::vector<uint8_t> &img, size_t at, uint64_t v) {
    for (int b = 0; b < 8; b++) img[at + b] = (uint8_t)(v >> 8 * b);
  };
  const uint64_t lead = APU_PORT_MAX_LEAD;
  const struct Case {
    const char *name;
    size_t at;
    uint64_t value;
    bool accepted;
  } cases[] = {
      {"last due at the largest lead", 16424, 20 + lead, true},
      {"last due beyond the largest lead", 16424, 21 + lead, false},
      {"last due near the end of time", 16424, UINT64_MAX - 5, false},
      {"a slot already applied holds anything", 16 * 0, UINT64_MAX, true},
      {"a queued write after the last due", 16 * 2, 101, false},
      {"queued writes out of order", 16 * 2, 40, false},
      {"anchor guest time after the last write", 16400, 1101, false},
      {"anchor APU time ahead of the APU", 16408, 21, false},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> image = good;
    put64(image, c.at, c.value);
    ApuRig other;
    other.park();
    const uint64_t cycles = other.apu->apu_cycles;
    EXPECT_EQ(apu_port_sched_restore(other.apu, image.data()), c.accepted) << c.name;
    EXPECT_EQ(apu_port_sched_valid(image.data()), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(other.apu->apu_cycles, cycles) << c.name;
    }
  }
}

// A guest clock that jumps far ahead of the APU (a loaded state whose clocks
// disagree) must not queue writes the APU would take hours to reach: the
// jump starts a new anchor, and both the queue and the catch-up stay bounded.
TEST(ApuPortQueue, GuestClockJumpsStartANewAnchor) {
  Apu *apu = apu_init();
  ASSERT_NE(apu, nullptr);
  apu_reset(apu);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 1, 1000));
  const uint64_t far = 1000 + ((uint64_t)1 << 40);
  ASSERT_TRUE(apu_schedulePortWrite(apu, 1, 2, far));
  EXPECT_LE(apu->last_due, apu->apu_cycles + APU_PORT_MAX_LEAD);
  EXPECT_TRUE(apu_runToGuestCycle(apu, far + 10, 100000));
  EXPECT_EQ(apu->in_ports[1], 2);
  EXPECT_LT(apu->apu_cycles, 100000u);
  apu_free(apu);
}
