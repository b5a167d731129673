// Whole-file reads and file digests for the mod runtime: package archives,
// manifests inside them, ROMs and resource files.
#include <cstdio>

#include "mods/mod_state.h"
#include "platform/input_file.h"
#include "base/digest/digest.h"

namespace Halvex {
namespace {

// The largest file read whole: far above any ROM, archive or resource the
// runtime handles, low enough that a wrong path cannot exhaust memory.
constexpr long long kMaxReadBytes = 268435456;

bool fail(std::string *error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &bytes, std::string *error) {
  // Only a regular file: a directory has nothing to read, and a FIFO would
  // hold the open until someone writes to it.
  FILE *f = platform_open_input(path.c_str(), "rb");
  if (!f) return fail(error, "cannot open " + path.string());
  long long size = -1;
  if (fseeko(f, 0, SEEK_END) == 0) size = (long long)ftello(f);
  if (size < 0 || size > kMaxReadBytes) {
    std::fclose(f);
    // Said of the file by name: the ROM and resource files come this way
    // too, and none of them is an archive.
    return fail(error, path.string() + " is too large to read");
  }
  bool ok = fseeko(f, 0, SEEK_SET) == 0;
  bytes.resize((size_t)size);
  if (ok && size > 0) ok = std::fread(bytes.data(), 1, (size_t)size, f) == (size_t)size;
  std::fclose(f);
  if (!ok) return fail(error, "cannot read " + path.string());
  return true;
}

bool sha256_file(const std::filesystem::path &path, std::string &hex, std::string *error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, error)) return false;
  // A copier header makes the size 512 past a multiple of 32 KiB (the
  // smallest ROM bank). This is the rule package authors hash their files
  // by; a resource of k KiB + 512 bytes is hashed whole.
  const size_t skip = bytes.size() >= 512 && bytes.size() % 32768 == 512 ? 512 : 0;
  uint8_t digest[32];
  sha256_compute(bytes.data() + skip, bytes.size() - skip, digest);
  char text[2 * sizeof digest + 1];
  digest_hex(digest, sizeof digest, text);
  hex = text;
  return true;
}

}  // namespace Halvex
