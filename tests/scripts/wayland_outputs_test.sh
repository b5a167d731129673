#!/usr/bin/env bash
# The program as a Wayland client of a real compositor (weston in a window
# of a private Xvfb display, wayland_session.sh), with SDL_VIDEODRIVER=wayland
# and no DISPLAY. Each output (SDL-Software, the game's default, SDL and
# OpenGL) must start, present frames and end with exit code 0; an output
# that cannot be created, or its window, must say so in its box.
#
# Usage: wayland_outputs_test.sh PROGRAM ROM DISPLAY_HELPER
set -uo pipefail
program=$1
rom=$2
frames=20
# shellcheck source=wayland_session.sh
source "$(dirname "$0")/wayland_session.sh"
wayland_session_start "$program" "$rom" "$3"

# One run of the program as a Wayland client; its output in run.out, run.err.
run() {
  env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" WAYLAND_DISPLAY="$socket" "${passed[@]}" \
    SDL_VIDEODRIVER=wayland SDL_AUDIODRIVER=dummy HALVEX_NO_DIALOGS=1 LIBGL_ALWAYS_SOFTWARE=1 \
    HALVEX_RUN_FRAMES=$frames HALVEX_SCREENSHOT=shot.ppm HALVEX_SCREENSHOT_FRAME=$frames "$@" \
    timeout 60 ./brinmoor rom.sfc >run.out 2>run.err
}

failures=0
check() {
  local what=$1 text=$2 file=${3:-run.err}
  if ! grep -qF -- "$text" "$file"; then
    echo "FAIL: $what: no \"$text\" in its output:"
    cat run.out run.err
    failures=$((failures + 1))
  fi
}

# Mode 7 stays off, so that the SDL output is not made OpenGL ("auto").
for output in SDL-Software:sdl-software SDL:sdl OpenGL:opengl; do
  method=${output%%:*}
  name=${output#*:}
  printf '[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = %s\nMode7Enabled = 0\n' "$method" >config.ini
  rm -f shot.ppm
  run
  code=$?
  if [ "$code" != 0 ]; then
    echo "FAIL: $method ended with exit code $code:"
    cat run.out run.err
    failures=$((failures + 1))
    continue
  fi
  before=$failures
  check "$method" "SDL init ok: video=wayland"
  check "$method" "renderer initialized: $name"
  check "$method" "video totals: simulations=$frames presentations=$frames "
  # The picture of the last frame went through the output's target.
  [ "$(head -c 15 shot.ppm 2>/dev/null)" = "$(printf 'P6\n256 224\n255\n')" ] || {
    echo "FAIL: $method: no picture presented at frame $frames"
    failures=$((failures + 1))
  }
  [ "$failures" = "$before" ] && echo "ok: $method under Wayland"
done

# A user's SDL_FRAMEBUFFER_ACCELERATION=0 still wins over the program's
# choice, and leaves the software output no surface on Wayland: the player
# is told which output failed and what picks another.
printf '[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = SDL-Software\n' >config.ini
run SDL_FRAMEBUFFER_ACCELERATION=0
code=$?
if [ "$code" != 1 ]; then
  echo "FAIL: SDL-Software without a window surface ended with exit code $code (1 expected):"
  cat run.out run.err
  failures=$((failures + 1))
else
  before=$failures
  check "the failed output" "[The picture output cannot start] The SDL-Software output could not be created: "
  check "the failed output" "in the [Graphics] section of $work/config.ini, set OutputMethod to SDL or OpenGL."
  [ "$failures" = "$before" ] && echo "ok: the failed output is told"
fi

# A window that cannot be created is told in a box as well, after the
# line on standard output: one past SDL's size limit names WindowSize, and
# one that a broken EGL stops (libglvnd finds no vendor library, as on a
# machine whose EGL is broken) names the output left to try.
window_failure() {
  local what=$1 config=$2 stdout_line=$3
  shift 3
  printf '[Sound]\nEnableAudio = 0\n[Graphics]\n%b' "$config" >config.ini
  run "${window_env[@]}"
  code=$?
  if [ "$code" != 1 ]; then
    echo "FAIL: $what ended with exit code $code (1 expected):"
    cat run.out run.err
    failures=$((failures + 1))
    return
  fi
  before=$failures
  check "$what" "$stdout_line" run.out
  for text in "$@"; do check "$what" "$text"; done
  [ "$failures" = "$before" ] && echo "ok: $what is told"
}
window_env=()
window_failure "a window past SDL's size limit" 'OutputMethod = OpenGL\nWindowSize = 16385x2000\n' \
  "Failed to create window: Window is too large." \
  "[The game's window cannot open] The game's window of 16385 x 2000 pixels could not be created: Window is too large." \
  "in the [Graphics] section of $work/config.ini, set WindowSize to a smaller size (such as 1024x768), or to Auto."
window_env=(__EGL_VENDOR_LIBRARY_FILENAMES="$work/no-such-vendor.json")
window_failure "a window that a broken EGL stops" 'OutputMethod = OpenGL\n' \
  "Failed to create window: EGL not initialized" \
  "[The picture output cannot start] The OpenGL output could not be created (" \
  "nor the SDL output tried in its place: EGL not initialized." \
  "in the [Graphics] section of $work/config.ini, set OutputMethod to SDL-Software."

[ "$failures" = 0 ] || fail "$failures check(s) failed"
echo "all outputs start under Wayland"
