// Observers that may rewrite what the guest reads from an APU port.
#pragma once
#include <cstdint>

uint8_t rtl_apu_port_observers_read(uint32_t address, uint8_t value);
