# Sourced by the Wayland tests: a real compositor for the program to be a
# client of. weston runs as a window of a private Xvfb display (weston's
# headless backend is no substitute: SDL 2 crashes in SDL_Init against it);
# the program then runs with SDL_VIDEODRIVER=wayland and no DISPLAY. A
# missing Xvfb or weston, or one that does not come up, fails the test: it
# never skips.
#
# wayland_session_start PROGRAM ROM: starts both and sets
#   work             a scratch folder, the working directory from then on,
#                    with the program as ./brinmoor and the ROM as rom.sfc
#   display          the Xvfb display (":N") that shows weston's window
#   socket           weston's socket name, in XDG_RUNTIME_DIR (exported)
#   passed           the sanitizer settings to hand the program
# Each run has its own X display (picked by Xvfb), runtime folder and socket
# name, so that parallel runs do not meet; all of it goes at exit.

fail() {
  echo "FAIL: $*"
  exit 1
}

xvfb_pid=""
weston_pid=""
work=""
stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
wayland_session_stop() {
  stop "$weston_pid"
  stop "$xvfb_pid"
  [ -n "$work" ] && rm -rf "$work"
}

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

wayland_session_start() {
  local program=$1 rom=$2
  command -v Xvfb >/dev/null || fail "Xvfb is not installed (scripts/deps.sh installs it)"
  command -v weston >/dev/null || fail "weston is not installed (scripts/deps.sh installs it)"
  [ -x "$program" ] || fail "no program at $program"
  [ -f "$rom" ] || fail "no ROM at $rom"

  work=$(mktemp -d "${TMPDIR:-/tmp}/halvex-wayland.XXXXXX") && work=$(cd "$work" && pwd -P) || fail "no scratch folder"
  trap wayland_session_stop EXIT
  trap "exit 1" INT TERM HUP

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
}
