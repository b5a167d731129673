// The calls the cartridge chips make upward, in one record (the shape of the
// renderer's operation table): one field per call, null by default, filled
// once by the host at start-up (coprocessor_set_hooks). Each caller tests its
// field, so the chips run alone (tools, their own tests) with the behaviour
// named beside each field.
#pragma once
#include <cstdint>

struct CoprocessorHooks {
  // Whether the coverage capture records interpreted code, asked once per
  // SA-1 sync (the switch never changes inside one). Null: off.
  bool (*capture_on)(void);
  // One interpreted SA-1 instruction for the coverage capture: processor 1,
  // its 24-bit PC, (m << 1) | x, the emulation flag and the cycles it took.
  // Called only while capture_on says so.
  void (*capture_instruction)(uint8_t processor, uint32_t pc, uint8_t mx, uint8_t e, uint32_t cycles);
};

extern CoprocessorHooks g_coprocessor_hooks;

// Copies the record; null clears every hook.
void coprocessor_set_hooks(const CoprocessorHooks *hooks);
