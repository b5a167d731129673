// One slot numbering for the player: the keys, the browser, the on-screen
// messages and the files agree (F1 and the browser's SLOT 01 are slot 1,
// saves/save1.sav), and the autosave keeps a file of its own. The whole
// program runs in-process; keys go in as SDL key events.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/overlay/osd.h"
#include "host/overlay/savestate_menu.h"
#include "platform/dir_lock.h"
#include "support/program_run.h"
#include "support/desktop_run.h"
#include "support/fresh_process.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace savestate_slots {

struct Key {
  SDL_Keycode key;
  uint16_t mod;
};

struct Action {
  const char *what;
  std::vector<Key> keys;      // pushed before the frame
  std::vector<Key> in_menu;   // typed into the browser the keys open
  const char *message;        // on screen after it ("" for none)
  const char *file;           // exists after it (or null)
  const char *status = nullptr;  // the browser's status line as Escape closes it (or null)
  bool no_saved_slot_shown = false;  // the browser's selected slot is not shown as SAVED as Escape closes it
};

const std::vector<Action> kActions = {
    {"Shift+F1 saves slot 1", {{SDLK_F1, KMOD_LSHIFT}}, {}, "Slot 1 saved", "saves/save1.sav"},
    {"Shift+F3 saves slot 3", {{SDLK_F3, KMOD_LSHIFT}}, {}, "Slot 3 saved", "saves/save3.sav"},
    {"F3 loads slot 3", {{SDLK_F3, 0}}, {}, "Slot 3 loaded", nullptr},
    {"F5 finds slot 5 empty", {{SDLK_F5, 0}}, {}, "Slot 5 empty", nullptr},
    // In the browser '2' selects SLOT 02 and S is the pad's X: save.
    {"the browser saves its SLOT 02", {{SDLK_F11, 0}}, {{SDLK_2, 0}, {SDLK_s, 0}, {SDLK_ESCAPE, 0}}, "Slot 2 saved",
     "saves/save2.sav.thumb", "SAVED SLOT 02"},
    {"F2 loads what the browser saved", {{SDLK_F2, 0}}, {}, "Slot 2 loaded", nullptr},
    // '1' selects SLOT 01 and X is the pad's A: load.
    {"the browser loads its SLOT 01", {{SDLK_F11, 0}}, {{SDLK_1, 0}, {SDLK_x, 0}}, "Slot 1 loaded", nullptr},
    // A refused load names its reason (the files are placed before the run).
    {"F6 refuses another ROM's state", {{SDLK_F6, 0}}, {}, "Slot 6 load failed: another ROM's state", nullptr},
    {"F7 refuses a damaged state", {{SDLK_F7, 0}}, {}, "Slot 7 load failed: damaged", nullptr},
    {"F8 refuses an empty file", {{SDLK_F8, 0}}, {}, "Slot 8 load failed: empty", nullptr},
    // A slot the player made read-only is kept, by the key and the browser:
    // the key says why on screen, the browser's status that it failed (the
    // log says why).
    {"Shift+F9 keeps the read-only slot 9", {{SDLK_F9, KMOD_LSHIFT}}, {}, "Slot 9 save failed: read-only", nullptr},
    {"the browser keeps its read-only SLOT 09", {{SDLK_F11, 0}}, {{SDLK_9, 0}, {SDLK_s, 0}, {SDLK_ESCAPE, 0}}, "",
     nullptr, "SAVE FAILED: SLOT 09"},
    // Slot 10 is a link to a letter: never written through, said at once.
    {"Shift+F10 keeps the letter slot 10 links to", {{SDLK_F10, KMOD_LSHIFT}}, {},
     "Slot 10 save failed: a link to a file of another name", nullptr},
    // Nor is it read: the key says why, and the browser shows no saved slot.
    {"F10 does not load the letter slot 10 links to", {{SDLK_F10, 0}}, {},
     "Slot 10 load failed: a link to a file of another name", nullptr},
    {"the browser shows no saved SLOT 10", {{SDLK_F11, 0}}, {{SDLK_0, 0}, {SDLK_ESCAPE, 0}}, "", nullptr, nullptr,
     true},
};

// A savestate file that names another ROM in its tag: 8 bytes R, O, M, S,
// H, A, 2, 5, a digest no ROM here has, and the CRC-32 of the 40 bytes.
std::string another_roms_state(void) {
  std::string bytes(1000, '\x5A');
  std::string tag = "ROMSHA25" + std::string(32, '\xAB');
  const uint32_t crc = crc32_compute((const uint8_t *)tag.data(), tag.size());
  for (int i = 0; i < 4; i++) tag += (char)(crc >> (8 * i));
  return bytes + tag;
}

std::string file_bytes(const char *path);

std::vector<std::string> g_messages;
std::string g_status;  // the browser's status as the latest Escape reached it
std::vector<std::string> g_statuses;
bool g_saved_shown;  // the selected slot's row showed SAVED as the latest Escape reached it
std::atomic<bool> g_menu_saving;  // the keys typed into the browser since the last action's include a save
std::vector<bool> g_saved_shown_at;
uint32_t g_frame;
std::string g_slot1_bytes;

std::string file_bytes(const char *path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

SDL_Event key_event(const Key &k, bool down) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.common.timestamp = SDL_GetTicks();
  e.key.keysym.sym = k.key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(k.key);
  e.key.keysym.mod = k.mod;
  return e;
}

void push(const Key &k, bool down) {
  SDL_Event e = key_event(k, down);
  SDL_PushEvent(&e);
}

// Waits until `done` holds, checking every few milliseconds; the minute is
// only a guard against a hang.
template <typename Done>
bool wait_until(Done done) {
  for (int waited = 0; waited < 60000; waited += 2) {
    if (done()) return true;
    SDL_Delay(2);
  }
  return done();
}

bool key_events_queued(void) { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP) > 0; }

// The browser is open and its event pump has taken every key typed before.
bool browser_ready(void) { return snes_savestate_menu_is_open() && !key_events_queued(); }

// What the browser shows as Escape reaches it: its status line, and whether
// the selected row's picture box (the second row once the selection is past
// slot 2) has "SAVED" drawn in its own grey. A save the browser is still
// writing says its result in time (a minute at most: a save never said);
// where nothing was saved there is no result to wait for.
void note_browser_before_escape(void) {
  if (g_menu_saving) wait_until([] { return *snes_savestate_menu_status() != 0; });
  g_status = snes_savestate_menu_status();
  const uint32_t *panel = nullptr;
  int w = 0, h = 0;
  g_saved_shown = false;
  if (snes_savestate_menu_overlay_image(&panel, &w, &h) && w == 512 && h == 448) {
    for (int y = 112 + 96; y < 112 + 108; y++)
      for (int x = 140; x < 200; x++) g_saved_shown = g_saved_shown || panel[y * w + x] == 0xFF9AA3B2u;
  }
}

// Keys typed into the browser one at a time: each once the browser is open
// and has taken the key before it. Each is tapped, its press and release
// queued together (at once, under the queue's lock) as a key tapped while
// the machine is busy comes: the browser still sees the press. Off the main
// loop (SDL's timer thread), since the open browser runs no frames.
uint32_t type_keys(uint32_t, void *param) {
  const std::vector<Key> &keys = *(const std::vector<Key> *)param;
  for (const Key &k : keys) {
    if (!wait_until(browser_ready)) return 0;
    if (k.key == SDLK_s) g_menu_saving = true;
    if (k.key == SDLK_ESCAPE) note_browser_before_escape();
    SDL_Event tap[2] = {key_event(k, true), key_event(k, false)};
    SDL_PeepEvents(tap, 2, SDL_ADDEVENT, 0, 0);
  }
  return 0;
}

void type_in_menu(const std::vector<Key> &keys) {
  if (!keys.empty()) SDL_AddTimer(1, type_keys, (void *)&keys);
}

// Keys pressed and let go before the frame, then keys typed into the
// browser; each action's message is its own: the last one's goes first.
void press(const std::vector<Key> &keys, const std::vector<Key> &in_menu) {
  snes_osd_drop_message(snes_osd_message());
  g_status.clear();
  g_saved_shown = false;
  g_menu_saving = false;
  for (const Key &k : keys) {
    push(k, true);
    push(k, false);
  }
  type_in_menu(in_menu);
}

// Action i goes in before frame 10 + 20i; its message is read after frame
// 15 + 20i.
void act(void) {
  g_frame++;
  if (g_frame < 10 || (g_frame - 10) % 20) return;
  size_t i = (g_frame - 10) / 20;
  if (i >= kActions.size()) return;
  press(kActions[i].keys, kActions[i].in_menu);
}

// The screen's messages are timed by the frames played (a 60th of a second
// each), not by the machine's clock: a message is read five frames after
// its key, and a busy machine took longer than the message's two seconds
// to play them, so that a message said in time read as none.
uint32_t g_osd_ms;
uint32_t frame_ticks(void) { return g_osd_ms; }
uint64_t sdl_counter(void) { return SDL_GetPerformanceCounter(); }
uint64_t sdl_frequency(void) { return SDL_GetPerformanceFrequency(); }

void read_message(const DesktopPostFrame *info) {
  g_osd_ms = 1000 + (uint32_t)((uint64_t)info->frame * 1000 / 60);
  if (info->frame >= 15 && (info->frame - 15) % 20 == 0) {
    g_messages.push_back(snes_osd_message());
    g_statuses.push_back(g_status);
    g_saved_shown_at.push_back(g_saved_shown);
    if (g_messages.size() == 1) g_slot1_bytes = file_bytes("saves/save1.sav");
  }
}

// The whole program with `act` before every frame and the messages read.
DesktopRun run_acting(void (*act)(void), unsigned frames) {
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = act;
  game.post_frame = read_message;
  g_messages.clear();
  g_statuses.clear();
  g_saved_shown_at.clear();
  g_frame = 0;
  g_osd_ms = 1000;
  static const OsdClock kFrameClock = {frame_ticks, sdl_counter, sdl_frequency};
  snes_osd_set_clock(&kFrameClock);
  DesktopRun run = desktop_run(game, "showcase_hirom", frames);
  snes_osd_set_clock(nullptr);
  return run;
}

TEST(SavestateSlots, KeysBrowserMessagesAndFilesNumberSlotsAlike) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::filesystem::create_directory("saves");
  // The folder is already in this build's numbering: the files placed here
  // keep their numbers.
  std::ofstream("saves/slot-numbering.txt") << "slot files numbered as players see them: save1.sav is slot 1\n";
  // The folder is this ROM's: another ROM's state in it must not send the
  // ROM to a folder of its own.
  std::ofstream("saves/rom.sha256") << file_sha256_hex(test_rom_path("showcase_hirom")) << "\n";
  std::ofstream("saves/save6.sav", std::ios::binary) << another_roms_state();
  std::ofstream("saves/save7.sav", std::ios::binary) << "this is no snapshot";
  std::ofstream("saves/save8.sav").close();
  std::ofstream("saves/save9.sav", std::ios::binary) << "the player's own";
  ASSERT_EQ(chmod("saves/save9.sav", 0444), 0);
  std::filesystem::create_directory("letters");
  std::ofstream("letters/bob.txt") << "Dear Bob,\n";
  std::filesystem::create_symlink("../letters/bob.txt", "saves/save10.sav");
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[General]\nAutosave = 1\n";
  const DesktopRun run = run_acting(act, 20 + 20 * (unsigned)kActions.size());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_GE(g_messages.size(), kActions.size());
  for (size_t i = 0; i < kActions.size(); i++) {
    SCOPED_TRACE(kActions[i].what);
    EXPECT_EQ(g_messages[i], kActions[i].message);
    if (kActions[i].file) {
      EXPECT_TRUE(std::filesystem::exists(kActions[i].file));
    }
    if (kActions[i].status) {
      EXPECT_EQ(g_statuses[i], kActions[i].status);
    }
    if (kActions[i].no_saved_slot_shown) {
      EXPECT_FALSE(g_saved_shown_at[i]);
    }
  }
  // Nothing was ever written for slot 0, slot 5 or the numbers beyond.
  for (const char *never : {"saves/save0.sav", "saves/save5.sav", "saves/save4.sav"})
    EXPECT_FALSE(std::filesystem::exists(never)) << never;
  // The autosave at exit went to its own file; slot 1 is as the key left it.
  EXPECT_TRUE(std::filesystem::exists("saves/saveauto.sav"));
  EXPECT_FALSE(g_slot1_bytes.empty());
  EXPECT_EQ(file_bytes("saves/save1.sav"), g_slot1_bytes);
  EXPECT_EQ(file_bytes("saves/save9.sav"), "the player's own");
  EXPECT_FALSE(std::filesystem::exists("saves/save9.sav.thumb"));
  EXPECT_TRUE(std::filesystem::is_symlink("saves/save10.sav"));
  EXPECT_EQ(file_bytes("letters/bob.txt"), "Dear Bob,\n");
  // Each failed save of slot 9 (the key's, the browser's) is logged once, by
  // the path every slot save takes, with the file and the reason.
  EXPECT_EQ(program_text_count(run.err, "savestate: Slot 9 save failed: saves/save9.sav could not be written (read-only)\n"),
            2u)
      << run.err;
  EXPECT_EQ(run.err.find("savestate browser:"), std::string::npos) << run.err;
}

// Slots saved during play go where the next start of this ROM looks, never
// into another ROM's folder: here "saves" is a link into a drive that is
// mounted during play holding another ROM's saves, whose files all stay as
// they are while the slot key and the browser save into this ROM's own
// folder beneath. A save that fails says why, on screen and in the log.
std::string g_own;  // this ROM's own folder beneath the other's

void act_on_late_drive(void) {
  g_frame++;
  if (g_frame == 10) {
    std::filesystem::create_directories("drive/saves");
    std::ofstream("drive/saves/rom.sha256") << std::string(64, 'b') << "\n";
    std::ofstream("drive/saves/save1.sav") << "their slot 1";
    std::ofstream("drive/saves/save1.sav.thumb") << "their slot 1's picture";
    std::ofstream("drive/saves/save2.sav") << "their slot 2";
  }
  if (g_frame == 50) std::filesystem::create_directories(g_own + "/save4.sav.tmp/x");
  if (g_frame < 10 || (g_frame - 10) % 20) return;
  static const std::vector<std::vector<Key>> keys = {{{SDLK_F1, KMOD_LSHIFT}}, {{SDLK_F11, 0}}, {{SDLK_F4, KMOD_LSHIFT}}};
  static const std::vector<std::vector<Key>> in_menu = {{}, {{SDLK_2, 0}, {SDLK_s, 0}, {SDLK_ESCAPE, 0}}, {}};
  const size_t i = (g_frame - 10) / 20;
  if (i < keys.size()) press(keys[i], in_menu[i]);
}

TEST(SavestateSlots, SlotsSavedDuringPlayGoWhereTheNextStartLooksAndAFailureSaysWhy) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::filesystem::create_symlink("drive/saves", "saves");
  g_own = "drive/saves/" + file_sha256_hex(test_rom_path("showcase_hirom"));
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n";
  const DesktopRun run = run_acting(act_on_late_drive, 80);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_GE(g_messages.size(), 3u) << run.err;
  EXPECT_EQ(g_messages[0], "Slot 1 saved");
  EXPECT_EQ(g_messages[1], "Slot 2 saved");
  EXPECT_EQ(g_messages[2], "Slot 4 save failed: a folder is in the way");
  EXPECT_EQ(file_bytes("drive/saves/save1.sav"), "their slot 1");
  EXPECT_EQ(file_bytes("drive/saves/save1.sav.thumb"), "their slot 1's picture");
  EXPECT_EQ(file_bytes("drive/saves/save2.sav"), "their slot 2");
  EXPECT_FALSE(std::filesystem::exists("drive/saves/save2.sav.thumb"));
  for (const char *file : {"/save1.sav", "/save1.sav.thumb", "/save2.sav", "/save2.sav.thumb"})
    EXPECT_TRUE(std::filesystem::exists(g_own + file)) << file;
  EXPECT_EQ(file_bytes((g_own + "/rom.sha256").c_str()), file_sha256_hex(test_rom_path("showcase_hirom")) + "\n");
  EXPECT_FALSE(std::filesystem::exists(g_own + "/save4.sav"));
  // The reason once, with the file it stopped at.
  EXPECT_NE(run.err.find("savestate: Slot 4 save failed: saves/" + g_own.substr(std::string("drive/saves/").size()) +
                         "/save4.sav.tmp could not be written (a folder is in the way)"),
            std::string::npos)
      << run.err;
}

// The slots the keys and the browser show and load are those a save would
// use now: once another ROM's folder is swapped in for saves/ during play,
// its slot 2 is not this ROM's to load, and this ROM's own folder beneath it
// has none (the key and the browser say the slot is empty); a folder at a
// slot's file name is no saved slot either.
void act_on_swapped_folder(void) {
  g_frame++;
  if (g_frame == 10) {
    std::filesystem::rename("saves", "saves_mine");
    std::filesystem::create_directories("saves");
    std::ofstream("saves/rom.sha256") << std::string(64, 'b') << "\n";
    std::ofstream("saves/save2.sav", std::ios::binary) << another_roms_state();
    std::filesystem::create_directories(g_own + "/save3.sav");
  }
  if (g_frame < 10 || (g_frame - 10) % 20) return;
  static const std::vector<std::vector<Key>> keys = {{{SDLK_F2, 0}}, {{SDLK_F11, 0}}, {{SDLK_F11, 0}}};
  static const std::vector<std::vector<Key>> in_menu = {
      {}, {{SDLK_2, 0}, {SDLK_x, 0}, {SDLK_ESCAPE, 0}}, {{SDLK_3, 0}, {SDLK_x, 0}, {SDLK_ESCAPE, 0}}};
  const size_t i = (g_frame - 10) / 20;
  if (i < keys.size()) press(keys[i], in_menu[i]);
}

TEST(SavestateSlots, SlotsListedAndLoadedAreThoseASaveWouldUseNow) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  g_own = "saves/" + file_sha256_hex(test_rom_path("showcase_hirom"));
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n";
  const DesktopRun run = run_acting(act_on_swapped_folder, 80);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_GE(g_messages.size(), 3u) << run.err;
  EXPECT_EQ(g_messages[0], "Slot 2 empty");
  EXPECT_EQ(g_statuses[1], "SLOT 02 IS EMPTY");
  EXPECT_EQ(g_statuses[2], "SLOT 03 IS EMPTY");
  EXPECT_EQ(file_bytes("saves/save2.sav"), another_roms_state());
}

// Looking is not writing: with saves/ removed during play, the slot key's
// load and the browser (opened, and a slot loaded in it) find the slot
// empty where a save would make the folder again, and make nothing: no
// folder, no marker, until something is saved.
bool g_saves_there_after_looking;

void act_on_removed_folder(void) {
  g_frame++;
  if (g_frame == 10) std::filesystem::remove_all("saves");
  if (g_frame == 50) g_saves_there_after_looking = std::filesystem::exists("saves");
  if (g_frame < 10 || (g_frame - 10) % 20) return;
  static const std::vector<std::vector<Key>> keys = {{{SDLK_F2, 0}}, {{SDLK_F11, 0}}};
  static const std::vector<std::vector<Key>> in_menu = {{}, {{SDLK_2, 0}, {SDLK_x, 0}, {SDLK_ESCAPE, 0}}};
  const size_t i = (g_frame - 10) / 20;
  if (i < keys.size()) press(keys[i], in_menu[i]);
}

TEST(SavestateSlots, ListingAndLoadingSlotsMakeNothing) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n";
  g_saves_there_after_looking = true;
  const DesktopRun run = run_acting(act_on_removed_folder, 60);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_GE(g_messages.size(), 2u) << run.err;
  EXPECT_EQ(g_messages[0], "Slot 2 empty");
  EXPECT_EQ(g_statuses[1], "SLOT 02 IS EMPTY");
  EXPECT_FALSE(g_saves_there_after_looking) << run.err;
  EXPECT_EQ(run.err.find("was not there for a save; made for this ROM"), run.err.rfind("was not there for a save; made for this ROM"))
      << run.err;
}

// A slot save the saves folder refuses says its own reason, never the one
// of a load refused before it: here saves/ is put back during play as this
// ROM's folder that another copy holds (the test holds its lock), F7 finds
// its slot 7 damaged, then Shift+F1 is refused for the folder.
int g_other_copy_lock = -1;

void act_on_folder_another_copy_holds(void) {
  g_frame++;
  if (g_frame == 10) {
    std::filesystem::rename("saves", "saves_mine");
    std::filesystem::create_directories("saves");
    std::filesystem::copy_file("saves_mine/rom.sha256", "saves/rom.sha256");
    std::ofstream("saves/save7.sav", std::ios::binary) << "this is no snapshot";
    platform_lock_dir("saves", &g_other_copy_lock);
  }
  if (g_frame < 10 || (g_frame - 10) % 20) return;
  static const std::vector<std::vector<Key>> keys = {{{SDLK_F7, 0}}, {{SDLK_F1, KMOD_LSHIFT}}};
  const size_t i = (g_frame - 10) / 20;
  if (i < keys.size()) press(keys[i], {});
}

TEST(SavestateSlots, ASlotSaveRefusedForTheFolderSaysItsOwnReason) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::filesystem::create_directory("saves");
  std::ofstream("saves/rom.sha256") << file_sha256_hex(test_rom_path("showcase_hirom")) << "\n";
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n";
  const DesktopRun run = run_acting(act_on_folder_another_copy_holds, 60);
  platform_unlock_dir(g_other_copy_lock);
  ASSERT_GE(g_messages.size(), 2u) << run.err;
  EXPECT_EQ(g_messages[0], "Slot 7 load failed: damaged");
  EXPECT_EQ(g_messages[1], "Slot 1 save failed: the saves folder is in use");
  EXPECT_FALSE(std::filesystem::exists("saves/save1.sav"));
  EXPECT_NE(run.err.find("savestate: Slot 1 save failed: saves could not be written (another running copy of the "
                         "program is using it)"),
            std::string::npos)
      << run.err;
}

}  // namespace savestate_slots
