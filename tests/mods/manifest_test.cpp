/*
 * Checks the package manifest reader and its value parsers. A table of malformed manifests pins
 * each refusal to its exact message: errors found while reading a line name the key and its
 * one-based line, while checks run after the whole text name the faulty part, and paired cases fix
 * the order of those final checks. A full fixture manifest is then read from disk and compared
 * field by field, including its deprecation warning on standard error. The remaining tests call
 * single parsers directly on numbers, strings, comments, boot pokes, requirements, ids, digests
 * and option values.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "mods/mod_package.h"
#include "support/mod_fixtures.h"
#include "support/temp_dir.h"

using namespace Halvex;

namespace {

// 64 lowercase hex digits, the shape valid_sha256 accepts.
const std::string kSha(64, 'a');

// Ten lines of a valid package with one feature "main"; cases append from line 11.
std::string base() {
  return "format_version = 1\n"
         "id = \"demo\"\n"
         "version = \"1.0.0\"\n"
         "name = \"Demo\"\n"
         "[[target]]\n"
         "game_id = \"brinmoor\"\n"
         "rom_sha256 = \"" + kSha + "\"\n"
         "[[feature]]\n"
         "id = \"main\"\n"
         "name = \"Main\"\n";
}

// A manifest that is wrongly accepted yields "(accepted)", which never equals an expected error
// message.
std::string read_error(const std::string &text) {
  Package p;
  std::string error;
  if (read_manifest_text(text, p, &error)) return "(accepted)";
  return error;
}

struct Refusal {
  const char *name;
  std::string text;
  std::string message;
};

TEST(Manifest, EveryMalformedManifestIsRefusedWithItsMessageAndLine) {
  // The UTF-8 byte-order mark is not skipped: before a key it becomes part of the key name, and
  // before a header or a comment the line is refused as a whole.
  const std::string bom = "\xEF\xBB\xBF";
  const std::string option = "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\n";
  const Refusal cases[] = {
      {"only comments and blanks", "# nothing\n\n   # here\n", "manifest is missing required package fields"},
      {"byte-order mark before a key", bom + base(), "invalid or unsupported manifest field '" + bom + "format_version' on line 1"},
      {"byte-order mark before a header", bom + "[[target]]\n", "invalid manifest line 1"},
      {"byte-order mark before a comment", bom + "# note\n" + base(), "invalid manifest line 1"},
      {"format_version 2", "format_version = 2\n", "invalid or unsupported manifest field 'format_version' on line 1"},
      {"no format_version", base().substr(base().find('\n') + 1), "manifest is missing required package fields"},
      {"uppercase package id", "format_version = 1\nid = \"Demo\"\n" + base().substr(base().find("\nversion =") + 1),
       "manifest is missing required package fields"},
      {"unknown escape", base() + "description = \"bad\\q\"\n", "invalid or unsupported manifest field 'description' on line 11"},
      {"backslash before the closing quote", base() + "description = \"end\\\"\n",
       "invalid or unsupported manifest field 'description' on line 11"},
      {"quoted bool", base() + "default_enabled = \"true\"\n",
       "invalid or unsupported manifest field 'default_enabled' on line 11"},
      {"unknown key", base() + "colour = \"red\"\n", "invalid or unsupported manifest field 'colour' on line 11"},
      {"line without =", base() + "\n\nstray words\n", "invalid manifest line 13"},
      {"single-bracket table", base() + "[feature]\n", "invalid manifest line 11"},
      {"empty section name", base() + "[[]]\n", "unsupported manifest section [[]]"},
      {"unknown section", base() + "[[ bogus ]]\n", "unsupported manifest section [[bogus]]"},
      {"choice before any option", base() + "[[option.choice]]\n", "option.choice appears before option"},
      {"plugin before its feature", base() + "[[plugin]]\nid = \"p\"\nfeature = \"later\"\n[[feature]]\nid = \"later\"\n",
       "plugin has an invalid feature or id"},
      {"plugin with a bad id at the end", base() + "[[plugin]]\nid = \".p\"\nfeature = \"main\"\n",
       "plugin has an invalid feature or id"},
      {"resolver other than declarative", "resolver = \"imperative\"\n", "invalid or unsupported manifest field 'resolver' on line 1"},
      {"integer beyond 64 bits", base() + option + "min = 9223372036854775808\n",
       "invalid or unsupported manifest field 'min' on line 15"},
      {"unknown option type", base() + option + "type = \"float\"\n", "invalid or unsupported manifest field 'type' on line 15"},
      {"option key after its choices", base() + option + "type = \"choice\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\nmax = 3\n",
       "invalid or unsupported manifest field 'max' on line 19"},
      {"resource size 0", base() + "[[resource]]\nsize = 0\n", "invalid or unsupported manifest field 'size' on line 12"},
      {"boot_entry at 16 MiB", base() + "[[variant]]\nboot_entry = 0x1000000\n", "invalid or unsupported manifest field 'boot_entry' on line 12"},
      {"boot_entry beyond 32 bits", base() + "[[variant]]\nboot_entry = 0x100000000\n",
       "invalid or unsupported manifest field 'boot_entry' on line 12"},
      {"boot_entry in single quotes", base() + "[[variant]]\nboot_entry = '5'\n", "invalid or unsupported manifest field 'boot_entry' on line 12"},
      {"boot_entry 08 is bad octal", base() + "[[variant]]\nboot_entry = 08\n", "invalid or unsupported manifest field 'boot_entry' on line 12"},
      {"boot_entry -1 never wraps", base() + "[[variant]]\nboot_entry = -1\n", "invalid or unsupported manifest field 'boot_entry' on line 12"},
      {"boot_entry with a sign", base() + "[[variant]]\nboot_entry = \"+5\"\n", "invalid or unsupported manifest field 'boot_entry' on line 12"},
      {"WRAM address past 128 KiB", base() + "[[variant]]\nselector_wram = \"0x20000=1\"\n",
       "invalid or unsupported manifest field 'selector_wram' on line 12"},
      {"WRAM value past a byte", base() + "[[variant]]\nselector_wram = \"1=0x100\"\n",
       "invalid or unsupported manifest field 'selector_wram' on line 12"},
      {"unquoted WRAM predicate", base() + "[[variant]]\nselector_wram = 1=2\n",
       "invalid or unsupported manifest field 'selector_wram' on line 12"},
      {"nine boot pokes", base() + "[[variant]]\nboot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9\"\n",
       "invalid or unsupported manifest field 'boot_pokes' on line 12"},
      {"boot poke past 24 bits", base() + "[[variant]]\nboot_pokes = \"0x1000000=1\"\n",
       "invalid or unsupported manifest field 'boot_pokes' on line 12"},
      {"requirement with a trailing comma", base() + "requires = \"a/b,\"\n", "invalid or unsupported manifest field 'requires' on line 11"},
      {"requirement with two slashes", base() + "requires = \"a/b/c\"\n", "invalid or unsupported manifest field 'requires' on line 11"},
      {"requirement without a package", base() + "requires = \"/b\"\n", "invalid or unsupported manifest field 'requires' on line 11"},
      {"empty requirement list", base() + "requires = \"\"\n", "invalid or unsupported manifest field 'requires' on line 11"},
      // The end checks, each failing alone and then in their order.
      {"no target", base().substr(0, base().find("[[target]]")) + "[[feature]]\nid = \"main\"\nname = \"Main\"\n",
       "manifest is missing required package fields"},
      {"uppercase target digest", base() + "[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + std::string(64, 'A') + "\"\n",
       "manifest has an invalid target"},
      {"duplicate feature", base() + "[[feature]]\nid = \"main\"\nname = \"Again\"\n", "manifest has an invalid or duplicate feature"},
      {"target before feature check", base() + "[[target]]\n[[feature]]\n", "manifest has an invalid target"},
      {"option of an unknown feature", base() + "[[option]]\nfeature = \"none\"\nid = \"o\"\nlabel = \"O\"\n",
       "manifest has an invalid option"},
      {"boolean default not a bool", base() + option + "default = \"yes\"\n", "Speed must be true or false"},
      {"integer step 0", base() + option + "type = \"integer\"\ndefault = 0\nstep = 0\n", "Speed is outside its allowed range"},
      {"choice without choices", base() + option + "type = \"choice\"\ndefault = \"a\"\n", "Speed has an unknown choice"},
      {"choice with an empty label", base() + option + "type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\n",
       "choice option has no valid choices"},
      {"option check before resource check", base() + option + "default = \"no\"\n[[resource]]\n", "Speed must be true or false"},
      {"bad shared key", base() + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nshared_key = \"Key\"\n",
       "manifest has an invalid shared resource key or sha256"},
      {"resource of an unknown feature", base() + "[[resource]]\nfeature = \"x\"\nid = \"r\"\nlabel = \"R\"\n",
       "manifest has an invalid resource"},
      {"resource sha1 of 39 digits", base() + "[[external_rom]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nnormalized_sha1 = \"" +
                                         std::string(39, '0') + "\"\n[[patch]]\n",
       "manifest has an invalid resource sha1"},
      {"resource sha256 uppercase", base() + "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\nsha256 = \"" +
                                        std::string(64, 'F') + "\"\n",
       "manifest has an invalid resource sha256"},
      {"patch leaving its directory", base() + "[[patch]]\nfeature = \"main\"\nid = \"p\"\nfile = \"../p.ips\"\n", "manifest has an invalid patch"},
      {"patch with a drive letter", base() + "[[patch]]\nfeature = \"main\"\nid = \"p\"\nfile = \"c:p.ips\"\n", "manifest has an invalid patch"},
      {"patch digest too short", base() + "[[patch]]\nfeature = \"main\"\nid = \"p\"\nfile = \"p.ips\"\ntarget_sha256 = \"ab\"\n",
       "manifest has an invalid patch target_sha256"},
      {"patch check before variant check", base() + "[[patch]]\n[[variant]]\n", "manifest has an invalid patch"},
      {"variant ids unique across features",
       base() + "[[feature]]\nid = \"alt\"\nname = \"Alt\"\n[[variant]]\nfeature = \"main\"\nid = \"v\"\nmodule = \"main\"\n"
                "[[variant]]\nfeature = \"alt\"\nid = \"v\"\nmodule = \"main\"\n",
       "manifest has an invalid or duplicate variant"},
      {"variant without a module", base() + "[[variant]]\nfeature = \"main\"\nid = \"v\"\n", "manifest has an invalid or duplicate variant"},
      {"variant source of another feature",
       base() + "[[feature]]\nid = \"alt\"\nname = \"Alt\"\n[[external_rom]]\nfeature = \"alt\"\nid = \"rom\"\nlabel = \"ROM\"\n"
                "[[variant]]\nfeature = \"main\"\nid = \"v\"\nmodule = \"main\"\nsource_rom = \"rom\"\n",
       "variant 'v' names a source_rom that is not an external_rom of its feature"},
      {"variant patch not declared", base() + "[[variant]]\nfeature = \"main\"\nid = \"v\"\nmodule = \"main\"\npatch = \"p\"\n",
       "variant 'v' names a patch that is not declared by its feature"},
  };
  // Each case is read from text alone, so no file is involved.
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_error(c.text), c.message);
  }
}

// The full fixture is written to disk so the path-based reader runs, with its standard error
// captured for the warning check.
TEST(Manifest, FullManifestReadsBackFieldByField) {
  TempDir dir;
  {
    // The temporary stream is closed at the end of the block, so the file is complete before it is
    // read.
    std::ofstream(dir.path + "/manifest.toml", std::ios::binary) << mod_fixture_full_manifest();
  }
  Package p;
  std::string error;
  // Capture starts just before the read and ends right after it, so only the reader's output is
  // compared.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(read_manifest(dir.path + "/manifest.toml", p, &error)) << error;
  const std::string warnings = testing::internal::GetCapturedStderr();
  // One deprecation line for the two patch rows.
  EXPECT_EQ(warnings, "halvex: package 'full.pack': [[patch]] patched-ROM recompilation is deprecated; reimplement "
                      "ROM-hack behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n");

  EXPECT_FALSE(p.builtin);
  EXPECT_EQ(p.format_version, 1u);
  EXPECT_EQ(p.id, "full.pack");
  EXPECT_EQ(p.version, "2.1.0");
  // A '#' inside a quoted value is kept instead of starting a comment.
  EXPECT_EQ(p.name, "a # b");
  EXPECT_EQ(p.author, "x\"#y");
  EXPECT_EQ(p.description, "tab\tend\nline \\ \"q\"");
  EXPECT_EQ(p.license, "MIT");
  // Targets keep their manifest order; the first carries the fixture digest.
  ASSERT_EQ(p.targets.size(), 2u);
  EXPECT_EQ(p.targets[1].game_id, "other");
  EXPECT_EQ(p.targets[0].rom_sha256, mod_fixture_sha());

  ASSERT_EQ(p.features.size(), 3u);
  const Feature &music = p.features[0];
  EXPECT_EQ(music.id, "music");
  EXPECT_EQ(music.group, "General");
  EXPECT_TRUE(music.default_enabled);
  EXPECT_FALSE(music.experimental);
  EXPECT_EQ(music.plugins, (std::vector<std::string>{"full.music-plugin"}));
  EXPECT_EQ(p.features[1].group, "Look");
  EXPECT_TRUE(p.features[1].experimental);
  EXPECT_TRUE(p.features[1].presentation_only);
  // Requirements keep their manifest order and may name another package.
  EXPECT_EQ(p.features[1].requirements, (std::vector<std::string>{"full.pack/music", "other.pack/thing"}));
  // A plugin id repeated within one feature is kept twice, not merged.
  EXPECT_EQ(p.features[2].plugins, (std::vector<std::string>{"full.hack", "full.hack"}));

  ASSERT_EQ(p.options.size(), 4u);
  EXPECT_EQ(p.options[0].type, kOptionBoolean);
  EXPECT_EQ(p.options[0].default_value, "true");  // unquoted bool
  EXPECT_EQ(p.options[1].type, kOptionInteger);
  EXPECT_EQ(p.options[1].default_value, "7");  // +7
  // min and max are read as signed values, here -10 and 20.
  EXPECT_EQ(p.options[1].min, -10);
  EXPECT_EQ(p.options[1].max, 20);
  EXPECT_EQ(p.options[1].step, 1);
  EXPECT_EQ(p.options[2].type, kOptionChoice);
  EXPECT_EQ(p.options[2].group, "Sound");
  ASSERT_EQ(p.options[2].choices.size(), 2u);
  // Choice rows belong to the option above them and keep their order.
  EXPECT_EQ(p.options[2].choices[1].value, "loud");
  EXPECT_EQ(p.options[2].choices[1].label, "Loud");
  // An option and a resource may share an id.
  EXPECT_EQ(p.options[3].id, "track");
  // Options are found by feature and id, so the same id under "look" finds nothing.
  EXPECT_NE(find_option(p, "music", "track"), nullptr);
  EXPECT_EQ(find_option(p, "look", "track"), nullptr);

  ASSERT_EQ(p.resources.size(), 4u);
  EXPECT_EQ(p.resources[0].id, "track");
  EXPECT_EQ(p.resources[0].file_patterns, "*");
  EXPECT_EQ(p.resources[0].file_description, "Owner resource");
  EXPECT_EQ(p.resources[0].size, 4096);
  EXPECT_FALSE(p.resources[0].required);
  EXPECT_EQ(p.resources[0].shared_key, "shared-track");
  // The second resource reads as a directory and has empty file patterns and description.
  EXPECT_TRUE(resource_is_directory(p.resources[1]));
  EXPECT_EQ(p.resources[1].file_patterns, "");
  EXPECT_EQ(p.resources[1].file_description, "");
  EXPECT_EQ(p.resources[2].file_patterns, "*.z64,*.v64,*.n64");
  EXPECT_EQ(p.resources[2].file_description, "Nintendo 64 ROM");
  // A 40-digit lowercase sha1 is kept as written.
  EXPECT_EQ(p.resources[2].normalized_sha1, std::string(40, 'b'));
  EXPECT_EQ(p.resources[3].identity, "snes.rom");
  EXPECT_EQ(p.resources[3].normalized_sha256, mod_fixture_sha());
  EXPECT_TRUE(p.resources[3].required);
  // find_resource looks up by feature and id and returns a pointer into p.resources, so it is
  // compared by address.
  EXPECT_EQ(find_resource(p, "hack", "source"), &p.resources[3]);

  ASSERT_EQ(p.variants.size(), 2u);
  const VariantRow &v = p.variants[0];
  EXPECT_EQ(v.id, "hacked");
  EXPECT_EQ(v.display_name, "Hacked Game");
  EXPECT_EQ(v.module, "main");
  EXPECT_EQ(v.save_namespace, "hacked");  // "Not An Id" breaks the id rule
  EXPECT_EQ(v.selector_group, "hacks");
  // selector_order may be negative.
  EXPECT_EQ(v.selector_order, -3);
  EXPECT_TRUE(v.has_selector_wram);
  // 0x1FFFF is the last WRAM address below the 0x20000 that the table refuses, and 0xFF the
  // largest byte value.
  EXPECT_EQ(v.selector_wram_address, 0x1FFFFu);
  EXPECT_EQ(v.selector_wram_value, 0xFF);
  EXPECT_EQ(v.source_rom, "source");
  EXPECT_EQ(v.patch, "fix");
  ASSERT_EQ(v.boot_pokes.size(), 2u);
  // 0x7E0010 fits within the 24-bit poke address limit.
  EXPECT_EQ(v.boot_pokes[1].address, 0x7E0010u);
  EXPECT_EQ(v.boot_pokes[1].value, 8);  // 010 is octal
  EXPECT_EQ(v.boot_entry, 0x8000u);
  const VariantRow &plain = p.variants[1];
  EXPECT_EQ(plain.display_name, "plain");
  EXPECT_EQ(plain.save_namespace, "plain");
  EXPECT_FALSE(plain.has_selector_wram);
  EXPECT_EQ(plain.boot_pokes.size(), 0u);
  EXPECT_EQ(plain.boot_entry, 8u);  // "010" quoted is octal too

  ASSERT_EQ(p.patches.size(), 2u);
  // The patch path is stored as written: relative, with no "../" or drive letter, both of which
  // the table refuses.
  EXPECT_EQ(p.patches[0].file, "patches/fix.ips");
  EXPECT_EQ(p.patches[0].target_sha256, mod_fixture_sha());
  EXPECT_EQ(p.patches[1].feature, "music");
}

TEST(Manifest, UnreadableManifestNamesItsPath) {
  Package p;
  std::string error;
  // A missing file is reported with the path exactly as given.
  EXPECT_FALSE(read_manifest("/nonexistent/manifest.toml", p, &error));
  EXPECT_EQ(error, "cannot open manifest: /nonexistent/manifest.toml");
}

TEST(Manifest, LineEndingsAndHeaderSpacingAreHarmless) {
  // Adds a second feature whose header has spaces inside the brackets, and an empty plugin block
  // at the end.
  std::string text = base() + "[[ feature ]]\nid = \"two\"\nname = \"Two\"\n[[plugin]]\n";
  std::string crlf;
  // Every "\n" becomes "\r\n", including the last line's.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Package p;
  std::string error;
  ASSERT_TRUE(read_manifest_text(crlf, p, &error)) << error;
  // Both features read back, so neither the carriage returns nor the spaced header disturbed
  // parsing.
  ASSERT_EQ(p.features.size(), 2u);
  EXPECT_EQ(p.features[1].id, "two");
  EXPECT_TRUE(p.features[1].plugins.empty());  // the empty plugin block is ignored
}

struct HexCase {
  const char *text;
  bool ok;
  uint32_t value;
};

TEST(ManifestValues, HexU32AcceptsExactlyPrefixNotation) {
  // Accepted forms are plain decimal, 0x or 0X hex and leading-zero octal, optionally in double
  // quotes with spaces inside them; 4294967295, 0xFFFFFFFF and 037777777777 are all the 32-bit
  // maximum and one more is refused. Signs, single quotes, a bare 0x, empty text, space between
  // digits and an 8 in octal are refused.
  const HexCase cases[] = {
      {"0x8000", true, 0x8000},  {"\"0x8000\"", true, 0x8000},   {"\" 0X1f \"", true, 0x1F},
      {"010", true, 8},          {"0", true, 0},                 {"00", true, 0},
      {"4294967295", true, 0xFFFFFFFFu}, {"0xFFFFFFFF", true, 0xFFFFFFFFu}, {"037777777777", true, 0xFFFFFFFFu},
      {"4294967296", false, 0},  {"0x100000000", false, 0},      {"08", false, 0},
      {"-1", false, 0},          {"+1", false, 0},               {"0x", false, 0},
      {"'5'", false, 0},         {"", false, 0},                 {"1 2", false, 0},
      {"\"\"", false, 0},        {"0x1g", false, 0},
  };
  for (const HexCase &c : cases) {
    SCOPED_TRACE(c.text);
    // Seeded with a non-zero value and compared only when parsing succeeds, so nothing rests on
    // the value left after a failure.
    uint32_t v = 12345;
    EXPECT_EQ(parse_hex_u32(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(ManifestValues, IntegersCoverTheSigned64BitRangeAndNoMore) {
  int64_t v = 0;
  // Both ends of the signed 64-bit range are accepted, and an explicit '+' is allowed.
  EXPECT_TRUE(parse_int("-9223372036854775808", v));
  EXPECT_EQ(v, INT64_MIN);
  EXPECT_TRUE(parse_int("+9223372036854775807", v));
  EXPECT_EQ(v, INT64_MAX);
  // Surrounding spaces and leading zeros are accepted.
  EXPECT_TRUE(parse_int(" 007 ", v));
  EXPECT_EQ(v, 7);
  // Refused: one past either end, empty text, a lone sign, exponent, hex and decimal-point forms
  // and a doubled sign.
  for (const char *bad : {"-9223372036854775809", "9223372036854775808", "", "-", "1e3", "0x10", "1.0", "--1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_int(bad, v));
  }
}

TEST(ManifestValues, StringsAndCommentsFollowTheQuoting) {
  // The comment starts at the first '#' outside quotes; spaces before it stay.
  EXPECT_EQ(strip_comment("name = \"a # b\"  # note"), "name = \"a # b\"  ");
  // An escaped quote does not end the string, so the '#' after it is still inside.
  EXPECT_EQ(strip_comment("name = \"x\\\"#y\""), "name = \"x\\\"#y\"");
  EXPECT_EQ(strip_comment("# all"), "");
  std::string s;
  EXPECT_TRUE(parse_string("\"say \"hi\"\"", s));  // an unescaped quote inside is kept
  EXPECT_EQ(s, "say \"hi\"");
  EXPECT_TRUE(parse_string("\"\\r\\n\\t\\\\\\\"\"", s));
  EXPECT_EQ(s, "\r\n\t\\\"");
  EXPECT_FALSE(parse_string("\"", s));
  EXPECT_FALSE(parse_string("x\"", s));
  EXPECT_FALSE(parse_string("\"\\u0041\"", s));
  std::vector<BootPoke> pokes;
  // Empty entries between commas are skipped, so "1=2,,3=4" yields two pokes.
  EXPECT_TRUE(parse_boot_pokes("\"1=2,,3=4\"", pokes));
  EXPECT_EQ(pokes.size(), 2u);
  // An empty quoted list gives no pokes and still succeeds.
  EXPECT_TRUE(parse_boot_pokes("\"\"", pokes));
  EXPECT_TRUE(pokes.empty());
  // Eight pokes are allowed while the table refuses nine, and 0xFFFFFF is the largest 24-bit
  // address.
  EXPECT_TRUE(parse_boot_pokes("\"1=1,2=2,3=3,4=4,5=5,6=6,7=7,0xFFFFFF=0xFF\"", pokes));
  EXPECT_EQ(pokes.size(), 8u);
  // An entry without '=' is refused.
  EXPECT_FALSE(parse_boot_pokes("\"1\"", pokes));
  std::vector<std::string> req;
  // Spaces and tabs around each entry are trimmed.
  EXPECT_TRUE(parse_requirements("\" a/b ,\tc/d\"", req));
  EXPECT_EQ(req, (std::vector<std::string>{"a/b", "c/d"}));
}

TEST(ManifestValues, IdsAndDigests) {
  EXPECT_TRUE(valid_id("a"));
  EXPECT_TRUE(valid_id("halvex.diagnostics.coverage"));
  // 96 characters is the longest id; 97 is refused.
  EXPECT_TRUE(valid_id(std::string(96, 'x')));
  EXPECT_FALSE(valid_id(std::string(97, 'x')));
  EXPECT_FALSE(valid_id(""));
  // Ids may contain dots but not at either end, only lowercase letters, and no spaces or slashes.
  EXPECT_FALSE(valid_id(".a"));
  EXPECT_FALSE(valid_id("a."));
  EXPECT_FALSE(valid_id("A"));
  EXPECT_FALSE(valid_id("a b"));
  EXPECT_FALSE(valid_id("a/b"));
  // sha256 needs exactly 64 lowercase hex digits; sha1 likewise needs 40 and refuses uppercase.
  EXPECT_TRUE(valid_sha256(kSha));
  EXPECT_FALSE(valid_sha256(std::string(63, 'a')));
  EXPECT_FALSE(valid_sha256(std::string(64, 'g')));
  EXPECT_TRUE(valid_sha1(std::string(40, '9')));
  EXPECT_FALSE(valid_sha1(std::string(40, 'A')));
}

// min, max and step only matter for integer options.
struct OptionCase {
  OptionType type;
  int64_t min, max, step;
  const char *value;
  bool ok;
};

TEST(ManifestValues, OptionValuesByType) {
  // Integers must lie in [min, max] and on the grid min + k*step: with min -10 and step 5, 15 is
  // five steps up, -7 is off the grid and 25 is above max; a negative step or min above max
  // refuses every value. Boolean text is case-sensitive, and a choice must be one of the choice
  // values.
  const OptionCase cases[] = {
      {kOptionBoolean, 0, 1, 1, "true", true},
      {kOptionBoolean, 0, 1, 1, "TRUE", false},
      {kOptionChoice, 0, 1, 1, "low", true},
      {kOptionChoice, 0, 1, 1, "mid", false},
      {kOptionInteger, -10, 20, 5, "15", true},
      {kOptionInteger, -10, 20, 5, "-10", true},
      {kOptionInteger, -10, 20, 5, "-7", false},
      {kOptionInteger, -10, 20, 5, "25", false},
      {kOptionInteger, 0, 10, -1, "0", false},
      {kOptionInteger, 10, 0, 1, "5", false},
      {kOptionInteger, 0, 10, 1, "x", false},
      // Extreme ranges: the distance from min is taken unsigned, so these
      // neither overflow nor misjudge the step.
      {kOptionInteger, INT64_MIN, INT64_MAX, 2, "9223372036854775806", true},
      {kOptionInteger, INT64_MIN, INT64_MAX, 2, "9223372036854775807", false},
      {kOptionInteger, INT64_MIN, INT64_MAX, INT64_MAX, "-1", true},
  };
  // Worked numbers for the extreme rows: INT64_MIN to 9223372036854775806 is 2^64 - 2, even, so it
  // lies on the step-2 grid, while INT64_MAX is 2^64 - 1 away and odd; -1 is 2^63 - 1 = INT64_MAX
  // away, exactly one step.
  for (const OptionCase &c : cases) {
    SCOPED_TRACE(c.value);
    Option o;
    // Every error message starts with the option's label, so the expected text is "Level" plus the
    // tail for its type.
    o.label = "Level";
    o.type = c.type;
    o.min = c.min, o.max = c.max, o.step = c.step;
    o.choices = {{"low", "Low"}, {"high", "High"}};
    std::string error;
    EXPECT_EQ(validate_option_value(o, c.value, &error), c.ok);
    if (!c.ok) {
      const char *tail = c.type == kOptionBoolean  ? " must be true or false"
                         : c.type == kOptionChoice ? " has an unknown choice"
                                                   : " is outside its allowed range";
      EXPECT_EQ(error, std::string("Level") + tail);
    }
  }
}

}  // namespace
