// The desktop host's command line.
#include "host/config/host_args.h"

#include <cstdio>
#include <cstring>

#include "platform/exe_paths.h"
#include "runtime/coverage/coverage_capture.h"

// Printed after the usage line, both for a bad command line on standard error and for --help on
// standard output, where kHelpFiles follows it.
static const char kUsageOptions[] =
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

// Where the files that --help names are kept, as start-up places them: the
// program's folder when it can be written; else config.ini is found from
// the working directory up (or made there), and keybinds.ini and rom.cfg
// follow it (host/config/settings_folder.h); --config names config.ini.
static const char kHelpFiles[] =
    "\nKeys: the key table is under \"Keys\" in README.md. Hotkeys are rebound under\n"
    "[KeyMap] in config.ini, the game's buttons in keybinds.ini.\n"
    "Files: config.ini, keybinds.ini and rom.cfg (the last ROM played) are kept\n"
    "beside the program. When its folder cannot be written, config.ini is the one\n"
    "in the folder the program is started from (or one of yours up to two folders\n"
    "above it), and keybinds.ini and rom.cfg are kept beside that config.ini.\n"
    "--config names config.ini: keybinds.ini and rom.cfg then stay beside the\n"
    "program, or go beside that file when the program's folder cannot be written.\n";

// A null or empty program name prints as "<game>". extra is appended only when it has text, so
// error paths pass null and --help passes kHelpFiles.
static void print_usage(FILE *to, const char *program, const char *extra) {
  std::fprintf(to, "usage: %s [options] [<rom>]\n\n", program && *program ? program : "<game>");
  std::fputs(kUsageOptions, to);
  if (extra && *extra) std::fputs(extra, to);
}

void halvex_host_args_usage(const char *program, const char *extra) { print_usage(stderr, program, extra); }

// Runs on the vector that halvex_host_args_parse left behind. That vector still holds "--", so the
// words after it are never taken for options. A lone "-" is not an option word, while "-x" or
// "--foo" is. When program is null, argv[0] names the program.
int halvex_host_args_reject_unknown(int argc, char **argv, const char *program, const char *extra) {
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (a && !std::strcmp(a, "--")) break;  // words after it are no options
    if (a && a[0] == '-' && a[1]) {
      std::fprintf(stderr, "unknown option: %s\n\n", a);
      halvex_host_args_usage(program ? program : (argc > 0 ? argv[0] : nullptr), extra);
      return 0;
    }
  }
  return 1;
}

// When the path is null or cannot be made absolute, *path keeps pointing at the argument itself.
// buffer must hold kPlatformPathCapacity bytes.
static void make_absolute(const char **path, char *buffer) {
  if (*path && halvex_abspath(*path, buffer, kPlatformPathCapacity)) *path = buffer;
}

int halvex_host_args_parse(int *argc_ptr, char ***argv_ptr, HostArgs *args) {
  // A null vector is accepted only with a count of zero or less. A count of 0 parses to the
  // defaults and keeps nothing.
  if (!argc_ptr || !argv_ptr || !args || (!*argv_ptr && *argc_ptr > 0)) return 0;
  std::memset(args, 0, sizeof *args);
  // The memset leaves every flag and path at 0 or null. Capture alone needs -1, which means "not
  // given".
  args->coverage_capture = -1;
  int argc = *argc_ptr;
  char **argv = *argv_ptr;
  const char *program = argc > 0 && argv[0] && argv[0][0] ? argv[0] : nullptr;
  const char *rom_flag = nullptr;
  const char *positional = nullptr;
  // kept is the write index of the compacted vector. Slot 0 stays the program name, and each word
  // that no branch consumes is moved down to argv[kept].
  int kept = argc > 0 ? 1 : 0;
  bool options_ended = false;
  for (int i = 1; i < argc; i++) {
    char *a = argv[i];
    if (!a) continue;
    const char **path_slot = nullptr;
    if (options_ended) {
      // After "--" every word is a plain one, even one that begins with "-":
      // the first becomes the ROM, the others stay behind.
      if (!positional && a[0]) positional = a;
      else argv[kept++] = a;
      continue;
    }
    if (!std::strcmp(a, "--")) {
      options_ended = true;
      argv[kept++] = a;  // kept, so that the leftover check stops there too
    } else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      args->help = 1;
    } else if (!std::strcmp(a, "--no-launcher")) {
      args->no_launcher = 1;
    } else if (!std::strcmp(a, "--launcher")) {
      args->launcher = 1;
    } else if (!std::strcmp(a, "--paused")) {
      args->paused = 1;
    } else if (!std::strcmp(a, "--expose-coverage-mod")) {
      args->expose_coverage_mod = 1;
    } else if (!std::strncmp(a, "--coverage-capture=", 19)) {
      const char *v = a + 19;
      if (!std::strcmp(v, "on")) {
        args->coverage_capture = 1;
      } else if (!std::strcmp(v, "off")) {
        args->coverage_capture = 0;
      } else {
        std::fprintf(stderr, "--coverage-capture requires on or off\n");
        return 0;
      }
    } else if (!std::strcmp(a, "--rom")) {
      path_slot = &rom_flag;
    } else if (!std::strcmp(a, "--config")) {
      path_slot = &args->config;
    } else if (!std::strcmp(a, "--script")) {
      path_slot = &args->script;
    } else if (!std::strcmp(a, "--framedump")) {
      path_slot = &args->framedump;
    } else if (!std::strcmp(a, "--resume-state")) {
      path_slot = &args->resume_state;
    } else if (!positional && a[0] && a[0] != '-') {
      positional = a;
    } else {
      argv[kept++] = a;
    }
    if (path_slot) {
      // The word after a path option is taken whatever it is, so "--config --paused" names a file
      // called "--paused". Only a missing word is an error.
      if (i + 1 >= argc || !argv[i + 1]) {
        std::fprintf(stderr, "%s requires a path\n\n", a);
        halvex_host_args_usage(program, nullptr);
        return 0;
      }
      *path_slot = argv[++i];
    }
  }
  // Ends the compacted vector with null, as argv[argc] is ended. When nothing was consumed, kept
  // equals argc and that slot is left alone.
  if (kept < argc) argv[kept] = nullptr;
  *argc_ptr = kept;
  // With --help set, nothing more is checked, made absolute or configured. A --launcher and
  // --no-launcher clash therefore still prints the help.
  if (args->help) return 1;
  if (args->launcher && args->no_launcher) {
    std::fprintf(stderr, "--launcher and --no-launcher are mutually exclusive\n\n");
    halvex_host_args_usage(program, nullptr);
    return 0;
  }
  // The same path given both ways prints no note.
  if (rom_flag && positional && std::strcmp(rom_flag, positional) != 0)
    std::fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", rom_flag, positional);
  args->rom = rom_flag ? rom_flag : positional;
  make_absolute(&args->rom, args->rom_abs);
  make_absolute(&args->config, args->config_abs);
  make_absolute(&args->script, args->script_abs);
  make_absolute(&args->framedump, args->framedump_abs);
  make_absolute(&args->resume_state, args->resume_state_abs);
  // Coverage capture is configured only after a successful parse without --help.
  tier2_capture_configure(args->expose_coverage_mod, -1, args->coverage_capture);
  return 1;
}

int halvex_host_args_startup(int *argc, char ***argv, HostArgs *args) {
  const char *program = argc && argv && *argv && *argc > 0 ? (*argv)[0] : nullptr;
  if (!halvex_host_args_parse(argc, argv, args)) return 2;
  if (args->help) {
    // Asked for, it is the program's output (a pager or a file can take it),
    // not an error.
    print_usage(stdout, program, kHelpFiles);
    return 0;
  }
  // Checks only the words that parse did not consume. Because help returns earlier, --help
  // alongside an unknown option still prints the help and exits 0.
  if (!halvex_host_args_reject_unknown(*argc, *argv, program, nullptr)) return 2;
  return -1;
}
