#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Only what is missing is installed, so a second run costs nothing.
set -euo pipefail
# clang, its sanitizer and libFuzzer runtimes and lld serve the sanitizer pass
# and the fuzz programs. weston is the Wayland compositor the Wayland tests
# run the program under. zenity draws SDL 2's message boxes on a Wayland
# desktop without X (and is the file picker); xwd and xdotool (x11-apps)
# let the Wayland test see a box on the screen and answer it. openbox is the
# window manager the window tests run the game under, and twm one that
# frames the window and tells nothing of it, and evilwm one that adopts a
# window marked borderless without a border; xwininfo and xprop (x11-utils)
# read where they put the window and its frame.
packages=(build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev lld
          libgtest-dev libsdl2-dev libstb-dev cc65 ccache
          xvfb xauth libgl1-mesa-dri libglx-mesa0 libegl-mesa0 mesa-utils libgl-dev weston
          zenity x11-apps x11-utils openbox twm evilwm xdotool python3 zip unzip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[deps] installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
