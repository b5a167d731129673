// Plugin and callback registry, the per-frame tick, the APU-write filter and
// the synthetic battery RAM request. The tick and the filter run every frame
// and on every APU-port write: with nothing registered they walk an empty
// list and never touch the runtime singleton.
#include "mods/mod_registry.h"

#include <algorithm>

#include "mods/mod_package.h"
#include "mods/mod_state.h"

namespace Halvex {
namespace {

uint32_t &synthetic_sram_size() {
  static uint32_t size = 0;
  return size;
}

template <typename Fn>
int add_once(std::vector<Fn> &list, Fn fn) {
  if (!fn) return 0;
  if (std::find(list.begin(), list.end(), fn) == list.end()) list.push_back(fn);
  return 1;
}

RegisteredPlugin *register_plugin(const char *plugin_id, SnesModActivateFn activate) {
  if (!plugin_id || !activate || !valid_id(plugin_id)) return nullptr;
  auto [entry, added] = registered_plugins().try_emplace(plugin_id, RegisteredPlugin{activate, false});
  if (!added && entry->second.activate != activate) return nullptr;
  return &entry->second;
}

}  // namespace

std::map<std::string, RegisteredPlugin> &registered_plugins() {
  static std::map<std::string, RegisteredPlugin> plugins;
  return plugins;
}

std::vector<SnesModCallbackFn> &reset_callbacks() {
  static std::vector<SnesModCallbackFn> list;
  return list;
}

std::vector<SnesModCallbackFn> &frame_callbacks() {
  static std::vector<SnesModCallbackFn> list;
  return list;
}

std::vector<SnesModApuWriteFn> &apu_write_callbacks() {
  static std::vector<SnesModApuWriteFn> list;
  return list;
}

void registry_clear_run_callbacks() {
  frame_callbacks().clear();
  apu_write_callbacks().clear();
  synthetic_sram_size() = 0;
}

}  // namespace Halvex

using namespace Halvex;

int snes_mod_register_activation_plugin(const char *plugin_id, SnesModActivateFn activate) {
  try {
    return register_plugin(plugin_id, activate) ? 1 : 0;
  } catch (...) {
    mod_boundary_report("snes_mod_register_activation_plugin");
    return 0;
  }
}

int snes_mod_register_presentation_plugin(const char *plugin_id, SnesModActivateFn activate) {
  try {
    RegisteredPlugin *plugin = register_plugin(plugin_id, activate);
    if (!plugin) return 0;
    plugin->presentation = true;
    return 1;
  } catch (...) {
    mod_boundary_report("snes_mod_register_presentation_plugin");
    return 0;
  }
}

int snes_mod_register_reset_callback(SnesModCallbackFn callback) {
  try {
    return add_once(reset_callbacks(), callback);
  } catch (...) {
    mod_boundary_report("snes_mod_register_reset_callback");
    return 0;
  }
}

int snes_mod_register_frame_callback(SnesModCallbackFn callback) {
  try {
    return add_once(frame_callbacks(), callback);
  } catch (...) {
    mod_boundary_report("snes_mod_register_frame_callback");
    return 0;
  }
}

int snes_mod_register_apu_write_callback(SnesModApuWriteFn callback) {
  try {
    return add_once(apu_write_callbacks(), callback);
  } catch (...) {
    mod_boundary_report("snes_mod_register_apu_write_callback");
    return 0;
  }
}

// Walked by index over the length at entry: a callback that registers
// another (or activation clearing the list) neither invalidates the walk
// nor runs the newcomer before the next frame.
void snes_mod_runtime_frame_tick_c(void) {
  try {
    const std::vector<SnesModCallbackFn> &list = frame_callbacks();
    const size_t count = list.size();
    for (size_t i = 0; i < count && i < list.size(); i++) list[i]();
  } catch (...) {
    mod_boundary_report("snes_mod_runtime_frame_tick_c");  // the rest wait for the next frame
  }
}

int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value) {
  try {
    const std::vector<SnesModApuWriteFn> &list = apu_write_callbacks();
    const size_t count = list.size();
    for (size_t i = 0; i < count && i < list.size(); i++)
      if (list[i]((int32_t)address, (uint32_t)value) != 0) return 1;
    return 0;
  } catch (...) {
    mod_boundary_report("snes_mod_runtime_filter_apu_write_c");
    return 0;  // the write goes through to the APU
  }
}

int snes_mod_request_synthetic_sram_c(uint32_t size) {
  const bool power_of_two = size != 0 && (size & (size - 1)) == 0;
  if (!power_of_two || size < 0x400 || size > 0x20000) return 0;
  uint32_t &stored = synthetic_sram_size();
  if (stored != 0 && stored != size) return 0;
  stored = size;
  return 1;
}

uint32_t snes_mod_runtime_synthetic_sram_size_c(void) { return synthetic_sram_size(); }
