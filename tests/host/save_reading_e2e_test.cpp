// End to end, on what the start reads of a save while another file takes
// its place: the brinmoor executable, copied into a fresh directory with the
// boot counter (battery RAM changes at every start that does not resume the
// autosave), run without a window. The program stops itself at its seam
// (HALVEX_SAVE_SEAM) each time it opens the save's name, and the test puts
// the other file there at one of those moments, as a sync tool would.
// - A save the start reads is read once, and what it plays, says and
//   replaces is that reading: a newer battery save, autosave or older-name
//   save put in place at any stop of the run is played, or kept (never left
//   only in the backup, which the next save replaces) and said, and is whole
//   two sessions later.
// - Another user's autosave linked in and out between the start's stops is
//   never resumed.
// - A long battery save costs one reading a session, not one per judgement
//   of it.
// - An autosave too large for any save is refused by its length, unread,
//   and kept apart by its identity.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/saves_folder.h"
#include "support/temp_dir.h"

#ifndef __has_feature
#define __has_feature(feature) 0
#endif

namespace save_reading {

namespace fs = std::filesystem;

// Battery RAM's first byte in the newer save a test puts in place; the
// boot counter of the game's own saves stays far below it.
constexpr uint8_t kNewer = 0x40;

struct SaveReading : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    fs::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    fs::copy_file(test_rom_path("boot_counter_hirom"), "a.sfc");
    autosave(true);
    fresh_saves_folder(file_sha256_hex("a.sfc"));
  }
  static void autosave(bool on) { std::ofstream("config.ini") << "[General]\nAutosave = " << on << "\n"; }
  static ProgramRun play() { return program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}); }
  // A run that stops at each open of saves/<name>; at stop put_at, `put` is
  // written beside the file the name leads to (in saves/ or sync/) and
  // renamed over it, as a sync tool does.
  static ProgramRun play_with_seam(const std::string &name, int put_at, const std::vector<uint8_t> &put,
                                   int *stops) {
    const std::string file = fs::is_symlink("saves/" + name) ? "sync/" + name : "saves/" + name;
    int stop = 0;
    return program_run_headless_with_seam({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}, "open:saves/" + name,
                                          [&] {
                                            if (++stop != put_at) return;
                                            write_file_bytes(file + ".new", put);
                                            fs::rename(file + ".new", file);
                                          },
                                          stops);
  }
  // The first n bytes of a file (all of it, when shorter).
  static std::vector<uint8_t> first_bytes(const std::string &path, size_t n) {
    std::vector<uint8_t> bytes(n);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char *>(bytes.data()), (std::streamsize)n);
    bytes.resize((size_t)in.gcount());
    return bytes;
  }
  // The saves as they stand, kept in `as`, and put back from there.
  static void keep(const std::string &as) {
    fs::remove_all(as);
    fs::create_directory(as);
    for (const char *folder : {"saves", "sync"})
      fs::copy(folder, as + "/" + folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  static void put_back(const std::string &from) {
    for (const char *folder : {"saves", "sync"}) {
      fs::remove_all(folder);
      fs::copy(from + "/" + folder, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
  }
  // A save moved into sync/, a synced folder, behind a link of its own name.
  static void keep_in_sync(const std::string &name) {
    fs::create_directories("sync");
    fs::rename("saves/" + name, "sync/" + name);
    fs::create_symlink("../sync/" + name, "saves/" + name);
  }
  // Whether a file of saves/ or sync/ holds these bytes, but for a backup,
  // which the next save replaces.
  static bool kept_whole(const std::vector<uint8_t> &bytes) {
    for (const char *folder : {"saves", "sync"})
      for (const fs::directory_entry &e : fs::directory_iterator(folder))
        if (fs::is_regular_file(e.symlink_status()) && e.path().extension() != ".bak" &&
            read_file_bytes(e.path().string()) == bytes)
          return true;
    return false;
  }
  // The battery RAM the battery save holds begins with the newer save's
  // counter or a later one: the newer save, or the autosave that carries
  // it, was played and saved on.
  static bool newer_played_on() {
    const std::vector<uint8_t> battery = read_file_bytes("saves/save.srm");
    return battery.size() == 0x2000u && battery[0] >= kNewer;
  }
  // The saves as they stand; the newer file is put in the place of `name`
  // at each stop of a run in turn, on those saves as they were, and two
  // more sessions are played.
  void put_at_each_stop(const std::string &name, const std::vector<uint8_t> &newer, uint8_t first_played) {
    fs::create_directories("sync");
    keep("laid");
    int stops = 0;
    ProgramRun dry = play_with_seam(name, 0, newer, &stops);
    ASSERT_EQ(dry.exit_code, 0) << dry.err;
    ASSERT_GE(stops, 1) << dry.err;
    for (int stop = 1; stop <= stops; stop++) {
      SCOPED_TRACE("put at stop " + std::to_string(stop) + " of " + std::to_string(stops));
      put_back("laid");
      int seen = 0;
      ProgramRun r = play_with_seam(name, stop, newer, &seen);
      EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 4) << r.err;
      if (r.exit_code == 4) {
        EXPECT_NE(r.err.find("[Save not written]"), std::string::npos) << r.err;
      }
      // Whatever was played is a save, never a battery RAM started empty
      // over one.
      const std::vector<uint8_t> battery = read_file_bytes("saves/save.srm");
      ASSERT_EQ(battery.size(), 0x2000u) << r.err;
      EXPECT_GE(battery[0], first_played) << r.err;
      for (int more = 0; more < 2; more++) {
        ProgramRun next = play();
        EXPECT_TRUE(next.exit_code == 0 || next.exit_code == 4) << next.err;
      }
      EXPECT_TRUE(kept_whole(newer) || newer_played_on()) << r.err;
    }
  }
};

// save.srm, kept in sync (behind a link of its own name), with the autosave
// that goes with it: a newer battery save (another machine's) is renamed
// over it.
TEST_F(SaveReading, ANewerBatterySavePutInPlaceAtAnyStopIsPlayedOrKept) {
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::vector<uint8_t> newer = read_file_bytes("saves/save.srm");
  ASSERT_EQ(newer.size(), 0x2000u);
  const uint8_t count = newer[0];
  newer[0] = kNewer;
  keep_in_sync("save.srm");
  put_at_each_stop("save.srm", newer, count);
}

// saveauto.sav in saves/, beside the battery save it goes with: a newer
// autosave (another machine's, which went on from another battery save) is
// renamed over it.
TEST_F(SaveReading, ANewerAutosavePutInPlaceAtAnyStopIsPlayedOrKept) {
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::vector<uint8_t> battery = read_file_bytes("saves/save.srm");
  const std::vector<uint8_t> autosave = read_file_bytes("saves/saveauto.sav");
  std::vector<uint8_t> other = battery;
  other[0] = kNewer;
  write_file_bytes("saves/save.srm", other);
  fs::remove("saves/saveauto.sav");
  ProgramRun elsewhere = play();
  ASSERT_EQ(elsewhere.exit_code, 0) << elsewhere.err;
  const std::vector<uint8_t> newer = read_file_bytes("saves/saveauto.sav");
  write_file_bytes("saves/save.srm", battery);
  write_file_bytes("saves/saveauto.sav", autosave);
  put_at_each_stop("saveauto.sav", newer, battery[0]);
}

// A newer battery save renamed over save.srm just before the end's autosave
// takes its name: the autosave, which carries the battery RAM of the save
// replaced, is not written, and the box says so of the autosave's own file,
// naming the battery save that was replaced and is kept.
TEST_F(SaveReading, ABatterySaveReplacedAtTheAutosavesRenameIsNamedWithTheAutosave) {
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::vector<uint8_t> newer = read_file_bytes("saves/save.srm");
  ASSERT_EQ(newer.size(), 0x2000u);
  newer[0] = kNewer;
  int stops = 0;
  bool put = false;
  ProgramRun r = program_run_headless_with_seam({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}, "rename:saves/saveauto.sav",
                                                [&] {
                                                  if (put) return;
                                                  put = true;
                                                  write_file_bytes("saves/save.srm.new", newer);
                                                  fs::rename("saves/save.srm.new", "saves/save.srm");
                                                },
                                                &stops);
  EXPECT_EQ(r.exit_code, 4) << r.err;
  EXPECT_GE(stops, 1) << r.err;
  const std::string cwd = fs::current_path().string();
  EXPECT_NE(r.err.find("[Save not written] This session's autosave was not written: " + cwd +
                       "/saves/saveauto.sav could not be written (the battery save it goes with, saves/save.srm, was "
                       "replaced while it was written, and is kept as it is)."),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(read_file_bytes("saves/save.srm") == newer);
}

// The battery save written over in place (the same file, the same length,
// other bytes: as a copy over it does) just before the autosave's rename or
// just before its own: the look there finds it changed, though the plan
// before took it unread for what the start read, and the battery save's
// own rename takes no earlier look's reading for a file changed since. The
// battery save is kept as it is, and the session's is not written.
TEST_F(SaveReading, ABatterySaveWrittenOverInPlaceAtEitherRenameIsKept) {
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // No autosave to resume: the game boots and counts, and the end writes
  // both saves.
  fs::remove("saves/saveauto.sav");
  fs::create_directories("sync");
  keep("laid");
  std::vector<uint8_t> other = read_file_bytes("saves/save.srm");
  ASSERT_EQ(other.size(), 0x2000u);
  other[0] = kNewer;
  for (const char *at : {"rename:saves/saveauto.sav", "rename:saves/save.srm"}) {
    SCOPED_TRACE(at);
    put_back("laid");
    bool put = false;
    int stops = 0;
    ProgramRun r = program_run_headless_with_seam({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}, at,
                                                  [&] {
                                                    if (put) return;
                                                    put = true;
                                                    struct stat before;
                                                    ASSERT_EQ(stat("saves/save.srm", &before), 0);
                                                    write_file_bytes("saves/save.srm", other);
                                                    struct stat after;
                                                    ASSERT_EQ(stat("saves/save.srm", &after), 0);
                                                    ASSERT_EQ(before.st_ino, after.st_ino);
                                                  },
                                                  &stops);
    EXPECT_EQ(r.exit_code, 4) << r.err;
    EXPECT_TRUE(put) << r.err;
    EXPECT_NE(r.err.find("[Save not written] This session's "), std::string::npos) << r.err;
    EXPECT_TRUE(read_file_bytes("saves/save.srm") == other) << r.err;
  }
}

// Where the system cannot open the very file the walk looked at (no /proc:
// the game runs in a mount namespace of its own without it), a battery save
// renamed over save.srm between the look and the open is not read: the
// door says it was replaced, and the box says so; the file there now is
// kept as it is.
TEST_F(SaveReading, ABatterySaveReplacedBeforeItIsOpenedWithoutProcIsSaidReplaced) {
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
  // AddressSanitizer's runtime reads /proc itself, and ends a program that
  // has none with an error of its own: the normal build runs this case.
  GTEST_SKIP() << "a program under AddressSanitizer cannot run without /proc";
#endif
  autosave(false);
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::vector<uint8_t> newer = read_file_bytes("saves/save.srm");
  ASSERT_EQ(newer.size(), 0x2000u);
  newer[0] = kNewer;
  fs::rename("brinmoor", "brinmoor.exe");
  std::ofstream("brinmoor") << "#!/bin/sh\n"
                               "unshare -m true 2>/dev/null || exit 77\n"
                               "exec unshare -m --propagation private sh -c '\n"
                               "  umount -l /proc || exit 77\n"
                               "  exec ./brinmoor.exe \"$@\"' sh \"$@\"\n";
  ASSERT_EQ(chmod("brinmoor", 0755), 0);
  int stops = 0;
  ProgramRun r = play_with_seam("save.srm", 1, newer, &stops);
  if (r.exit_code == 77) GTEST_SKIP() << "/proc cannot be taken away here: " << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_GE(stops, 1) << r.err;
  EXPECT_NE(r.err.find("[Battery save cannot be read] The battery save " + fs::current_path().string() +
                       "/saves/save.srm cannot be read: it was replaced while the game read it."),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(read_file_bytes("saves/save.srm") == newer) << r.err;
}

// The older builds' brinmoor.srm, kept in sync, and no save.srm yet: a newer
// one is renamed over it. The save the start migrates is the one it read.
TEST_F(SaveReading, ANewerOlderNameSavePutInPlaceAtAnyStopIsPlayedOrKept) {
  autosave(false);
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::vector<uint8_t> older = read_file_bytes("saves/save.srm");
  ASSERT_EQ(older.size(), 0x2000u);
  older[0] = 0x20;
  write_file_bytes("saves/brinmoor.srm", older);
  fs::remove("saves/save.srm");
  std::vector<uint8_t> newer = older;
  newer[0] = kNewer;
  keep_in_sync("brinmoor.srm");
  put_at_each_stop("brinmoor.srm", newer, older[0]);
  // Where the newer one came at the first stop, the start said it was not
  // the one it read.
  put_back("laid");
  int stops = 0;
  ProgramRun r = play_with_seam("brinmoor.srm", 1, newer, &stops);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[saves] saves/brinmoor.srm was replaced while the game read it: the save migrated is the one "
                       "it read, and the file there now is kept as it is"),
            std::string::npos)
      << r.err;
  // Said on screen too, as the other saves replaced while read are.
  EXPECT_NE(r.err.find("on screen: brinmoor.srm was replaced while the game read it: kept as it is\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(read_file_bytes("sync/brinmoor.srm") == newer);
}

// A shared saves folder (sticky, as /tmp is) with the player's battery save
// and no autosave of theirs; another user's autosave, which goes with that
// very battery save, is linked in at one stop of the start and out at the
// next: whatever the moments, it is never resumed, and stays as it was.
TEST_F(SaveReading, AnotherUsersAutosaveLinkedInAndOutBetweenTheStopsIsNeverResumed) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's file";
  autosave(false);
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  autosave(true);
  ProgramRun made = play();
  ASSERT_EQ(made.exit_code, 0) << made.err;
  fs::rename("saves/saveauto.sav", "saves/theirs.sav");
  const std::vector<uint8_t> theirs = read_file_bytes("saves/theirs.sav");
  fs::create_directory("sync");
  keep("laid");
  int stops = 0;
  const auto run = [&](int in_at) {
    put_back("laid");
    fs::remove("mine.sav");
    EXPECT_EQ(lchown("saves/theirs.sav", 12345, 12345), 0);
    EXPECT_EQ(chmod("saves", 01777), 0);
    int stop = 0;
    return program_run_headless_with_seam({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}, "open:saves/saveauto.sav",
                                          [&] {
                                            ++stop;
                                            // In: the player's own (the session's end wrote one) goes aside.
                                            if (stop == in_at) {
                                              if (fs::exists(fs::symlink_status("saves/saveauto.sav")))
                                                fs::rename("saves/saveauto.sav", "mine.sav");
                                              fs::create_symlink("theirs.sav", "saves/saveauto.sav");
                                            }
                                            if (stop == in_at + 1) {
                                              fs::remove("saves/saveauto.sav");
                                              if (fs::exists("mine.sav")) fs::rename("mine.sav", "saves/saveauto.sav");
                                            }
                                          },
                                          &stops);
  };
  ProgramRun dry = run(0);
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  const int dry_stops = stops;
  ASSERT_GE(dry_stops, 1) << dry.err;
  for (int in_at = 1; in_at <= dry_stops; in_at++) {
    SCOPED_TRACE("linked in at stop " + std::to_string(in_at));
    ProgramRun r = run(in_at);
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 4) << r.err;
    EXPECT_EQ(r.out.find("*** Loading the autosave"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.err.find("savestate load: saves/saveauto.sav"), std::string::npos) << r.err;
    EXPECT_TRUE(read_file_bytes("saves/theirs.sav") == theirs);
  }
}

// A save.srm of 64 MiB (the game's battery save first, another program's
// bytes after it): its first session reads it at most twice (once as the
// start reads it, once more at most at the end), counted by the bytes the
// program read; and it is kept whole.
TEST_F(SaveReading, ALongBatterySaveIsReadAtMostTwiceInItsFirstSession) {
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::vector<uint8_t> battery = read_file_bytes("saves/save.srm");
  const size_t length = 64u << 20;
  battery.resize(length, 0xA5);
  write_file_bytes("saves/save.srm", battery);
  size_t read = 0;
  ProgramRun r = program_run_headless_reading({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}, &read);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_GT(read, 0u) << "the system did not count the program's reads";
  // Everything else the program reads (its ROM, its settings, the autosave)
  // is far below a sixteenth of it.
  EXPECT_LE(read, 2 * length + length / 16) << r.err;
  EXPECT_TRUE(read_file_bytes("saves/save.srm.long") == battery);
}

// The same save on a file system whose file times the digest cache does not
// trust (a ramfs, as a network share or vfat would be): nothing answers a
// second reading from a cache there, and the session still reads it at most
// twice. The words before play and the end's choice of where the save goes
// take the start's decision, made from its one reading; the end's plan
// takes the very file the start read, unchanged, for what it read; the one
// look that reads it again is the one just before the autosave's rename,
// which the battery save's own rename takes a moment later for that very
// file, unchanged. Before, the session read it ten times (640 MiB).
TEST_F(SaveReading, ALongBatterySaveIsReadAtMostTwiceInItsFirstSessionOnAnyFileSystem) {
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const size_t length = 64u << 20;
  // The saves folder is a ramfs of the game's own, made in a mount
  // namespace of its own over saves/, with a copy of the saves; save.srm
  // grows to 64 MiB there without being read.
  fs::copy("saves", "saves.laid", fs::copy_options::recursive);
  fs::rename("brinmoor", "brinmoor.exe");
  std::ofstream("brinmoor") << "#!/bin/sh\n"
                               "unshare -m true 2>/dev/null || exit 77\n"
                               "exec unshare -m --propagation private sh -c '\n"
                               "  mount -t ramfs none saves || exit 77\n"
                               "  cp saves.laid/* saves/ || exit 78\n"
                               "  truncate -s " << length << " saves/save.srm || exit 78\n"
                               "  exec ./brinmoor.exe \"$@\"' sh \"$@\"\n";
  ASSERT_EQ(chmod("brinmoor", 0755), 0);
  // With the autosave, which stands or falls with the battery save, and
  // without it.
  for (bool with_autosave : {true, false}) {
    SCOPED_TRACE(with_autosave ? "with the autosave" : "without the autosave");
    autosave(with_autosave);
    size_t read = 0;
    ProgramRun r = program_run_headless_reading({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}, &read);
    if (r.exit_code == 77) GTEST_SKIP() << "no ramfs can be mounted here: " << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The save there was the long one, and the start read it; the end kept
    // it apart.
    EXPECT_NE(r.err.find("Battery save is longer than battery RAM"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("save.srm.long"), std::string::npos) << r.err;
    ASSERT_GE(read, length) << "the system did not count the program's reads";
    // The start's reading and the look before the renames; everything else
    // read (the ROM, the settings, the autosave and the copies made for the
    // run) is far below a sixteenth of it.
    EXPECT_LE(read, 2 * length + length / 16) << r.err;
  }
}

// An autosave of 1 GiB (a sparse file, its state first), too large for any
// save: the start refuses it by its length, as it refuses a slot that
// large, without reading it whole, and the end keeps it apart unread by
// the file's identity, where a digest of it would read it all again; the
// whole session reads far less than a sixteenth of it. Another file of that
// length renamed over it just before the session's autosave takes its name
// is none the start refused: kept as it is, and the session's autosave is
// not written.
TEST_F(SaveReading, AnAutosaveTooLargeForASaveIsRefusedByItsLengthUnread) {
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const uintmax_t length = uintmax_t(1) << 30;
  const std::vector<uint8_t> state = read_file_bytes("saves/saveauto.sav");
  // Laid again for the second run as a sparse file too, never copied whole.
  fs::create_directory("laid");
  fs::copy("saves", "laid/saves", fs::copy_options::recursive);
  fs::resize_file("saves/saveauto.sav", length);
  size_t read = 0;
  ProgramRun r = program_run_headless_reading({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}, &read);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("saves/saveauto.sav cannot be loaded (larger than 16 MiB)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Autosave not loaded: too large for a save"), std::string::npos) << r.err;
  ASSERT_GT(read, 0u) << "the system did not count the program's reads";
  EXPECT_LT(read, length / 16) << r.err;
  // Kept apart whole, the session's own autosave in its place.
  ASSERT_EQ(fs::file_size("saves/saveauto.sav.refused"), length);
  EXPECT_TRUE(first_bytes("saves/saveauto.sav.refused", state.size()) == state);
  EXPECT_LT(fs::file_size("saves/saveauto.sav"), uintmax_t(16) << 20);

  fs::remove_all("saves");
  fs::copy("laid/saves", "saves", fs::copy_options::recursive);
  fs::resize_file("saves/saveauto.sav", length);
  std::vector<uint8_t> other(4096, 0x3C);
  int stops = 0;
  ProgramRun swapped = program_run_headless_with_seam({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}, "rename:saves/saveauto.sav",
                                                      [&] {
                                                        if (fs::exists("saves/saveauto.sav.new")) return;
                                                        write_file_bytes("saves/saveauto.sav.new", other);
                                                        fs::resize_file("saves/saveauto.sav.new", length);
                                                        fs::rename("saves/saveauto.sav.new", "saves/saveauto.sav");
                                                      },
                                                      &stops);
  EXPECT_EQ(swapped.exit_code, 4) << swapped.err;
  EXPECT_GE(stops, 1) << swapped.err;
  EXPECT_NE(swapped.err.find("[Save not written] This session's autosave was not written"), std::string::npos)
      << swapped.err;
  ASSERT_EQ(fs::file_size("saves/saveauto.sav"), length);
  EXPECT_TRUE(first_bytes("saves/saveauto.sav", other.size()) == other);
}

}  // namespace save_reading
