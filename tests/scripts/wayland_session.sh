# Sourced by the Wayland tests: a real compositor for the program to be a
# client of. weston runs as a window of a private Xvfb display (weston's
# headless backend is no substitute: SDL 2 crashes in SDL_Init against it);
# the program then runs with SDL_VIDEODRIVER=wayland and no DISPLAY. Both
# servers come from the tests' display helper (halvex_test_display), which
# hands each over once a client has connected to it, tries again with a new
# one when it takes none, and ends it so that it leaves no socket or lock
# behind. A missing Xvfb or weston, or one that does not come up, fails the
# test: it never skips.
#
# wayland_session_start PROGRAM ROM HELPER: starts both and sets
#   work             a scratch folder, the working directory from then on,
#                    with the program as ./brinmoor and the ROM as rom.sfc
#   display          the Xvfb display (":N") that shows weston's window
#   socket           weston's socket name, in XDG_RUNTIME_DIR (exported)
#   passed           the sanitizer settings to hand the program
# Each run has its own X display (picked by Xvfb), runtime folder and socket
# name, so that parallel runs do not meet; all of it goes at exit.
# wayland_session_stop_weston and wayland_session_start_weston end the
# compositor (as a logout ends it) and start it again.

fail() {
  echo "FAIL: $*"
  exit 1
}

helper=""
xvfb_pid=""
weston_pid=""
work=""
# Ends a process of this shell and waits for it; the display helper ends its
# server within ten seconds of SIGTERM, and is killed only when it does not.
stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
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

# Waits for the display helper (process pid) to write the name of its
# server into file, which it does once the server has taken a client; it
# may try a few servers first. False when it gave up.
wait_for_server() {
  local pid=$1 file=$2
  for _ in $(seq 1200); do
    [ -s "$file" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

wayland_session_start_weston() {
  "$helper" weston "$display" "$socket" 800x600 >"$work/weston.ready" 2>"$work/weston.log" &
  weston_pid=$!
  wait_for_server "$weston_pid" "$work/weston.ready" || { cat "$work/weston.log"; fail "weston did not start"; }
}

wayland_session_stop_weston() {
  stop "$weston_pid"
  weston_pid=""
  rm -f "$work/weston.ready"
}

wayland_session_start() {
  local program=$1 rom=$2
  helper=$3
  command -v Xvfb >/dev/null || fail "Xvfb is not installed (scripts/deps.sh installs it)"
  command -v weston >/dev/null || fail "weston is not installed (scripts/deps.sh installs it)"
  [ -x "$program" ] || fail "no program at $program"
  [ -f "$rom" ] || fail "no ROM at $rom"
  [ -x "$helper" ] || fail "no display helper at $helper"

  work=$(mktemp -d "${TMPDIR:-/tmp}/halvex-wayland.XXXXXX") && work=$(cd "$work" && pwd -P) || fail "no scratch folder"
  trap wayland_session_stop EXIT
  trap "exit 1" INT TERM HUP

  "$helper" x 1024x768x24 >"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for_server "$xvfb_pid" "$work/display" || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
  display=$(tr -d '\n' <"$work/display")

  export XDG_RUNTIME_DIR="$work/xdg"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  socket="halvex-$$"
  wayland_session_start_weston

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
