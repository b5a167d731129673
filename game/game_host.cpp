// The game's desktop descriptor: names, the default config.ini and the
// hook record handed to the desktop host.
#include "game/game_module.h"
#include "host/game_descriptor.h"

// Written as is when config.ini is missing.
static const char kReleaseDefaultConfig[] =
    "[Graphics]\nOutputMethod=SDL-Software\nPixelFilter=None\nLinearFiltering=0\nShader=\nNewRenderer=0\n"
    "WindowSize=1024x768\nWindowScale=3\nFullscreen=0\nWidescreen=0\nIgnoreAspectRatio=0\nDisplayAspect=4:3\n"
    "[Sound]\nEnableAudio=1\nVolume=75\nAudioFreq=32040\nAudioChannels=2\nAudioSamples=512\n"
    "[General]\nDisableFrameDelay=0\nRunAhead=0\nAutosave=0\n"
    "[GamepadMap]\nEnableGamepad1=true\nEnableGamepad2=true\n";

const DesktopGameDescriptor kGameHost = {
    "Brinmoor",                // display_name
    "Brinmoor - Release 1.0",  // window_title
    "",                        // launcher_title
    "USA",                     // region
    "Brinmoor (USA).sfc",      // rom_filename
    // No digest of the game's dump is known to this build, so it names
    // none: the host checks no identity and prints no digest, and no mod
    // package can target the game.
    nullptr,                   // expected_sha256
    nullptr,                   // expected_crc32
    "brinmoor-usa",            // mod_game_id
    "1.0.2",                   // version
    nullptr,                   // env_prefix
    "saves/save.srm",          // legacy_sram_path
    kReleaseDefaultConfig,     // default_config_ini
    &kGameInfo,                // game_info
    2,                         // pad_seats
    0,                         // simulation_hz
    0,                         // frame_width
    0,                         // frame_height
    0,                         // widescreen
    0,                         // state_menu_keys
    nullptr,                   // spc_player_create
    nullptr,                   // hd_frame
    nullptr,                   // after_config
    nullptr,                   // rom_loaded
    nullptr,                   // after_state_load
    nullptr,                   // pre_frame
    nullptr,                   // post_frame
    nullptr,                   // strict_timing
    nullptr,                   // frame_size
    nullptr,                   // frame_begin
    nullptr,                   // capture
    nullptr,                   // present
    nullptr,                   // presentation_hz
    nullptr,                   // window_width
    nullptr,                   // window_height
    nullptr,                   // viewport
    0,                         // rewind_keys
    0,                         // ingame_launcher
    nullptr,                   // shutdown
    nullptr,                   // rom_catalog
    0,                         // rom_catalog_count
    nullptr,                   // launcher_hint
    nullptr,                   // capture_extra
};
