#include "runtime/state/save_digest.h"

#include <cstring>

#include "base/digest/digest.h"
#include "platform/file_stamp.h"

namespace {

// The digests taken, newest last; a few files a session are saves, and the
// oldest is let go past that, so that memory stays bounded.
struct Taken {
  PlatformFileStamp stamp;
  uint8_t digest[32];
};
constexpr size_t kMostRemembered = 32;
std::vector<Taken> s_taken;

const Taken *remembered(const PlatformFileStamp &now) {
  for (const Taken &taken : s_taken)
    if (platform_same_stamp(taken.stamp, now)) return &taken;
  return nullptr;
}

// Remembered only where the stamp taken before the read can tell a later
// change: the bytes read then are the file's still while it is the same.
void remember(const PlatformFileStamp &stamp, const uint8_t digest[32]) {
  if (!stamp.settled) return;
  for (size_t i = 0; i < s_taken.size(); i++) {
    if (s_taken[i].stamp.device != stamp.device || s_taken[i].stamp.inode != stamp.inode) continue;
    s_taken.erase(s_taken.begin() + (long)i);
    break;
  }
  if (s_taken.size() == kMostRemembered) s_taken.erase(s_taken.begin());
  Taken taken;
  taken.stamp = stamp;
  std::memcpy(taken.digest, digest, sizeof taken.digest);
  s_taken.push_back(taken);
}

// The first keep bytes of f, from where it stands, into bytes.
bool read_first(FILE *f, size_t keep, std::vector<uint8_t> *bytes) {
  bytes->resize(keep);
  const size_t n = keep ? std::fread(bytes->data(), 1, keep, f) : 0;
  bytes->resize(n);
  if (!std::ferror(f)) return true;
  bytes->clear();
  return false;
}

}  // namespace

bool rtl_save_length(FILE *file, uint64_t *length) {
  PlatformFileStamp stamp;
  if (!platform_file_stamp(file, &stamp)) return false;
  *length = stamp.size;
  return true;
}

bool rtl_save_digest_read(FILE *f, uint8_t out[32], uint64_t *length, size_t keep, bool whole_only,
                          std::vector<uint8_t> *bytes) {
  if (bytes) bytes->clear();
  PlatformFileStamp stamp;
  const bool stamped = platform_file_stamp(f, &stamp);
  const bool from_start = std::ftell(f) == 0;
  // A file longer than any of it that is wanted whole is judged by its
  // length: none of its bytes are kept.
  if (bytes && whole_only && stamped && stamp.size > keep) bytes = nullptr;
  if (const Taken *taken = stamped && from_start ? remembered(stamp) : nullptr) {
    std::memcpy(out, taken->digest, sizeof taken->digest);
    if (length) *length = stamp.size;
    return !bytes || read_first(f, keep, bytes);
  }
  Sha256Stream stream;
  sha256_begin(&stream);
  uint8_t block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    sha256_update(&stream, block, n);
    if (!bytes) continue;
    if (bytes->size() + n <= keep) {
      bytes->insert(bytes->end(), block, block + n);
    } else if (whole_only) {
      // Longer than it looked when it was stamped: judged so all the same.
      std::vector<uint8_t>().swap(*bytes);
      bytes = nullptr;
    } else {
      bytes->insert(bytes->end(), block, block + (keep - bytes->size()));
    }
  }
  if (std::ferror(f)) {
    if (bytes) bytes->clear();
    return false;
  }
  sha256_finish(&stream, out);
  if (length) *length = stream.length;
  // What was read from the start is the file's whole digest.
  if (stamped && from_start && stream.length == stamp.size) remember(stamp, out);
  return true;
}
