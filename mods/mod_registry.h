// The registry of trusted plugins and per-run callbacks offered by the
// executable's own code: plugins by id with their activation function, and
// the reset, frame and APU-write callback lists that the frame tick and the
// APU-write filter walk. Validation resolves claimed plugin ids here;
// activation empties the per-run lists and lets the resolved plugins arm
// them again. The flat registration entry points are in mods/mod_runtime.h.
//
// Main thread only. Each list is a function-local static, so registering
// from a static constructor works whatever the order of initialisation.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"

namespace Halvex {

struct RegisteredPlugin {
  SnesModActivateFn activate = nullptr;
  bool presentation = false;  // registered as a presentation plugin
};

std::map<std::string, RegisteredPlugin> &registered_plugins();
std::vector<SnesModCallbackFn> &reset_callbacks();
std::vector<SnesModCallbackFn> &frame_callbacks();
std::vector<SnesModApuWriteFn> &apu_write_callbacks();

// Activation starts every run from nothing: frame and APU-write callbacks
// dropped and no synthetic battery RAM requested. Reset callbacks stay.
void registry_clear_run_callbacks();

}  // namespace Halvex
