/*
 * Tests snes_rom_patch_apply, which applies an IPS or BPS patch to a source image, hands back a
 * buffer that the caller frees, and returns a status code. A builder-made BPS patch is checked
 * byte for byte against a reference and then applied. A case table pairs a source, a patch and a
 * size cap with the expected status and result. The cases use status 1 for malformed input, 2 for
 * a different source, 3 for a failed target checksum and 4 for a result over the cap. On any
 * failure the image pointer is cleared to null and the size to zero.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mods/patch/rom_patch.h"
#include "base/digest/digest.h"
#include "support/patch_builders.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without a terminator.
Bytes bytes_of(const std::string &text) { return Bytes(text.begin(), text.end()); }

// The reference patch: "The quick brown fox" -> "The quick red fox!!!!!" with
// every action kind (source read, target read, source copy, target copy with
// distance 1). Its bytes and checksums were produced independently with
// Python's zlib.crc32.
const char kReferenceHex[] = "42505331939680a4897265648e9e81218fa2de7445b72ad170a0a2d6158c";

TEST(RomPatch, BuilderMatchesIndependentlyMadeReferencePatch) {
  const Bytes source = bytes_of("The quick brown fox");
  const Bytes target = bytes_of("The quick red fox!!!!!");
  BpsBuilder b(source.size(), target.size());
  // The actions copy "The quick " from the source and write "red" as a literal. Next come source
  // bytes 15..18, " fox", and a literal "!" at output 17. Finally four bytes are copied from
  // offset 17 while writing at 18, a distance of 1 that repeats "!" to reach 22 bytes.
  b.source_read(10).target_read(bytes_of("red")).source_copy(15, 4).target_read(bytes_of("!")).target_copy(17, 4);
  const Bytes patch = b.finish(source, target);
  std::string hex;
  for (uint8_t byte : patch) {
    char two[3];
    // Lowercase %02x matches the lowercase reference string.
    snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  EXPECT_EQ(hex, kReferenceHex);
  // zlib.crc32 of the source, the target and the patch without its last field.
  EXPECT_EQ(crc32_compute(source.data(), source.size()), 0xb74574deu);
  EXPECT_EQ(crc32_compute(target.data(), target.size()), 0xa070d12au);
  // The patch checksum covers every byte but its own last four.
  EXPECT_EQ(crc32_compute(patch.data(), patch.size() - 4), 0x8c15d6a2u);

  uint8_t *image = nullptr;
  size_t size = 0;
  ASSERT_EQ(snes_rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), 0x1000000, &image, &size),
            0);
  EXPECT_EQ(Bytes(image, image + size), target);
  free(image);
}

// cap is the largest result size allowed. result is compared only on success.
struct PatchCase {
  const char *name;
  Bytes source;
  Bytes patch;
  size_t cap;
  int status;
  Bytes result;  // checked when status is 0
};

Bytes source8() { return bytes_of("ABCDEFGH"); }

// Builds "PATCH", then the records, then "EOF", then an optional tail such as a three-byte
// truncation size.
Bytes ips(std::initializer_list<Bytes> records, Bytes tail = {}) {
  Bytes p = bytes_of("PATCH");
  for (const Bytes &r : records) p.insert(p.end(), r.begin(), r.end());
  const Bytes eof = bytes_of("EOF");
  p.insert(p.end(), eof.begin(), eof.end());
  p.insert(p.end(), tail.begin(), tail.end());
  return p;
}

std::vector<PatchCase> cases() {
  std::vector<PatchCase> c;
  const Bytes src = source8();
  c.push_back({"ips empty copies the source", src, ips({}), 64, 0, src});
  c.push_back({"ips data record", src, ips({ips_data(2, bytes_of("xy"))}), 64, 0, bytes_of("ABxyEFGH")});
  {
    Bytes grown = src;
    grown.resize(12, 0);
    grown.insert(grown.end(), {'z', 'z', 'z'});
    // A run at offset 12 on an 8-byte source zero-fills bytes 8..11, giving 15 bytes.
    c.push_back({"ips run past the end zero-fills the gap", src, ips({ips_run(12, 3, 'z')}), 64, 0, grown});
  }
  // A run with count 0 is refused as malformed.
  c.push_back({"ips run count 0", src, ips({ips_run(1, 0, 'z')}), 64, 1, {}});
  {
    Bytes no_eof = bytes_of("PATCH");
    const Bytes r = ips_data(0, bytes_of("qq"));
    no_eof.insert(no_eof.end(), r.begin(), r.end());
    c.push_back({"ips without EOF", src, no_eof, 64, 1, {}});
    Bytes cut = bytes_of("PATCH");
    const Bytes r2 = ips_data(0, bytes_of("qqqqqq"));
    cut.insert(cut.end(), r2.begin(), r2.end() - 2);
    cut.insert(cut.end(), {'E', 'O', 'F'});  // swallowed as record data; runs past the end
    c.push_back({"ips last record runs past the file", src, cut, 64, 1, {}});
  }
  // The tail 0,0,5 truncates to 5 bytes. A size of 20, past the 8-byte result, leaves the result
  // as it is.
  c.push_back({"ips truncation shortens", src, ips({}, {0, 0, 5}), 64, 0, bytes_of("ABCDE")});
  c.push_back({"ips larger truncation changes nothing", src, ips({}, {0, 0, 20}), 64, 0, src});
  // Tails of 1, 2 and 4 bytes are all refused. Only the empty and three-byte tails here are
  // accepted.
  c.push_back({"ips one trailing byte", src, ips({}, {1}), 64, 1, {}});
  c.push_back({"ips two trailing bytes", src, ips({}, {1, 2}), 64, 1, {}});
  c.push_back({"ips four trailing bytes", src, ips({}, {1, 2, 3, 4}), 64, 1, {}});
  // The first record ends at 66, past the cap of 64, so the result is 4 even though the second
  // record fits.
  c.push_back({"ips record beyond cap", src,
               ips({ips_data(60, bytes_of("abcdef")), ips_data(0, bytes_of("z"))}), 64, 4, {}});
  // The source alone, at 8 bytes, already exceeds a cap of 7.
  c.push_back({"ips source larger than cap", src, ips({}), 7, 4, {}});
  // The offset bytes spell "EOF", so the reader stops there. The six bytes after it are not a
  // valid tail, so the result is 1 even with a large cap.
  c.push_back({"ips record at EOF offset reads as the marker", src, ips({ips_data(0x454F46, bytes_of("Q"))}), 0x500000,
               1, {}});

  const Bytes target = bytes_of("ABCDEFGHIJ");
  auto good = [&]() {
    BpsBuilder b(src.size(), target.size());
    // Eight source bytes plus the literal "IJ" give the 10-byte target.
    b.source_read(8).target_read(bytes_of("IJ"));
    return b.finish(src, target);
  };
  c.push_back({"bps source and target read", src, good(), 64, 0, target});
  {
    Bytes p = good();
    // Damaging one byte breaks the patch's own checksum, which gives status 1, not 3.
    p[6] ^= 0x01;
    c.push_back({"bps damaged byte", src, p, 64, 1, {}});
  }
  // Both a different byte and a different length fail the source checksum or size, giving status
  // 2.
  c.push_back({"bps other source ROM", bytes_of("ABCDEFGX"), good(), 64, 2, {}});
  c.push_back({"bps other source size", bytes_of("ABCDEFG"), good(), 64, 2, {}});
  {
    BpsBuilder b(src.size(), target.size());
    // The actions write "IK", but the sealed checksums come from the real target, so only the
    // result check fails.
    b.source_read(8).target_read(bytes_of("IK"));
    c.push_back({"bps target checksum fails", src, b.finish(src, target), 64, 3, {}});
  }
  // The 10-byte result exceeds a cap of 9.
  c.push_back({"bps target beyond cap", src, good(), 9, 4, {}});
  {
    Bytes sixteen = bytes_of("BPS1");
    // Exactly 16 bytes is refused as malformed.
    bps_seal(sixteen, 0, 0);
    c.push_back({"bps of exactly 16 bytes", src, sixteen, 64, 1, {}});
  }
  {
    const Bytes run = bytes_of("AAAAAAAAAA");
    BpsBuilder b(src.size(), run.size());
    // Copying from offset 0 while writing at 1 is a distance of 1, so the single 'A' repeats nine
    // times.
    b.source_read(1).target_copy(0, 9);
    c.push_back({"bps target copy distance 1 repeats", src, b.finish(src, run), 64, 0, run});
    BpsBuilder self(src.size(), run.size());
    // A copy whose offset equals the write position, or lies after it, is refused.
    self.source_read(1).target_copy(1, 9);
    c.push_back({"bps target copy from the output offset", src, self.finish(src, run), 64, 1, {}});
    BpsBuilder ahead(src.size(), run.size());
    ahead.source_read(1).target_copy(5, 9);
    c.push_back({"bps target copy ahead", src, ahead.finish(src, run), 64, 1, {}});
  }
  {
    BpsBuilder b(src.size(), target.size());
    // Producing 8 of the 10 declared bytes fails, and so does producing 11. A negative source
    // offset is also refused.
    b.source_read(8);
    c.push_back({"bps too few bytes", src, b.finish(src, target), 64, 1, {}});
    BpsBuilder more(src.size(), target.size());
    more.source_read(8).target_read(bytes_of("IJK"));
    c.push_back({"bps too many bytes", src, more.finish(src, target), 64, 1, {}});
    BpsBuilder back(src.size(), target.size());
    back.source_copy(-1, 2);
    c.push_back({"bps source copy below zero", src, back.finish(src, target), 64, 1, {}});
  }
  {
    BpsBuilder b(src.size(), target.size());
    b.raw(Bytes(9, 0x00)).raw({0x80});  // ten bytes
    // Nine bytes without the top bit and a final 0x80 form a ten-byte number, which is refused.
    c.push_back({"bps ten-byte number", src, b.finish(src, target), 64, 1, {}});
    BpsBuilder into(src.size(), target.size());
    into.raw({0x00, 0x00});  // never ends before the trailer
    c.push_back({"bps number runs into the trailer", src, into.finish(src, target), 64, 1, {}});
  }
  c.push_back({"neither format", src, bytes_of("NOTAPATCHATALL.."), 64, 1, {}});
  c.push_back({"short patch", src, bytes_of("PATCH"), 64, 1, {}});
  // A cap of 0 gives status 1 rather than 4.
  c.push_back({"cap 0", src, ips({}), 0, 1, {}});
  return c;
}

TEST(RomPatch, CaseTable) {
  for (const PatchCase &pc : cases()) {
    SCOPED_TRACE(pc.name);
    // The outputs are preset to nonzero values so the failure path can be seen clearing them.
    uint8_t *image = (uint8_t *)1;
    size_t size = 99;
    const int status = snes_rom_patch_apply(pc.source.data(), pc.source.size(), pc.patch.data(), pc.patch.size(),
                                            pc.cap, &image, &size);
    ASSERT_EQ(status, pc.status) << snes_rom_patch_status_text(status);
    if (status == 0) {
      EXPECT_EQ(Bytes(image, image + size), pc.result);
      free(image);
    } else {
      EXPECT_EQ(image, nullptr);
      EXPECT_EQ(size, 0u);
    }
  }
}

// A null source, a null patch with a nonzero size, and a null image pointer each give status 1.
TEST(RomPatch, NullArgumentsClearOutputs) {
  const Bytes src = source8(), patch = ips({});
  uint8_t *image = (uint8_t *)1;
  size_t size = 5;
  EXPECT_EQ(snes_rom_patch_apply(nullptr, 0, patch.data(), patch.size(), 64, &image, &size), 1);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(size, 0u);
  image = (uint8_t *)1, size = 5;
  EXPECT_EQ(snes_rom_patch_apply(src.data(), src.size(), nullptr, 8, 64, &image, &size), 1);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(snes_rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), 64, nullptr, &size), 1);
}

TEST(RomPatch, GrowthStopsAtTheCapWithoutOverflow) {
  // A record reaching exactly the cap: the doubling from 32 KiB must stop at
  // the cap rather than overshoot it.
  const Bytes src = source8();
  // The cap is 98309. The run writes one byte at 98308, so the result is exactly the cap and the
  // gap before it is zero-filled.
  const size_t cap = 0x8000 * 3 + 5;
  const Bytes patch = ips({ips_run((uint32_t)cap - 1, 1, 0x77)});
  uint8_t *image = nullptr;
  size_t size = 0;
  ASSERT_EQ(snes_rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), cap, &image, &size), 0);
  EXPECT_EQ(size, cap);
  EXPECT_EQ(image[cap - 1], 0x77);
  EXPECT_EQ(image[cap - 2], 0x00);
  free(image);
  // The largest cap there is: a run near 16 MiB still works and nothing wraps.
  const Bytes far = ips({ips_run(0xFFFFF0, 4, 1)});
  // 0xFFFFF0 + 4 = 0xFFFFF4. The result stays within 16 MiB even with an unlimited cap.
  ASSERT_EQ(snes_rom_patch_apply(src.data(), src.size(), far.data(), far.size(), SIZE_MAX, &image, &size), 0);
  EXPECT_EQ(size, 0xFFFFF4u);
  free(image);
}

TEST(RomPatch, DetectAndStatusTexts) {
  const struct {
    const char *bytes;
    size_t size;
    int kind;
  } detect[] = {{"PATCHEOF", 8, 1}, {"PATCHEO", 7, 0}, {"BPS1xxxxxxxxxxxx", 16, 2}, {"BPS1xxxxxxxxxxx", 15, 0},
                {"NOTAPATC", 8, 0}};
  // "PATCH" + "EOF" (8 bytes) is the least that is detected as IPS (kind 1), and 16 bytes starting
  // "BPS1" as BPS (kind 2). Anything shorter, anything else, or a null pointer gives 0.
  for (const auto &d : detect) EXPECT_EQ(snes_rom_patch_detect((const uint8_t *)d.bytes, d.size), d.kind) << d.bytes;
  EXPECT_EQ(snes_rom_patch_detect(nullptr, 100), 0);
  const char *texts[] = {"ok",
                         "patch is not a valid IPS or BPS file",
                         "patch was made for a different source ROM",
                         "patched result failed its own checksum",
                         "patched result exceeds the size limit",
                         "out of memory"};
  // Codes 0..5 index the texts. Any other code, including negative ones, gets the generic text.
  for (int i = 0; i < 6; i++) EXPECT_STREQ(snes_rom_patch_status_text(i), texts[i]);
  EXPECT_STREQ(snes_rom_patch_status_text(6), "unknown patch error");
  EXPECT_STREQ(snes_rom_patch_status_text(-1), "unknown patch error");
}

}  // namespace
