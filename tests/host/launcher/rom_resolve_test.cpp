// ROM resolution: explicit path, rom.cfg and the dialog against good, wrong,
// archive, empty and missing files, with a fake picker and message box.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "host/config/settings_folder.h"
#include "host/launcher/rom_cache_path.h"
#include "host/launcher/rom_resolve.h"
#include "base/digest/digest.h"
#include "support/config_fixture.h"
#include "support/rom_image.h"

namespace {

std::deque<std::string> g_picks;  // what the fake picker answers; empty: cancel
bool g_no_picker;                 // the fake picker has no way to ask
int g_pick_calls;
std::vector<std::string> g_boxes;  // "title|message"

int fake_pick(char *out, size_t size) {
  g_pick_calls++;
  if (g_no_picker) return -1;
  if (g_picks.empty()) return 0;
  std::snprintf(out, size, "%s", g_picks.front().c_str());
  g_picks.pop_front();
  return 1;
}
void fake_box(const char *title, const char *message) { g_boxes.push_back(std::string(title) + "|" + message); }

std::vector<uint8_t> image(uint8_t fill) {
  RomImageLayout l;
  l.size = 0x10000;
  l.hirom = true;
  l.map_mode = 0x21;
  l.title = "BRINMOOR";
  l.fill = fill;
  return rom_image_build(l);
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &b) {
  write_text_file(path, std::string(b.begin(), b.end()));
}

std::string hex(const uint8_t *d, int n) {
  std::string s;
  char two[3];
  for (int i = 0; i < n; i++) {
    std::snprintf(two, sizeof two, "%02x", d[i]);
    s += two;
  }
  return s;
}

struct Resolver {
  ConfigFixtureState state;
  std::string expected;
  RomIdentity request{};
  std::string out, err, stdout_text;
  Resolver() {
    std::vector<uint8_t> good = image(0x11);
    write_bytes("good.sfc", good);
    write_bytes("wrong.sfc", image(0x22));
    write_bytes("archive.zip", {'P', 'K', 3, 4, 0, 0, 0, 0});
    write_text_file("empty.sfc", "");
    write_text_file("short.sfc", std::string(100, 'x'));
    // One byte more than the largest image; sparse, so it costs no disk.
    write_text_file("large.sfc", "");
    std::filesystem::resize_file("large.sfc", 8389121);
    uint8_t d[32];
    sha256_compute(good.data(), good.size(), d);
    expected = hex(d, 32);
    request.expected_sha256 = expected.c_str();
    request.title = "Brinmoor";
    request.hint = "Hint.";
    rom_cache_set_path((state.dir.path + "/rom.cfg").c_str());
    LauncherDialogs dialogs = {fake_pick, fake_box};
    halvex_launcher_set_dialogs(&dialogs);
    g_picks.clear();
    g_boxes.clear();
    g_pick_calls = 0;
    g_no_picker = false;
  }
  ~Resolver() {
    halvex_launcher_set_dialogs(nullptr);
    rom_cache_set_path(nullptr);
  }
  std::string abs(const std::string &name) { return state.dir.path + "/" + name; }
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "brinmoor");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char buffer[1024] = "junk";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int r = halvex_launcher_resolve_rom_identity((int)args.size(), argv.data(), buffer, sizeof buffer, &request);
    stdout_text = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    out = buffer;
    return r;
  }
};

// The resolver only chooses: rom.cfg is written by start-up once the ROM
// has loaded, so no case here writes it.
TEST(RomResolve, ExplicitPaths) {
  // A path named on the command line is never followed by the dialog; what
  // is wrong with it is shown in a box, since a program started from the
  // desktop has no terminal.
  struct Case {
    const char *file;
    int result;
    const char *err_start;
    const char *box;  // "title|message start"; null: no box
    const char *box_end;
  } cases[] = {
      {"good.sfc", 1, "", nullptr, nullptr},
      {"wrong.sfc", 1, "[Launcher] ROM not recognized: '", "ROM not recognized|Its header reads",
       "\n\nContinuing anyway with an unverified ROM."},
      {"archive.zip", 0, "[Launcher] Archive, not a ROM: '", "Archive, not a ROM|This is a ZIP archive",
       "\n\nFile: "},
      {"empty.sfc", 0, "[Launcher] ROM unreadable: '", "ROM unreadable|This file is empty.", "\n\nFile: "},
      {"missing.sfc", 0, "[Launcher] ROM unreadable: '", "ROM unreadable|This file could not be read.",
       "\n\nFile: "},
      {"short.sfc", 0, "[Launcher] ROM too small: '", "ROM too small|This file is ", "\n\nFile: "},
      {"large.sfc", 0, "[Launcher] ROM too large: '", "ROM too large|This file is 8389121 bytes", "\n\nFile: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    Resolver r;
    EXPECT_EQ(r.run({"--flag", "", c.file}), c.result);  // options and empty words are passed over
    EXPECT_EQ(r.out, c.result ? r.abs(c.file) : "");
    EXPECT_EQ(read_text_file("rom.cfg"), "");
    EXPECT_EQ(r.err.substr(0, std::strlen(c.err_start)), c.err_start);
    EXPECT_EQ(g_pick_calls, 0);
    if (c.box) {
      ASSERT_EQ(g_boxes.size(), 1u);
      EXPECT_EQ(g_boxes[0].substr(0, std::strlen(c.box)), c.box);
      std::string end = c.box_end;
      if (!c.result) end += r.abs(c.file);
      ASSERT_GE(g_boxes[0].size(), end.size());
      EXPECT_EQ(g_boxes[0].substr(g_boxes[0].size() - end.size()), end);
    } else {
      EXPECT_TRUE(g_boxes.empty());
    }
    if (c.result) {
      EXPECT_EQ(r.stdout_text, "[Launcher] ROM: " + r.abs(c.file) + "\n");
    }
  }
  Resolver big;
  big.run({"large.sfc"});
  EXPECT_NE(big.err.find("[Launcher] This file is 8389121 bytes, larger than any SNES ROM (at most 8389120 bytes: "
                         "8 MiB and a 512-byte copier header).\n"),
            std::string::npos)
      << big.err;
  Resolver w;
  w.run({"wrong.sfc"});
  EXPECT_NE(w.err.find("[Launcher] Warning: continuing anyway with an unverified ROM\n"), std::string::npos);
  EXPECT_NE(w.err.find("This file does not match any known dump"), std::string::npos);
}

TEST(RomResolve, RomCfgCandidates) {
  struct Case {
    const char *file;
    int result;
    const char *box_title;  // null: no box
  } cases[] = {
      {"good.sfc", 1, nullptr},
      {"wrong.sfc", 0, "ROM not recognized"},
      {"archive.zip", 0, "Archive, not a ROM"},
      {"empty.sfc", 0, "ROM unreadable"},
      {"missing.sfc", 0, nullptr},
      {"large.sfc", 0, "ROM too large"},
  };
  for (const Case &c : cases) {
    Resolver r;
    write_text_file("rom.cfg", r.abs(c.file) + "\r\n");
    EXPECT_EQ(r.run({}), c.result) << c.file;
    EXPECT_EQ(g_pick_calls, c.result ? 0 : 1) << c.file;
    if (c.box_title) {
      ASSERT_EQ(g_boxes.size(), 1u) << c.file;
      EXPECT_EQ(g_boxes[0].substr(0, std::strlen(c.box_title) + 1), std::string(c.box_title) + "|");
      EXPECT_EQ(g_boxes[0].substr(g_boxes[0].size() - 37), "\n\nPlease select the correct ROM file.");
    } else {
      EXPECT_TRUE(g_boxes.empty()) << c.file;
    }
    if (!c.result) {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos);
    }
  }
}

TEST(RomResolve, TheDialogIsAskedUntilAFileIsAccepted) {
  Resolver r;
  g_picks = {r.abs("archive.zip"), "missing.sfc", r.abs("good.sfc")};
  EXPECT_EQ(r.run({}), 1);
  EXPECT_EQ(r.out, r.abs("good.sfc"));
  EXPECT_EQ(g_pick_calls, 3);
  ASSERT_EQ(g_boxes.size(), 1u);  // the missing file is passed over silently
  EXPECT_EQ(g_boxes[0],
            "Archive, not a ROM|This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc file "
            "that was inside.\n\nPlease select the correct ROM file.");
  EXPECT_EQ(read_text_file("rom.cfg"), "");

  Resolver none;
  EXPECT_EQ(none.run({}), 0);
  EXPECT_EQ(none.err, "[Launcher] No ROM selected - exiting.\n");
  EXPECT_EQ(none.out, "");
}

// rom.cfg names a file that is gone and there is no picker: the user is
// told how to give the ROM instead of the program ending without a window.
TEST(RomResolve, WithoutAPickerABoxSaysHowToGiveTheRom) {
  Resolver r;
  write_text_file("rom.cfg", r.abs("missing.sfc") + "\n");
  g_no_picker = true;
  EXPECT_EQ(r.run({}), 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(g_pick_calls, 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "No ROM given|No ROM was given, and there is no file picker (zenity or kdialog) to choose "
                        "one.\n\nStart the program with the ROM's path:\nbrinmoor path/to/game.sfc\n\nor write the "
                        "ROM's path as the only line of " +
                            r.abs("rom.cfg"));
  EXPECT_NE(r.err.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos) << r.err;
}

// rom.cfg beside config.ini, in a folder whose path leaves no room for the
// name: refused with a line, and neither read nor written, never looked for
// in the working directory in its place.
TEST(RomResolve, ARomCfgWhosePathWouldNotFitIsRefusedNotMoved) {
  Resolver r;
  rom_cache_set_path(nullptr);
  const std::string folder = r.state.dir.path + "/" + std::string(4090, 'f');
  settings_folder_set(folder.c_str());
  write_text_file("rom.cfg", r.abs("good.sfc") + "\n");
  EXPECT_EQ(r.run({}), 0);
  EXPECT_EQ(r.err, "[Launcher] rom.cfg cannot be kept in " + folder +
                       ": its path would be longer than the 4095 characters a path may have; no ROM is "
                       "remembered\n[Launcher] No ROM selected - exiting.\n");
  EXPECT_EQ(r.run({"good.sfc"}), 1);
  EXPECT_EQ(halvex_rom_cache_write(r.out.c_str()), 0);
  settings_folder_set(nullptr);
  EXPECT_EQ(read_text_file("rom.cfg"), r.abs("good.sfc") + "\n");
}

// What start-up writes once the ROM has loaded goes only over the rom.cfg
// the resolution read: a file that could not be read as a path (here an
// empty first line) is replaced by the ROM picked in its place, and one
// that changed meanwhile (another copy of the program chose a ROM) is kept
// as it is, and said. A first line that names the ROM already leaves the
// file as it is, the note after it included.
TEST(RomResolve, RomCfgIsWrittenOnlyOverWhatTheResolutionRead) {
  const auto write_cfg = [](const std::string &path, std::string *err) {
    testing::internal::CaptureStderr();
    const int written = halvex_rom_cache_write(path.c_str());
    *err = testing::internal::GetCapturedStderr();
    return written;
  };
  std::string err;
  {
    Resolver r;
    write_text_file("rom.cfg", "\n" + r.abs("good.sfc") + "\n");
    g_picks = {r.abs("good.sfc")};
    ASSERT_EQ(r.run({}), 1);
    EXPECT_EQ(g_pick_calls, 1);
    EXPECT_EQ(write_cfg(r.out, &err), 1);
    EXPECT_EQ(read_text_file("rom.cfg"), r.abs("good.sfc") + "\n");
    EXPECT_EQ(err, "[Launcher] " + r.abs("rom.cfg") +
                       " could not be read as a ROM's path (its first line is empty, and the ROM's path is read "
                       "from the first line alone); this ROM's path takes its place\n");
  }
  {
    Resolver r;
    write_text_file("rom.cfg", "\n" + r.abs("good.sfc") + "\n");
    g_picks = {r.abs("good.sfc")};
    ASSERT_EQ(r.run({}), 1);
    write_text_file("rom.cfg", r.abs("wrong.sfc") + "\n");
    EXPECT_EQ(write_cfg(r.out, &err), 0);
    EXPECT_EQ(read_text_file("rom.cfg"), r.abs("wrong.sfc") + "\n");
    EXPECT_EQ(err, "[Launcher] " + r.abs("rom.cfg") +
                       " is kept as it is: it changed since this run read it (another copy of the program chose a "
                       "ROM meanwhile?)\n");
  }
  {
    Resolver r;
    const std::string text = r.abs("good.sfc") + "\r\n# my note\r\n";
    write_text_file("rom.cfg", text);
    ASSERT_EQ(r.run({}), 1);
    EXPECT_EQ(g_pick_calls, 0);
    EXPECT_EQ(write_cfg(r.out, &err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(read_text_file("rom.cfg"), text);
    ASSERT_EQ(r.run({"wrong.sfc"}), 1);
    EXPECT_EQ(write_cfg(r.out, &err), 1);
    EXPECT_EQ(read_text_file("rom.cfg"), r.abs("wrong.sfc") + "\r\n# my note\r\n");
  }
}

TEST(RomResolve, WithoutAnExpectationAnyLoadableDumpButNoArchive) {
  Resolver r;
  r.request.expected_sha256 = nullptr;
  EXPECT_EQ(r.run({"wrong.sfc"}), 1);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(g_boxes.empty());
  Resolver a;
  a.request.expected_sha256 = nullptr;
  EXPECT_EQ(a.run({"archive.zip"}), 0);
  Resolver n;
  EXPECT_EQ(halvex_launcher_resolve_rom_identity(1, nullptr, nullptr, 0, nullptr), 0);

  // A file the console cannot load, found through rom.cfg, is refused: the
  // box asks for another file and the dialog opens. rom.cfg is start-up's to
  // rewrite once the chosen ROM has loaded.
  Resolver t;
  t.request.expected_sha256 = nullptr;
  write_text_file("tiny.sfc", "sixby!");
  write_text_file("rom.cfg", t.abs("tiny.sfc") + "\n");
  g_picks = {t.abs("good.sfc")};
  EXPECT_EQ(t.run({}), 1);
  EXPECT_EQ(t.out, t.abs("good.sfc"));
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0],
            "ROM too small|This file is 6 bytes, smaller than any SNES ROM (at least 32768 bytes).\n\nPlease "
            "select the correct ROM file.");
  EXPECT_EQ(read_text_file("rom.cfg"), t.abs("tiny.sfc") + "\n");
}

TEST(RomResolve, ImagesSkipACopierHeader) {
  ConfigFixtureState s;
  write_bytes("h.smc", std::vector<uint8_t>(2097664, 0x5A));
  write_bytes("p.sfc", std::vector<uint8_t>(2097152, 0x5A));
  RomImage img;
  ASSERT_EQ(rom_image_load("h.smc", &img), 1);
  EXPECT_EQ(img.size, 2097152u);
  EXPECT_EQ(img.rom, img.buffer + 512);
  rom_image_free(&img);
  ASSERT_EQ(rom_image_load("p.sfc", &img), 1);
  EXPECT_EQ(img.size, 2097152u);
  EXPECT_EQ(img.rom, img.buffer);
  rom_image_free(&img);
  write_text_file("e.sfc", "");
  EXPECT_EQ(rom_image_load("e.sfc", &img), 0);
  EXPECT_EQ(img.buffer, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(rom_image_load("none.sfc", &img), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] Cannot open 'none.sfc'\n");
}

TEST(RomResolve, SimplerValidators) {
  Resolver r;
  std::vector<uint8_t> good = image(0x11);
  uint32_t crc = crc32_compute(good.data(), good.size());
  uint8_t sha[32];
  sha256_compute(good.data(), good.size(), sha);
  testing::internal::CaptureStderr();
  EXPECT_EQ(halvex_rom_verify_crc32("good.sfc", crc), 1);
  EXPECT_EQ(halvex_rom_verify_crc32("wrong.sfc", 0), 1);
  EXPECT_EQ(halvex_rom_verify_crc32("wrong.sfc", crc), 0);
  EXPECT_EQ(halvex_rom_verify_sha256("good.sfc", sha), 1);
  EXPECT_EQ(halvex_rom_verify_sha256("wrong.sfc", sha), 0);
  const uint8_t table[2][32] = {{0}, {0}};
  uint8_t (*t)[32] = (uint8_t (*)[32])table;
  EXPECT_EQ(halvex_rom_match_sha256("good.sfc", t, 2), -1);
  std::memcpy(t[1], sha, 32);
  EXPECT_EQ(halvex_rom_match_sha256("good.sfc", t, 2), 1);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(g_boxes.size(), 2u);
  char crc_line[64];
  std::snprintf(crc_line, sizeof crc_line, "Wrong ROM|ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      ", crc);
  EXPECT_EQ(g_boxes[0].substr(0, std::strlen(crc_line)), crc_line);

  // The CRC resolver warns for an explicit mismatch and refuses one from the
  // dialog; the multi-SHA resolver loads an unknown dump with a warning.
  EXPECT_EQ(r.run({}), 0);
  std::vector<std::string> words = {"brinmoor", "wrong.sfc"};
  char *argv[] = {words[0].data(), words[1].data(), nullptr};
  char out[1024];
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(halvex_launcher_resolve_rom(2, argv, out, sizeof out, crc), 1);
  EXPECT_EQ(halvex_launcher_resolve_rom_sha256_multi(2, argv, out, sizeof out, t, 2), 1);
  EXPECT_EQ(halvex_launcher_resolve_rom_sha256(2, argv, out, sizeof out, sha), 1);
  testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Launcher] Warning: CRC mismatch for '" + r.abs("wrong.sfc") + "' - continuing anyway\n"),
            std::string::npos);
  EXPECT_NE(err.find("is not a recognized ROM for this build - loading anyway"), std::string::npos);
  std::remove("rom.cfg");
  g_picks = {"missing.sfc"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(halvex_launcher_resolve_rom_sha256_multi(1, argv, out, sizeof out, t, 2), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("' is not readable - pick again.\n"), std::string::npos);
}

}  // namespace
