#!/usr/bin/env bash
# The tests' display helper (halvex_test_display) against a server that
# reports a display another X server holds, as an Xvfb can when its own
# listening socket could not be made: the helper must notice that its client
# reached another process, end that server, start another, and hand over a
# display that is its own; every server of its own it ended must leave no
# socket behind, even one killed (SIGKILL leaves an X server's socket file);
# and a display it handed over takes every client, also one that connects
# the moment another has left (an X server that resets then drops it). The
# first "Xvfb" it starts stands for such a server (it reports the display of
# an Xvfb of its own and stays up until told to end, when it ends that
# Xvfb); the later ones are Xvfb. A socket file is told apart from one a
# server of another test made at the same name since by its identity.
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
trap 'kill \$other; wait \$other; exit 0' TERM
while :; do sleep 0.1; done
FAKE
chmod +x "$work/bin/Xvfb"

# Which file a socket is: device, inode and change time.
socket_id() { stat -c '%d %i %z' "/tmp/.X11-unix/X${1#:}" 2>/dev/null; }
left() { [ -n "$2" ] && [ "$(socket_id "$1")" = "$2" ]; }

PATH="$work/bin:$PATH" "$helper" x 640x480x24 -- \
  sh -c 'echo "$DISPLAY" >"$0/display"; stat -c "%d %i %z" "/tmp/.X11-unix/X${DISPLAY#:}" >"$0/socket"
         xdotool getdisplaygeometry >"$0/geometry"' "$work" 2>"$work/helper.log"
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
[ -s "$work/socket" ] || fail "the command saw no socket file of $display"
left "$display" "$(cat "$work/socket")" && fail "the socket of $display is left in /tmp/.X11-unix"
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
socket=$(socket_id "$display")
[ -n "$socket" ] || fail "no socket file of $display"
kill -9 "$server"
wait "$served"
code=$?
[ "$code" = 1 ] || fail "the helper ended with $code when its server was killed"
grep -qF "the server of $display ended by itself" "$work/helper.log" || { cat "$work/helper.log"; fail "the helper did not say its server ended"; }
left "$display" "$socket" && fail "the killed server's socket of $display is left in /tmp/.X11-unix"
echo "ok: a killed server's socket is removed"

# Clients one after the other, each connecting the moment the one before
# has left, as a test's program does after the helper's own client: every
# one is taken (the X connection set-up answered with success).
"$helper" x 320x240x24 -- python3 - >"$work/refused" 2>"$work/helper.log" <<'CLIENTS'
import os, socket, struct
name = "\0/tmp/.X11-unix/X" + os.environ["DISPLAY"].lstrip(":")
refused = 0
for _ in range(300):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(20)
    try:
        s.connect(name)
        s.sendall(struct.pack("<cxHHHHxx", b"l", 11, 0, 0, 0))
        reply = s.recv(8)
        refused += not reply or reply[0] != 1
    except OSError:
        refused += 1
    s.close()
print(refused)
CLIENTS
code=$?
[ "$code" = 0 ] || { cat "$work/helper.log"; fail "the helper ended with $code"; }
[ "$(cat "$work/refused")" = 0 ] || fail "$(cat "$work/refused") of 300 clients were dropped by the display's server"
echo "ok: every client is taken"
