/*
 * Runs an in-game selector for switching among variants that share the active variant's selector
 * group. filter_input is called with each frame's buttons and WRAM. It rebuilds the group, decides
 * whether the selector is live, moves the highlight and profile, records a switch request and
 * strips the buttons it used before the game sees them. take_switch hands the request over once,
 * sync resets state after a switch, and draw paints the banner from the same statics.
 */
#include "mods/variant/variant_selector.h"

#include <cctype>
#include <cstdio>
#include <cstring>

VariantOvlFillRect g_variant_ovl_fill_rect;
VariantOvlDrawText g_variant_ovl_draw_text;

namespace {

// Select, L and R are not in kBrowsing, so they still reach the game while another variant is
// highlighted.
enum : uint16_t {
  kB = 0x001, kY = 0x002, kSelect = 0x004, kStart = 0x008, kUp = 0x010, kDown = 0x020,
  kLeft = 0x040, kRight = 0x080, kA = 0x100, kX = 0x200, kL = 0x400, kR = 0x800,
  kButtons = 0xFFF,
  // What the game must not see while another variant is highlighted.
  kBrowsing = kB | kY | kStart | kUp | kDown | kLeft | kRight | kA | kX,
};

SnesVariant *s_group[kVariantMax];
int s_group_count;
int s_highlight;
int32_t s_profile = 1;
int s_visible;
uint32_t s_frame;
uint16_t s_prev;
// Buttons the selector used stay withheld until released, because each frame keeps only the bits
// still held.
uint16_t s_guard;
int s_switch_pending;
SnesVariant *s_switch_variant;
int32_t s_switch_profile;

// An insertion sort on selector_order keeps equal orders in registry order.
void build_group() {
  s_group_count = 0;
  const SnesVariant *active = snes_variant_active();
  if (!active) return;
  for (uint32_t i = 0; i < snes_variant_count() && s_group_count < kVariantMax; i++) {
    SnesVariant *v = snes_variant_at(i);
    if (std::strcmp(v->selector_group, active->selector_group) != 0) continue;
    int at = s_group_count;
    while (at > 0 && s_group[at - 1]->selector_order > v->selector_order) {
      s_group[at] = s_group[at - 1];
      at--;
    }
    s_group[at] = v;
    s_group_count++;
  }
}

int active_index() {
  const SnesVariant *active = snes_variant_active();
  for (int i = 0; i < s_group_count; i++)
    if (s_group[i] == active) return i;
  return -1;
}

void upper(char *text) {
  for (; *text; text++) *text = (char)std::toupper((unsigned char)*text);
}

}  // namespace

void snes_variant_selector_sync(void) {
  build_group();
  const int d = active_index();
  s_highlight = d < 0 ? 0 : d;
  s_profile = snes_variant_active_profile();
  s_switch_pending = 0;
  s_switch_variant = nullptr;
  s_guard = 0;
}

uint16_t snes_variant_selector_filter_input(uint16_t buttons, const uint8_t *wram) {
  s_frame++;
  build_group();
  const uint16_t held = buttons & kButtons;
  s_guard &= held;
  const uint16_t previous = s_prev;
  s_prev = held;
  const SnesVariant *active = snes_variant_active();
  const int d = active_index();
  // Live only with two or more variants, the active one opting in, and its WRAM byte holding the
  // declared value.
  const bool live = s_group_count >= 2 && active && wram && active->selector_enabled &&
                    active->selector_wram_address < 0x20000 &&
                    wram[active->selector_wram_address] == active->selector_wram_value;
  if (!live) {
    s_visible = 0;
    if (d >= 0) s_highlight = d;
    // A button still held from a selector action stays hidden until released.
    return (uint16_t)(buttons & ~s_guard);
  }
  s_visible = 1;
  if (s_highlight >= s_group_count) s_highlight = 0;
  const uint16_t pressed = held & ~previous;
  const int32_t active_profile = snes_variant_active_profile();
  if (pressed & (kLeft | kRight)) {
    // Left steps by count-1, one step back modulo the count: with 3 variants, highlight 0 becomes
    // 2.
    const int step = pressed & kLeft ? s_group_count - 1 : 1;
    s_highlight = (s_highlight + step) % s_group_count;
    s_profile = s_highlight == d ? active_profile : 1;
    s_guard |= pressed & kLeft ? kLeft : kRight;
  } else if (s_highlight == d) {
    // On the running variant the game keeps its controls.
  } else if (pressed & kUp) {
    s_profile = s_profile <= 1 ? 3 : s_profile - 1;
    s_guard |= kUp;
  } else if (pressed & kDown) {
    s_profile = s_profile >= 3 ? 1 : s_profile + 1;
    s_guard |= kDown;
  } else if (pressed & (kStart | kA)) {
    // Only an available variant is queued, but the press is swallowed either way.
    if (s_group[s_highlight]->available) {
      s_switch_pending = 1;
      s_switch_variant = s_group[s_highlight];
      s_switch_profile = s_profile;
    }
    s_guard |= pressed & (kStart | kA);
  } else if (pressed & (kB | kY | kX)) {
    if (d >= 0) s_highlight = d;
    s_profile = active_profile;
    s_guard |= pressed & (kB | kY | kX);
  }
  uint16_t withheld = s_guard;
  if (s_highlight != d) withheld |= kBrowsing;
  return (uint16_t)(buttons & ~withheld);
}

int snes_variant_selector_take_switch(SnesVariant **variant, int32_t *profile) {
  if (!s_switch_pending) return 0;
  s_switch_pending = 0;
  if (variant) *variant = s_switch_variant;
  if (profile) *profile = s_switch_profile;
  return 1;
}

void snes_variant_selector_draw(uint32_t *pixels, int pitch_bytes, int width, int height) {
  if (!s_visible || s_highlight < 0 || s_highlight >= s_group_count || !pixels || width <= 0 || height <= 0) return;
  if (!g_variant_ovl_fill_rect || !g_variant_ovl_draw_text) return;
  const int pitch = pitch_bytes / 4;
  // Scale 2 from 512 pixels wide; text is measured at 8 pixels per character times the scale.
  const int k = width < 512 ? 1 : 2;
  const SnesVariant *v = s_group[s_highlight];
  const bool on_active = v == snes_variant_active();
  g_variant_ovl_fill_rect(pixels, pitch, height, 0, 4 * k, width, 26 * k, 0xC0101018u);

  char title[96];
  std::snprintf(title, sizeof title, "%s", v->display_name);
  upper(title);
  const int title_length = (int)std::strlen(title);
  const int title_x = (width - 8 * k * title_length) / 2;
  g_variant_ovl_draw_text(pixels, pitch, height, title_x, 7 * k, title, on_active ? 0xFF6BE06Bu : 0xFFF0F0F0u, k);
  // Arrows stay steady while browsing and blink every 16 frames on the running variant.
  if (s_group_count > 1 && (!on_active || (s_frame & 16))) {
    g_variant_ovl_draw_text(pixels, pitch, height, title_x - 16 * k, 7 * k, "<", 0xFFFFD24Du, k);
    g_variant_ovl_draw_text(pixels, pitch, height, title_x + 8 * k * title_length + 8 * k, 7 * k, ">", 0xFFFFD24Du,
                            k);
  }

  char line[192];
  uint32_t colour;
  if (on_active) {
    std::snprintf(line, sizeof line, "PLAYING  PROFILE %d", (int)snes_variant_active_profile());
    colour = 0xFF8A8A96u;
  } else if (v->available) {
    std::snprintf(line, sizeof line, "PROFILE %d/%d  A: PLAY  B: BACK", (int)s_profile, 3);
    colour = 0xFFF0F0F0u;
  } else {
    std::snprintf(line, sizeof line, "%s", v->status);
    colour = 0xFFFF8A6Bu;
  }
  upper(line);
  int line_x = (width - 8 * k * (int)std::strlen(line)) / 2;
  if (line_x < 0) line_x = 0;
  g_variant_ovl_draw_text(pixels, pitch, height, line_x, 17 * k, line, colour, k);

  // One marker per group member, 6k pixels apart and centred.
  const int first = (width - 6 * k * s_group_count) / 2;
  for (int i = 0; i < s_group_count; i++)
    g_variant_ovl_fill_rect(pixels, pitch, height, first + 6 * k * i, 27 * k, 4 * k, 2 * k,
                            i == s_highlight ? 0xFFFFD24Du : 0xFF8A8A96u);
}

int snes_variant_selector_visible(void) { return s_visible; }
int snes_variant_selector_highlight_index(void) { return s_highlight; }
int32_t snes_variant_selector_highlight_profile(void) { return s_profile; }
