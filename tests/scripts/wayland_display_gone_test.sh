#!/usr/bin/env bash
# The Wayland compositor going away during play (weston ended, as a logout
# ends it) with the program as its client (wayland_session.sh): the
# session's battery save is written, the log names what happened, no box is
# tried, and the run ends with exit code 1 in good time. The ROM adds one to
# the first byte of battery RAM at every start.
#
# Usage: wayland_display_gone_test.sh PROGRAM ROM DISPLAY_HELPER
set -uo pipefail
program=$1
rom=$2
# shellcheck source=wayland_session.sh
source "$(dirname "$0")/wayland_session.sh"
wayland_session_start "$program" "$rom" "$3"

first_byte() { od -An -tu1 -N1 "$1" 2>/dev/null | tr -d ' '; }

failures=0
for output in SDL-Software OpenGL; do
  rm -rf saves shot.ppm
  printf '[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = %s\nMode7Enabled = 0\n' "$output" >config.ini
  env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" WAYLAND_DISPLAY="$socket" "${passed[@]}" \
    SDL_VIDEODRIVER=wayland SDL_AUDIODRIVER=dummy HALVEX_NO_DIALOGS=1 LIBGL_ALWAYS_SOFTWARE=1 \
    HALVEX_RUN_FRAMES=1000000 HALVEX_SCREENSHOT=shot.ppm HALVEX_SCREENSHOT_FRAME=2 \
    timeout -k 5 40 ./brinmoor rom.sfc >run.out 2>run.err &
  pid=$!
  wait_for "$pid" test -s shot.ppm || { cat run.out run.err; fail "$output: the game did not start playing"; }
  wayland_session_stop_weston
  wait "$pid"
  code=$?
  before=$failures
  [ "$code" = 1 ] || { echo "FAIL: $output: exit code $code (1 expected)"; failures=$((failures + 1)); }
  [ "$(first_byte saves/save.srm)" = 1 ] || { echo "FAIL: $output: no battery save written"; failures=$((failures + 1)); }
  grep -qF "display: the Wayland connection to $socket broke" run.err ||
    { echo "FAIL: $output: the log does not say the display went away"; failures=$((failures + 1)); }
  grep -qF "message box:" run.err && { echo "FAIL: $output: a box was tried"; failures=$((failures + 1)); }
  [ "$failures" = "$before" ] && echo "ok: $output: the compositor gone writes the session" || cat run.out run.err
  # A compositor again for the next output.
  wayland_session_start_weston
done

[ "$failures" = 0 ] || fail "$failures check(s) failed"
echo "a compositor gone during play writes the session"
