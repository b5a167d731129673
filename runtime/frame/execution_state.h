// The runtime's own state beside the console block: the live guest
// registers, the CPU-to-APU port scheduler, the pacing estimates, the frame
// counter, the APU frame timeline, the DRAM-refresh phase, the interpreter
// bridge's rollback block and small DMA and PPU residues, as one record
// ("RBRS"). Snapshots carry it in the game's block; rollback buffers keep a
// copy after the snapshot; the guest-scope run puts it back after a probe.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/state/state_stream.h"

struct SaveLoadStream;

inline constexpr uint32_t kExecStateMagic = 0x53524252;  // "RBRS"
inline constexpr uint32_t kExecStateVersion = 8;
inline constexpr uint32_t kExecStateLegacyVersion = 6;
// Record layout: each field starts where the one before it ends, so that a
// field that grows moves everything after it and the total check below
// catches a layout that no longer adds up.
inline constexpr size_t kExecHeader = 0;  // magic, version
inline constexpr size_t kExecCpuImage = kExecHeader + 8;
inline constexpr size_t kExecCpuImageSize = 56;
inline constexpr size_t kExecCpuRamSlot = kExecCpuImage + 24;  // the work-RAM pointer's place, written as 0
inline constexpr size_t kExecPortSched = kExecCpuImage + kExecCpuImageSize;
inline constexpr size_t kExecPortSchedSpace = 16440;
inline constexpr size_t kExecPortSchedHead = kExecPortSched + 16384;
inline constexpr size_t kExecPortSchedTail = kExecPortSchedHead + 4;
inline constexpr size_t kExecPortSchedFlag = kExecPortSched + 16432;
inline constexpr size_t kExecMasterClock = kExecPortSched + kExecPortSchedSpace;
inline constexpr size_t kExecPaceEstimate = kExecMasterClock + 8;
inline constexpr size_t kExecLastSyncCycles = kExecPaceEstimate + 8;
inline constexpr size_t kExecLastSyncMaster = kExecLastSyncCycles + 8;
inline constexpr size_t kExecFrameStartMaster = kExecLastSyncMaster + 8;
inline constexpr size_t kExecMainCpuEstimate = kExecFrameStartMaster + 8;
inline constexpr size_t kExecFrameCounter = kExecMainCpuEstimate + 8;
inline constexpr size_t kExecFrameTimeValid = kExecFrameCounter + 4;
inline constexpr size_t kExecBridgeBlock = kExecFrameTimeValid + 1 + 3;
inline constexpr size_t kExecBridgeBlockSpace = 1024;
inline constexpr size_t kExecMemsel = kExecBridgeBlock + kExecBridgeBlockSpace;
inline constexpr size_t kExecLastHdmaen = kExecMemsel + 1;
inline constexpr size_t kExecApuDriving = kExecLastHdmaen + 1;
inline constexpr size_t kExecRefreshPhase = kExecApuDriving + 1 + 5;
inline constexpr size_t kExecRefreshCharged = kExecRefreshPhase + 8;
inline constexpr size_t kExecHdmaPendingInit = kExecRefreshCharged + 8;
inline constexpr size_t kExecPpuResidue = kExecHdmaPendingInit + 1 + 7;
inline constexpr size_t kExecPpuResidueSpace = 960;
inline constexpr size_t kExecFrameClocks = kExecPpuResidue + kExecPpuResidueSpace;
inline constexpr size_t kExecStateLegacySize = kExecFrameClocks;  // version 6: without the four frame clocks
inline constexpr size_t kExecStateSize = kExecFrameClocks + 4 * 8;
inline constexpr size_t kExecStateCx4ClockSize = 8;
static_assert(kExecStateSize == 18608 && kExecStateLegacySize == 18576,
              "the execution record's layout is a file format: its size may not move");
static_assert(kExecCpuRamSlot == 32 && kExecPortSchedFlag == 16496 && kExecFrameClocks == 18576,
              "fields that other code reads at fixed places");

// The streamed block: u32 record size, the record, and the CX4 clock when
// the cartridge has a CX4.
size_t RtlExecutionStateSize(void);
void RtlSaveExecutionState(SaveLoadStream *stream);
// Checks a streamed block of a version-8 record without touching anything.
bool RtlExecutionStateValid(const uint8_t *block, size_t length);
// Reads a block into the pending copy; true when it holds a sound record.
bool RtlLoadExecutionState(SaveLoadStream *stream);
// Applies the pending copy once; 0 when nothing was pending, else 1.
int RtlApplyExecutionState(void);

// The record of the live state, and the application of a record. A record
// that fails rtl_exec_record_valid must never be applied.
void rtl_exec_record_build(uint8_t *record);
void rtl_exec_record_apply(const uint8_t *record, bool legacy);
// The checks of a record of the given size (18,608, or 18,576 for version 6).
// The work-RAM slot must be zero unless ignore_ram_slot.
bool rtl_exec_record_valid(const uint8_t *record, size_t size, bool ignore_ram_slot);
// Drops a staged record that will not be applied (a load that was undone).
void rtl_exec_pending_clear(void);

// Runs function(context) as a guest-side probe with a budget of watchdog
// checkpoints, then puts the whole machine back as it was. Returns the
// function's result; false when refused or when the budget ran out. An
// exhausted budget leaves the function by a long jump, so it must not keep
// objects with destructors alive across a checkpoint.
typedef bool RtlGuestScopeFn(void *context);
bool RtlGuestScopeRun(RtlGuestScopeFn *function, void *context, uint32_t budget);
