#!/usr/bin/env bash
# The program as a Wayland client of a real compositor: weston runs as a
# window of a private Xvfb display (weston's headless backend is no
# substitute: SDL 2 crashes in SDL_Init against it), and the program runs
# with SDL_VIDEODRIVER=wayland and no DISPLAY. Each output (SDL-Software, the
# game's default, SDL and OpenGL) must start, present frames and end with
# exit code 0; an output that cannot be created must say so in its box. A
# missing Xvfb or weston, or one that does not come up, fails the test: it
# never skips.
#
# Usage: wayland_outputs_test.sh PROGRAM ROM
# Each run has its own X display (picked by Xvfb), runtime folder and socket
# name, so that parallel runs do not meet; all of it goes at exit.
set -uo pipefail
program=$1
rom=$2
frames=20

fail() {
  echo "FAIL: $*"
  exit 1
}
command -v Xvfb >/dev/null || fail "Xvfb is not installed (scripts/deps.sh installs it)"
command -v weston >/dev/null || fail "weston is not installed (scripts/deps.sh installs it)"
[ -x "$program" ] || fail "no program at $program"
[ -f "$rom" ] || fail "no ROM at $rom"

work=$(mktemp -d "${TMPDIR:-/tmp}/halvex-wayland.XXXXXX") && work=$(cd "$work" && pwd -P) || fail "no scratch folder"
xvfb_pid=""
weston_pid=""
stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
cleanup() {
  stop "$weston_pid"
  stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP

# Waits up to ten seconds for a test to hold while the process lives.
wait_for() {
  local pid=$1
  shift
  for _ in $(seq 100); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Xvfb writes the number of the display it took to the descriptor it is given.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for "$xvfb_pid" test -s "$work/display" || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
display=":$(tr -d '\n' <"$work/display")"

export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket="halvex-$$"
DISPLAY=$display weston --no-config --backend=x11-backend.so --socket="$socket" --use-pixman \
  --width=800 --height=600 >"$work/weston.log" 2>&1 &
weston_pid=$!
wait_for "$weston_pid" test -S "$XDG_RUNTIME_DIR/$socket" || { cat "$work/weston.log"; fail "weston did not start"; }

cp "$program" "$work/brinmoor"
cp "$rom" "$work/rom.sfc"
cd "$work" || fail "cannot enter $work"

# The sanitizer build's settings pass through (the Wayland and EGL client
# libraries keep allocations to exit, which are not the program's).
passed=()
for name in ASAN_OPTIONS UBSAN_OPTIONS; do
  [ -n "${!name:-}" ] && passed+=("$name=${!name}")
done

# One run of the program as a Wayland client; its output in run.out, run.err.
run() {
  env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" WAYLAND_DISPLAY="$socket" "${passed[@]}" \
    SDL_VIDEODRIVER=wayland SDL_AUDIODRIVER=dummy HALVEX_NO_DIALOGS=1 LIBGL_ALWAYS_SOFTWARE=1 \
    HALVEX_RUN_FRAMES=$frames HALVEX_SCREENSHOT=shot.ppm HALVEX_SCREENSHOT_FRAME=$frames "$@" \
    timeout 60 ./brinmoor rom.sfc >run.out 2>run.err
}

failures=0
check() {
  local what=$1 text=$2
  if ! grep -qF -- "$text" run.err; then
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

[ "$failures" = 0 ] || fail "$failures check(s) failed"
echo "all outputs start under Wayland"
