// The digest of a save, taken once a file: a file that has not changed is
// not read again for it, and one whose bytes changed, even in place with its
// length and its time put back, is read again and gives its new digest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "platform/file_stamp.h"
#include "runtime/state/save_digest.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

// What this process's reads have returned so far.
size_t bytes_read_so_far(void) {
  std::ifstream io("/proc/self/io");
  std::string key;
  size_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

struct Digested {
  bool read;
  uint8_t digest[32];
  size_t bytes_read;
};

Digested digest_of(const char *path) {
  Digested d = {};
  FILE *f = std::fopen(path, "rb");
  if (!f) return d;
  const size_t before = bytes_read_so_far();
  d.read = rtl_save_digest_read(f, d.digest, nullptr);
  d.bytes_read = bytes_read_so_far() - before;
  std::fclose(f);
  return d;
}

TEST(SaveDigest, AFileIsReadOnceWhileUnchangedAndAgainOnceItsBytesChange) {
  TempDir dir;
  const size_t length = 4u << 20;
  std::vector<uint8_t> bytes(length, 0x5A);
  ASSERT_TRUE(write_file_bytes("save.srm", bytes));
  // Its last change well behind it, as a save is when a session begins.
  usleep(200 * 1000);
  FILE *f = std::fopen("save.srm", "rb");
  ASSERT_NE(f, nullptr);
  PlatformFileStamp stamp;
  ASSERT_TRUE(platform_file_stamp(f, &stamp));
  std::fclose(f);
  if (!stamp.settled) GTEST_SKIP() << "the temporary folder's file system keeps no fine times";
  if (bytes_read_so_far() == 0) GTEST_SKIP() << "the system does not count reads";
  uint8_t want[32];
  sha256_compute(bytes.data(), bytes.size(), want);

  const Digested first = digest_of("save.srm");
  ASSERT_TRUE(first.read);
  EXPECT_EQ(0, std::memcmp(first.digest, want, sizeof want));
  EXPECT_GE(first.bytes_read, length);
  const Digested again = digest_of("save.srm");
  ASSERT_TRUE(again.read);
  EXPECT_EQ(0, std::memcmp(again.digest, want, sizeof want));
  EXPECT_LT(again.bytes_read, length / 16);

  // Written in place, as long as it was, its time put back as it was.
  struct stat before;
  ASSERT_EQ(stat("save.srm", &before), 0);
  bytes[length / 2] = 0xA5;
  FILE *w = std::fopen("save.srm", "r+b");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(std::fseek(w, (long)(length / 2), SEEK_SET), 0);
  ASSERT_EQ(std::fputc(0xA5, w), 0xA5);
  std::fclose(w);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, "save.srm", times, 0), 0);
  sha256_compute(bytes.data(), bytes.size(), want);
  const Digested changed = digest_of("save.srm");
  ASSERT_TRUE(changed.read);
  EXPECT_EQ(0, std::memcmp(changed.digest, want, sizeof want));
  EXPECT_GE(changed.bytes_read, length);
}

}  // namespace
