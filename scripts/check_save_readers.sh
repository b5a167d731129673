#!/usr/bin/env bash
# Fails when a source of the program opens a file by a way of its own
# instead of the one door (platform_open_save in platform/publish.h, or
# RtlReadSaveFile over it), which judges a link at a save's name by the rule
# the save's write keeps and opens only what that rule lets through: a link
# from a save pack never makes the program read, copy or play a file that is
# not a save (a letter, a key), nor open a FIFO or a device. A save is
# written through the publish (platform_publish_file), which keeps the same
# rule.
#
# Every file of every product folder is read, whatever its extension (not
# CMakeLists.txt, *.cmake, *.md, *.txt, nor a binary file such as a picture):
# the folders named below and every folder the top CMakeLists.txt adds,
# except the tests, benchmarks and fuzz programs. Comments, string and
# character literals and the names of included headers are blanked first
# (lines kept), so a name there is no opener, while a call split over lines
# or with a comment before its "(" still is. Refused, wherever it stands:
#   - the C library's and the system's openers: fopen, fopen64, freopen,
#     open, open64, openat, openat2, creat, creat64, popen, system, tmpfile,
#     mkstemp and its kin, truncate, open_by_handle_at, and a system call
#     that opens (SYS_open..., __NR_open..., SYS_creat) or is given by
#     number; Windows' _wfopen, _open, CreateFile and their kin;
#   - the C++ file streams and their buffers (ifstream, ofstream, fstream,
#     filebuf, basic_ and wide ones) and std::filesystem::copy, copy_file
#     and resize_file;
#   - a library's loader by name: dlopen, SDL_LoadObject, SDL_RWFromFile
#     and SDL's file loaders, stb's loaders and writers by file name;
#   - the project's own openers below the door: platform_open_input and its
#     status look (which opens), ReadWholeFile, platform_open_report,
#     platform_write_probe, platform_write_fault_dump,
#     snes_rom_identity_check_file, picture_write_file.
# Let through: the door and the publish; fdopen (it wraps a descriptor that
# an opener above opened, or a pipe's); a folder's listing (opendir,
# directory_iterator: it gives names, never a file's bytes, and a save among
# them is still read through the door); a look at a name (stat, lstat,
# access, which open nothing); and a program started by name (exec,
# posix_spawn: the program given runs, where popen and system hand a
# command line to a shell that may read any file it names).
#
# What opens what is no save (the ROM, config.ini, a shader preset, a mod's
# manifest, the MSU-1's data, firmware, a report, the platform's own openers
# and the door itself) is named in scripts/file_openers.txt, one line each:
# the file, the function whose body holds the opener ("-" for a name that
# stands outside any function's body: a declaration, or the first line of
# the function that defines the opener), the opener as this check names it
# (fopen, open, platform_open_input, ifstream...), and the reason. Only
# that opener, in that function, is let through: a new opener in a named
# file, or the same opener in another function of it, is refused as in any
# other file. A file of the saves (runtime/state/, host/overlay/,
# host/session_end.cpp, a save file of host/app/) is never named there. The
# check fails too when a product folder is missing, when it read no source,
# and when a named file is gone or a named function no longer opens with
# its opener (such a line would let a new opener in unseen).
# The door and the publish of a save take only a save's name
# (platform/save_name.h), which the saves' own path functions alone make:
# SaveNameMint is named only in runtime/state/save_names.cpp, its one
# definition, and in platform/save_name.h, which lets it make the name; the
# tests' own mint is named in no product file but that header. The name of
# a save of any path (a state the player named, followed to a file of any
# name), whose rule fits only its one load, is made only inside the saves'
# files: rtl_player_named_state_name (runtime/state/save_names_internal.h)
# is named only there and by that load, RtlLoadPlayerNamedState
# (runtime/state/snapshot.cpp), which only host/app/startup_session.cpp
# calls, for --resume-state (scripts/check_save_objects.sh holds the built
# objects to one call there). A name made anywhere else is refused, as an
# opener is.
# A file of the saves, and every header (through which they would reach
# one), includes neither platform/publish_paths.h (the publish and its
# looks by a path and a rule the caller names) nor platform/input_file.h
# (the openers of the input files that are no saves), and a file of the
# saves names none of those path forms: a save is read and written only by
# its name.
# Each refusal is one line: file:line: the code.
# Usage: scripts/check_save_readers.sh [source root]
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2
allowlist=scripts/file_openers.txt
folders=(platform base coprocessors console runtime mods video host game)
if [ -f CMakeLists.txt ]; then
  for added in $(sed -n 's/^[[:space:]]*add_subdirectory[[:space:]]*([[:space:]]*\([^[:space:])]*\).*/\1/p' CMakeLists.txt); do
    case " tests bench fuzz ${folders[*]} " in *" $added "*) ;; *) folders+=("$added") ;; esac
  done
fi
missing=0
for folder in "${folders[@]}"; do
  [ -d "$folder" ] || { echo "save readers: the product folder $folder/ is missing, so it was not read"; missing=1; }
done
[ "$missing" -eq 0 ] || exit 1
[ -f "$allowlist" ] || { echo "save readers: $allowlist is missing"; exit 1; }

find -H "${folders[@]}" \( -type f -o -xtype f \) ! -name CMakeLists.txt ! -name '*.cmake' ! -name '*.md' \
  ! -name '*.txt' -print0 | LC_ALL=C sort -z | perl -e '
use strict;
use warnings;
my $allowlist = shift;
my @files = do { local $/ = "\0"; map { chomp; $_ } <STDIN> };
my (@problems, %allowed, @minted, @any_path, @brought);
my $saves_file = qr{^(?:runtime/state/|host/overlay/|host/session_end\.|host/app/[^/]*save)};

# The allowlist: a file, the function that opens, the opener, then why.
open(my $list, "<", $allowlist) or die "save readers: cannot read $allowlist\n";
while (my $line = <$list>) {
  next if $line =~ /^\s*(#|$)/;
  my ($file, $function, $opener, $reason) = $line =~ /^\s*(\S+)\s*(\S*)\s*(\S*)\s*(.*?)\s*$/;
  if ($file =~ $saves_file) {
    push @problems, "$allowlist:$.: $file is a file of the saves, which reads only through the door";
    next;
  }
  my $entry = join " ", grep { $_ ne "" } $file, $function, $opener;
  if ($reason eq "") {
    push @problems, "$allowlist:$.: $entry is named without its function, its opener or its reason";
    next;
  }
  push @problems, "$allowlist:$.: $entry is named twice" if exists $allowed{$entry};
  $allowed{$entry} //= $.;
}
close $list;

# The bodies of the functions of a file, as [start, end, name], from its
# code with comments and literals blanked: a brace outside every body opens
# a function where the text before it names one with its parameters (the
# name just before the first "("), and else a namespace, a type or data,
# whose own braces are looked into. The preprocessor lines are left out.
sub function_name {
  my ($head) = @_;
  return undef if $head =~ /\bnamespace\b|\bextern\s*$/;
  return undef if $head =~ /^\s*(?:typedef\s+|template\s*<.*>\s*)?(?:struct|class|union|enum)\b[^()]*$/s;
  # A variable that holds a lambda: named as the variable.
  return $1 if $head =~ /([A-Za-z_][\w:]*)\s*=\s*\[/;
  while ($head =~ /((?:~\s*)?[A-Za-z_][\w]*(?:\s*::\s*~?\s*[A-Za-z_]\w*)*)\s*\(/g) {
    my $name = $1;
    next if $name =~ /^(?:__attribute__|alignas|decltype|sizeof|alignof|noexcept|__declspec)$/;
    $name =~ s/\s+//g;
    return $name;
  }
  return undef;
}
sub functions_of {
  my ($code) = @_;
  (my $scan = $code) =~ s{^([ \t]*\#[^\n]*)}{" " x length($1)}gme;
  my (@bodies, $name, $start);
  my ($depth, $body_depth, $head_from) = (0, -1, 0);
  while ($scan =~ /([{};])/g) {
    my ($brace, $at) = ($1, $-[1]);
    if ($body_depth >= 0) {
      $depth += $brace eq "{" ? 1 : $brace eq "}" ? -1 : 0;
      if ($brace eq "}" && $depth == $body_depth) {
        push @bodies, [$start, $at, $name];
        $body_depth = -1;
        $head_from = $at + 1;
      }
      next;
    }
    if ($brace ne "{") {
      $depth-- if $brace eq "}";
      $head_from = $at + 1;
      next;
    }
    my $found = function_name(substr($scan, $head_from, $at - $head_from));
    if (defined $found) {
      ($body_depth, $name, $start) = ($depth, $found, $at);
    } else {
      $head_from = $at + 1;
    }
    $depth++;
  }
  return @bodies;
}
sub function_at {
  my ($bodies, $at) = @_;
  for my $body (@$bodies) {
    return $body->[2] if $body->[0] < $at && $at < $body->[1];
  }
  return "-";
}

# The code of a file with its comments, string and character literals and
# included header names blanked, newlines kept. Lines a backslash splices
# are joined first, as the compiler joins them; @$splices keeps where, so
# that a position still finds its line.
sub code_of {
  my ($text, $splices) = @_;
  my $code = "";
  for my $piece (split /(\\\r?\n)/, $text) {
    if ($piece =~ /^\\\r?\n$/) { push @$splices, length $code } else { $code .= $piece }
  }
  my @blank;
  while ($code =~ m{\G(?:
        ( //[^\n]* | /\*.*?(?:\*/|\z)
        | (?:u8|u|U|L)?R"([^()\\\s"]{0,16})\(.*?\)\2"
        | "(?:[^"\\\n]|\\.)*"? | \x27(?:[^\x27\\\n]|\\.)*\x27? )
      | (?:\#[ \t]*include(?:_next)?|__has_include[ \t]*\()[ \t]* (<[^>\n]*>)
      | (?: [^\w\$"\x27/\#.]+
          | (?!__has_include\b)[A-Za-z_\$][\w\$]*(?!")
          | \.?\d(?:[eEpP][+-]|[\w.]|\x27(?=\w))*
          | /(?![/*]) | \#(?![ \t]*include) | \.(?!\d) )+
      | . )}gsx) {
    push @blank, $-[1], $+[1] - $-[1] if defined $1;
    push @blank, $-[3], $+[3] - $-[3] if defined $3;
  }
  while (my ($at, $length) = splice @blank, 0, 2) {
    (my $blanked = substr($code, $at, $length)) =~ tr/\n/ /c;
    substr($code, $at, $length) = $blanked;
  }
  return $code;
}

# Openers refused wherever the name stands; those with a common name only
# when called.
my %named = map { $_ => 1 } qw(
  fopen fopen64 freopen freopen64 open64 openat openat64 openat2 creat creat64 truncate64
  popen tmpfile tmpfile64 mkstemp mkstemp64 mkstemps mkostemp mkostemp64 mkostemps
  name_to_handle_at open_by_handle_at
  fopen_s _wfopen _wfopen_s _fsopen _wfsopen _wopen _sopen _sopen_s _wsopen _wsopen_s _wcreat
  _tfopen _topen CreateFile CreateFileA CreateFileW CreateFile2
  copy_file resize_file
  dlopen dlmopen SDL_LoadObject SDL_RWFromFile SDL_LoadFile SDL_LoadBMP SDL_LoadWAV SDL_SaveBMP
  SDL_GameControllerAddMappingsFromFile
  stbi_load stbi_load_16 stbi_loadf stbi_info stbi_is_hdr stbi_is_16_bit
  stbi_write_png stbi_write_bmp stbi_write_tga stbi_write_jpg stbi_write_hdr
  platform_open_input platform_input_status platform_open_report platform_write_probe
  platform_write_fault_dump ReadWholeFile snes_rom_identity_check_file picture_write_file
);
my %called = map { $_ => 1 } qw(open _open _creat system truncate);
my $candidate = join "|", sort(keys %named), sort(keys %called), "syscall", "copy";
$candidate = qr{\b($candidate|(?:SYS|__NR)_\w+|[\w\$]*(?:fstream|filebuf))(?![\w\$])};

# The names of a save of any path, and the files that may name them: the
# saves path functions and their one caller.
my %any_path = (
  rtl_player_named_state_name => { "runtime/state/save_names_internal.h" => 1, "runtime/state/save_names.cpp" => 1,
                                   "runtime/state/snapshot.cpp" => 1 },
  RtlLoadPlayerNamedState     => { "runtime/state/snapshot.h" => 1, "runtime/state/snapshot.cpp" => 1,
                                   "host/app/startup_session.cpp" => 1 },
);
my $any_path = join "|", sort keys %any_path;
# The headers of the path forms, and the path forms themselves.
my %path_headers = map { $_ => 1 } qw(platform/publish_paths.h platform/input_file.h);
my $path_forms = qr{\b(platform_publish_file|platform_publish_renamed|platform_publish_place|platform_publish_file_link_place|platform_read_file_link_place|platform_link_target)\b};
my %is_file = map { $_ => 1 } @files;
sub normal_path {
  my @parts;
  for my $part (split m{/}, shift) {
    next if $part eq "" || $part eq ".";
    if ($part eq "..") { return "" unless @parts; pop @parts; next }
    push @parts, $part;
  }
  return join "/", @parts;
}

my ($read, %opens, %used) = (0);
for my $file (@files) {
  open(my $in, "<:raw", $file) or do { push @problems, "$file: cannot be read"; next };
  my $text = do { local $/; <$in> };
  close $in;
  next if $text =~ /\0/;  # a picture or other binary data: no source
  $read++;
  # The headers of the path forms, brought into a file of the saves or a
  # header.
  my $header = $file =~ /\.(?:h|hh|hpp|hxx|inc|inl|ipp)$/;
  if ($file =~ $saves_file || $header) {
    my $number = 0;
    for my $include_line (split /\n/, $text) {
      $number++;
      next unless $include_line =~ /^\s*#\s*include\s*([<"])([^>"]+)[>"]/;
      my ($quoted, $name) = ($1 eq "\"", $2);
      # Beside the including file, or from the root, as the compiler looks.
      my $beside = $quoted ? normal_path(($file =~ m{^(.*)/} ? $1 : ".") . "/" . $name) : "";
      next unless $path_headers{$beside} || $path_headers{normal_path($name)};
      (my $shown = $include_line) =~ s/^\s+|\s+$//g;
      push @brought, "$file:$number: $shown";
    }
  }
  # Most files name no opener even in their comments: nothing to blank.
  next unless $text =~ $candidate || $text =~ /\\\r?\n/ || $text =~ /SaveName(?:Test)?Mint|$any_path/
    || ($file =~ $saves_file && $text =~ $path_forms);
  my @splices;
  my $code = code_of($text, \@splices);
  # std::filesystem under another name, or brought in whole, for its copy.
  my @aliases = $code =~ /\bnamespace\s+(\w+)\s*=\s*[\w:\s]*?\bfilesystem\s*;/g;
  my $filesystem = join "|", "filesystem", @aliases;
  my $whole = $code =~ /\busing\s+namespace\s+[\w:\s]*?\bfilesystem\s*;/;
  my @lines = split /\n/, $text, -1;
  my @bodies = functions_of($code);
  my ($line, $counted, %seen) = (1, 0);
  while ($code =~ /$candidate/g) {
    my ($word, $at) = ($1, $-[1]);
    my $before = $word eq "copy" ? substr($code, $at > 200 ? $at - 200 : 0, $at > 200 ? 200 : $at) : "";
    next unless $named{$word}
      || ($called{$word} && $code =~ /\G\s*\(/gc)
      || $word =~ /^(?:SYS|__NR)_(?:open\w*|creat|name_to_handle_at)$/
      || ($word eq "syscall" && $code =~ /\G\s*\(\s*(?!(?:SYS|__NR)_\w)/gc)
      || $word =~ /^(?:basic_|w)?[io]?fstream$|filebuf$/
      || ($word eq "copy" && $before =~ /\b(?:$filesystem)\s*::\s*$/)
      || ($word eq "copy" && $whole && $before !~ /[.>:]\s*$/ && $code =~ /\G\s*\(/gc);
    $line += substr($code, $counted, $at - $counted) =~ tr/\n//;
    $counted = $at;
    my $shown_line = $line + grep { $_ <= $at } @splices;
    my $entry = "$file " . function_at(\@bodies, $at) . " $word";
    if (exists $allowed{$entry}) {
      $used{$entry} = 1;
      next;
    }
    next if $seen{$shown_line}++;
    (my $shown = $lines[$shown_line - 1] // "") =~ s/^\s+|\s+$//g;
    push @{$opens{$file}}, "$file:$shown_line: $shown (" . function_at(\@bodies, $at) . ": $word)";
  }
  # The name of a save made outside the path functions of the saves.
  while ($code =~ /\b(SaveName(?:Test)?Mint)\b/g) {
    my ($word, $at) = ($1, $-[1]);
    next if $file eq "platform/save_name.h";
    next if $word eq "SaveNameMint" && $file eq "runtime/state/save_names.cpp";
    my $mint_line = 1 + (substr($code, 0, $at) =~ tr/\n//);
    $mint_line += grep { $_ <= $at } @splices;
    (my $shown = $lines[$mint_line - 1] // "") =~ s/^\s+|\s+$//g;
    push @minted, "$file:$mint_line: $shown";
  }
  # A name of a save of any path outside its one caller; a path form named
  # in a file of the saves.
  my $named = $file =~ $saves_file ? qr{\b($any_path)\b|$path_forms} : qr{\b($any_path)\b};
  while ($code =~ /$named/g) {
    my ($word, $at) = ($1 // $2, $-[0]);
    next if defined $1 && $any_path{$word}{$file};
    my $named_line = 1 + (substr($code, 0, $at) =~ tr/\n//);
    $named_line += grep { $_ <= $at } @splices;
    (my $shown = $lines[$named_line - 1] // "") =~ s/^\s+|\s+$//g;
    push @any_path, "$file:$named_line: $shown";
  }
}

my @refused = map { @{$opens{$_}} } sort keys %opens;
for my $entry (sort { $allowed{$a} <=> $allowed{$b} } keys %allowed) {
  next if $used{$entry};
  my ($file, $function, $opener) = split / /, $entry;
  push @problems, $is_file{$file}
    ? "$allowlist:$allowed{$entry}: $file: $function opens no file with $opener any more; take its line out"
    : "$allowlist:$allowed{$entry}: $file is not a file of a product folder; take its line out";
}
push @problems, "save readers: no source file was read" if $read == 0;
if (@refused) {
  print "These read a file by a way of their own; read a save through platform_open_save (platform/publish.h) or RtlReadSaveFile, and name an opener of what is no save in $allowlist with its file, its function and opener (after each line) and its reason:\n";
  print "$_\n" for @refused;
}
if (@minted) {
  print "These make the name of a save outside the path functions of the saves (runtime/state/save_names.cpp); take the name from them:\n";
  print "$_\n" for @minted;
}
if (@any_path) {
  print "These name a save of any path outside its one caller, or a path form of the publish in a file of the saves; take the name of the save from runtime/state/save_names.h, which carries its kind'"'"'s rule:\n";
  print "$_\n" for @any_path;
}
if (@brought) {
  print "These include the path forms of the publish or the openers of input files in a file of the saves, or in a header through which they would reach one; a save is read and written only by its name (platform/publish.h):\n";
  print "$_\n" for @brought;
}
print "$_\n" for @problems;
exit 1 if @refused || @problems || @minted || @any_path || @brought;
print "save readers: every read goes through the one door ($read files read)\n";
' "$allowlist"
