#!/usr/bin/env bash
# The tests' display helper (halvex_test_display) against a server that
# reports a display another X server holds, as an Xvfb can when its own
# listening socket could not be made: the helper must notice that its client
# reached another process, end that server, start another, and hand over a
# display that is its own; and every server it ended must leave no socket
# behind, even one killed (SIGKILL leaves an X server's socket file). The
# first "Xvfb" it starts stands for such a server (it reports the display of
# an Xvfb of its own and stays up until told to end, when that Xvfb is
# killed); the later ones are Xvfb.
#
# Usage: display_helper_test.sh HELPER
set -uo pipefail
helper=$1
fail() {
  echo "FAIL: $*"
  exit 1
}
command -v Xvfb >/dev/null || fail "Xvfb is not installed (scripts/deps.sh installs it)"
command -v xdotool >/dev/null || fail "xdotool is not installed (scripts/deps.sh installs it)"
work=$(mktemp -d "${TMPDIR:-/tmp}/halvex-display-helper.XXXXXX") || fail "no scratch folder"
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin"
cat >"$work/bin/Xvfb" <<FAKE
#!/usr/bin/env bash
if [ -e "$work/lied" ]; then exec "$(command -v Xvfb)" "\$@"; fi
touch "$work/lied"
"$(command -v Xvfb)" -displayfd 5 -screen 0 320x240x24 -nolisten tcp 5>"$work/other" 2>/dev/null &
other=\$!
echo \$other >"$work/other.pid"
for _ in \$(seq 100); do [ -s "$work/other" ] && break; sleep 0.1; done
echo ":\$(tr -d '\n' <"$work/other")" >"$work/other.display"
tr -d '\n' <"$work/other" >&\$2
echo >&\$2
trap 'kill -9 \$other; wait \$other; exit 0' TERM
while :; do sleep 0.1; done
FAKE
chmod +x "$work/bin/Xvfb"

PATH="$work/bin:$PATH" "$helper" x 640x480x24 -- \
  sh -c 'echo "$DISPLAY" >"$0/display"; xdotool getdisplaygeometry >"$0/geometry"' "$work" 2>"$work/helper.log"
code=$?
cat "$work/helper.log"
[ "$code" = 0 ] || fail "the helper ended with $code"
[ -s "$work/other.display" ] || fail "the stand-in server did not run"
other=$(cat "$work/other.display")
grep -qF "another server than this Xvfb answers on $other" "$work/helper.log" || fail "the helper did not see that $other was not its server's"
# The stand-in's server is 320x240: this is the one the helper started.
[ "$(cat "$work/geometry")" = "640 480" ] || fail "the command did not run on a 640x480 display of the helper's own"
display=$(cat "$work/display")
kill -0 "$(cat "$work/other.pid")" 2>/dev/null && fail "the stand-in's server still runs"
# A socket file left with nothing answering at it; a display a server of
# another test has taken since answers.
left() { [ -e "/tmp/.X11-unix/X${1#:}" ] && ! DISPLAY=$1 timeout 10 xdotool getdisplaygeometry >/dev/null 2>&1; }
for d in "$other" "$display"; do
  left "$d" && fail "a socket of $d is left in /tmp/.X11-unix"
done
echo "ok: a display another server holds is replaced"

# A server that dies by SIGKILL (which leaves its socket file) while the
# helper serves it: the helper says so, ends with 1, and removes the file.
"$helper" x 320x240x24 >"$work/served" 2>"$work/helper.log" &
served=$!
for _ in $(seq 600); do [ -s "$work/served" ] && break; sleep 0.1; done
display=$(tr -d '\n' <"$work/served")
[ -n "$display" ] || { cat "$work/helper.log"; fail "the helper gave no display"; }
server=$(pgrep -P "$served" -x Xvfb)
[ -n "$server" ] || fail "no Xvfb under the helper"
kill -9 "$server"
wait "$served"
code=$?
[ "$code" = 1 ] || fail "the helper ended with $code when its server was killed"
grep -qF "the server of $display ended by itself" "$work/helper.log" || { cat "$work/helper.log"; fail "the helper did not say its server ended"; }
left "$display" && fail "the killed server's socket of $display is left in /tmp/.X11-unix"
echo "ok: a killed server's socket is removed"
