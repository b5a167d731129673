// The command line: options, the rewritten vector, every failure and the
// usage text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/config/host_args.h"
#include "support/temp_dir.h"

namespace {

// Golden usage text: it must match byte for byte, and other tests reuse it as the tail of refusal
// messages and the head of help output.
const char kUsage[] =
    "usage: brinmoor [options] [<rom>]\n\n"
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --resume-state <path> load this save state before the first frame;\n"
    "                        the file is kept (only the in-game launcher's\n"
    "                        own restart file is removed once loaded).\n"
    "  --                    end of options: what follows is the ROM.\n"
    "  --help, -h            this message.\n";

// ok is the parser's return value, err is everything it printed on standard error.
struct Parsed {
  int ok;
  HostArgs args;
  std::vector<std::string> rest;  // the rewritten vector after the program
  std::string err;
};

// Keeps the argument strings alive for the pointers HostArgs holds.
struct Argv {
  std::vector<std::string> words;
  std::vector<char *> ptrs;
  // ptrs points into the strings held by words and ends with nullptr like a real argv, so words
  // must stay unchanged while ptrs is in use.
  explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
    for (std::string &s : words) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
};

// The parser receives the addresses of argc and argv so it can replace them with a shortened
// vector; rest collects that vector after the program name, and the rewritten vector must still be
// terminated at argv[argc].
Parsed parse(Argv &a) {
  Parsed p{};
  int argc = (int)a.words.size();
  char **argv = a.ptrs.data();
  testing::internal::CaptureStderr();
  p.ok = halvex_host_args_parse(&argc, &argv, &p.args);
  p.err = testing::internal::GetCapturedStderr();
  for (int i = 1; i < argc; i++) p.rest.push_back(argv[i]);
  EXPECT_EQ(argv[argc], nullptr);
  return p;
}

TEST(HostArgs, UsageGolden) {
  testing::internal::CaptureStderr();
  halvex_host_args_usage("brinmoor", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kUsage);
  testing::internal::CaptureStderr();
  // An empty name prints "<game>" in the first line: "usage: <game> [options] [<rom>]\n\n" is 7 +
  // 6 + 10 + 8 + 2 = 33 characters; the second argument is printed last.
  halvex_host_args_usage("", "extra\n");
  std::string generic = testing::internal::GetCapturedStderr();
  EXPECT_EQ(generic.substr(0, 33), "usage: <game> [options] [<rom>]\n\n");
  EXPECT_EQ(generic.substr(generic.size() - 6), "extra\n");
}

// TempDir makes its directory current, so every relative path value becomes t.path + "/" + value;
// only the first positional word is taken as the ROM.
TEST(HostArgs, OptionsAreConsumedAndPathsMadeAbsolute) {
  TempDir t;
  Argv a({"brinmoor", "--paused", "game.sfc", "--config", "cfg/c.ini", "--coverage-capture=off", "second",
          "--expose-coverage-mod", "-", "--script", "s.txt", "--framedump", "fd", "--resume-state", "r.sav",
          "--no-launcher"});
  Parsed p = parse(a);
  ASSERT_EQ(p.ok, 1);
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.args.paused, 1);
  EXPECT_EQ(p.args.no_launcher, 1);
  EXPECT_EQ(p.args.expose_coverage_mod, 1);
  EXPECT_EQ(p.args.coverage_capture, 0);
  EXPECT_EQ(std::string(p.args.rom), t.path + "/game.sfc");
  EXPECT_EQ(std::string(p.args.config), t.path + "/cfg/c.ini");
  EXPECT_EQ(std::string(p.args.script), t.path + "/s.txt");
  EXPECT_EQ(std::string(p.args.framedump), t.path + "/fd");
  EXPECT_EQ(std::string(p.args.resume_state), t.path + "/r.sav");
  EXPECT_EQ(p.args.rom, p.args.rom_abs);
  // The second positional word and the lone "-" stay for the unknown check,
  // which lets both pass.
  EXPECT_EQ(p.rest, (std::vector<std::string>{"second", "-"}));
  // Rebuilds an argv from the leftovers with the program name first and a terminating nullptr,
  // whose slot is excluded from the count.
  std::vector<char *> rest = {a.ptrs[0]};
  for (std::string &s : p.rest) rest.push_back(s.data());
  rest.push_back(nullptr);
  EXPECT_EQ(halvex_host_args_reject_unknown((int)rest.size() - 1, rest.data(), nullptr, nullptr), 1);
}

TEST(HostArgs, PathValuesAreTakenWhateverTheyBeginWith) {
  // A path option takes the next word even when it looks like an option, so --paused is not set
  // and ends up inside the ROM path.
  Argv a({"brinmoor", "--rom", "--paused"});
  Parsed p = parse(a);
  ASSERT_EQ(p.ok, 1);
  EXPECT_EQ(p.args.paused, 0);
  EXPECT_NE(std::string(p.args.rom).find("--paused"), std::string::npos);

  std::string long_path(1100, 'r');
  // Every --rom is consumed, the last one wins over the 1100-character one, and an explicit --rom
  // beating a positional ROM is only noted on standard error, not refused.
  Argv b({"brinmoor", "--rom", long_path, "--rom", "x.sfc", "pos.sfc"});
  Parsed q = parse(b);
  ASSERT_EQ(q.ok, 1);
  EXPECT_NE(std::string(q.args.rom).find("/x.sfc"), std::string::npos);  // the last value wins
  EXPECT_EQ(q.err, "note: --rom x.sfc overrides the positional ROM pos.sfc\n");

  // A name of any length the system opens is made absolute against the
  // folder the program started in; one longer than that is kept as given.
  Argv c({"brinmoor", "--config", long_path});
  Parsed r = parse(c);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(std::string(r.args.config), std::filesystem::current_path().string() + "/" + long_path);
  const std::string too_long(5000, 'r');
  Argv d({"brinmoor", "--config", too_long});
  Parsed u = parse(d);
  ASSERT_EQ(u.ok, 1);
  EXPECT_EQ(std::string(u.args.config), too_long);
}

// Missing path values and the launcher conflict print the message, a blank line and the usage; a
// bad --coverage-capture value (which is case-sensitive) prints only its line and is rejected even
// after --help.
TEST(HostArgs, FailuresAndTheirMessages) {
  struct Case {
    std::vector<std::string> argv;
    std::string message;  // before the usage, or the whole output
    bool with_usage;
  } cases[] = {
      {{"brinmoor", "--rom"}, "--rom requires a path\n\n", true},
      {{"brinmoor", "--resume-state"}, "--resume-state requires a path\n\n", true},
      {{"brinmoor", "--coverage-capture=ON"}, "--coverage-capture requires on or off\n", false},
      {{"brinmoor", "--help", "--coverage-capture=x"}, "--coverage-capture requires on or off\n", false},
      {{"brinmoor", "--launcher", "--no-launcher"}, "--launcher and --no-launcher are mutually exclusive\n\n", true},
  };
  for (Case &c : cases) {
    Argv a(c.argv);
    Parsed p = parse(a);
    EXPECT_EQ(p.ok, 0) << c.message;
    EXPECT_EQ(p.err, c.with_usage ? c.message + kUsage : c.message);
  }
  // A null argv is refused with 0 rather than read.
  int argc = 1;
  char **argv = nullptr;
  HostArgs args;
  EXPECT_EQ(halvex_host_args_parse(&argc, &argv, &args), 0);
}

TEST(HostArgs, HelpAndUnknownOptions) {
  Argv help({"brinmoor", "-h", "--launcher", "--no-launcher"});
  Parsed p = parse(help);
  EXPECT_EQ(p.ok, 1);  // help succeeds at once, before the conflict check
  EXPECT_EQ(p.args.help, 1);

  // "-hx" is not help, --coverage-capture without "=" is not consumed by the parser, and only the
  // first unknown word is reported.
  struct Case {
    std::vector<std::string> argv;
    const char *unknown;
  } cases[] = {{{"brinmoor", "-hx"}, "-hx"},
               {{"brinmoor", "game.sfc", "--coverage-capture"}, "--coverage-capture"},
               {{"brinmoor", "--paused", "--bogus", "--weird"}, "--bogus"}};
  for (Case &c : cases) {
    Argv a(c.argv);
    Parsed q = parse(a);
    ASSERT_EQ(q.ok, 1);
    std::vector<char *> v = {a.ptrs[0]};
    for (std::string &s : q.rest) v.push_back(s.data());
    v.push_back(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(halvex_host_args_reject_unknown((int)v.size() - 1, v.data(), nullptr, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("unknown option: ") + c.unknown + "\n\n" + kUsage);
  }
}

// "--" ends the options: the first word after it is the ROM even when it
// begins with "-", later words stay behind, and the leftover check stops
// at the "--".
TEST(HostArgs, DoubleDashEndsTheOptions) {
  TempDir t;
  // The leftover vector keeps the "--" itself so the unknown check can stop there, which lets
  // "--bogus" and "-x" after it pass.
  Argv a({"brinmoor", "--paused", "--", "-odd name.sfc", "--bogus", "-x"});
  Parsed p = parse(a);
  ASSERT_EQ(p.ok, 1);
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.args.paused, 1);
  EXPECT_EQ(std::string(p.args.rom), t.path + "/-odd name.sfc");
  EXPECT_EQ(p.rest, (std::vector<std::string>{"--", "--bogus", "-x"}));
  std::vector<char *> rest = {a.ptrs[0]};
  for (std::string &s : p.rest) rest.push_back(s.data());
  rest.push_back(nullptr);
  EXPECT_EQ(halvex_host_args_reject_unknown((int)rest.size() - 1, rest.data(), nullptr, nullptr), 1);

  // An option before "--" is still checked, and "--rom --" takes "--" as its path.
  Argv b({"brinmoor", "--bogus", "--", "game.sfc"});
  int argc = (int)b.words.size();
  char **argv = b.ptrs.data();
  HostArgs args;
  testing::internal::CaptureStderr();
  // Startup turns an unknown option before "--" into exit code 2; rfind with position 0 checks
  // that the output begins with that line.
  EXPECT_EQ(halvex_host_args_startup(&argc, &argv, &args), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("unknown option: --bogus\n", 0), 0u);
  Argv c({"brinmoor", "--rom", "--"});
  Parsed q = parse(c);
  ASSERT_EQ(q.ok, 1);
  EXPECT_EQ(std::string(q.args.rom).substr(std::string(q.args.rom).size() - 3), "/--");
  // Nothing remains because "--" was consumed as the value of --rom.
  EXPECT_TRUE(q.rest.empty());
}

TEST(HostArgs, StartupExitCodes) {
  struct Case {
    std::vector<std::string> argv;
    int code;
  } cases[] = {
      {{"brinmoor"}, -1},
      {{"brinmoor", "game.sfc", "--paused", "--launcher"}, -1},
      {{"brinmoor", "-h"}, 0},
      {{"brinmoor", "--help", "--bogus"}, 0},
      {{"brinmoor", "--bogus"}, 2},
      {{"brinmoor", "-hx"}, 2},
      {{"brinmoor", "--rom"}, 2},
      {{"brinmoor", "--coverage-capture=yes"}, 2},
      {{"brinmoor", "--launcher", "--no-launcher"}, 2},
  };
  for (Case &c : cases) {
    Argv a(c.argv);
    int argc = (int)a.words.size();
    char **argv = a.ptrs.data();
    HostArgs args;
    // Both streams are captured so each case can check which one was written to.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(halvex_host_args_startup(&argc, &argv, &args), c.code) << c.argv.back();
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    if (c.code == 0) {
      // Asked for: the usage, then where the keys are written down, as the
      // program's output; nothing on standard error.
      EXPECT_EQ(out.rfind(kUsage, 0), 0u) << out;
      EXPECT_NE(out.find("the key table is under \"Keys\" in README.md"), std::string::npos) << out;
      EXPECT_EQ(err, "");
    } else {
      // A refused command line answers on standard error alone.
      EXPECT_EQ(out, "");
      EXPECT_EQ(err.empty(), c.code == -1) << err;
    }
  }
}

}  // namespace
