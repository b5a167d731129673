// Switches shared between the machine's bus and its beam.
#pragma once

bool snes_rdnmi_beam_off(void);
