// End to end, on the names a passed-over save is kept under: the brinmoor
// executable, copied into a fresh directory with a self-made ROM that adds
// one to the first byte of battery RAM at every start, the autosave on.
// - The same save put back before every start (a sync tool's blank) is kept
//   apart once, not once a session.
// - An autosave the start does not play is never written over, whatever
//   names are taken beside it: where none is free it stays as it is, and the
//   start says so.
// - The box at a lost autosave names the very name the next start keeps the
//   autosave there under.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/background_run.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace kept_apart {

std::vector<uint8_t> battery_save(int starts) {
  std::vector<uint8_t> bytes(0x2000);
  bytes[0] = (uint8_t)starts;
  return bytes;
}

// How many files beside saves/save.srm and saves/saveauto.sav, but for the
// backup, hold exactly these bytes.
int kept_copies_of(const std::vector<uint8_t> &bytes) {
  int copies = 0;
  for (const auto &entry : std::filesystem::directory_iterator("saves")) {
    const std::string name = entry.path().filename().string();
    const bool kept = (name.rfind("save.srm.", 0) == 0 || name.rfind("saveauto.sav.", 0) == 0) &&
                      name != "save.srm.bak";
    if (kept && read_file_bytes(entry.path().string()) == bytes) copies++;
  }
  return copies;
}

struct KeptApart : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("boot_counter_hirom"), "a.sfc");
    std::filesystem::create_directory("saves");
    std::ofstream("saves/rom.sha256") << file_sha256_hex("a.sfc") << "\n";
    write_file_bytes("saves/save.srm", battery_save(1));
    std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
    // A session of it: the autosave beside the battery save it wrote.
    ProgramRun before = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    ASSERT_EQ(before.exit_code, 0) << before.err;
  }
};

// A sync tool that puts the same save.srm back before every start: the
// first start passes the autosave over for it, and every later one resumes
// the autosave over it, keeping it apart. Its bytes are kept once; before,
// each session left one more copy (nine of them after ten sessions).
TEST_F(KeptApart, TheSameSavePutBackBeforeEveryStartIsKeptOnce) {
  std::vector<uint8_t> longer(0x2000, 0xFF);
  longer.insert(longer.end(), 16, 0xA5);
  struct Case {
    const char *what;
    std::vector<uint8_t> save;
    std::string said;  // by the last start, of the copy kept already
  } cases[] = {
      {"8 KiB of 0xFF, as a tool makes a blank save", std::vector<uint8_t>(0x2000, 0xFF),
       "; that one is kept as saves/save.srm.passed-over already (to play it instead after this session, copy "
       "saves/save.srm.passed-over over saves/save.srm"},
      {"cut to 100 bytes", std::vector<uint8_t>(100, 0xFF),
       "The short file is kept: " + std::filesystem::current_path().string() +
           "/saves/save.srm.short holds its very bytes already."},
      {"16 bytes longer than battery RAM", longer,
       "and the whole file is kept as saves/save.srm.long, which holds it already"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A session that starts from the battery save alone, and leaves the
    // autosave that goes with it.
    std::filesystem::remove("saves/saveauto.sav");
    write_file_bytes("saves/save.srm", battery_save(1));
    ProgramRun fresh = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
    for (int start = 1; start <= 4; start++) {
      SCOPED_TRACE("start " + std::to_string(start));
      write_file_bytes("saves/save.srm", c.save);
      ProgramRun run = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
      ASSERT_EQ(run.exit_code, 0) << run.err;
      EXPECT_LE(kept_copies_of(c.save), 1) << run.err;
      // What the start says of a save kept already holds.
      if (start == 4) {
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
      }
    }
    EXPECT_EQ(kept_copies_of(c.save), 1);
    for (const auto &entry : std::filesystem::directory_iterator("saves")) {
      const std::string name = entry.path().filename().string();
      if (name.find(".passed-over") != std::string::npos || name.find(".short") != std::string::npos ||
          name.find(".long") != std::string::npos)
        std::filesystem::remove(entry.path());
    }
  }
}

// Every name an autosave the start does not play is kept under is taken
// (saveauto.sav.passed-over, -2 ... -99, or .refused and on): the autosave
// stays as it is, the session's autosave is not written over it, and the
// start says so on screen and in the log; the end has no news (exit 0, no
// box), and the battery save is written as usual. Before, the session's
// autosave replaced it unsaid. A name freed later keeps it there. The
// battery save beside it is kept apart as ever (a longer one as
// save.srm.long): an autosave that stays costs the battery save nothing.
TEST_F(KeptApart, AnAutosaveNotPlayedIsNeverWrittenOverWhateverNamesAreTaken) {
  std::vector<uint8_t> longer(0x2000, 0xFF);
  longer.insert(longer.end(), 16, 0xA5);
  struct Case {
    const char *what;
    const char *word;
    bool damaged;  // the autosave cut off, which the load refuses
    std::vector<uint8_t> battery;  // put at save.srm, unless empty
    const char *said_too;
  } cases[] = {
      {"passed over for a blank battery save", "passed-over", false, std::vector<uint8_t>(0x2000, 0xFF), ""},
      {"refused by the load", "refused", true, {}, ""},
      {"passed over for a longer battery save", "passed-over", false, longer,
       "and the whole file is kept as saves/save.srm.long when this session's battery save is written"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> autosave = read_file_bytes("saves/saveauto.sav");
    if (c.damaged) {
      autosave.resize(autosave.size() / 2);
      write_file_bytes("saves/saveauto.sav", autosave);
    }
    if (!c.battery.empty()) write_file_bytes("saves/save.srm", c.battery);
    const std::string first = std::string("saves/saveauto.sav.") + c.word;
    for (int n = 1; n < 100; n++)
      std::ofstream(first + (n == 1 ? "" : "-" + std::to_string(n))) << "kept " << n;
    const std::vector<uint8_t> battery_before = read_file_bytes("saves/save.srm");

    ProgramRun run = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file_bytes("saves/saveauto.sav"), autosave) << run.err;
    EXPECT_NE(run.err.find("Autosave kept as it is: this session's is not saved"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::string("and the file stays as it is: every name to keep it apart under is taken "
                                       "(saveauto.sav.") + c.word + " to saveauto.sav." + c.word +
                           "-99), so it is kept as it is, and this session's autosave is not written over it"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("autosave not written, as said before play"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.said_too), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Save not written"), std::string::npos) << run.err;
    // The battery save played booted once more, and was written.
    EXPECT_NE(read_file_bytes("saves/save.srm"), battery_before) << run.err;
    for (int n = 1; n < 100; n++) {
      const std::string name = first + (n == 1 ? "" : "-" + std::to_string(n));
      EXPECT_EQ(program_file_text(name), "kept " + std::to_string(n)) << name;
    }

    // One name freed: the next session keeps the autosave there.
    std::filesystem::remove(first + "-42");
    ProgramRun freed = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(freed.exit_code, 0) << freed.err;
    EXPECT_NE(freed.err.find("the file is kept as " + first + "-42 when this session's autosave is written"),
              std::string::npos)
        << freed.err;
    EXPECT_EQ(read_file_bytes(first + "-42"), autosave) << freed.err;
    EXPECT_NE(read_file_bytes("saves/saveauto.sav"), autosave) << freed.err;
    for (const auto &entry : std::filesystem::directory_iterator("saves"))
      if (entry.path().filename().string().rfind("saveauto.sav.", 0) == 0) std::filesystem::remove(entry.path());
    write_file_bytes("saves/save.srm", battery_save(1));
    ProgramRun reset = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    ASSERT_EQ(reset.exit_code, 0) << reset.err;
  }
}

// A battery save the end keeps apart (one cut short, one longer than battery
// RAM) where every name to keep it under is taken: it goes to the backup, as
// before, and the start says so, with the backup's fate, rather than that it
// stays as it is or is kept. A battery save is no file the session's
// progress waits for: the autosave, which carries its RAM, falls with it.
TEST_F(KeptApart, ABatterySaveWithEveryNameTakenIsSaidToGoToTheBackup) {
  std::vector<uint8_t> longer = battery_save(2);
  longer.insert(longer.end(), 16, 0xA5);
  struct Case {
    const char *word;
    std::vector<uint8_t> save;
    std::string said;
  } cases[] = {
      {"short", std::vector<uint8_t>(100, 0xFF),
       "Every name to keep the short file apart under is taken (save.srm.short to save.srm.short-99): when this "
       "session's battery save is written, it moves to the backup, which the next save replaces."},
      {"long", longer,
       "and the whole file moves to the backup saves/save.srm.bak, which the next save replaces, when this session's "
       "battery save is written: every name to keep it apart under is taken (save.srm.long to save.srm.long-99)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    const std::string first = std::string("saves/save.srm.") + c.word;
    for (int n = 1; n < 100; n++)
      std::ofstream(first + (n == 1 ? "" : "-" + std::to_string(n))) << "kept " << n;
    write_file_bytes("saves/save.srm", c.save);
    ProgramRun run = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), c.save) << run.err;
    for (int n = 1; n < 100; n++) {
      const std::string name = first + (n == 1 ? "" : "-" + std::to_string(n));
      EXPECT_EQ(program_file_text(name), "kept " + std::to_string(n)) << name;
      std::filesystem::remove(name);
    }
  }
}

// Another machine's autosave that a sync tool renames in during play is
// kept (the session's own is lost), and the next start passes it over for
// the battery save the session wrote. The box names where that start keeps
// it, which it does: saveauto.sav.passed-over-2 where the first name is
// taken, or that it stays as it is where every name is. Before, the box
// named saveauto.sav.passed-over whatever stood there.
TEST_F(KeptApart, TheBoxNamesTheNameTheNextStartKeepsTheAutosaveUnder) {
  std::ofstream("twice.txt") << "wait 10\nreset\nwait 10\nreset\nwait 20\nquit\n";
  std::ofstream("once.txt") << "wait 10\nreset\nwait 1000000\n";
  struct Case {
    const char *what;
    int taken;  // saveauto.sav.passed-over and on taken
    const char *box;
    const char *kept;  // where the next start keeps it, or null: it stays
  } cases[] = {
      {"the first name taken", 1,
       "so the next session plays that battery save and keeps the autosave apart, as saveauto.sav.passed-over-2; "
       "leave the game's saves to the game while it runs.",
       "saves/saveauto.sav.passed-over-2"},
      {"every name taken", 99,
       "so the next session plays that battery save and keeps the autosave as it is, with no autosave written over "
       "it: every name to keep it apart under is taken (saveauto.sav.passed-over to saveauto.sav.passed-over-99); "
       "leave the game's saves to the game while it runs.",
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int n = 1; n <= c.taken; n++)
      std::ofstream("saves/saveauto.sav.passed-over" + (n == 1 ? std::string() : "-" + std::to_string(n))) << n;
    // The other machine's autosave: from the same battery save, with the game
    // booted twice more.
    std::filesystem::copy("saves", "saves_mine", std::filesystem::copy_options::recursive);
    ProgramRun other = program_run_headless({"--script", "twice.txt", "a.sfc"}, {"HALVEX_RUN_FRAMES=1000"});
    ASSERT_EQ(other.exit_code, 0) << other.err;
    const std::vector<uint8_t> theirs = read_file_bytes("saves/saveauto.sav");
    std::filesystem::remove_all("saves");
    std::filesystem::rename("saves_mine", "saves");

    BackgroundRun copy({"--script", "once.txt", "a.sfc"},
                       {"HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=first.ppm", "HALVEX_SCREENSHOT_FRAME=30"});
    ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
    write_file_bytes("saves/saveauto.sav.synced", theirs);
    std::filesystem::rename("saves/saveauto.sav.synced", "saves/saveauto.sav");
    EXPECT_EQ(copy.quit(), 4) << program_file_text("first.err");
    const std::string err = program_file_text("first.err");
    EXPECT_NE(err.find(c.box), std::string::npos) << err;

    ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(next.out.find("*** Loading the autosave"), std::string::npos) << next.out;
    if (c.kept) {
      EXPECT_EQ(read_file_bytes(c.kept), theirs) << next.err;
    } else {
      EXPECT_EQ(read_file_bytes("saves/saveauto.sav"), theirs) << next.err;
    }
    std::filesystem::remove_all("saves");
    std::filesystem::remove("first.ppm");
    std::filesystem::create_directory("saves");
    std::ofstream("saves/rom.sha256") << file_sha256_hex("a.sfc") << "\n";
    write_file_bytes("saves/save.srm", battery_save(1));
    ProgramRun reset = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    ASSERT_EQ(reset.exit_code, 0) << reset.err;
  }
}

}  // namespace kept_apart
