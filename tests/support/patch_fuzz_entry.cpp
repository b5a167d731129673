/*
 * Sorts one fuzz input for the ROM patcher or the translation-table reader into refused, accepted
 * or broken. The patch side applies the input twice to the same source, built once on first use,
 * and checks the status range, the outputs left on failure and whether both results agree. The
 * table side keeps one machine for the whole process, points the globals at it before each load,
 * and shuts the reader down after every input.
 */
#include "support/patch_fuzz_entry.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/cart.h"
#include "console/ppu.h"
#include "mods/patch/rom_patch.h"
#include "mods/xlate/text_xlate.h"
#include "support/machine_fixture.h"

const std::vector<uint8_t> &rom_patch_fuzz_source() {
  static const std::vector<uint8_t> source = [] {
    std::vector<uint8_t> s(4096);
    // Each byte is i * 7 + 3 cut to 8 bits, so i = 37 gives 262, stored as 6.
    for (size_t i = 0; i < s.size(); i++) s[i] = (uint8_t)(i * 7 + 3);
    return s;
  }();
  return source;
}

PatchFuzzVerdict rom_patch_fuzz_one(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> &source = rom_patch_fuzz_source();
  const size_t cap = 1 << 20;
  // The outputs start non-null and nonzero, so a failing call that leaves them untouched is caught
  // below.
  uint8_t *first = (uint8_t *)1, *second = (uint8_t *)1;
  size_t first_size = 7, second_size = 7;
  const int status = snes_rom_patch_apply(source.data(), source.size(), data, size, cap, &first, &first_size);
  const int again = snes_rom_patch_apply(source.data(), source.size(), data, size, cap, &second, &second_size);
  PatchFuzzVerdict verdict = status == 0 ? kPatchFuzzAccepted : kPatchFuzzRefused;
  // The status must lie in 0..5 and be the same on both runs.
  if (status < 0 || status > 5 || status != again) verdict = kPatchFuzzBroken;
  if (status != 0 && (first || first_size)) verdict = kPatchFuzzBroken;
  if (status == 0 && (!first || first_size > cap || first_size != second_size ||
                      std::memcmp(first, second, first_size) != 0))
    verdict = kPatchFuzzBroken;
  if (status == 0) {
    free(first);
    free(second);
  }
  return verdict;
}

PatchFuzzVerdict xlate_table_fuzz_one(const uint8_t *data, size_t size) {
  // Built once: a 32 KiB LoROM filled with 0x41, reused for every input.
  static MachineFixture *machine = [] {
    MachineFixture *m = new MachineFixture();
    std::vector<uint8_t> rom(0x8000, 0x41);
    cart_load(m->snes->cart, kCartLoRom, rom.data(), (uint32_t)rom.size(), 0);
    return m;
  }();
  g_snes = machine->snes;
  g_ppu = machine->snes->ppu;
  const bool loaded = snes_text_xlate_load_text(std::string_view((const char *)data, size), "fuzz.toml", "en");
  PatchFuzzVerdict verdict = loaded ? kPatchFuzzAccepted : kPatchFuzzRefused;
  // A refusal must leave a non-empty last error.
  if (!loaded && !*snes_text_xlate_last_error_c()) verdict = kPatchFuzzBroken;
  if (loaded) {
    for (const char *language : {"en", "fr", "off"}) {
      snes_text_xlate_set_language_c(language);
      snes_text_xlate_on_frame_c();
    }
    char json[64];
    const int length = snes_text_xlate_debug_json_c("stats", json, sizeof json);
    // The 11 characters compared are the opening `{"ok":true,` of the statistics.
    if (length <= 0 || std::strncmp(json, "{\"ok\":true,", 11) != 0) verdict = kPatchFuzzBroken;
  }
  snes_text_xlate_shutdown_c();
  return verdict;
}
