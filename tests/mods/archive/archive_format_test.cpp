// The entry-name rule, the DEFLATE decoder against hand-made and zlib-made
// streams, and the ZIP reader's checks in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "mods/archive/archive.h"
#include "support/temp_dir.h"
#include "support/zip_craft.h"

using namespace Halvex;

namespace {

// safe_archive_name drops "." and empty components and lets ".." remove the previous one. It
// refuses names that end up empty, climb above the root, end in "/" or ".", start with "/", "\\"
// or a drive letter, hold control bytes, NUL or 0x7F, or are not valid UTF-8, and caps length at
// 512 bytes.
TEST(ArchiveName, RuleTable) {
  struct Case {
    std::string name;
    bool ok;
    std::string normalised;
  };
  const Case cases[] = {
      {"manifest.toml", true, "manifest.toml"},
      {"a/b/c.bin", true, "a/b/c.bin"},
      {"a/../b", true, "b"},
      {"a//b", true, "a/b"},
      {"./a/./b", true, "a/b"},
      {"caf\xC3\xA9.txt", true, "caf\xC3\xA9.txt"},
      {"", false, ""},
      {"..", false, ""},
      {"a/..", false, ""},
      {"a/b/..", false, ""},
      {"../b", false, ""},
      {"a/../../b", false, ""},
      {"a/.", false, ""},
      {"a/", false, ""},
      {"/x", false, ""},
      {"\\x", false, ""},
      {"C:x", false, ""},
      {"z:", false, ""},
      {std::string("a\0b", 3), false, ""},
      {"a\x01" "b", false, ""},
      {"a\x7F", false, ""},
      {"bad\xC3", false, ""},      // cut UTF-8
      {"bad\xC0\xAF", false, ""},  // overlong "/"
      {std::string(512, 'n'), true, std::string(512, 'n')},
      {std::string(513, 'n'), false, ""},
  };
  for (const Case &c : cases) {
    std::string norm;
    EXPECT_EQ(safe_archive_name(c.name, &norm), c.ok) << c.name;
    // The normalised form is only checked for accepted names.
    if (c.ok) {
      EXPECT_EQ(norm, c.normalised) << c.name;
    }
  }
}

// Builds a code-length table of n equal lengths.
std::vector<uint16_t> lengths(size_t n, uint16_t value) { return std::vector<uint16_t>(n, value); }

// expected is the declared output size; the decoder must produce exactly that many bytes.
struct InflateCase {
  const char *name;
  std::vector<uint8_t> stream;
  size_t expected;
  bool ok;
  std::string out;  // when ok
};

std::vector<InflateCase> inflate_cases() {
  std::vector<InflateCase> cases;
  // Stored "hi", and the same with NLEN wrong.
  cases.push_back({"stored", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'}, 2, true, "hi"});
  // Each differs from "stored" in one NLEN byte or one missing payload byte.
  cases.push_back({"bad NLEN", {0x01, 0x02, 0x00, 0xFD, 0xFE, 'h', 'i'}, 2, false, ""});
  cases.push_back({"stored cut", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h'}, 2, false, ""});
  {
    BitWriter w;  // "ab" then a copy of length 4 at distance 2: "ababab"
    craft_fixed_block(w, true, {{'a'}, {'b'}, {258, 0, 1, 0}, {256}});
    cases.push_back({"fixed overlapping copy", w.bytes, 6, true, "ababab"});
    // The stream yields 6 bytes, so declaring 7 or 5 both fail; with 5, the check after the loop
    // shows output is never allowed past the declared size.
    cases.push_back({"a byte less than declared", w.bytes, 7, false, ""});
    cases.push_back({"a byte more than declared", w.bytes, 5, false, ""});
    // The stream with its final byte dropped.
    std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.end() - 1);
    cases.push_back({"cut stream", cut, 6, false, ""});
  }
  {
    BitWriter w;  // distance 2 with one byte written
    craft_fixed_block(w, true, {{'a'}, {257, 0, 1, 0}, {256}});
    // A copy reaching back before the first output byte is refused.
    cases.push_back({"distance before the start", w.bytes, 4, false, ""});
  }
  {
    BitWriter w;  // distance codes 30 and 31 exist in the fixed code but are invalid
    craft_fixed_block(w, true, {{'a'}, {257, 0, 30, 0}, {256}});
    cases.push_back({"distance symbol 30", w.bytes, 4, false, ""});
  }
  {
    BitWriter w;
    // Literal/length symbol 286 has a fixed code but no meaning, so decoding stops with failure.
    craft_fixed_block(w, true, {{'x'}, {286}, {256}});
    cases.push_back({"fixed symbol 286", w.bytes, 1, false, ""});
  }
  {
    BitWriter w;  // empty non-final fixed block, then a stored final block
    craft_fixed_block(w, false, {{256}});
    // A final stored block header; stored data starts on a byte boundary, so the rest of the
    // current byte is skipped before LEN, NLEN and the payload byte are appended whole.
    w.bits(1, 1), w.bits(0, 2);
    w.used = 8;
    for (uint8_t b : {0x01, 0x00, 0xFE, 0xFF, 0x7A}) w.bytes.push_back(b);
    cases.push_back({"multi-block", w.bytes, 1, true, "z"});
  }
  {
    BitWriter w;
    // BTYPE 3 is reserved in DEFLATE and must be refused.
    w.bits(1, 1), w.bits(3, 2), w.bits(0, 8);
    cases.push_back({"block type 3", w.bytes, 0, false, ""});
  }
  {
    BitWriter w;  // HLIT 288 and HDIST 32, symbols 286-287 present but unused
    craft_dynamic_block(w, true, lengths(288, 9), lengths(32, 5), {'o', 'k', 256});
    cases.push_back({"HLIT 288 HDIST 32 without 286", w.bytes, 2, true, "ok"});
  }
  {
    BitWriter w;
    craft_dynamic_block(w, true, lengths(288, 9), lengths(32, 5), {'o', 287, 256});
    cases.push_back({"HLIT 288 HDIST 32 with 287", w.bytes, 2, false, ""});
  }
  {
    BitWriter w;
    craft_dynamic_block(w, true, lengths(288, 9), lengths(32, 0), {'o', 256});
    // A stream that uses no distance still fails when every distance length is zero.
    cases.push_back({"all-zero distance lengths", w.bytes, 1, false, ""});
  }
  {
    BitWriter w;  // lengths 1 for 257 symbols: far more codes than one bit holds
    // Dynamic block header: HLIT 0 (257 codes), HDIST 0 (1 code), HCLEN 15 (all 19 code-length
    // codes), each with length 5; then 258 lengths of 1 follow.
    w.bits(1, 1), w.bits(2, 2), w.bits(0, 5), w.bits(0, 5), w.bits(15, 4);
    for (int i = 0; i < 19; i++) w.bits(5, 3);
    // code-length symbol 1 under 19 five-bit codes is code 1 (0b00001)
    for (int i = 0; i < 258; i++) w.code(1, 5);
    cases.push_back({"over-subscribed code", w.bytes, 1, false, ""});
  }
  return cases;
}

TEST(ArchiveInflate, HandMadeStreams) {
  for (const InflateCase &c : inflate_cases()) {
    std::vector<uint8_t> out;
    EXPECT_EQ(inflate_deflate(c.stream.data(), c.stream.size(), c.expected, out), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.name;
    }
    // Also on failure, output never grows past the declared size.
    EXPECT_LE(out.size(), c.expected) << c.name;
  }
}

// Reads a whole file as binary.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// zlib's raw streams at every strategy decode to the original text.
TEST(ArchiveInflate, ZlibStreams) {
  TempDir tmp;
  // Needs python3; a fixed seed makes the data repeatable, mixing repetitive words with 40000
  // random bytes, and wbits -15 makes zlib write raw DEFLATE with no zlib header; level 0 yields
  // stored blocks.
  const char *script =
      "import zlib,random\n"
      "random.seed(7)\n"
      "words=[b'alpha',b'beta',b'gamma',b'delta',b'\\x00\\xff']\n"
      "data=b''.join(random.choice(words) for _ in range(60000))+bytes(random.getrandbits(8) for _ in range(40000))\n"
      "open('plain','wb').write(data)\n"
      "for name,strategy,level in (('fixed',zlib.Z_FIXED,9),('dynamic',zlib.Z_DEFAULT_STRATEGY,9),"
      "('huffman',zlib.Z_HUFFMAN_ONLY,6),('rle',zlib.Z_RLE,6),('stored',zlib.Z_DEFAULT_STRATEGY,0)):\n"
      "  c=zlib.compressobj(level,zlib.DEFLATED,-15,9,strategy)\n"
      "  open(name,'wb').write(c.compress(data)+c.flush())\n";
  std::ofstream("make.py") << script;
  ASSERT_EQ(std::system("python3 make.py"), 0);
  const std::string plain = slurp("plain");
  for (const char *name : {"fixed", "dynamic", "huffman", "rle", "stored"}) {
    const std::string stream = slurp(name);
    std::vector<uint8_t> out;
    // The plain text's size is the declared output size.
    ASSERT_TRUE(inflate_deflate((const uint8_t *)stream.data(), stream.size(), plain.size(), out)) << name;
    // Comparing with == keeps a failure message from printing the whole data.
    EXPECT_TRUE(std::string(out.begin(), out.end()) == plain) << name;
  }
}

TEST(ArchiveReader, DirectoryChecks) {
  const CraftEntry manifest = craft_stored("manifest.toml", "id = \"x\"\n");
  struct Case {
    const char *name;
    std::vector<uint8_t> archive;
    // The expected errors are exact strings.
    std::string error;  // empty: accepted
  };
  std::vector<Case> cases;
  // 21 bytes cannot hold a 22-byte end record.
  cases.push_back({"short", std::vector<uint8_t>(21, 0), "not a ZIP archive"});
  cases.push_back({"no end record", std::vector<uint8_t>(100, 0), "ZIP end record is missing"});
  {
    CraftEnd end;
    // 65535 is the longest comment an end record can declare.
    end.comment = std::string(65535, 'c');
    cases.push_back({"longest comment", craft_zip({manifest}, end), ""});
    std::vector<uint8_t> longer = craft_zip({manifest}, end);
    longer.push_back('c');
    // The comment length no longer matches, and the record sits one byte too
    // far from the end to be found.
    cases.push_back({"comment one byte longer", longer, "ZIP end record is missing"});
  }
  {
    CraftEnd end;
    // One record over the 4096-entry limit.
    end.set_count = true, end.count = 4097;
    cases.push_back({"4097 records", craft_zip({manifest}, end), "ZIP central directory is invalid"});
    CraftEnd wrap;
    // Offset plus size overflows 32 bits, which must be rejected rather than wrap.
    wrap.set_dir = true, wrap.dir_offset = 0xFFFFFFF0u, wrap.dir_size = 0x20;
    cases.push_back({"directory offset wraps", craft_zip({manifest}, wrap), "ZIP central directory is invalid"});
    CraftEnd none;
    // Zero records reads as a valid directory that lacks the manifest.
    none.set_count = true, none.count = 0;
    cases.push_back({"no records", craft_zip({manifest}, none), "archive has no root manifest.toml"});
  }
  // Only a file named exactly manifest.toml at the root counts, not a nested one or a directory
  // entry.
  cases.push_back({"only nested manifest", craft_zip({craft_stored("pkg/manifest.toml", "")}),
                   "archive has no root manifest.toml"});
  cases.push_back({"manifest directory", craft_zip({craft_stored("manifest.toml/", "")}),
                   "archive has no root manifest.toml"});
  {
    CraftEntry enc = craft_stored("secret", "s");
    // Bit 0 of the general-purpose flags marks an entry as encrypted.
    enc.flags = 1;
    cases.push_back({"encrypted", craft_zip({manifest, enc}), "encrypted ZIP entries are not supported"});
    CraftEntry m9 = craft_stored("nine", "n");
    m9.method = 9;
    cases.push_back({"method 9", craft_zip({manifest, m9}), "ZIP compression method is not supported"});
    CraftEntry big1 = craft_stored("big1", ""), big2 = craft_stored("big2", "");
    // 200 MiB plus 57 MiB declared exceeds 256 MiB although no data is present, so the limit
    // applies to declared sizes.
    big1.size = 200u << 20, big2.size = 57u << 20;
    cases.push_back({"declared total over 256 MiB", craft_zip({manifest, big1, big2}),
                     "expanded archive exceeds the size limit"});
  }
  {
    std::vector<uint8_t> cut = craft_zip({manifest});
    // Name length of the central record raised past the end of the file.
    const size_t dir = cut.size() - 22 - 46 - 13;
    cut[dir + 28] = 0xFF, cut[dir + 29] = 0xFF;
    cases.push_back({"name past the end", cut, "ZIP entry name is truncated"});
    std::vector<uint8_t> sig = craft_zip({manifest});
    // Corrupts the first byte of the central record's signature.
    sig[dir] = 'Q';
    cases.push_back({"bad central signature", sig, "ZIP entry record is invalid"});
  }
  for (const Case &c : cases) {
    std::vector<ZipEntry> entries;
    std::string error;
    const bool ok = zip_read_directory(c.archive.data(), c.archive.size(), entries, &error);
    EXPECT_EQ(ok, c.error.empty()) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// These archives pass zip_read_directory; each error comes from zip_entry_content on entries[1].
TEST(ArchiveReader, EntryContentChecks) {
  const CraftEntry manifest = craft_stored("manifest.toml", "m");
  struct Case {
    const char *name;
    CraftEntry entry;
    std::string error;
  };
  std::vector<Case> cases;
  CraftEntry local = craft_stored("f", "abc");
  // The local header offset wraps when added to the header size.
  local.set_local_offset = true, local.local_offset = 0xFFFFFFF0u;
  cases.push_back({"local offset wraps", local, "ZIP local entry is invalid"});
  CraftEntry payload = craft_stored("f", "abc");
  payload.set_compressed_size = true, payload.compressed_size = 0xFFFFFFF0u;
  cases.push_back({"payload size wraps", payload, "ZIP entry payload is invalid"});
  CraftEntry inconsistent = craft_stored("f", "abc");
  // For a stored entry, a declared size of 2 disagrees with the 3 bytes stored.
  inconsistent.size = 2;
  cases.push_back({"stored sizes differ", inconsistent, "stored ZIP entry has inconsistent size"});
  CraftEntry crc = craft_stored("f", "abc");
  // One flipped CRC bit makes the checksum fail, and the error names the entry.
  crc.crc ^= 1;
  cases.push_back({"checksum", crc, "ZIP entry checksum failed: f"});
  // A deflated entry whose payload uses a reserved block type fails with the entry named.
  cases.push_back({"type 3", craft_deflated("f", "a", {0x07, 0x00}), "cannot inflate ZIP entry: f"});
  // A deflated entry whose DEFLATE stream is one stored block decodes successfully.
  cases.push_back({"good deflate", craft_deflated("f", "hi", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'}), ""});
  for (const Case &c : cases) {
    const std::vector<uint8_t> zip = craft_zip({manifest, c.entry});
    std::vector<ZipEntry> entries;
    ASSERT_TRUE(zip_read_directory(zip.data(), zip.size(), entries, nullptr)) << c.name;
    std::vector<uint8_t> content;
    std::string error;
    EXPECT_EQ(zip_entry_content(zip.data(), zip.size(), entries[1], content, &error), c.error.empty()) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

}  // namespace
