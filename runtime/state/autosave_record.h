// Which battery save an autosave goes with. The autosave carries battery RAM
// (it is a whole machine), so a start that resumes it plays that RAM and its
// end writes it over save.srm: resumed beside a battery save its session
// never read nor wrote (a sync tool's, a save copied in by hand, one a run
// with the autosave off wrote), it would replace that save unsaid. So the
// autosave records the battery save it goes with, in the file itself, so
// that a sync of the folder brings both together:
// - the SHA-256 of the battery save its session read at save.srm (or last
//   wrote there), when there was one it could read;
// - the SHA-256 of the battery RAM it carries, which the end writes to
//   save.srm just after the autosave.
// The bytes alone decide, never the files' times (a sync tool keeps the other
// machine's times).
//
// Layout, little-endian, after the snapshot and before the ROM's tag
// (rom_tag.h), so that the tag stays the last bytes of every state file:
// the 8 bytes S, R, A, M, W, I, T, H; a u32 of flags (bit 0: the game has
// battery RAM and the RAM digest is set; bit 1: the read digest is set); the
// read digest (32 bytes); the RAM digest (32 bytes); the CRC-32 of those 76
// bytes. Loading any state file takes it off; an autosave of an earlier
// build has none.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/state/rom_tag.h"
#include "runtime/state/save_files.h"

struct AutosaveRecord {
  bool battery;     // the game has battery RAM: ram is its digest
  bool read_known;  // read is the digest of the battery save the session read (or wrote)
  uint8_t read[32];
  uint8_t ram[32];
};

// The record for an autosave written now: the battery save as the run saw it
// (RtlRunSaw().battery) and the battery RAM as it stands.
AutosaveRecord rtl_autosave_record_now(const SaveSeen &battery);
void rtl_autosave_record_put(const AutosaveRecord &record, uint8_t out[kAutosaveRecordSize]);
// Looks for a record at the end of bytes (a state file's, without its ROM
// tag). With one: true, *record filled and *before the length in front of
// it; without one: false and *before the whole length. Either may be null.
bool rtl_autosave_record_take(const uint8_t *bytes, size_t length, size_t *before, AutosaveRecord *record);
// Whether a battery save whose bytes have this digest is one the record's
// autosave goes with: the one its session read, or the one it carries.
bool rtl_autosave_record_goes_with(const AutosaveRecord &record, const uint8_t digest[32]);
