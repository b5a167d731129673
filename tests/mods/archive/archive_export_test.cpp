// Deterministic export, the package digest and its cache, and the round
// trip export, install elsewhere, export again.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "mods/archive/archive.h"
#include "mods/archive/archive_entry.h"
#include "support/mod_fixtures.h"
#include "support/temp_dir.h"

using namespace Halvex;
namespace fs = std::filesystem;

namespace {

// A manifest with the single feature "main".
std::string manifest(const std::string &id, const std::string &version) {
  return mod_fixture_manifest(id, version, "main");
}

// Holds owned copies of an export's outputs, so the blob can be freed at once.
struct Export {
  int result = 0;
  std::vector<uint8_t> bytes;
  std::string digest, error;
};

// digest and error start as "x" so the tests can see a failing call clear them; digest_capacity
// defaults to 65, 64 hex characters plus NUL, and the 80-byte buffer lets smaller capacities be
// passed.
Export export_package(const char *id, const char *version, uint32_t digest_capacity = 65) {
  void *blob = nullptr;
  uint32_t size = 0;
  char digest[80] = "x", error[256] = "x";
  Export e;
  e.result = snes_mod_runtime_export_package_c(id, version, &blob, &size, digest, digest_capacity, error, sizeof error);
  // The blob is copied, then released with the runtime's own free function, which also accepts
  // nullptr.
  if (blob) e.bytes.assign((uint8_t *)blob, (uint8_t *)blob + size);
  snes_mod_runtime_free_blob_c(blob);
  e.digest = digest, e.error = error;
  return e;
}

// Names come in the order the central directory lists them; a failed read records a test failure
// and returns whatever entries were read.
std::vector<std::string> entry_names(const std::vector<uint8_t> &zip) {
  std::vector<ZipEntry> entries;
  std::vector<std::string> names;
  EXPECT_TRUE(zip_read_directory(zip.data(), zip.size(), entries, nullptr));
  for (const ZipEntry &e : entries) names.push_back(e.name);
  return names;
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  // The temporary stream is destroyed at the end of the statement, so the file is closed before
  // unzip reads it.
  std::ofstream(path, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// a holds the package to export; b starts empty and receives the exported archive.
struct ArchiveExport : ::testing::Test {
  TempDir tmp;
  fs::path a, b;
  void SetUp() override {
    a = fs::path(tmp.path) / "a";
    b = fs::path(tmp.path) / "b";
    // The tree tests ordering and content: "a/x" comes before "a-b/x" although '-' sorts before
    // '/' as a byte, so paths are ordered by component; it also has NUL bytes, an empty file, a
    // UTF-8 name, and a directory holding only directories, which gives no entry.
    const fs::path pkg = a / "packages/trip.pkg/1.0.0";
    mod_fixture_write((pkg / "manifest.toml").string(), manifest("trip.pkg", "1.0.0"));
    mod_fixture_write((pkg / "b.txt").string(), "bee");
    mod_fixture_write((pkg / "a/x").string(), "ax");
    mod_fixture_write((pkg / "a-b/x").string(), "abx");
    mod_fixture_write((pkg / "deep/er/still/file.bin").string(), std::string("\0\1\2", 3));
    mod_fixture_write((pkg / "empty.bin").string(), "");
    mod_fixture_write((pkg / "caf\xC3\xA9.txt").string(), "utf8");
    fs::create_directories(pkg / "only/dirs");
    ASSERT_TRUE(mod_runtime_initialize(a, "brinmoor", mod_fixture_sha(), nullptr));
  }
};

TEST_F(ArchiveExport, RoundTripGivesTheSameBytesAndDigest) {
  const Export first = export_package("trip.pkg", "1.0.0");
  ASSERT_EQ(first.result, 1) << first.error;
  // The digest is the hex digest of the exported archive bytes themselves.
  EXPECT_EQ(first.digest, archive_hex_digest(first.bytes.data(), first.bytes.size()));
  EXPECT_EQ(entry_names(first.bytes),
            (std::vector<std::string>{"a/x", "a-b/x", "b.txt", "caf\xC3\xA9.txt", "deep/er/still/file.bin", "empty.bin",
                                      "manifest.toml"}));
  write_bytes("first.snesmod", first.bytes);
  // The external unzip tool checks the archive's integrity; this needs unzip on the PATH.
  EXPECT_EQ(std::system("unzip -tq first.snesmod > unzip.log"), 0);

  // New file times and creation order change nothing.
  struct timeval times[2] = {{1000000, 0}, {1000000, 0}};
  // Sets b.txt's access and modification times to 1000000 seconds; the identical export after
  // re-initialising shows that file times are not stored.
  utimes((a / "packages/trip.pkg/1.0.0/b.txt").c_str(), times);
  ASSERT_TRUE(mod_runtime_initialize(a, "brinmoor", mod_fixture_sha(), nullptr));
  EXPECT_EQ(export_package("trip.pkg", "1.0.0").bytes, first.bytes);

  // Re-initialising over b makes it the runtime root; install_blob is given the expected digest,
  // and the package exported back from b must match byte for byte.
  ASSERT_TRUE(mod_runtime_initialize(b, "brinmoor", mod_fixture_sha(), nullptr));
  char id[64], version[32], error[256];
  ASSERT_EQ(snes_mod_runtime_install_blob_c(first.bytes.data(), (uint32_t)first.bytes.size(), first.digest.c_str(), id,
                                            sizeof id, version, sizeof version, error, sizeof error),
            1)
      << error;
  const Export second = export_package("trip.pkg", "1.0.0");
  EXPECT_EQ(second.bytes, first.bytes);
  EXPECT_EQ(second.digest, first.digest);
  char digest[65];
  // A null version is accepted here, where only 1.0.0 is installed.
  EXPECT_EQ(snes_mod_runtime_package_digest_c("trip.pkg", nullptr, digest, sizeof digest), 1);
  EXPECT_EQ(digest, first.digest);
}

TEST_F(ArchiveExport, ManifestOnlyPackageLayout) {
  const std::string text = manifest("solo.pkg", "1.0.0");
  mod_fixture_write((a / "packages/solo.pkg/1.0.0/manifest.toml").string(), text);
  ASSERT_TRUE(mod_runtime_initialize(a, "brinmoor", mod_fixture_sha(), nullptr));
  const Export e = export_package("solo.pkg", "1.0.0");
  ASSERT_EQ(e.result, 1) << e.error;
  const size_t n = text.size();
  // 30-byte local header, 13-byte name "manifest.toml", the n stored bytes, 46-byte central
  // header, the name again, and a 22-byte end record, with no extra fields or comment.
  ASSERT_EQ(e.bytes.size(), 30 + 13 + n + 46 + 13 + 22);
  const uint8_t *end = e.bytes.data() + e.bytes.size() - 22;
  // Reads a little-endian 32-bit value; the cast on p[3] keeps the shift by 24 out of signed int.
  auto get32 = [](const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; };
  EXPECT_EQ(get32(end), 0x06054B50u);
  // The central directory size, 46 + 13, sits at offset 12 of the end record; its offset, 30 + 13
  // + n, sits at offset 16.
  EXPECT_EQ(get32(end + 12), 59u);
  EXPECT_EQ(get32(end + 16), 43u + n);
  // No times, attributes or flags anywhere: bytes 6-13 of the local header
  // and 8-15, 32-45 of the central header are zero.
  for (int i = 6; i < 14; i++) EXPECT_EQ(e.bytes[(size_t)i], 0) << i;
  const uint8_t *central = e.bytes.data() + 43 + n;
  EXPECT_EQ(get32(central), 0x02014B50u);
  for (int i : {8, 9, 12, 13, 14, 15, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45}) EXPECT_EQ(central[i], 0) << i;
}

TEST_F(ArchiveExport, PackingFailures) {
  // Calls zip_store_tree directly on this directory, which each case rebuilds from nothing.
  const fs::path root = fs::path(tmp.path) / "packing";
  struct Case {
    const char *name;
    void (*setup)(const fs::path &root, const fs::path &tmp);
    std::string error;  // with the placeholder ROOT for the package path
  };
  const Case cases[] = {
      {"no directory", [](const fs::path &, const fs::path &) {}, "cannot walk the package: No such file or directory"},
      {"only directories", [](const fs::path &r, const fs::path &) { fs::create_directories(r / "x/y"); },
       "package directory is empty"},
      {"link to outside",
       [](const fs::path &r, const fs::path &t) {
         mod_fixture_write((t / "secret.txt").string(), "secret");
         mod_fixture_write((r / "manifest.toml").string(), "m");
         // A link resolving outside the root is refused and named by its own path.
         fs::create_symlink(t / "secret.txt", r / "link.txt");
       },
       "unsafe path in package: link.txt"},
      {"4097 files fail before any read",
       [](const fs::path &r, const fs::path &t) {
         mod_fixture_write((t / "secret.txt").string(), "secret");
         // Sorted first: a read would stop here with another message.
         fs::create_directories(r);
         // "0000" sorts before every "f<n>", so reading in order would stop on the link; getting
         // "too many files" shows the count, 4097 entries here, is checked before any content is
         // read.
         fs::create_symlink(t / "secret.txt", r / "0000");
         for (int i = 1; i < 4097; i++) std::ofstream(r / ("f" + std::to_string(i)));
       },
       "package has too many files"},
      {"invalid UTF-8 name",
       [](const fs::path &r, const fs::path &) { mod_fixture_write((r / "bad\xFF.txt").string(), "x"); },
       "unsafe path in package: bad\xFF.txt"},
  };
  for (const Case &c : cases) {
    // Each case starts from a root that does not exist.
    fs::remove_all(root);
    c.setup(root, tmp.path);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(zip_store_tree(root, bytes, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  // A link that stays inside keeps its own name and packs the target's bytes.
  fs::remove_all(root);
  mod_fixture_write((root / "manifest.toml").string(), "m");
  // The link's relative target resolves next to the link, so it stays inside the root and the
  // entry is packed under the name alias.toml.
  fs::create_symlink("manifest.toml", root / "alias.toml");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(zip_store_tree(root, bytes, nullptr));
  EXPECT_EQ(entry_names(bytes), (std::vector<std::string>{"alias.toml", "manifest.toml"}));
}

TEST_F(ArchiveExport, ExportAndDigestEntryPoints) {
  struct Case {
    const char *name;
    const char *id;
    const char *version;
    uint32_t digest_capacity;
    std::string error;
  };
  // Each failure leaves no blob, an empty digest and exactly this error; 64 bytes cannot hold a
  // digest and its NUL, and the built-in package has no directory to walk.
  const Case cases[] = {
      {"null id", nullptr, "1.0.0", 65, "bad arguments"},
      {"null version", "trip.pkg", nullptr, 65, "bad arguments"},
      {"unknown package", "nope.pkg", "1.0.0", 65, "not installed: nope.pkg"},
      {"unknown version", "trip.pkg", "9.9", 65, "trip.pkg is not installed at version 9.9"},
      {"digest buffer", "trip.pkg", "1.0.0", 64, "digest buffer too small"},
      {"built-in package", "halvex.diagnostics.coverage", "1.0.0", 65,
       "cannot walk the package: No such file or directory"},
  };
  for (const Case &c : cases) {
    const Export e = export_package(c.id, c.version, c.digest_capacity);
    EXPECT_EQ(e.result, 0) << c.name;
    EXPECT_EQ(e.error, c.error) << c.name;
    EXPECT_TRUE(e.bytes.empty()) << c.name;
    EXPECT_EQ(e.digest, "") << c.name;
  }
  void *blob = nullptr;
  uint32_t size = 0;
  // The digest and error outputs are optional: nullptr with capacity 0 still exports.
  ASSERT_EQ(snes_mod_runtime_export_package_c("trip.pkg", "1.0.0", &blob, &size, nullptr, 0, nullptr, 0), 1);
  EXPECT_GT(size, 0u);
  snes_mod_runtime_free_blob_c(blob);
  snes_mod_runtime_free_blob_c(nullptr);

  char digest[65] = "x";
  // A 64-byte digest buffer fails and is cleared; an empty version is accepted like a null one; a
  // null output with capacity 0 still succeeds; a null id or unknown package fails.
  EXPECT_EQ(snes_mod_runtime_package_digest_c("trip.pkg", "1.0.0", digest, 64), 0);
  EXPECT_STREQ(digest, "");
  EXPECT_EQ(snes_mod_runtime_package_digest_c("trip.pkg", "", digest, 65), 1);
  EXPECT_EQ(strlen(digest), 64u);
  EXPECT_EQ(snes_mod_runtime_package_digest_c("trip.pkg", "1.0.0", nullptr, 0), 1);
  EXPECT_EQ(snes_mod_runtime_package_digest_c(nullptr, "1.0.0", digest, 65), 0);
  EXPECT_EQ(snes_mod_runtime_package_digest_c("nope.pkg", nullptr, digest, 65), 0);
}

TEST_F(ArchiveExport, DigestCacheRemembersFailuresUntilAnInstallOfThatVersion) {
  char digest[65];
  EXPECT_EQ(snes_mod_runtime_package_digest_c("trip.pkg", "2.0.0", digest, sizeof digest), 0);
  EXPECT_EQ(state().digest_cache.count("trip.pkg@2.0.0"), 1u);
  // The lambda keeps 1.0.0's digest taken before the file is changed below.
  const std::string old_digest = [&] {
    EXPECT_EQ(snes_mod_runtime_package_digest_c("trip.pkg", "1.0.0", digest, sizeof digest), 1);
    return std::string(digest);
  }();

  // Content changed on disk keeps its cached digest until something installs it.
  mod_fixture_write((a / "packages/trip.pkg/1.0.0/b.txt").string(), "changed");
  EXPECT_EQ(snes_mod_runtime_package_digest_c("trip.pkg", "1.0.0", digest, sizeof digest), 1);
  EXPECT_EQ(digest, old_digest);

  // Installing 2.0.0 and a changed 1.0.0 drops exactly their entries, in
  // the claim cache too.
  state().claim_cache["trip.pkg@1.0.0"] = true;
  state().claim_cache["other.pkg@1.0.0"] = true;
  for (const char *version : {"2.0.0", "1.0.0"}) {
    // Each version is built under tmp/src/<version> with an extra new.txt and packed with the same
    // packer, so the digest handed to the install matches the blob.
    mod_fixture_write((fs::path(tmp.path) / "src" / version / "manifest.toml").string(), manifest("trip.pkg", version));
    mod_fixture_write((fs::path(tmp.path) / "src" / version / "new.txt").string(), version);
    std::vector<uint8_t> zip;
    ASSERT_TRUE(zip_store_tree(fs::path(tmp.path) / "src" / version, zip, nullptr));
    const std::string sha = archive_hex_digest(zip.data(), zip.size());
    ASSERT_EQ(snes_mod_runtime_install_blob_c(zip.data(), (uint32_t)zip.size(), sha.c_str(), nullptr, 0, nullptr, 0,
                                              nullptr, 0),
              1);
    EXPECT_EQ(snes_mod_runtime_package_digest_c("trip.pkg", version, digest, sizeof digest), 1) << version;
    EXPECT_EQ(digest, sha) << version;  // an installed tree packs back to the archive it came from
  }
  EXPECT_EQ(state().claim_cache.count("trip.pkg@1.0.0"), 0u);
  EXPECT_EQ(state().claim_cache.count("other.pkg@1.0.0"), 1u);
}

}  // namespace
