// The guest memory access's side of the diagnostic write logs.
#pragma once
#include <cstdint>

// Set while a write log may want a write (or before its settings are read),
// so that a store with both logs off costs one test.
extern uint8_t g_wlog_check;
void wlog_on_write(uint8_t bank, uint16_t addr, uint16_t value, int width);
