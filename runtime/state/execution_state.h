// The runtime's own state beside the console block: the live guest
// registers, the CPU-to-APU port scheduler, the pacing estimates, the frame
// counter, the APU frame timeline, the DRAM-refresh phase, the interpreter
// bridge's rollback block and small DMA and PPU residues, as one record
// ("RBRS"). Snapshots carry it in the game's block; rollback buffers keep a
// copy after the snapshot; the guest-scope run puts it back after a probe.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/state/snapshot.h"
#include "runtime/state/state_stream.h"

struct SaveLoadStream;

inline constexpr uint32_t kExecStateMagic = 0x53524252;  // "RBRS"
inline constexpr uint32_t kExecStateVersion = 8;
inline constexpr uint32_t kExecStateLegacyVersion = 6;
inline constexpr size_t kExecStateSize = 18608;
inline constexpr size_t kExecStateLegacySize = 18576;  // version 6: without the four frame clocks
inline constexpr size_t kExecStateCx4ClockSize = 8;
// Record offsets.
inline constexpr size_t kExecCpuImage = 8;
inline constexpr size_t kExecCpuImageSize = 56;
inline constexpr size_t kExecCpuRamSlot = 32;  // the work-RAM pointer's place, written as 0
inline constexpr size_t kExecPortSched = 64;
inline constexpr size_t kExecPortSchedHead = 16448;
inline constexpr size_t kExecPortSchedTail = 16452;
inline constexpr size_t kExecPortSchedFlag = 16496;
inline constexpr size_t kExecMasterClock = 16504;
inline constexpr size_t kExecPaceEstimate = 16512;
inline constexpr size_t kExecLastSyncCycles = 16520;
inline constexpr size_t kExecLastSyncMaster = 16528;
inline constexpr size_t kExecFrameStartMaster = 16536;
inline constexpr size_t kExecMainCpuEstimate = 16544;
inline constexpr size_t kExecFrameCounter = 16552;
inline constexpr size_t kExecFrameTimeValid = 16556;
inline constexpr size_t kExecBridgeBlock = 16560;
inline constexpr size_t kExecBridgeBlockSpace = 1024;
inline constexpr size_t kExecMemsel = 17584;
inline constexpr size_t kExecLastHdmaen = 17585;
inline constexpr size_t kExecApuDriving = 17586;
inline constexpr size_t kExecRefreshPhase = 17592;
inline constexpr size_t kExecRefreshCharged = 17600;
inline constexpr size_t kExecHdmaPendingInit = 17608;
inline constexpr size_t kExecPpuResidue = 17616;
inline constexpr size_t kExecPpuResidueSpace = 960;
inline constexpr size_t kExecFrameClocks = 18576;
// A rollback buffer: snapshot, extra bytes, u32 extra length, record.
inline constexpr size_t kRollbackTrailer = 4 + kExecStateSize;
// A bound on the snapshot and trailer without the game's extra bytes.
inline constexpr size_t kRollbackBaseBound = 1067188;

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

// Rollback buffers for run-ahead.
size_t RtlRollbackSnapshotBound(void);
size_t RtlRollbackSaveToMemory(uint8_t *buffer, size_t capacity);
bool RtlRollbackLoadFromMemory(const uint8_t *buffer, size_t length);

// Netplay forms: the snapshot is taken with a blank S-DSP output ring, so
// that it does not depend on the audio still waiting there.
size_t RtlNetplaySnapshotToMemory(uint8_t *buffer, size_t capacity);
bool RtlSaveSnapshotRingBlanked(const char *path);
// Leading bytes of an n-byte netplay snapshot that take part in its hash.
size_t RtlNetplaySnapshotHashedBytes(size_t n);

// Runs function(context) as a guest-side probe with a budget of watchdog
// checkpoints, then puts the whole machine back as it was. Returns the
// function's result; false when refused or when the budget ran out. An
// exhausted budget leaves the function by a long jump, so it must not keep
// objects with destructors alive across a checkpoint.
typedef bool RtlGuestScopeFn(void *context);
bool RtlGuestScopeRun(RtlGuestScopeFn *function, void *context, uint32_t budget);
