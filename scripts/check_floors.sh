#!/usr/bin/env bash
# Fails when an include or a use of a symbol climbs a floor. Every include,
# quoted or angled, relative or from the root, is resolved to the file the
# compiler would take (beside the including file first, then from the root,
# and for test code from tests/), and that file's place is judged against the
# including file's. With --objects, the built objects are read as well: each
# symbol a library's object leaves undefined is matched to the library
# source whose object defines it, and that source's place is judged against
# the user's the same way. An include can be kept on its floor by moving a
# declaration down while its body stays above; the objects show that.
#
# Between libraries (always). The floors, bottom to top (a library may
# include and use its own floor and those below):
#   platform → base → coprocessors → console → runtime → mods | video → host → game
# mods and video share a floor but include neither each other. A library
# includes nothing of the tests, benchmarks or fuzz programs. A test program
# stands on the floor of the library it tests; each test support source on
# the floor cmake/TestSupport.cmake gives it (unnamed ones on the top), and a
# support header with no source of its own on the bottom floor, where every
# test may include it. (The symbol pass reads the libraries' objects only.)
#
# Between the sub-folders of runtime/, video/ and host/ (with --subfolders): a
# sub-folder includes and uses its own and those below it in its library's
# order (the table below; the library's own top-level files stand at the
# bottom). CI runs it. An include that must wait for its move is listed by
# file and target in `waiting` below, with its reason; such climbs are
# counted, and any other climb is refused. Within a folder listed in
# `file_orders`, its files likewise include and use each other one way.
#
# Each refusal is one line: file:line: what it includes and why, or
# file: what it uses, the file that defines it, and why.
# Usage: scripts/check_floors.sh [--subfolders] [--objects <build tree>] [source root]
#   (default root: the repository; the build tree is one that cmake wrote
#   compile_commands.json into and built, such as build/)
set -uo pipefail
scripts=$(cd "$(dirname "$0")" && pwd -P)  # before the checks move to the tree they read
subfolders=0
objects=""
while [ $# -gt 0 ]; do
  case $1 in
    --subfolders) subfolders=1; shift ;;
    --objects) [ $# -ge 2 ] || { echo "floors: --objects needs a build tree" >&2; exit 2; }
               objects=$(cd "$2" 2>/dev/null && pwd -P) || { echo "floors: no build tree $2" >&2; exit 2; }
               shift 2 ;;
    *) break ;;
  esac
done
if [ -n "$objects" ] && [ ! -f "$objects/compile_commands.json" ]; then
  echo "floors: $objects/compile_commands.json is missing (configure with cmake first)" >&2; exit 2
fi
if [ -n "$objects" ] && ! command -v "${NM:-nm}" >/dev/null 2>&1; then
  echo "floors: ${NM:-nm} is missing, so the objects cannot be read" >&2; exit 2
fi
cd "${1:-$(dirname "$0")/..}" || exit 2

floors='platform=0 base=1 coprocessors=2 console=3 runtime=4 mods=5 video=5 host=6 game=7'
# Test programs that link less than the whole program, and the library whose
# floor each stands on; the others (host, game, video_gl) stand on the top.
# (The platform's tests link the support of base, so they stand on base.)
tests='platform=base base=base coprocessors=coprocessors console=console runtime=runtime
       mods=mods video=video'
# Sub-folder orders, bottom to top; "." is the library's own top-level files.
# The runtime follows the data: guest memory and the register bus, the
# record of recompiled calls over them, the coverage capture standing
# alone, the bridge that runs the interpreter on them, the recompiled bodies
# and their dispatch, the audio output, the frame drivers over all of these,
# the snapshots and saves that hold every part, and console construction
# that starts them all ("init"). The video: host meshes standing alone,
# the HD capture and frames with their GPU re-rasteriser, the shader
# presets, and the OpenGL renderer that presents through both (the OpenGL
# loader the last three call stands with the library's own files). The
# host: settings, the ROM launcher, the audio device, overlay drawing,
# rewind and run-ahead, the renderer presenting them, input acting on them,
# diagnostics and scripts, and the app that starts and loops.
orders='runtime=. guest callstack coverage bridge recomp audio frame state init
        video=. mesh hd shader gl
        host=. config launcher audio overlay timeline render input diag app'
# Folders whose files use each other one way, bottom to top, by the name of
# each file without its ending (with --subfolders): a file includes and uses
# its own and those below it. runtime/state: the ROM's tag and the record
# of a failed save at the bottom; the digest of a save's bytes, once a
# file; where saves live, the battery save and what the run saw; the record an autosave carries; the one reader of a
# state file's parts; the slot numbering; the battery save's reading at the
# start (which makes the folder as saves do); the slots' pictures and the
# start's sweep over them; the saves folder's owner; the snapshots and
# rollback; the start's choice of the autosave; the session's saves, which
# judge and write them all. host/render: the renderers' table and the
# choice among them; the picture's scaling, its viewport, the overlay's
# composition and the presentation, with the notice held on the last
# picture and the box of an output that cannot start; then the window: the
# frame a window manager draws (all that is X11's), the room it leaves, the
# window held to that room, the size the settings ask for, fullscreen over
# them, the settings API that sets them all, and the SDL renderer, which
# reads the display's refresh rate there.
file_orders='runtime/state=rom_tag save_names_internal save_names save_failure snapshot_guard state_ring save_digest save_files autosave_record state_file
             slot_numbering battery_read slot_picture stale_temporaries save_owner snapshot rollback autosave_resume
             session_saves
             host/render=renderer renderer_choice scale3x viewport osd_compose present notice_hold output_failure
             window_frame window_room window_hold window_size window_fullscreen settings_api sdl_renderer'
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

# With --objects: "O object source" for each library source the build
# compiled (compile_commands.json gives the pairs), then every symbol the
# objects define ("D object name type") and leave undefined ("U object name").
object_pairs() {
  awk -v root="$root" -f "$scripts/compile_objects.awk" "$objects/compile_commands.json" | sed 's/^/O /'
}
object_symbols() {
  local list
  list=$(awk '$1 == "O" { print $2 }' "$pairs" | while read -r o; do [ -f "$o" ] && echo "$o"; done)
  [ -n "$list" ] || return 0
  # nm -A -P: "object: name type [value size]"
  tr '\n' '\0' <<<"$list" | xargs -0 "${NM:-nm}" -A -P --defined-only 2>/dev/null |
    awk '{ sub(/:$/, "", $1); print "D", $1, $2, $3 }'
  tr '\n' '\0' <<<"$list" | xargs -0 "${NM:-nm}" -A -P --undefined-only 2>/dev/null |
    awk '{ sub(/:$/, "", $1); print "U", $1, $2 }'
}

root=$(pwd -P)
pairs=""
if [ -n "$objects" ]; then
  pairs=$(mktemp)
  trap 'rm -f "$pairs"' EXIT
  object_pairs >"$pairs"
fi
{
  sources | sed 's/^/F /'
  support_floors | sed 's/^/S /'
  # file:line:text of every include line
  sources | tr '\n' '\0' |
    xargs -0 -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' /dev/null |
    sed 's/^/I /'
  if [ -n "$objects" ]; then cat "$pairs"; object_symbols; fi
} | awk -v floors="$floors" -v tests="$tests" -v orders="$orders" -v file_orders="$file_orders" \
        -v waiting="$waiting" -v sub_on="$subfolders" \
        -v root="$root" -v objects_asked="${objects:+1}" '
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
# Whether the file "file" may reach the file "target" (both with an owner):
# "" when it may, else the refusal after "<who> <verb> <what>", with who,
# the library or its sub-folder, left in climber.
function climb(file, target,   from, to, a, b) {
  from = owner(file); to = owner(target); climber = from
  if (floor[to] > floor[from] || (floor[to] == floor[from] && to != from)) return "a floor above, or its neighbour"
  if (!sub_on || to != from || test_code(file) || !(from in ordered)) return ""
  a = sub_of(from, file); b = sub_of(from, target)
  if (a == b) return file_climb(file, target)
  climber = from "/" (a == "." ? "" : a "/")
  if (!((from, a) in sub_rank) || !((from, b) in sub_rank)) return "a sub-folder missing from the order"
  return sub_rank[from, b] > sub_rank[from, a] ? "a sub-folder above" : ""
}
function stem(path) { sub(/^.*\//, "", path); sub(/\.[^.]*$/, "", path); return path }
# Within a folder with a file order: "" when file may reach target, else the
# refusal, with who, the folder, left in climber.
function file_climb(file, target,   folder, a, b) {
  folder = dir_of(file)
  if (!(folder in file_ordered) || dir_of(target) != folder) return ""
  a = stem(file); b = stem(target)
  if (a == b) return ""
  climber = folder "/" a
  if (!((folder, a) in file_rank) || !((folder, b) in file_rank)) return "a file missing from the order of its folder"
  return file_rank[folder, b] > file_rank[folder, a] ? "a file above in the order of its folder" : ""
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
  n = split(file_orders, w, /[ \t\n]+/)
  for (i = 1; i <= n; i++) {
    if (w[i] == "") continue
    if (split(w[i], kv, "=") == 2) { folder = kv[1]; rank = 0; file_ordered[folder] = 1; w[i] = kv[2] }
    file_rank[folder, w[i]] = rank++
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
  why = climb(file, target)
  if (why == "") next
  if (why == "a sub-folder above" && ((file, target) in waits)) { waited++; next }
  refuse(where, climber " includes " target " (" why ")")
  next
}
# The objects of the libraries only: a test, benchmark or fuzz program may
# use what its includes allow it.
$1 == "O" { if (owner($3) != "" && !test_code($3)) { source[$2] = $3; read_objects++ }; next }
# Only strong definitions settle where a body lives: a weak or unique one
# is an inline or template body that every user carries itself.
$1 == "D" { if (($2 in source) && $4 ~ /^[TDBRCGSI]$/) defined[$3] = defined[$3] " " source[$2]; next }
$1 == "U" {
  if (!($2 in source) || !($3 in defined)) next
  file = source[$2]
  if ((file, $3) in told) next
  n = split(defined[$3], w, " "); why = ""
  for (i = 1; i <= n; i++) { why = climb(file, w[i]); if (why == "") break; target = w[i]; who = climber }
  if (why == "") next
  told[file, $3] = 1
  refuse(file, who " uses " $3 ", defined in " target " (" why ")")
}
END {
  if (waited) print "floors: " waited " include(s) listed as waiting for their move still climb"
  if (read_objects == 0 && objects_asked) { print "floors: no object of a library was found"; exit 2 }
  exit bad
}' | if command -v "${CXXFILT:-c++filt}" >/dev/null 2>&1; then "${CXXFILT:-c++filt}"; else cat; fi
status=${PIPESTATUS[1]}
if [ $status -eq 0 ]; then
  what="include"; [ -n "$objects" ] && what="include or use of a symbol"
  if [ $subfolders -eq 1 ]; then echo "floors: no $what reaches up, between libraries or sub-folders"
  else echo "floors: no $what reaches up"; fi
fi
exit $status
