// The parts of a state file as this build writes it (rom_tag.h): the
// snapshot, then (the autosave's) the record of the battery save it goes
// with, then the ROM's tag. The one reader of that layout: a load, the
// start's judgement of the autosave and the tests that take a file apart
// all split it here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/state/autosave_record.h"
#include "runtime/state/rom_tag.h"

struct StateFileParts {
  size_t snapshot_length;  // the snapshot's bytes, from the start of the file
  RomTagVerdict tag;       // an older build's file has none
  bool has_record;         // only an autosave of this build has one
  size_t record_at;        // where the record begins (has_record)
  AutosaveRecord record;
};
StateFileParts rtl_state_file_split(const uint8_t *bytes, size_t length);
