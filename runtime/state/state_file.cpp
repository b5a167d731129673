/*
 * Splits a state file from its end: the ROM tag comes off first, then any autosave record, leaving
 * the snapshot.
 */
#include "runtime/state/state_file.h"

StateFileParts rtl_state_file_split(const uint8_t *bytes, size_t length) {
  StateFileParts parts = {};
  size_t before_tag = length;
  parts.tag = rtl_rom_tag_check(bytes, length, &before_tag);
  parts.snapshot_length = before_tag;
  parts.has_record = rtl_autosave_record_take(bytes, before_tag, &parts.snapshot_length, &parts.record);
  parts.record_at = parts.snapshot_length;
  return parts;
}
