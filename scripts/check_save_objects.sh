#!/usr/bin/env bash
# Holds the built objects of the saves to what their sources promise: a file
# of the saves opens, moves and removes nothing by a path, and the one load
# of a state of any path is called once, from its one caller. The sources'
# checks (check_save_readers.sh, check_save_writers.sh) read the text; a
# call they cannot see (a rename through a macro or an inline function of a
# header, a wrapper that hands the capability on) still leaves its
# reference in the object, where this check finds it.
#
# The files of the saves, as the file openers' check names them
# (runtime/state/, host/overlay/, host/session_end.cpp, a save file of
# host/app/), and platform/file_looks_posix.cpp, the looks and moves at a
# save's names that are no part of the door: their objects reference none
# of the system's openers, moves and removals by path (open, fopen, creat,
# truncate, rename, renameat, remove, unlink, rmdir, link, symlink, mkstemp
# and their kin), none of std::filesystem's (rename, remove, remove_all,
# copy, copy_file, resize_file, create_symlink, create_hard_link), no file
# stream, and none of the platform's forms by path (platform_open_input,
# platform_publish_file and its kin, platform_move_to_free_name,
# platform_remove_stale_temporaries, ReadWholeFile). The door and the walk
# (platform/name_walk_posix.cpp, platform/publish_posix.cpp,
# platform/save_door_posix.cpp) act only through the folder they hold, and
# are not held here. A reference that waits for its move through the walk
# is named in scripts/save_path_moves_waiting.txt with its count; any other
# is refused, and so is a line there that no object needs any more.
#
# The name of a save of any path is made only by
# rtl_player_named_state_name (runtime/state/save_names.cpp), which only
# RtlLoadPlayerNamedState (runtime/state/snapshot.cpp) calls, once; and
# that load is called once in the whole program, by the start's load of the
# resume state in host/app/startup_session.cpp (startup_load_resume_state,
# or load_resume_state where the compiler keeps it apart): a second call,
# one from anywhere else, or a function of that file that hands it on is
# refused.
#
# Each refusal is one line: the source, the function whose code holds the
# reference, and what it references.
# Usage: scripts/check_save_objects.sh <build tree> [source root]
#   (the build tree is one that cmake wrote compile_commands.json into and
#   built, such as build/)
set -uo pipefail
scripts=$(cd "$(dirname "$0")" && pwd -P)  # before the checks move to the tree they read
[ $# -ge 1 ] || { echo "save objects: usage: $0 <build tree> [source root]" >&2; exit 2; }
build=$(cd "$1" 2>/dev/null && pwd -P) || { echo "save objects: no build tree $1" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] ||
  { echo "save objects: $build/compile_commands.json is missing (configure with cmake first)" >&2; exit 2; }
cd "${2:-$(dirname "$0")/..}" || exit 2
root=$(pwd -P)
waiting=scripts/save_path_moves_waiting.txt
[ -f "$waiting" ] || { echo "save objects: $waiting is missing"; exit 1; }
for tool in "${NM:-nm}" "${OBJDUMP:-objdump}"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "save objects: $tool is missing, so the objects cannot be read" >&2; exit 2; }
done

# "object source" for each source of the program the build compiled (not
# the tests, benchmarks or fuzz programs).
pairs=$(awk -v root="$root" -f "$scripts/compile_objects.awk" "$build/compile_commands.json" |
  awk '$2 !~ /^(tests|bench|fuzz|build[^\/]*)\//' | while read -r o s; do [ -f "$o" ] && echo "$o $s"; done)
[ -n "$pairs" ] || { echo "save objects: no object of the program was found in $build"; exit 2; }

# The system's openers, moves and removals by path, std::filesystem's, the
# file streams, and the platform's forms by path: what a file of the saves
# never references.
by_path='^(open|open64|openat|openat64|__open_2|__open64_2|__openat_2|__openat64_2|fopen|fopen64|freopen|freopen64|creat|creat64|truncate|truncate64|rename|renameat|renameat2|remove|unlink|unlinkat|rmdir|link|linkat|symlink|symlinkat|mkstemp|mkstemp64|mkostemp|mkostemp64|mkstemps|tmpfile|tmpfile64|system|popen|std::filesystem::(__cxx11::)?(rename|remove|remove_all|copy|copy_file|resize_file|create_symlink|create_hard_link|create_directory_symlink)|std::basic_(i|o)?fstream<.*|std::basic_filebuf<.*>::open|platform_open_input|platform_input_status|platform_publish_file|platform_publish_renamed|platform_publish_place|platform_publish_file_link_place|platform_open_report|platform_write_probe|platform_move_to_free_name|platform_remove_stale_temporaries|ReadWholeFile)$'
saves_file='^(runtime/state/|host/overlay/|host/session_end\.|host/app/[^/]*save|platform/file_looks_posix\.cpp$)'
capabilities='^(RtlLoadPlayerNamedState|rtl_player_named_state_name)$'

# The objects that reference a symbol this check weighs, found by their
# undefined symbols (one nm over all of them), then read whole: each
# reference with the function whose code holds it ("source holder symbol").
weighed_objects() {
  cut -d' ' -f1 <<<"$pairs" | tr '\n' '\0' | xargs -0 "${NM:-nm}" -A -C -u 2>/dev/null |
    awk -v pairs="$pairs" -v by_path="$by_path" -v saves="$saves_file" -v caps="$capabilities" '
      BEGIN { n = split(pairs, w, "\n"); for (i = 1; i <= n; i++) { split(w[i], p, " "); source[p[1]] = p[2] } }
      {
        object = $1; sub(/:$/, "", object)
        name = $0; sub(/^[^ ]* +U +/, "", name); sub(/\(.*$/, "", name)
        if (!(object in source) || (object in told)) next
        if (name ~ caps || (source[object] ~ saves && name ~ by_path)) { told[object] = 1; print object, source[object] }
      }'
}
references() {
  local object source
  while read -r object source; do
    "${OBJDUMP:-objdump}" -dr -C --no-show-raw-insn "$object" 2>/dev/null | perl -ne '
      BEGIN { $source = shift @ARGV; $holder = "-" }
      if (/^[0-9a-f]+ <(.*)>:$/) { $holder = $1; next }
      next unless /^\s+[0-9a-f]+: R_\S+\s+(.*?)\s*$/;
      my $symbol = $1;
      $symbol =~ s/[-+]0x[0-9a-f]+$//;
      print "$source\t$holder\t$symbol\n";' "$source"
    # A reference outside the code (a table of functions, a pointer kept in
    # data) has no function of its own: the section holds it.
    "${OBJDUMP:-objdump}" -r -C "$object" 2>/dev/null | perl -ne '
      BEGIN { $source = shift @ARGV }
      if (/^RELOCATION RECORDS FOR \[(.*)\]:/) { $section = $1; next }
      next if !defined $section || $section =~ /^\.(text|debug|eh_frame|note|gcc_except_table)/;
      next unless /^[0-9a-f]+\s+R_\S+\s+(.*?)\s*$/;
      my $symbol = $1;
      $symbol =~ s/[-+]0x[0-9a-f]+$//;
      print "$source\t[$section]\t$symbol\n";' "$source"
  done < <(weighed_objects)
}

references | perl -e '
use strict;
use warnings;
my $waiting = shift;
my $saves_file = qr{^(?:runtime/state/|host/overlay/|host/session_end\.|host/app/[^/]*save|platform/file_looks_posix\.cpp$)};
# What a file of the saves never references: the system'"'"'s openers, moves
# and removals by path, std::filesystem'"'"'s, the file streams, and the
# platform'"'"'s forms by path.
my $by_path = qr{^(?:open|open64|openat|openat64|__open_2|__open64_2|__openat_2|__openat64_2|fopen|fopen64|freopen
  |freopen64|creat|creat64|truncate|truncate64|rename|renameat|renameat2|remove|unlink|unlinkat|rmdir|link|linkat
  |symlink|symlinkat|mkstemp|mkstemp64|mkostemp|mkostemp64|mkstemps|tmpfile|tmpfile64|system|popen
  |std::filesystem::(?:rename|remove|remove_all|copy|copy_file|resize_file|create_symlink|create_hard_link
                     |create_directory_symlink)
  |std::basic_(?:i|o)?fstream<.*|std::basic_filebuf<.*>::open
  |platform_open_input|platform_input_status|platform_publish_file|platform_publish_renamed|platform_publish_place
  |platform_publish_file_link_place|platform_open_report|platform_write_probe|platform_move_to_free_name
  |platform_remove_stale_temporaries|ReadWholeFile)$}x;
# The capabilities of any path: the one source and the functions whose code
# may call each, and how many calls the program holds.
my %capability = (
  RtlLoadPlayerNamedState     => ["host/app/startup_session.cpp", qr{^(?:startup_load_resume_state|load_resume_state)$}, 1],
  rtl_player_named_state_name => ["runtime/state/snapshot.cpp", qr{^RtlLoadPlayerNamedState$}, 1],
);

# The waiting list: a source, the symbol its object references, how many
# references, then why.
my (%allowed, @problems);
open(my $list, "<", $waiting) or die "save objects: cannot read $waiting\n";
while (my $line = <$list>) {
  next if $line =~ /^\s*(#|$)/;
  my ($source, $symbol, $count, $reason) = $line =~ /^\s*(\S+)\s+(\S+)\s+(\S+)\s*(.*?)\s*$/;
  if (!defined $reason || $reason eq "" || $count !~ /^[1-9][0-9]*$/) {
    push @problems, "$waiting:$.: a line names a source, a symbol, its count of references and why";
    next;
  }
  push @problems, "$waiting:$.: $source $symbol is named twice" if exists $allowed{"$source $symbol"};
  $allowed{"$source $symbol"} //= [$count, $.];
}
close $list;

# A symbol by the name it is called by: no parameters, no clone, and no
# inline namespace of the library.
sub plain {
  my ($name) = @_;
  $name =~ s/ \[clone [^\]]*\]//g;
  $name =~ s/__cxx11:://g;
  $name =~ s/\(.*$// unless $name =~ /^std::basic_/;
  return $name;
}
my (%found, %where, %calls);
while (my $line = <STDIN>) {
  chomp $line;
  my ($source, $holder, $symbol) = split /\t/, $line;
  ($holder, $symbol) = (plain($holder), plain($symbol));
  if (my $cap = $capability{$symbol}) {
    push @{$calls{$symbol}}, "$source ($holder)";
    push @problems, "$source: $holder calls $symbol, which only $cap->[0] calls (from its one function)"
      unless $source eq $cap->[0] && $holder =~ $cap->[1];
    next;
  }
  next unless $source =~ $saves_file && $symbol =~ $by_path;
  $found{"$source $symbol"}++;
  push @{$where{"$source $symbol"}}, $holder;
}
for my $symbol (sort keys %capability) {
  my $count = scalar @{$calls{$symbol} // []};
  next if $count == $capability{$symbol}[2];
  push @problems, "$symbol is called $count times, not $capability{$symbol}[2]: " . join(", ", @{$calls{$symbol} // []})
    . ($count ? "" : " (the objects of its caller were not read?)");
}
for my $key (sort keys %found) {
  my ($source, $symbol) = split / /, $key;
  my %holders = map { $_ => 1 } @{$where{$key}};
  my $held = join ", ", sort keys %holders;
  if (!exists $allowed{$key}) {
    push @problems, "$source: $held references $symbol, which moves, removes or opens a file by its path;"
      . " go through the walk that judged the name (platform/publish.h)";
  } elsif ($allowed{$key}[0] != $found{$key}) {
    push @problems, "$source: $held references $symbol $found{$key} times, where $waiting:$allowed{$key}[1] lets"
      . " $allowed{$key}[0] wait for the walk; no new move or removal by path";
  }
}
for my $key (sort { $allowed{$a}[1] <=> $allowed{$b}[1] } keys %allowed) {
  next if $found{$key};
  push @problems, "$waiting:$allowed{$key}[1]: $key is referenced no more; take its line out";
}
print "$_\n" for @problems;
exit 1 if @problems;
print "save objects: no file of the saves opens, moves or removes a file by its path but those waiting for the walk;"
  . " the state of any path is loaded once, by its one caller\n";
' "$waiting"
