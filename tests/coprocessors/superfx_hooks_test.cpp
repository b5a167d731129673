/*
 * Checks PC hooks on the GSU model and the global job log. A hook is keyed by a 24-bit bank-and-PC
 * address and fires each time execution reaches that address. Its callback gets the user pointer
 * and may redirect the PC, which skips the hooked instruction. Hooks survive a state load. The job
 * log is process-wide, so each log test clears it first. It keeps the newest 4096 jobs, oldest
 * first, with each job's entry address and its start and stop master clocks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/gsu_asm.h"
#include "support/gsu_rig.h"
#include "support/memory_stream.h"

namespace {

// Records each address the hook fires at. A redirect_to of -1 means no redirect.
struct Calls {
  std::vector<uint32_t> seen;
  int redirect_to = -1;
};

void record(SuperFx *gsu, uint32_t address, void *user, SuperFxHook *) {
  Calls *c = (Calls *)user;
  c->seen.push_back(address);
  if (c->redirect_to >= 0) superfx_hook_redirect(gsu, (uint16_t)c->redirect_to);
}
// Counts calls through an int passed as the user pointer.
void other(SuperFx *, uint32_t, void *user, SuperFxHook *) { ++*(int *)user; }

// INC R1 at $8000, INC R2 at $8001, INC R3 at $8002, STOP.
void load_incs(GsuRig &rig) { rig.load({0xD1, 0xD2, 0xD3, 0x00, 0x01}); }

TEST(SuperFxHooks, AddReplaceRemove) {
  GsuRig rig;
  load_incs(rig);
  Calls a, b;
  int others = 0;
  ASSERT_TRUE(superfx_set_pc_hook(rig.gsu, 0x008001, record, &a));
  ASSERT_TRUE(superfx_set_pc_hook(rig.gsu, 0x1008002, other, &others));  // masked to 24 bits
  ASSERT_TRUE(superfx_set_pc_hook(rig.gsu, 0x008001, record, &b));       // replaces
  // Setting the same address twice replaced a's entry, so only two hooks exist.
  EXPECT_EQ(rig.gsu->hook_count, 2);
  rig.start();
  ASSERT_TRUE(rig.run());
  // a was replaced before the run, so it never fired.
  EXPECT_TRUE(a.seen.empty());
  EXPECT_EQ(b.seen, std::vector<uint32_t>{0x008001});
  EXPECT_EQ(others, 1);
  EXPECT_EQ(superfx_reg(rig.gsu, 2), 1);  // the hooked instruction still ran

  // Removing the first keeps the second reachable.
  ASSERT_TRUE(superfx_set_pc_hook(rig.gsu, 0x008001, nullptr, nullptr));
  EXPECT_EQ(rig.gsu->hook_count, 1);
  ASSERT_TRUE(superfx_set_pc_hook(rig.gsu, 0x00FFFF, nullptr, nullptr));  // unknown: nothing changes
  EXPECT_EQ(rig.gsu->hook_count, 1);
  rig.start();
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(b.seen.size(), 1u);
  EXPECT_EQ(others, 2);

  // Clearing removes every hook, so the count of calls to other stays at 2.
  superfx_clear_pc_hooks(rig.gsu);
  rig.start();
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(others, 2);
  // A null GSU is refused.
  EXPECT_FALSE(superfx_set_pc_hook(nullptr, 1, other, nullptr));
}

TEST(SuperFxHooks, TableGrowsPastItsFirstEight) {
  GsuRig rig;
  int hits = 0;
  for (uint32_t i = 0; i < 40; i++) ASSERT_TRUE(superfx_set_pc_hook(rig.gsu, 0x9000 + i, other, &hits));
  EXPECT_EQ(rig.gsu->hook_count, 40);
  // 40 hooks grew the table from its first eight slots to 64.
  EXPECT_EQ(rig.gsu->hook_capacity, 64);
  rig.start(0, 0x9000);  // ROM is NOPs
  // 300 clocks carry the NOP run past all 40 hooked addresses, and each fires once.
  rig.sync_by(6 * 50);
  EXPECT_EQ(hits, 40);
}

TEST(SuperFxHooks, RedirectSkipsTheHookedInstruction) {
  GsuRig rig;
  load_incs(rig);
  Calls c;
  c.redirect_to = 0x8002;
  ASSERT_TRUE(superfx_set_pc_hook(rig.gsu, 0x008001, record, &c));
  rig.start();
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(superfx_reg(rig.gsu, 1), 1);
  EXPECT_EQ(superfx_reg(rig.gsu, 2), 0);  // skipped
  EXPECT_EQ(superfx_reg(rig.gsu, 3), 1);
  EXPECT_EQ(c.seen.size(), 1u);
}

TEST(SuperFxHooks, HooksKeepFiringAfterAStateLoad) {
  GsuRig rig;
  GsuAsm a(0x8000);
  // IWT takes three bytes and MOVE two, so the INC at the body label sits at $8005, which the hook
  // below targets.
  a.iwt(12, 1000).move(13, 15).label("body").inc(1).loop().nop().stop().nop();
  rig.load(a.finish());
  rig.start();
  rig.sync_by(3000);
  // The job must still be mid-loop when saved, so the loaded rig resumes it.
  ASSERT_TRUE(superfx_is_running(rig.gsu));
  auto block = memory_stream_save([&](SaveLoadStream *s) { superfx_saveload(rig.gsu, s); });
  GsuRig other_rig;
  // The loaded state needs the same code behind it.
  other_rig.rom = rig.rom;
  ASSERT_TRUE(memory_stream_load(block, [&](SaveLoadStream *s) { superfx_saveload(other_rig.gsu, s); }));
  int hits = 0;
  ASSERT_TRUE(superfx_set_pc_hook(other_rig.gsu, 0x008000 + 5, other, &hits));  // INC R1
  // Copying the master clock lets the loaded rig continue from the saved point instead of
  // replaying earlier time.
  other_rig.master = rig.master;
  ASSERT_TRUE(other_rig.run());
  EXPECT_GT(hits, 100);
  // R1 still reaches exactly the loop count, so the hook does not disturb execution.
  EXPECT_EQ(superfx_reg(other_rig.gsu, 1), 1000);
}

void run_jobs(GsuRig &rig, int n) {
  for (int i = 0; i < n; i++) {
    // Alternates the entry between $8000 and $8001; both bytes are STOP.
    rig.start(0, (uint16_t)(0x8000 + (i & 1)));
    rig.sync_by(64);
  }
}

TEST(SuperFxJobLog, KeepsTheNewestJobsOldestFirst) {
  superfx_job_log_clear();
  GsuRig rig;
  rig.load({0x00, 0x00, 0x01});
  run_jobs(rig, 3);
  std::vector<SuperFxJob> out(10);
  // Only three jobs exist, so the call returns 3 even though there is room for 10.
  ASSERT_EQ(superfx_job_log(out.data(), 10), 3);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(out[i].pc24, 0x008000u + (i & 1));
    EXPECT_LT(out[i].start_master, out[i].stop_master);
  }
  EXPECT_LT(out[0].start_master, out[1].start_master);
  EXPECT_EQ(superfx_job_log(out.data(), 0), 0);
  EXPECT_EQ(superfx_job_log(out.data(), -3), 0);
  // Zero, negative and null requests all return 0.
  EXPECT_EQ(superfx_job_log(nullptr, 10), 0);

  run_jobs(rig, 4997);  // 5000 in all
  std::vector<SuperFxJob> all(5000);
  // Capped at 4096 entries, the oldest dropped.
  ASSERT_EQ(superfx_job_log(all.data(), 5000), 4096);
  for (int i = 1; i < 4096; i++) ASSERT_LT(all[i - 1].start_master, all[i].start_master);
  // Job k >= 3 entered at $8000 + ((k - 3) & 1): the newest is job 4999,
  // the oldest kept job 904.
  EXPECT_EQ(all[4095].pc24, 0x008000u);
  EXPECT_EQ(all[0].pc24, 0x008001u);
  SuperFxJob two[2];
  // A short buffer gets the newest jobs, still oldest first, so two[1] is the newest job.
  ASSERT_EQ(superfx_job_log(two, 2), 2);
  EXPECT_EQ(two[1].start_master, all[4095].start_master);
}

TEST(SuperFxJobLog, AnOpenJobHasStopTimeZeroAndStopSubtractsTheDebt) {
  superfx_job_log_clear();
  GsuRig rig;
  GsuAsm a(0x8000);
  a.label("spin").bra("spin").nop();
  rig.load(a.finish());
  // The 1000 clocks spent before start become the job's start time.
  rig.sync_by(1000);
  rig.start();
  rig.sync_by(5000);
  SuperFxJob job;
  ASSERT_EQ(superfx_job_log(&job, 1), 1);
  EXPECT_EQ(job.start_master, 1000u);
  // The loop never reaches STOP, so the job is still open.
  EXPECT_EQ(job.stop_master, 0u);
  EXPECT_EQ(job.pc24, 0x008000u);

  // The log is shared between rigs, so this second rig's job becomes the newest entry.
  GsuRig b;
  b.load({0x00, 0x01});
  b.start();
  b.sync_by(500);  // STOP comes long before the 500 clocks are spent
  ASSERT_EQ(superfx_job_log(&job, 1), 1);
  EXPECT_GT(job.stop_master, 0u);
  // The stop time is the sync target minus the clocks still owed, so it falls near the early STOP,
  // not at 500.
  EXPECT_LT(job.stop_master, 100u);
}

}  // namespace
