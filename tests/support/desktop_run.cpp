/*
 * Runs halvex_desktop_main in this process with a built argv and a scoped environment, captures
 * both output streams, and then clears the host globals that still point at the descriptor.
 */
#include "support/desktop_run.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "host/app/desktop_main.h"
#include "host/host_state.h"
#include "host/launcher/rom_cache_path.h"
#include "support/rom_image.h"
#include "support/saved_env.h"

DesktopRun desktop_run_args(const DesktopGameDescriptor &game, const std::vector<std::string> &args,
                            const std::vector<std::string> &env) {
  const std::string here = std::filesystem::current_path().string();
  // argv[0] names a program in the working directory.
  std::vector<std::string> words = {here + "/brinmoor-test"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // argv points into the strings of words, so words must outlive the call. The null entry ends
  // argv as main expects.
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  DesktopRun run;
  {
    SavedEnv saved;
    saved.set("HALVEX_NO_DIALOGS=1");
    for (const std::string &e : env) saved.set(e);
    rom_cache_set_path((here + "/rom.cfg").c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.exit_code = halvex_desktop_main(&game, (int)words.size(), argv.data());
    run.err = testing::internal::GetCapturedStderr();
    run.out = testing::internal::GetCapturedStdout();
    rom_cache_set_path(nullptr);
  }
  // turbo is also reset, so the next test starts with it off.
  g_host.turbo = false;
  g_host.game = nullptr;
  return run;
}

DesktopRun desktop_run(const DesktopGameDescriptor &game, const std::string &rom_name, unsigned frames,
                       const std::vector<std::string> &env) {
  std::vector<std::string> with_frames = {"HALVEX_RUN_FRAMES=" + std::to_string(frames)};
  with_frames.insert(with_frames.end(), env.begin(), env.end());
  // HALVEX_RUN_FRAMES is set first, so a setting for the same name in env is applied after it.
  return desktop_run_args(game, {"--config", "config.ini", test_rom_path(rom_name)}, with_frames);
}

void desktop_push_key(int scancode, bool down, uint16_t mod, bool repeat) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = (SDL_Scancode)scancode;
  e.key.keysym.sym = SDL_GetKeyFromScancode((SDL_Scancode)scancode);
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

void desktop_tap_key(int scancode, uint16_t mod) {
  // Both events are queued at once, so one event pump can hand the host the press and the release
  // together.
  desktop_push_key(scancode, true, mod);
  desktop_push_key(scancode, false, mod);
}
