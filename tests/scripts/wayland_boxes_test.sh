#!/usr/bin/env bash
# Message boxes on a Wayland desktop without X (weston in a window of a
# private Xvfb display, wayland_session.sh; the program with
# SDL_VIDEODRIVER=wayland and no DISPLAY). SDL 2 has zenity draw its boxes
# there: the "No ROM given" box and the boxes of an output or a window that
# cannot be created must appear on the compositor's picture (told by a
# picture of the Xvfb display that shows weston's window: the box's light
# face where the desktop was dark) and be answered with a key, and the
# program then ends. Without
# zenity a box the game's window is open for is said on the game's screen.
# zenity, xwd and xdotool come with scripts/deps.sh; without them the test
# fails, it never skips.
#
# Usage: wayland_boxes_test.sh PROGRAM ROM DISPLAY_HELPER
set -uo pipefail
program=$1
rom=$2
# shellcheck source=wayland_session.sh
source "$(dirname "$0")/wayland_session.sh"
for tool in zenity xwd xdotool python3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps.sh installs it)"
done
wayland_session_start "$program" "$rom" "$3"

# zenity as a desktop that has it for boxes but no file picker, so that a
# start without a ROM comes to the "No ROM given" box: the picker's call ends
# as a missing program's does.
real_zenity=$(command -v zenity)
mkdir -p boxes-only no-zenity
printf '#!/bin/sh\ncase " $* " in *" --file-selection "*) exit 127 ;; esac\nexec %s "$@"\n' "$real_zenity" \
  >boxes-only/zenity
chmod +x boxes-only/zenity

# The number of light pixels (each channel above 0xE0) in a picture of the
# display: weston's desktop is dark, a box's face light.
light_pixels() {
  xwd -root -silent -display "$display" >"$1" 2>/dev/null || { echo 0; return; }
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
head = struct.unpack('>25I', data[:100])
size, height, bits, line, colours = head[0], head[5], head[11], head[12], head[19]
if bits != 32:
    sys.exit('unexpected XWD pixel size %d' % bits)
start = size + colours * 12
pixels = data[start:start + height * line]
# Each byte 1 when light, 0 when not: a pixel is light when its three
# colour bytes all are.
table = bytes(1 if v > 0xE0 else 0 for v in range(256))
blue, green, red = (int.from_bytes(pixels[i::4].translate(table), 'big') for i in range(3))
light = bin(blue & green & red).count('1')
print(light)
PY
}

baseline=$(light_pixels desktop.xwd)
failures=0

# Starts the program as a Wayland client with boxes on, PATH first searching
# $1; the rest are further settings and arguments for env. The program is
# the child itself (its boxes its own children), and each wait on it below
# is bounded.
start() {
  local path=$1
  shift
  env -i PATH="$path:$PATH" HOME="$work" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" WAYLAND_DISPLAY="$socket" \
    "${passed[@]}" SDL_VIDEODRIVER=wayland SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 "$@" \
    >run.out 2>run.err &
  pid=$!
}

# The box titled $1 that the program (pid) has zenity draw: it must come on
# the compositor's picture, and a key on it must answer it; then the program
# must end with exit code 1.
box_seen_and_answered() {
  local title=$1 what=$2 box="" light=0
  for _ in $(seq 200); do
    box=$(ps -o pid=,args= --ppid "$pid" | grep -F -- "--title $title" | awk '{print $1}' | head -1)
    [ -n "$box" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$box" ]; then
    echo "FAIL: $what: no box titled \"$title\" was asked for:"
    cat run.out run.err
    failures=$((failures + 1))
    stop "$pid"
    return
  fi
  for _ in $(seq 100); do
    light=$(light_pixels box.xwd)
    [ "$light" -gt $((baseline + 5000)) ] && break
    sleep 0.1
  done
  if [ "$light" -le $((baseline + 5000)) ]; then
    echo "FAIL: $what: the box is not on the compositor's picture ($light light pixels, $baseline without it)"
    failures=$((failures + 1))
  fi
  # weston gives the new box the keyboard; its window on the X display
  # takes the key.
  local compositor
  compositor=$(DISPLAY=$display xdotool search --name 'Weston Compositor' 2>/dev/null | head -1)
  [ -n "$compositor" ] && DISPLAY=$display xdotool windowfocus --sync "$compositor" 2>/dev/null
  local code=""
  for i in $(seq 100); do
    # Again every two seconds, should the box not have had the keyboard yet.
    [ $((i % 20)) = 1 ] && DISPLAY=$display xdotool key Return
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; code=$?; break; }
    sleep 0.1
  done
  if [ -z "$code" ]; then
    echo "FAIL: $what: the program did not end after its box was answered"
    stop "$box"
    stop "$pid"
    failures=$((failures + 1))
  elif [ "$code" != 1 ]; then
    echo "FAIL: $what: exit code $code (1 expected):"
    cat run.out run.err
    failures=$((failures + 1))
  elif grep -qF "[$title]" run.err; then
    echo "FAIL: $what: the box's text went to standard error, as if it had not been shown:"
    cat run.err
    failures=$((failures + 1))
  elif ! grep -qF "message box: $title: " run.err; then
    # The log notes a box shown, whole: the box may shorten a path.
    echo "FAIL: $what: the log does not note the box shown:"
    cat run.err
    failures=$((failures + 1))
  else
    echo "ok: $what ($light light pixels with the box, $baseline without)"
  fi
}

# No ROM named, none in rom.cfg, no file picker: the box says how to give one.
printf '[Sound]\nEnableAudio = 0\n' >config.ini
rm -f rom.cfg
start "$work/boxes-only" ./brinmoor
box_seen_and_answered "No ROM given" "the No ROM given box"

# A user's SDL_FRAMEBUFFER_ACCELERATION=0 leaves the software output no
# surface on Wayland (as wayland_outputs_test.sh forces it): its box.
printf '[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = SDL-Software\n' >config.ini
start "$work/boxes-only" SDL_FRAMEBUFFER_ACCELERATION=0 ./brinmoor rom.sfc
box_seen_and_answered "The picture output cannot start" "the failed output's box"

# A window that cannot be created: past SDL's size limit, and stopped by a
# broken EGL (libglvnd finds no vendor library).
printf '[Sound]\nEnableAudio = 0\n[Graphics]\nWindowSize = 16385x2000\n' >config.ini
start "$work/boxes-only" ./brinmoor rom.sfc
box_seen_and_answered "The game's window cannot open" "the box of a window past the size limit"
printf '[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\n' >config.ini
start "$work/boxes-only" __EGL_VENDOR_LIBRARY_FILENAMES="$work/no-such-vendor.json" ./brinmoor rom.sfc
box_seen_and_answered "The picture output cannot start" "the box of a window a broken EGL stops"

# No zenity at all: the box about a battery save that cannot be read (a
# folder in its place) cannot be drawn, so the game's screen says it.
printf '[Sound]\nEnableAudio = 0\n' >config.ini
rm -rf saves
mkdir -p saves/save.srm
sha256sum rom.sfc | cut -d' ' -f1 >saves/rom.sha256
env -i PATH="$work/no-zenity" HOME="$work" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" WAYLAND_DISPLAY="$socket" \
  "${passed[@]}" SDL_VIDEODRIVER=wayland SDL_AUDIODRIVER=dummy HALVEX_RUN_FRAMES=20 HALVEX_SCREENSHOT=shot.ppm \
  HALVEX_SCREENSHOT_FRAME=20 "$(command -v timeout)" 60 ./brinmoor rom.sfc >run.out 2>run.err
code=$?
before=$failures
# The box said before play that the battery save is not written: no new
# loss at the end, a normal end.
[ "$code" = 0 ] || { echo "FAIL: without zenity: exit code $code (0 expected)"; failures=$((failures + 1)); }
grep -qF "[Battery save cannot be read] The battery save $work/saves/save.srm cannot be read" run.err || {
  echo "FAIL: without zenity: the box's text is not on standard error"
  failures=$((failures + 1))
}
grep -qF "osd shows: Battery save cannot be read | The battery save $work/saves/save.srm" run.err || {
  echo "FAIL: without zenity: the box's text was not shown on the game's screen"
  failures=$((failures + 1))
}
# The message panel (dark grey with white text) at the top left of the
# game's picture, several lines deep.
panel=0
python3 - shot.ppm <<'PY' || panel=1
import sys
data = open(sys.argv[1], 'rb').read()
head = b'P6\n256 224\n255\n'
if not data.startswith(head):
    sys.exit(1)
white = 0
for y in range(3, 60):
    for x in range(3, 100):
        p = data[len(head) + (y * 256 + x) * 3:][:3]
        if p not in (b'\x20\x20\x20', b'\xff\xff\xff'):
            sys.exit(1)
        white += p == b'\xff\xff\xff'
sys.exit(0 if white > 500 else 1)
PY
[ "$panel" = 0 ] || { echo "FAIL: without zenity: no message on the game's picture"; failures=$((failures + 1)); }
if [ "$failures" != "$before" ]; then cat run.out run.err; else echo "ok: without zenity the screen says the box"; fi

[ "$failures" = 0 ] || fail "$failures check(s) failed"
echo "the boxes reach the screen under Wayland"
