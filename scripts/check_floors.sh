#!/usr/bin/env bash
# Fails when an include climbs a floor. Every include, quoted or angled,
# relative or from the root, is resolved to the file the compiler would take
# (beside the including file first, then from the root, and for test code
# from tests/), and that file's place is judged against the including file's:
#
# Between libraries (always). The floors, bottom to top (a library may
# include its own floor and those below):
#   platform → base → coprocessors → console → runtime → mods | video → host → game
# mods and video share a floor but include neither each other. A library
# includes nothing of the tests, benchmarks or fuzz programs. A test program
# stands on the floor of the library it tests; each test support source on
# the floor cmake/TestSupport.cmake gives it (unnamed ones on the top), and a
# support header with no source of its own on the bottom floor, where every
# test may include it.
#
# Between the sub-folders of runtime/ and host/ (with --subfolders): a
# sub-folder includes its own and those below it in its library's order
# (the table below; the library's own top-level files stand at the bottom).
# CI runs it. A climb that must wait for its move is listed by file and
# target in `waiting` below, with its reason; such climbs are counted, and
# any other climb is refused.
#
# Each refusal is one line: file:line: what it reaches and why.
# Usage: scripts/check_floors.sh [--subfolders] [source root]   (default: the repository)
set -uo pipefail
subfolders=0
if [ "${1:-}" = "--subfolders" ]; then subfolders=1; shift; fi
cd "${1:-$(dirname "$0")/..}" || exit 2

floors='platform=0 base=1 coprocessors=2 console=3 runtime=4 mods=5 video=5 host=6 game=7'
# Test programs that link less than the whole program, and the library whose
# floor each stands on; the others (host, game, video_gl) stand on the top.
# (The platform's tests link the support of base, so they stand on base.)
tests='platform=base base=base coprocessors=coprocessors console=console runtime=runtime
       mods=mods video=video'
# Sub-folder orders, bottom to top; "." is the library's own top-level files.
# The runtime follows the data: guest memory and the register bus, the
# bridge that runs the interpreter on them, the recompiled bodies and their
# dispatch, the audio output, the frame drivers over all of these, the
# snapshots and saves that hold every part, and console construction that
# starts them all ("init"). The host: settings, the ROM
# launcher, the audio device, overlay drawing, rewind and run-ahead, the
# renderer presenting them, input acting on them, diagnostics and scripts,
# and the app that starts and loops.
orders='runtime=. guest bridge recomp audio frame state init
        host=. config launcher audio overlay timeline render input diag app'
# Climbs that wait for their move: "includer>target" pairs, separated by
# white space. None waits today.
waiting=''

# Test support sources by floor: "name floor" lines from the _support_<floor>
# lists of cmake/TestSupport.cmake.
support_floors() {
  [ -f cmake/TestSupport.cmake ] || return 0
  awk '
    /set\(_support_[a-z]+/ { on = 1; sub(/.*set\(_support_/, ""); floor = $0; sub(/[^a-z].*/, "", floor)
                             sub(/^[a-z]+/, "") }
    on { line = $0; done = sub(/\).*/, "", line); n = split(line, w, /[ \t]+/)
         for (i = 1; i <= n; i++) if (w[i] != "") print w[i], floor
         if (done) on = 0 }' cmake/TestSupport.cmake
}

# Every source and header of the project (build trees at the top and hidden
# folders aside).
sources() {
  find . -mindepth 1 -type d \( -name '.*' -o -path './build*' \) -prune -o -type f \
       \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' -o -name '*.h' -o -name '*.hh' \
          -o -name '*.hpp' -o -name '*.hxx' -o -name '*.inc' -o -name '*.inl' -o -name '*.ipp' \) \
       -print | sed 's|^\./||' | LC_ALL=C sort
}

root=$(pwd -P)
{
  sources | sed 's/^/F /'
  support_floors | sed 's/^/S /'
  # file:line:text of every include line
  sources | tr '\n' '\0' |
    xargs -0 -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' /dev/null |
    sed 's/^/I /'
} | awk -v floors="$floors" -v tests="$tests" -v orders="$orders" -v waiting="$waiting" -v sub_on="$subfolders" \
        -v root="$root" '
function pairs(text, map,   n, i, w, kv) {
  n = split(text, w, /[ \t\n]+/)
  for (i = 1; i <= n; i++) if (split(w[i], kv, "=") == 2) map[kv[1]] = kv[2]
}
# A path with "." and ".." resolved textually; "" when it leaves the root.
function normal(path,   n, i, w, out, depth, k) {
  n = split(path, w, "/"); depth = 0
  for (i = 1; i <= n; i++) {
    if (w[i] == "" || w[i] == ".") continue
    if (w[i] == "..") { if (depth == 0) return ""; depth--; continue }
    part[++depth] = w[i]
  }
  out = ""
  for (k = 1; k <= depth; k++) out = out (k > 1 ? "/" : "") part[k]
  return out
}
function dir_of(path) { return sub(/\/[^\/]*$/, "", path) ? path : "" }
function first(path,   w) { split(path, w, "/"); return w[1] }
# The library whose floor a file stands on, or "" outside every floor.
function owner(path,   w, n, name) {
  n = split(path, w, "/")
  if (w[1] in floor) return w[1]
  if (w[1] != "tests" || n < 3) return ""
  if (w[2] == "support") {
    name = w[3]; sub(/\.[^.]*$/, "", name)
    if (!(("tests/support/" name) in sourced)) return "platform"
    return (name in support) ? support[name] : "game"
  }
  return (w[2] in test_floor) ? test_floor[w[2]] : "game"
}
function test_code(path) { return path ~ /^(tests|fuzz|bench)\// }
function sub_of(lib, path,   w, n) {
  n = split(path, w, "/")
  return n > 2 ? w[2] : "."
}
function refuse(where, text) { print where ": " text; bad = 1 }
BEGIN {
  pairs(floors, floor); pairs(tests, test_floor)
  # "lib=a b c": each lib= starts a new order.
  n = split(orders, w, /[ \t\n]+/)
  for (i = 1; i <= n; i++) {
    if (w[i] == "") continue
    if (split(w[i], kv, "=") == 2) { lib = kv[1]; rank = 0; ordered[lib] = 1; w[i] = kv[2] }
    sub_rank[lib, w[i]] = rank++
  }
  n = split(waiting, w, /[ \t\n]+/)
  for (i = 1; i <= n; i++) if (split(w[i], kv, ">") == 2) waits[kv[1], kv[2]] = 1
}
$1 == "F" { have[$2] = 1; if ($2 ~ /^tests\/support\/[^\/]+\.(c|cc|cpp|cxx)$/) { n = $2; sub(/\.[^.]*$/, "", n); sourced[n] = 1 }; next }
$1 == "S" { support[$2] = $3; next }
$1 == "I" {
  line = substr($0, 3)
  # file:line:text; file names hold no colon
  file = line; sub(/:.*/, "", file)
  rest = substr(line, length(file) + 2)
  num = rest; sub(/:.*/, "", num)
  text = substr(rest, length(num) + 2)
  if (!match(text, /["<][^">]+[">]/)) next
  quoted = substr(text, RSTART, 1) == "\""
  name = substr(text, RSTART + 1, RLENGTH - 2)
  if (substr(name, 1, 1) == "/") {
    if (index(name, root "/") != 1) next
    name = substr(name, length(root) + 2)
  }
  # The compiler looks beside the including file for a quoted name first,
  # then in the include folders: the root, and tests/ for test code.
  target = ""
  if (quoted) { t = normal(dir_of(file) "/" name); if (t != "" && (t in have)) target = t }
  if (target == "") { t = normal(name); if (t != "" && (t in have)) target = t }
  if (target == "" && test_code(file)) { t = normal("tests/" name); if (t != "" && (t in have)) target = t }
  if (target == "" || target == file) next
  from = owner(file); to = owner(target)
  if (from == "") next
  where = file ":" num
  if (!test_code(file) && test_code(target)) {
    refuse(where, from " includes " target " (test, benchmark or fuzz code)")
    next
  }
  if (to == "") next
  if (floor[to] > floor[from] || (floor[to] == floor[from] && to != from)) {
    refuse(where, from " includes " target " (a floor above, or its neighbour)")
    next
  }
  if (!sub_on || to != from || test_code(file) || !(from in ordered)) next
  a = sub_of(from, file); b = sub_of(from, target)
  if (a == b) next
  if (!((from, a) in sub_rank) || !((from, b) in sub_rank)) {
    refuse(where, from "/" a "/ includes " target " (a sub-folder missing from the order)")
  } else if (sub_rank[from, b] > sub_rank[from, a]) {
    if ((file, target) in waits) { waited++; next }
    refuse(where, from "/" a "/ includes " target " (a sub-folder above)")
  }
}
END {
  if (waited) print "floors: " waited " include(s) listed as waiting for their move still climb"
  exit bad
}'
status=$?
if [ $status -eq 0 ]; then
  if [ $subfolders -eq 1 ]; then echo "floors: no include reaches up, between libraries or sub-folders"
  else echo "floors: no include reaches up"; fi
fi
exit $status
