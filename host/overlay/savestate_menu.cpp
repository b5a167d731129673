#include "host/overlay/savestate_menu.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/overlay/osd.h"
#include "host/overlay/overlay_draw.h"
#include "host/overlay/slot_paths.h"
#include "host/overlay/thumbnail.h"
#include "platform/publish.h"
#include "runtime/state/save_failure.h"
#include "runtime/state/save_files.h"
#include "runtime/state/session_saves.h"
#include "runtime/state/snapshot.h"

namespace {

enum : uint32_t {
  kPadB = 1u << 0,
  kPadSelect = 1u << 2,
  kPadUp = 1u << 4,
  kPadDown = 1u << 5,
  kPadA = 1u << 8,
  kPadX = 1u << 9,
  kPadR = 1u << 11,
  kChord = kPadSelect | kPadR,
};
enum { kQuick = 12, kFirstDelayMs = 350, kRepeatMs = 90 };

bool s_open;
int s_selected;
int s_repeat_dir;
uint32_t s_repeat_next;
char s_status[48];
const char kDefaultKeyHint[] = "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK";
char s_key_hint[64];
bool s_mirror;
bool s_thumbs_scanned;
bool s_panel_ready;
uint32_t s_input_guard;
uint32_t s_prev_inputs;
StateThumbnailComposer *s_compose;
uint32_t s_live_thumb[kThumbPixels];
bool s_have_live_thumb;
uint32_t s_thumbs[kMenuSlotCount][kThumbPixels];
bool s_have_thumb[kMenuSlotCount];
uint32_t s_panel[kMenuPanelW * kMenuPanelH];
uint32_t s_compose_buffer[kMenuComposeCapacity];

// No netplay session exists in this build: all thirteen slots, local control.
int slot_count(void) { return kMenuSlotCount; }

void set_status(const char *format, int number) { std::snprintf(s_status, sizeof s_status, format, number); }

void mark(void) { s_panel_ready = false; }

void close_menu(void) {
  s_open = false;
  s_mirror = false;
  s_repeat_dir = 0;
  s_input_guard = s_prev_inputs;
  s_status[0] = 0;
  mark();
}

// The slot's name is a link that the one rule does not follow (to a letter
// of another name, another user's): no saved slot, and nothing is loaded
// through it (the load says why).
bool slot_link_refused(int slot) {
  const SaveName name = savestate_slot_name(slot);
  return !name.empty() && platform_read_link_place(name, nullptr) != kPlaceFree;
}

// The slot's file is another user's, in a shared saves folder: never the
// player's to load (the load says so), and shown for what it is.
bool slot_others(int slot) { return !platform_save_others_owner(savestate_slot_name(slot)).empty(); }

// Size of the slot's file, -1 when it cannot be found or is no file (a
// folder at its name is nothing a load could use), or is behind a link that
// is not followed.
long long slot_file_size(int slot, time_t *mtime) {
  char path[kSlotPathSize];
  struct stat st;
  if (!savestate_slot_path(slot, path) || slot_link_refused(slot) || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
    return -1;
  if (mtime) *mtime = st.st_mtime;
  return (long long)st.st_size;
}

// A slot and its picture are two publishes, the slot first, and the old
// picture goes aside before the slot is written. A picture older than its
// slot belongs to an earlier save all the same (a state written by another
// way, or by an older build) and is not shown beside it; neither is one
// whose slot is gone.
bool thumb_is_of_slot(int slot, const char *thumb_path) {
  char slot_path[kSlotPathSize];
  struct stat slot_st, thumb_st;
  if (!savestate_slot_path(slot, slot_path) || stat(slot_path, &slot_st) != 0 || stat(thumb_path, &thumb_st) != 0)
    return false;
  const struct timespec &a = thumb_st.st_mtim, &b = slot_st.st_mtim;
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

void refresh_thumbs(void) {
  for (int i = 0; i < kMenuSlotCount; i++) {
    char path[kSlotPathSize];
    s_have_thumb[i] =
        savestate_thumb_path(i, path) && thumb_is_of_slot(i, path) && thumbnail_read(savestate_thumb_name(i), s_thumbs[i]);
  }
  s_thumbs_scanned = true;
}

// Once the state is written, the picture is the game's under the panel: it
// replaces the live picture, which the slot's picture is then made from.
// A save that failed leaves the live picture as it was.
void compose_saved_picture(int) {
  int w = 0, h = 0;
  if (s_compose && s_compose(s_compose_buffer, kMenuComposeCapacity, &w, &h) && w >= 1 && h >= 1 &&
      (int64_t)w * h <= kMenuComposeCapacity) {
    if (thumbnail_from_frame(s_live_thumb, s_compose_buffer, w * 4, w, h)) s_have_live_thumb = true;
  }
}

// The browser's save takes the path of every slot save (the folder judged
// once, the picture kept through the runtime's hooks, a failure logged
// once), in the browser's order and words: the state, then the picture, then
// the status line.
bool write_slot(int slot) { return RtlSaveSlotQuietly(slot, compose_saved_picture); }

void save_selected(void) {
  int s = s_selected;
  if (write_slot(s)) {
    if (s == kQuick) {
      std::snprintf(s_status, sizeof s_status, "QUICK STATE SAVED");
      snes_osd_push("Quick state saved", 0);
    } else {
      set_status("SAVED SLOT %02d", s + 1);
      snes_osd_push_slot_saved(RtlSlotNumber(s));
    }
  } else if (s == kQuick) {
    std::snprintf(s_status, sizeof s_status, "QUICK SAVE FAILED");
  } else {
    set_status("SAVE FAILED: SLOT %02d", s + 1);
  }
  mark();
}

void load_selected(void) {
  int s = s_selected;
  char path[kSlotPathSize];
  bool have_path = savestate_slot_path(s, path);
  if (!have_path || (!slot_link_refused(s) && slot_file_size(s, nullptr) < 1)) {
    if (s == kQuick) {
      std::snprintf(s_status, sizeof s_status, "QUICK SLOT IS EMPTY");
      snes_osd_push("Quick slot is empty", 0);
    } else {
      set_status("SLOT %02d IS EMPTY", s + 1);
      snes_osd_push_slot_empty(RtlSlotNumber(s));
    }
    mark();
    return;
  }
  if (RtlLoadSnapshot(savestate_slot_name(s))) {
    if (s == kQuick) {
      snes_osd_push("Quick state loaded", 0);
    } else {
      snes_osd_push_slot_loaded(RtlSlotNumber(s));
    }
    close_menu();
    return;
  }
  if (s == kQuick) {
    std::snprintf(s_status, sizeof s_status, "QUICK LOAD FAILED");
  } else {
    set_status("LOAD FAILED: SLOT %02d", s + 1);
  }
  mark();
}

void menu_move(int d) {
  int count = slot_count();
  s_selected = ((s_selected + d) % count + count) % count;
  s_status[0] = 0;
  mark();
}

void draw_panel(void) {
  uint32_t *p = s_panel;
  const int W = kMenuPanelW, H = kMenuPanelH;
  for (uint32_t &px : s_panel) px = 0xFF0F1118u;
  snes_ovl_fill_rect(p, W, H, 0, 0, 512, 40, 0xFF171B25u);
  snes_ovl_draw_text(p, W, H, 20, 12, "SAVE STATES", 0xFFFFD24Du, 2);
  snes_ovl_draw_text(p, W, H, 384, 16, "SELECT+R MENU", 0xFFB8BDC8u, 1);
  if (!s_thumbs_scanned) refresh_thumbs();
  int count = slot_count();
  int first = s_selected < 2 ? 0 : s_selected - 1;
  if (first > count - 3) first = count - 3;
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, count);
  snes_ovl_draw_text(p, W, H, 20, 42, text, 0xFF7F8796u, 1);
  for (int k = 0; k < 3; k++) {
    int i = first + k, e = 112 * k;
    bool sel = i == s_selected;
    snes_ovl_fill_rect(p, W, H, 20, e + 52, 472, 106, sel ? 0xFF2B2830u : 0xFF191D27u);
    snes_ovl_stroke_rect(p, W, H, 20, e + 52, 472, 106, sel ? 0xFFFFD24Du : 0xFF303746u);
    if (i == kQuick) {
      std::snprintf(text, sizeof text, "QUICK");
    } else {
      std::snprintf(text, sizeof text, "SLOT %02d", i + 1);
    }
    snes_ovl_draw_text(p, W, H, 32, e + 66, text, sel ? 0xFFFFD24Du : 0xFFE2E5EBu, 1);
    time_t mtime = 0;
    long long size = slot_file_size(i, &mtime);
    const bool refused_link = slot_link_refused(i);
    const bool others = !refused_link && slot_others(i);
    if (s_have_thumb[i] && !others) {
      for (uint32_t y = 0; y < 100; y++) {
        const uint32_t *src = s_thumbs[i] + (size_t)(y * 112 / 100) * kThumbW;
        uint32_t *dst = p + (size_t)(e + 55 + (int)y) * W + 108;
        for (uint32_t x = 0; x < 116; x++) dst[x] = src[x * 128 / 116] | 0xFF000000u;
      }
      snes_ovl_stroke_rect(p, W, H, 108, e + 55, 116, 100, 0xFF3A4352u);
    } else {
      snes_ovl_fill_rect(p, W, H, 108, e + 55, 116, 100, 0xFF242A35u);
      snes_ovl_stroke_rect(p, W, H, 108, e + 55, 116, 100, 0xFF3A4352u);
      if (others) {
        snes_ovl_draw_text(p, W, H, 142, e + 98, "THEIRS", 0xFF707887u, 1);
      } else if (size >= 1) {
        snes_ovl_draw_text(p, W, H, 142, e + 98, "SAVED", 0xFF9AA3B2u, 1);
      } else if (refused_link) {
        snes_ovl_draw_text(p, W, H, 142, e + 98, "LINK", 0xFF707887u, 1);
      } else {
        snes_ovl_draw_text(p, W, H, 142, e + 98, "NEW", 0xFF707887u, 1);
      }
    }
    if (refused_link) {
      std::snprintf(text, sizeof text, "LINK NOT FOLLOWED");
    } else if (others) {
      std::snprintf(text, sizeof text, "ANOTHER USER'S FILE");
    } else if (size < 1) {
      std::snprintf(text, sizeof text, "NEW SLOT");
    } else {
      struct tm local = {};
      localtime_r(&mtime, &local);
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    }
    snes_ovl_draw_text(p, W, H, 242, e + 94, text, sel ? 0xFFFFFFFFu : 0xFFB2B8C2u, 1);
    if (sel) snes_ovl_draw_text(p, W, H, 420, e + 136, "SELECT", 0xFFFFD24Du, 1);
  }
  // The pad's row says it is the pad's: its X is not the keyboard's x
  // (which is the pad's A and loads), and the keys' row below names the
  // keys in use.
  snes_ovl_fill_rect(p, W, H, 0, 388, 512, 60, 0xFF171B25u);
  snes_ovl_draw_text(p, W, H, 20, 402, "PAD", 0xFFB8BDC8u, 1);
  snes_ovl_draw_button(p, W, H, 60, 398, 'A', 0xFF6BE06Bu);
  snes_ovl_draw_text(p, W, H, 84, 402, "LOAD", 0xFFE2E5EBu, 1);
  snes_ovl_draw_button(p, W, H, 148, 398, 'X', 0xFF5FA8FFu);
  snes_ovl_draw_text(p, W, H, 172, 402, "SAVE", 0xFFE2E5EBu, 1);
  snes_ovl_draw_button(p, W, H, 236, 398, 'B', 0xFFFF6B6Bu);
  snes_ovl_draw_text(p, W, H, 260, 402, "BACK", 0xFFE2E5EBu, 1);
  snes_ovl_draw_text(p, W, H, 340, 402, "UP DOWN SLOT", 0xFF7F8796u, 1);
  snes_ovl_draw_text(p, W, H, 20, 422,
                     s_mirror ? "NETPLAY: THE HOST CONTROLS THIS MENU" : snes_savestate_menu_key_hint(), 0xFFB8BDC8u,
                     1);
  if (s_status[0]) snes_ovl_draw_text(p, W, H, 20, 436, s_status, 0xFFFFD24Du, 1);
  s_panel_ready = true;
}

}  // namespace

bool snes_savestate_menu_is_open(void) { return s_open; }
int snes_savestate_menu_selected(void) { return s_selected; }
const char *snes_savestate_menu_status(void) { return s_status; }

void snes_savestate_menu_set_key_hint(const char *text) {
  std::snprintf(s_key_hint, sizeof s_key_hint, "%s", text ? text : "");
  mark();
}

const char *snes_savestate_menu_key_hint(void) { return s_key_hint[0] ? s_key_hint : kDefaultKeyHint; }

bool snes_savestate_menu_poll_open(uint32_t pad) {
  bool both_now = (pad & kChord) == kChord, both_before = (s_prev_inputs & kChord) == kChord;
  s_prev_inputs = pad;
  if (!both_now || both_before || s_open) return false;
  // The slots listed are those a save or a load would use now
  // (savestate_slot_path): another ROM's folder swapped in during play sends
  // this ROM's slots beneath it, and opening settles nothing.
  s_open = true;
  s_mirror = false;
  s_status[0] = 0;
  s_thumbs_scanned = false;
  s_repeat_dir = 0;
  mark();
  return true;
}

void snes_savestate_menu_poll_nav(uint32_t pad, uint32_t now) {
  uint32_t pressed = pad & ~s_prev_inputs;
  s_prev_inputs = pad;
  if (!s_open) return;
  if ((pressed & kPadB) || ((pad & kChord) == kChord && (pressed & kChord))) {
    close_menu();
    return;
  }
  if (pressed & kPadA) {
    load_selected();
    return;
  }
  if (pressed & kPadX) {
    save_selected();
    return;
  }
  int dir = (pad & kPadDown) ? 1 : (pad & kPadUp) ? -1 : 0;
  if (dir == 0) {
    s_repeat_dir = 0;
  } else if (dir != s_repeat_dir) {
    s_repeat_dir = dir;
    menu_move(dir);
    s_repeat_next = now + kFirstDelayMs;
  } else if ((int32_t)(now - s_repeat_next) >= 0) {
    menu_move(dir);
    s_repeat_next = now + kRepeatMs;
  }
}

void snes_savestate_menu_handle_key(int32_t key, bool repeat) {
  if (repeat || !s_open) return;
  if (key == 8 || key == 27) {
    close_menu();
    return;
  }
  int index = -1;
  if (key >= '1' && key <= '9') index = key - '1';
  else if (key == '0') index = 9;
  else if (key == '-') index = 10;
  else if (key == '=') index = 11;
  else if (key == 'q') index = kQuick;
  if (index < 0 || index >= slot_count()) return;
  s_selected = index;
  s_status[0] = 0;
  mark();
}

void snes_savestate_menu_close(void) { close_menu(); }

uint32_t snes_savestate_menu_filter_guest_input(uint32_t pad) {
  uint32_t out = pad & ~s_input_guard;
  s_input_guard &= pad;
  return out;
}

void snes_savestate_menu_set_compose(StateThumbnailComposer *compose) { s_compose = compose; }

void snes_savestate_menu_note_frame(const uint32_t *pixels, int pitch, int width, int height) {
  if (s_open) return;
  if (thumbnail_from_frame(s_live_thumb, pixels, pitch, width, height)) s_have_live_thumb = true;
}

bool snes_savestate_menu_note_slot_saving(int slot) {
  char path[kSlotPathSize];
  if (slot < 0 || slot > kQuick || !savestate_thumb_path(slot, path)) return true;
  const SaveName state = savestate_slot_name(slot), picture = savestate_thumb_name(slot);
  if (state.empty() || picture.empty()) return true;
  // A link at the picture's name that its picture is not written through
  // (to a letter, a photo, another user's) keeps the whole slot as it is.
  std::string end;
  if (const PublishPlace place = platform_publish_link_place(picture, &end); place != kPlaceFree) {
    const char *why = platform_link_refusal_words(place, end.c_str());
    std::printf("Save not written: %s is %s (%s); the link and that file are kept as they are\n", path, why,
                end.c_str());
    RtlNoteSaveFailure(kSaveFailedLink, path, why);
    return false;
  }
  // Another user's picture in a folder others can write in stays theirs, as
  // their slot does: it is neither moved aside nor written over, and the
  // slot is not saved beside it.
  if (const std::string owner = platform_save_others_owner(picture); !owner.empty()) {
    std::printf("Save not written: %s is %s's file, in a folder others can write in; it is kept as it is\n", path,
                owner.c_str());
    PublishFailure failure;
    failure.place = kPlaceNotOurs;
    failure.target = path;
    failure.owner = owner;
    RtlNotePublishFailure(failure);
    return false;
  }
  thumbnail_set_aside(state);
  return true;
}

void snes_savestate_menu_note_slot_saved(int slot) {
  if (slot < 0 || slot > kQuick) return;
  char path[kSlotPathSize];
  if (savestate_thumb_path(slot, path)) {
    if (s_have_live_thumb) thumbnail_write(savestate_thumb_name(slot), s_live_thumb);
    thumbnail_drop_aside(savestate_slot_name(slot));
  }
  refresh_thumbs();
  mark();
}

void snes_savestate_menu_note_slot_not_saved(int slot) {
  char path[kSlotPathSize];
  if (slot < 0 || slot > kQuick || !savestate_thumb_path(slot, path)) return;
  thumbnail_put_back(savestate_slot_name(slot));
}

int snes_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
  if (!s_open) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  if (!s_panel_ready) draw_panel();
  if (pixels) *pixels = s_panel;
  if (width) *width = kMenuPanelW;
  if (height) *height = kMenuPanelH;
  return 1;
}

void snes_savestate_menu_viewport(int W, int H, int *x, int *y, int *w, int *h) {
  if (W < 1 || H < 1) W = H = 0;
  int vw = W, vh = H;
  if (4 * H < 3 * W) {
    vw = 4 * H / 3;
  } else {
    vh = 3 * W / 4;
  }
  if (x) *x = vw ? (W - vw) / 2 : 0;
  if (y) *y = vh ? (H - vh) / 2 : 0;
  if (w) *w = vw;
  if (h) *h = vh;
}

void snes_savestate_menu_netplay_show(bool host) {
  if (!s_open) {
    s_open = true;
    s_repeat_dir = 0;
    s_status[0] = 0;
  }
  s_mirror = !host;
  s_thumbs_scanned = false;
  mark();
}

void snes_savestate_menu_netplay_hide(void) {
  if (s_open) close_menu();
}

void snes_savestate_menu_netplay_cursor(int index) {
  if (index < 0 || index > 11) return;
  s_selected = index;
  mark();
}

void snes_savestate_menu_netplay_status(const char *format, int index) {
  if (format) set_status(format, index + 1);
  s_thumbs_scanned = false;
  mark();
}

int snes_savestate_menu_netplay_write_slot(int index) { return index >= 0 && index < 12 && write_slot(index); }

void snes_savestate_menu_reset(void) {
  s_open = s_mirror = s_thumbs_scanned = s_panel_ready = s_have_live_thumb = false;
  s_selected = s_repeat_dir = 0;
  s_repeat_next = s_input_guard = s_prev_inputs = 0;
  s_status[0] = 0;
  s_key_hint[0] = 0;
  std::memset(s_have_thumb, 0, sizeof s_have_thumb);
}
