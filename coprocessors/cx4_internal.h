// Private to the CX4 family: the bus, the clock ticks and the executor.
#pragma once
#include <cstdint>

struct Cx4;

uint8_t cx4_io_read(Cx4 *cx4, uint16_t address);   // address & $3FF
void cx4_io_write(Cx4 *cx4, uint16_t address, uint8_t value);
uint8_t cx4_bus_read(Cx4 *cx4, uint32_t address);
void cx4_bus_write(Cx4 *cx4, uint32_t address, uint8_t value);
// Wait-state cost of one access: ROM wait + 1, SRAM wait + 1, else 1.
uint32_t cx4_access_cost(const Cx4 *cx4, uint32_t address);
// n cycles pass: owed falls and a pending bus operation counts down.
void cx4_step(Cx4 *cx4, uint32_t cycles);
// Makes the current page's code present; false when it cannot be loaded.
bool cx4_cache(Cx4 *cx4);
void cx4_execute(Cx4 *cx4);
void cx4_halt(Cx4 *cx4);
void cx4_start_bus(Cx4 *cx4, bool rom_side, bool write);
