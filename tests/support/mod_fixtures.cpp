/*
 * Produces the manifest and selection-file texts the mod runtime tests read, plus a writer that
 * creates parent directories first. The full manifest is one fixed text built around a repeated
 * digest; the small manifest is assembled from a comma-separated feature list, with one feature
 * section, and optionally one resource, per entry.
 */
#include "support/mod_fixtures.h"

#include <filesystem>
#include <fstream>

// A fixed string returned as is on every call.
std::string mod_fixture_sha(void) { return "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"; }

std::string mod_fixture_full_manifest(void) {
  const std::string sha = mod_fixture_sha();
  // The text contains awkward cases: a '#' inside a quoted name followed by a real trailing
  // comment, escaped quotes, tabs, newlines and backslashes, two identical plugin rows for "hack",
  // plugins written before and after their feature key, a string "false" as an option default, a
  // signed "+7" integer, two patches both named "fix" under different features, a save namespace
  // with spaces, a leading-zero poke value, and a second variant with boot_pokes given twice.
  return "# A package using every section and key.\n"
         "format_version = 1\n"
         "id = \"full.pack\"\n"
         "version = \"2.1.0\"\n"
         "name = \"a # b\"  # note\n"
         "author = \"x\\\"#y\"\n"
         "description = \"tab\\tend\\nline \\\\ \\\"q\\\"\"\n"
         "license = \"MIT\"\n"
         "resolver = \"declarative\"\n"
         "save_compatibility = \"anything\"\n"
         "\n[[target]]\ngame_id = \"brinmoor\"\nrom_sha256 = \"" + sha + "\"\n"
         "\n[[target]]\ngame_id = \"other\"\nrom_sha256 = \"" + sha + "\"\n"
         "\n[[feature]]\nid = \"music\"\nname = \"Music\"\ndescription = \"New music\"\ndefault_enabled = true\n"
         "\n[[plugin]]\nid = \"full.music-plugin\"\nfeature = \"music\"\n"
         "\n[[feature]]\nid = \"look\"\nname = \"Look\"\ngroup = \"Look\"\nexperimental = true\n"
         "presentation_only = true\nrequires = \"full.pack/music, other.pack/thing\"\n"
         "\n[[feature]]\nid = \"hack\"\nname = \"Hack\"\n"
         "\n[[plugin]]\nfeature = \"hack\"\nid = \"full.hack\"\n"
         "\n[[plugin]]\nfeature = \"hack\"\nid = \"full.hack\"\n"
         "\n[[option]]\nfeature = \"music\"\nid = \"enabled-flag\"\nlabel = \"Flag\"\ndefault = true\n"
         "\n[[option]]\nfeature = \"music\"\nid = \"volume\"\nlabel = \"Volume\"\ntype = \"integer\"\n"
         "default = +7\nmin = -10\nmax = 20\nstep = 1\n"
         "\n[[option]]\nfeature = \"music\"\nid = \"mode\"\nlabel = \"Mode\"\ngroup = \"Sound\"\n"
         "type = \"choice\"\ndefault = \"quiet\"\n"
         "\n[[option.choice]]\nvalue = \"quiet\"\nlabel = \"Quiet\"\n"
         "\n[[option.choice]]\nvalue = \"loud\"\nlabel = \"Loud\"\n"
         "\n[[option]]\nfeature = \"music\"\nid = \"track\"\nlabel = \"Track\"\ndefault = \"false\"\n"
         "\n[[resource]]\nfeature = \"music\"\nid = \"track\"\nlabel = \"Track file\"\nsize = 4096\n"
         "required = false\nshared_key = \"shared-track\"\n"
         "\n[[resource]]\nfeature = \"look\"\nid = \"textures\"\nlabel = \"Textures\"\nformat = \"folder\"\n"
         "\n[[external_rom]]\nfeature = \"look\"\nid = \"n64rom\"\nlabel = \"N64 ROM\"\nformat = \"n64\"\n"
         "normalized_sha1 = \"" + std::string(40, 'b') + "\"\n"
         "\n[[external_rom]]\nfeature = \"hack\"\nid = \"source\"\nlabel = \"Source ROM\"\nidentity = \"snes.rom\"\n"
         "normalized_sha256 = \"" + sha + "\"\nsha256 = \"" + sha + "\"\n"
         "file_patterns = \"*.sfc\"\nfile_description = \"SNES ROM\"\n"
         "\n[[patch]]\nfeature = \"hack\"\nid = \"fix\"\nfile = \"patches/fix.ips\"\ntarget_sha256 = \"" + sha + "\"\n"
         "\n[[patch]]\nfeature = \"music\"\nid = \"fix\"\nfile = \"music.bps\"\n"
         "\n[[variant]]\nfeature = \"hack\"\nid = \"hacked\"\ndisplay_name = \"Hacked Game\"\nmodule = \"main\"\n"
         "save_namespace = \"Not An Id\"\nselector_group = \"hacks\"\nselector_order = -3\n"
         "selector_wram = \"0x1FFFF=0xFF\"\nsource_rom = \"source\"\npatch = \"fix\"\n"
         "boot_pokes = \"0x7E0000=1, 0x7E0010=010\"\nboot_entry = 0x8000\n"
         "\n[[variant]]\nfeature = \"music\"\nid = \"plain\"\nmodule = \"main\"\nboot_pokes = \"1=2\"\n"
         "boot_pokes = \"\"\nboot_entry = \"010\"\n";
}

std::string mod_fixture_manifest(const std::string &id, const std::string &version, const std::string &features,
                                 bool with_resource) {
  // The header always names one target, game "brinmoor" with the fixture digest; feature sections
  // follow.
  std::string text = "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
                     "\"\n[[target]]\ngame_id = \"brinmoor\"\nrom_sha256 = \"" + mod_fixture_sha() + "\"\n";
  size_t start = 0;
  // The <= bound lets a trailing empty piece through: "a," yields features "a" and "", and an
  // empty list yields one feature with an empty id.
  while (start <= features.size()) {
    const size_t comma = features.find(',', start);
    // Without a comma the rest of the string is taken; otherwise the length is comma - start.
    const std::string feature = features.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    text += "[[feature]]\nid = \"" + feature + "\"\nname = \"" + feature + "\"\n";
    if (with_resource)
      text += "[[resource]]\nfeature = \"" + feature + "\"\nid = \"file\"\nlabel = \"File\"\n";
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return text;
}

std::string mod_fixture_state_text(void) {
  // The golden state includes a package with an empty version, a values table with escaped
  // characters, a resource path with a space, and two disabled features.
  return "format_version = 1\n"
         "\n[[shared_resource]]\nid = \"shared-track\"\npath = \"/music/track.pcm\"\n"
         "\n[[package]]\nid = \"alpha\"\nversion = \"1.0.0\"\n"
         "\n[[package]]\nid = \"beta\"\nversion = \"\"\n"
         "\n[[feature]]\npackage_id = \"alpha\"\nid = \"main\"\nenabled = true\n"
         "\n[feature.values]\nlevel = \"3\"\nname = \"line\\nfeed \\\"q\\\" back\\\\slash\\ttab\\r\"\n"
         "\n[[resource]]\npackage_id = \"alpha\"\nfeature_id = \"main\"\nid = \"file\"\npath = \"/roms/a b.sfc\"\n"
         "\n[[feature]]\npackage_id = \"alpha\"\nid = \"side\"\nenabled = false\n"
         "\n[[feature]]\npackage_id = \"beta\"\nid = \"extra\"\nenabled = false\n";
}

void mod_fixture_write(const std::string &path, const std::string &text) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent; create_directories throws std::filesystem_error if it cannot
  // create the path.
  if (!parent.empty()) std::filesystem::create_directories(parent);
  // A temporary stream opened in binary mode writes the text unchanged; any write failure is not
  // reported.
  std::ofstream(path, std::ios::binary) << text;
}
