// Receiving and installing package archives: Python-made fixtures, the
// hostile-archive table with a listing of everything around the mods root,
// reinstalls, transient entries and the rescan.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "mods/archive/archive.h"
#include "mods/archive/archive_entry.h"
#include "support/mod_fixtures.h"
#include "support/temp_dir.h"
#include "support/zip_craft.h"

using namespace Halvex;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as binary; a file that cannot be opened yields an empty string.
std::string slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every entry below `dir` except the subtree `skip`: kind, and content for
// files and links, so a change anywhere shows.
std::map<std::string, std::string> listing(const fs::path &dir, const fs::path &skip = {}) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The error_code overloads end the walk on an unreadable entry instead of throwing. The map is
  // keyed by full path, so two snapshots compare regardless of traversal order.
  for (fs::recursive_directory_iterator it(dir, ec), end; it != end; it.increment(ec)) {
    // The skipped subtree is recorded by a marker and not descended into. Changes inside it stay
    // invisible, but its removal or replacement still shows.
    if (!skip.empty() && it->path() == skip) {
      it.disable_recursion_pending();
      out[it->path().string()] = "(mods root)";
      continue;
    }
    // symlink_status keeps links from being followed; a link is recorded by its target text.
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) out[it->path().string()] = "link:" + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(st)) out[it->path().string()] = "dir";
    else out[it->path().string()] = "file:" + slurp(it->path());
  }
  return out;
}

// What one install call reported: a result of 1 for success, plus the id, version and error text
// it wrote back.
struct Receive {
  int result = 0;
  std::string id, version, error;
};

// With no digest given, the correct digest of `bytes` is computed, so a test gets past the digest
// check and reaches the archive handling. The three fixed buffers are passed with their sizes.
Receive receive(const std::vector<uint8_t> &bytes, const std::string &digest = "") {
  char id[128], version[64], error[1024];
  Receive r;
  const std::string expected = digest.empty() ? archive_hex_digest(bytes.data(), bytes.size()) : digest;
  r.result = snes_mod_runtime_install_blob_c(bytes.data(), (uint32_t)bytes.size(), expected.c_str(), id, sizeof id,
                                             version, sizeof version, error, sizeof error);
  r.id = id, r.version = version, r.error = error;
  return r;
}

std::string manifest(const std::string &id, const std::string &version) {
  return mod_fixture_manifest(id, version, "main");
}

// Lays out tmp/outside/keep.txt, tmp/parent/sibling.txt and an installed hostile.pkg 1.0.0 with
// data.bin "installed" under tmp/parent/mods. An escaping write would have neighbours to hit, and
// a bad archive for 1.0.0 has an existing version to damage.
struct ArchiveInstall : ::testing::Test {
  TempDir tmp;
  fs::path root;
  void SetUp() override {
    root = fs::path(tmp.path) / "parent" / "mods";
    mod_fixture_write((fs::path(tmp.path) / "outside" / "keep.txt").string(), "outside");
    mod_fixture_write((fs::path(tmp.path) / "parent" / "sibling.txt").string(), "sibling");
    mod_fixture_write((root / "packages/hostile.pkg/1.0.0/manifest.toml").string(), manifest("hostile.pkg", "1.0.0"));
    mod_fixture_write((root / "packages/hostile.pkg/1.0.0/data.bin").string(), "installed");
    // The target is game "brinmoor" with the fixture ROM digest, which every manifest here names.
    ASSERT_TRUE(mod_runtime_initialize(root, "brinmoor", mod_fixture_sha(), nullptr));
  }
};

// The Python script writes four archives. One is stored, one is deflated, and one has a 65535-byte
// comment, the largest the end record allows. The fourth uses a swapped compressor: raw DEFLATE
// (window bits -15) with the Z_FIXED strategy, so only fixed-Huffman blocks appear. Each archive
// must install, and the installed tree must equal what unzip extracts.
TEST_F(ArchiveInstall, PythonMadeArchivesInstallAsUnzipExtractsThem) {
  const char *script =
      "import zipfile,zlib,random,sys\n"
      "random.seed(3)\n"
      "def manifest(kind):\n"
      "  return ('format_version = 1\\nid = \"py.%s\"\\nversion = \"1.0.0\"\\nname = \"py\"\\n[[target]]\\n'\n"
      "          'game_id = \"brinmoor\"\\nrom_sha256 = \"%s\"\\n[[feature]]\\nid = \"main\"\\nname = \"main\"\\n')"
      " % (kind, sys.argv[1])\n"
      "words=[b'sprite',b'tile',b'palette',b'\\x00',b'\\xff\\xfe',b'music ']\n"
      "big=b''.join(random.choice(words) for _ in range(90000))\n"
      "small=b'small text, small text, small text'\n"
      "def make(kind,method,comment=b''):\n"
      "  with zipfile.ZipFile(kind+'.snesmod','w',method) as z:\n"
      "    z.writestr('manifest.toml',manifest(kind))\n"
      "    z.writestr('dir/',b'')\n"
      "    z.writestr('dir/sub/small.txt',small)\n"
      "    z.writestr('big.bin',big)\n"
      "    z.writestr('empty.txt',b'')\n"
      "    z.comment=comment\n"
      "make('stored',zipfile.ZIP_STORED)\n"
      "make('dynamic',zipfile.ZIP_DEFLATED)\n"
      "make('comment',zipfile.ZIP_DEFLATED,b'c'*65535)\n"
      "real=zipfile._get_compressor\n"
      "zipfile._get_compressor=lambda t,l=None: zlib.compressobj(9,zlib.DEFLATED,-15,9,zlib.Z_FIXED)\n"
      "make('fixed',zipfile.ZIP_DEFLATED)\n";
  std::ofstream("make.py") << script;
  // Needs python3 on PATH. The ROM digest goes in as argv[1] so each manifest targets the
  // runtime's ROM.
  ASSERT_EQ(std::system(("python3 make.py " + mod_fixture_sha()).c_str()), 0);
  for (const std::string &kind : {std::string("stored"), std::string("dynamic"), std::string("comment"), std::string("fixed")}) {
    const std::string archive = slurp(kind + ".snesmod");
    const Receive r = receive(std::vector<uint8_t>(archive.begin(), archive.end()));
    ASSERT_EQ(r.result, 1) << kind << ": " << r.error;
    EXPECT_EQ(r.id, "py." + kind);
    EXPECT_EQ(r.version, "1.0.0");
    // An independent extractor gives the reference tree; -o overwrites without prompting.
    ASSERT_EQ(std::system(("unzip -qo " + kind + ".snesmod -d check-" + kind).c_str()), 0);
    const fs::path installed = root / "packages" / ("py." + kind) / "1.0.0";
    std::map<std::string, std::string> got, want;
    // Both listings are re-keyed relative to their own roots so the two trees can be compared.
    for (const auto &[path, what] : listing(installed)) got[fs::relative(path, installed).string()] = what;
    for (const auto &[path, what] : listing("check-" + kind)) want[fs::relative(path, "check-" + kind).string()] = what;
    EXPECT_EQ(got, want) << kind;
    EXPECT_TRUE(state().packages.count("py." + kind));
  }
}

TEST_F(ArchiveInstall, HostileArchivesChangeNothingOutsideTheRoot) {
  const CraftEntry good_manifest = craft_stored("manifest.toml", manifest("hostile.pkg", "1.0.0"));
  const std::string data_name = "data.bin";
  auto with = [&](CraftEntry e) { return craft_zip({good_manifest, e}); };
  auto deflated = [&](const std::string &content, const std::vector<uint8_t> &stream) {
    return with(craft_deflated(data_name, content, stream));
  };
  auto fixed = [](std::vector<FixedSymbol> symbols) {
    BitWriter w;
    craft_fixed_block(w, true, symbols);
    return w.bytes;
  };
  auto dynamic = [](std::vector<uint16_t> lit, std::vector<uint16_t> dist, std::vector<uint32_t> symbols) {
    BitWriter w;
    craft_dynamic_block(w, true, lit, dist, symbols);
    return w.bytes;
  };
  const std::string inflate_error = "cannot inflate ZIP entry: " + data_name;
  struct Case {
    std::string name;
    std::vector<uint8_t> archive;
    std::string error;
  };
  std::vector<Case> cases;
  // Names covered: parent escapes, an absolute path, backslash forms, a drive prefix, a trailing
  // "..", an embedded NUL, the control byte 0x1F and a 513-byte name.
  for (const std::string &bad : std::vector<std::string>{"../x", "/x", "\\x", "..\\x", "C:x", "a/b/..", std::string("a\0b", 3),
                                std::string("a\x1F" "b"), std::string(513, 'n')}) {
    // The expected message shows backslashes as slashes, the form the reader reports.
    std::string shown = bad;
    for (char &c : shown)
      if (c == '\\') c = '/';
    // The message crosses a C buffer, where a NUL ends it.
    cases.push_back({"name " + shown, with(craft_stored(bad, "evil")), ("unsafe ZIP path: " + shown).c_str()});
  }
  // Versions that would escape or nest the version directory are refused by the manifest check.
  for (const std::string &version : {std::string(".."), std::string("../.."), std::string("a/b")})
    cases.push_back({"version " + version, craft_zip({craft_stored("manifest.toml", manifest("hostile.pkg", version))}),
                     "package version is not a plain directory name"});
  cases.push_back({"built-in id",
                   craft_zip({craft_stored("manifest.toml", manifest(std::string(kBuiltinPackageId), "1.0.0"))}),
                   "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."});
  {
    CraftEntry big1 = craft_stored("a", ""), big2 = craft_stored("b", "");
    big1.size = 0x80000000u, big2.size = 0x80000000u;  // 32-bit sum would wrap to 0
    cases.push_back({"declared total", craft_zip({good_manifest, big1, big2}), "expanded archive exceeds the size limit"});
    CraftEnd wrap;
    // 0xFFFFFFF0 + 0x20 overflows 32 bits to 0x10, which would point the central directory near
    // the start of the file.
    wrap.set_dir = true, wrap.dir_offset = 0xFFFFFFF0u, wrap.dir_size = 0x20;
    cases.push_back({"directory wraps", craft_zip({good_manifest}, wrap), "ZIP central directory is invalid"});
    CraftEntry local = craft_stored(data_name, "abc");
    // An offset that wraps when the local header size is added to it.
    local.set_local_offset = true, local.local_offset = 0xFFFFFFF0u;
    cases.push_back({"local offset wraps", with(local), "ZIP local entry is invalid"});
    CraftEntry payload = craft_stored(data_name, "abc");
    // With both sizes at 0xFFFFFFFF, the size-limit check fires first.
    payload.set_compressed_size = true, payload.compressed_size = 0xFFFFFFFFu;
    payload.size = 0xFFFFFFFFu;
    cases.push_back({"payload size wraps", with(payload), "expanded archive exceeds the size limit"});
    // Once the declared size is small, the compressed size alone makes payload start plus length
    // wrap.
    payload.size = 3;
    cases.push_back({"payload end wraps", with(payload), "ZIP entry payload is invalid"});
    CraftEnd many;
    // The end record claims 4097 records while only the manifest's record is present.
    many.set_count = true, many.count = 4097;
    cases.push_back({"4097 records", craft_zip({good_manifest}, many), "ZIP central directory is invalid"});
    CraftEntry enc = craft_stored(data_name, "s");
    // Bit 0 of the ZIP general-purpose flags marks an encrypted entry.
    enc.flags = 1;
    cases.push_back({"encryption", with(enc), "encrypted ZIP entries are not supported"});
    CraftEntry m9 = craft_stored(data_name, "s");
    // Method 9 is outside the methods this reader takes, so it is refused by number.
    m9.method = 9;
    cases.push_back({"method 9", with(m9), "ZIP compression method is not supported"});
  }
  // Two entries for one path, or paths that one file system would take as
  // the same (letter case): which copy lands would depend on the order or
  // the machine, so the archive is refused.
  cases.push_back({"name twice", craft_zip({good_manifest, craft_stored(data_name, "1"), craft_stored(data_name, "2")}),
                   "ZIP entry appears twice: data.bin"});
  cases.push_back({"manifest twice", craft_zip({good_manifest, good_manifest}), "ZIP entry appears twice: manifest.toml"});
  cases.push_back({"same name after normalising",
                   craft_zip({good_manifest, craft_stored(data_name, "1"), craft_stored("x/../data.bin", "2")}),
                   "ZIP entry appears twice: data.bin"});
  cases.push_back({"file and folder of one name",
                   craft_zip({good_manifest, craft_stored("tex", "1"), craft_stored("tex/", "")}),
                   "ZIP entry appears twice: tex"});
  cases.push_back({"names differ in case",
                   craft_zip({good_manifest, craft_stored(data_name, "1"), craft_stored("Data.BIN", "2")}),
                   "ZIP entry names differ only in letter case: data.bin and Data.BIN"});
  cases.push_back({"folders differ in case",
                   craft_zip({good_manifest, craft_stored("tex/a.png", "1"), craft_stored("Tex/b.png", "2")}),
                   "ZIP entry names differ only in letter case: tex and Tex"});
  // lit9 and dist5 fill the largest HLIT/HDIST tables (288 and 32 lengths); dist0 gives every
  // distance code length zero.
  const std::vector<uint16_t> lit9(288, 9), dist5(32, 5), dist0(32, 0);
  // LEN is 2, but NLEN is 0xFEFD instead of its complement 0xFFFD.
  cases.push_back({"bad NLEN", deflated("hi", {0x01, 0x02, 0x00, 0xFD, 0xFE, 'h', 'i'}), inflate_error});
  // After one literal, length code 257 (3 bytes) at distance code 1 (distance 2) reaches one byte
  // before the output start.
  cases.push_back({"distance before start", deflated("aaaa", fixed({{'a'}, {257, 0, 1, 0}, {256}})), inflate_error});
  {
    BitWriter w;
    // BFINAL 1, BTYPE 2, HLIT 0 (257 codes), HDIST 0 (1 code) and HCLEN 15 (all 19 code-length
    // codes), each 5 bits long. Canonical code 1 is then symbol 1, so all 258 lengths read as 1,
    // and 257 one-bit literal/length codes cannot fit.
    w.bits(1, 1), w.bits(2, 2), w.bits(0, 5), w.bits(0, 5), w.bits(15, 4);
    for (int i = 0; i < 19; i++) w.bits(5, 3);
    for (int i = 0; i < 258; i++) w.code(1, 5);
    cases.push_back({"over-subscribed code", deflated("a", w.bytes), inflate_error});
  }
  cases.push_back({"all-zero distance lengths", deflated("o", dynamic(lit9, dist0, {'o', 256})), inflate_error});
  // With 288 lengths, symbol 286 gets a code even though it is not a valid length symbol; emitting
  // it must fail.
  cases.push_back({"HLIT 288 HDIST 32 with 286", deflated("oo", dynamic(lit9, dist5, {'o', 286, 256})), inflate_error});
  // The stream decodes a, b, then 4 bytes from distance 2: "ababab", 6 bytes. This entry declares
  // 5 and the next declares 7.
  cases.push_back({"a byte more", deflated("ababa", fixed({{'a'}, {'b'}, {258, 0, 1, 0}, {256}})), inflate_error});
  cases.push_back({"a byte less", deflated("abababa", fixed({{'a'}, {'b'}, {258, 0, 1, 0}, {256}})), inflate_error});
  // 0x07 reads as BFINAL 1 with BTYPE 3, the reserved block type.
  cases.push_back({"block type 3", deflated("a", {0x07, 0x00}), inflate_error});
  {
    std::vector<uint8_t> cut = fixed({{'a'}, {'b'}, {258, 0, 1, 0}, {256}});
    // Dropping the last byte leaves the end-of-block code unreadable, though the declared content
    // is right.
    cut.pop_back();
    cases.push_back({"cut stream", deflated("ababab", cut), inflate_error});
  }
  // The one good case proves the harness installs what it should.
  cases.push_back({"HLIT 288 HDIST 32 without 286",
                   craft_zip({craft_stored("manifest.toml", manifest("hostile.pkg", "9.0.0")),
                              craft_deflated(data_name, "ok", dynamic(lit9, dist5, {'o', 'k', 256}))}),
                   ""});

  const fs::path installed = root / "packages/hostile.pkg/1.0.0";
  for (const Case &c : cases) {
    // Before each case, snapshots everything under tmp except the mods root's inside, along with
    // the installed 1.0.0 tree. A refused case must leave both unchanged.
    const auto outside_before = listing(tmp.path, root);
    const auto installed_before = listing(installed);
    const Receive r = receive(c.archive);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.result, c.error.empty() ? 1 : 0) << c.name;
    EXPECT_EQ(listing(tmp.path, root), outside_before) << c.name;
    EXPECT_EQ(listing(installed), installed_before) << c.name;
    for (const auto &entry : fs::directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      // rfind(prefix, 0) returns 0 only when the name starts with that prefix, so both must be
      // nonzero: no staging or incoming entry is left in the root.
      EXPECT_TRUE(name.rfind(".staging-", 0) && name.rfind(".incoming-", 0)) << c.name << ": " << name;
    }
  }
  // Only the single good case installed anything, and 1.0.0 kept its data.
  EXPECT_EQ(slurp(root / "packages/hostile.pkg/9.0.0/data.bin"), "ok");
  EXPECT_EQ(slurp(installed / "data.bin"), "installed");
}

TEST_F(ArchiveInstall, BlobOverTheLimitIsRefusedUnread) {
  // The uint32_t cast below keeps this size only while kArchiveSizeLimit + 1 fits in 32 bits.
  const size_t size = (size_t)kArchiveSizeLimit + 1;
  // Any read of this mapping faults: the refusal must come before hashing.
  void *untouched = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(untouched, MAP_FAILED);
  const auto before = listing(tmp.path);
  char error[128];
  // The id and version outputs are null with size 0; only the error buffer is given.
  EXPECT_EQ(snes_mod_runtime_install_blob_c(untouched, (uint32_t)size, "00", nullptr, 0, nullptr, 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "archive is too large");
  EXPECT_EQ(listing(tmp.path), before);
  munmap(untouched, size);
}

TEST_F(ArchiveInstall, ExistingStagingDirectoryIsNeitherUsedNorRemoved) {
  // Pinning the tick source to 42 makes the staging directory ".staging-42", which is created
  // first here so creation fails with EEXIST.
  uint64_t (*saved)(void) = archive_ticks;
  archive_ticks = []() -> uint64_t { return 42; };
  mod_fixture_write((root / ".staging-42/theirs.txt").string(), "theirs");
  const auto before = listing(tmp.path);
  const Receive r = receive(craft_zip({craft_stored("manifest.toml", manifest("hostile.pkg", "1.0.0")),
                                       craft_stored("data.bin", "replacement")}));
  // Restored straight after the install, before the expectations, so a failure cannot leave the
  // hook replaced.
  archive_ticks = saved;
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.error, "cannot create staging directory: File exists");
  // The other party's directory and its file are left as they were.
  EXPECT_EQ(listing(tmp.path), before);
}

TEST_F(ArchiveInstall, ReceiveChecksAndSelection) {
  const std::vector<uint8_t> archive =
      craft_zip({craft_stored("manifest.toml", manifest("hostile.pkg", "2.0.0")), craft_stored("a/../b.txt", "b")});
  std::string digest = archive_hex_digest(archive.data(), archive.size());
  // A trailing space is enough to fail the comparison.
  EXPECT_EQ(receive(archive, digest + " ").error,
            "the package that arrived is not the one the host sent (digest mismatch); nothing was installed");
  char error[128] = "x";
  // A zero size is refused before the digest is looked at.
  EXPECT_EQ(snes_mod_runtime_install_blob_c(archive.data(), 0, digest.c_str(), nullptr, 0, nullptr, 0, error, 128), 0);
  EXPECT_STREQ(error, "nothing was received");
  EXPECT_EQ(snes_mod_runtime_install_blob_c(archive.data(), 5, "", nullptr, 0, nullptr, 0, error, 128), 0);
  EXPECT_STREQ(error, "refusing to install without a digest to check against");

  state().selection["hostile.pkg"].version = "1.0.0";
  // The install below with an upper-case digest must succeed, so the digest comparison ignores
  // case.
  for (char &c : digest) c = (char)toupper(c);
  const Receive r = receive(archive, digest);
  ASSERT_EQ(r.result, 1) << r.error;
  // "a/../b.txt" lands at its normalised name, b.txt.
  EXPECT_EQ(slurp(root / "packages/hostile.pkg/2.0.0/b.txt"), "b");  // landed at the normalised name
  // Installing a new version moves an existing selection for that package onto it.
  EXPECT_EQ(state().selection["hostile.pkg"].version, "2.0.0");
  EXPECT_TRUE(state().packages["hostile.pkg"].count("2.0.0"));
  EXPECT_EQ(selected_package(state(), "hostile.pkg")->version, "2.0.0");

  // Reinstalling replaces the whole directory.
  const Receive again = receive(craft_zip({craft_stored("manifest.toml", manifest("hostile.pkg", "1.0.0"))}));
  ASSERT_EQ(again.result, 1) << again.error;
  // The new 1.0.0 has only a manifest, and the old data.bin is gone: the version directory was
  // replaced, not merged.
  EXPECT_FALSE(fs::exists(root / "packages/hostile.pkg/1.0.0/data.bin"));
  EXPECT_TRUE(fs::exists(root / "packages/hostile.pkg/1.0.0/manifest.toml"));

  // A receive before initialisation is refused, a zero size first.
  state().initialized = false;
  // With the runtime uninitialised, a zero size still reports "nothing was received", so the size
  // check comes before the initialisation check.
  EXPECT_EQ(snes_mod_runtime_install_blob_c(archive.data(), 0, nullptr, nullptr, 0, nullptr, 0, error, 128), 0);
  EXPECT_STREQ(error, "nothing was received");
  EXPECT_EQ(receive(archive).error, "mod runtime is not initialized");
}

TEST_F(ArchiveInstall, FailedRescanKeepsTheOldCatalog) {
  // A broken manifest elsewhere makes the rescan fail after the install.
  mod_fixture_write((root / "packages/broken.pkg/1.0.0/manifest.toml").string(), "this is not toml\n");
  const Receive r = receive(craft_zip({craft_stored("manifest.toml", manifest("hostile.pkg", "3.0.0"))}));
  // The install reports failure because the rescan fails, though the files were written.
  EXPECT_EQ(r.result, 0);
  EXPECT_FALSE(r.error.empty());
  EXPECT_TRUE(fs::exists(root / "packages/hostile.pkg/3.0.0/manifest.toml"));  // the files stay
  EXPECT_TRUE(state().packages.count("hostile.pkg"));
  // The catalog from before the install is kept: hostile.pkg is listed but not 3.0.0, and the
  // built-in package is still present.
  EXPECT_FALSE(state().packages["hostile.pkg"].count("3.0.0"));
  EXPECT_TRUE(state().packages.count(std::string(kBuiltinPackageId)));
}

TEST_F(ArchiveInstall, InitialisationRemovesLeftoverTransientEntries) {
  mod_fixture_write((root / ".staging-1/x").string(), "x");
  mod_fixture_write((root / ".incoming-2.snesmod").string(), "x");
  // ".stagingfile" lacks the hyphen of the transient prefixes, so initialisation keeps it.
  mod_fixture_write((root / ".stagingfile").string(), "kept");
  ASSERT_TRUE(mod_runtime_initialize(root, "brinmoor", mod_fixture_sha(), nullptr));
  EXPECT_FALSE(fs::exists(root / ".staging-1"));
  EXPECT_FALSE(fs::exists(root / ".incoming-2.snesmod"));
  EXPECT_TRUE(fs::exists(root / ".stagingfile"));
}

// A reinstall killed between its two renames (the installed version moved
// aside, the new one not yet in): the next initialisation puts the old
// version back before it sweeps the transient entries away.
TEST_F(ArchiveInstall, AReinstallKilledBetweenItsRenamesKeepsTheOldVersion) {
  const std::vector<uint8_t> archive = craft_zip(
      {craft_stored("manifest.toml", manifest("hostile.pkg", "1.0.0")), craft_stored("data.bin", "replacement")});
  // Flushes stdio before fork so buffered output is not written twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // In the child only, the seam between the two renames kills the process, leaving the disk as a
    // crash at that moment would.
    archive_between_renames = [] { raise(SIGKILL); };
    receive(archive);
    // _exit skips the test framework's exit handlers in the child.
    _exit(0);  // not reached when the seam fires
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A kill by SIGKILL shows the child reached the seam rather than failing earlier.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the install did not reach the seam";
  ASSERT_FALSE(fs::exists(root / "packages/hostile.pkg/1.0.0"));  // the moment the seam stands for

  testing::internal::CaptureStderr();
  // Re-initialising must move the aside copy back, say so on stderr, restore the original data.bin
  // and list 1.0.0 again.
  ASSERT_TRUE(mod_runtime_initialize(root, "brinmoor", mod_fixture_sha(), nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: put hostile.pkg 1.0.0 back after an interrupted reinstall\n");
  EXPECT_EQ(slurp(root / "packages/hostile.pkg/1.0.0/data.bin"), "installed");
  EXPECT_TRUE(state().packages["hostile.pkg"].count("1.0.0"));
  for (const auto &e : fs::directory_iterator(root))
    EXPECT_NE(e.path().filename().string().rfind(".staging-", 0), 0u) << e.path();
}

// An aside copy whose place is taken (the new version made it in before the
// process ended) or whose manifest cannot be read is an ordinary leftover.
TEST_F(ArchiveInstall, AsideCopiesThatCannotGoBackAreSweptAway) {
  // hostile.pkg 1.0.0 is still installed, so this aside copy has no place to return to. Copy 8's
  // manifest cannot be parsed, and copy 9's version is "..". All three are removed while the
  // installed data stays.
  mod_fixture_write((root / ".staging-7.previous/manifest.toml").string(), manifest("hostile.pkg", "1.0.0"));
  mod_fixture_write((root / ".staging-7.previous/data.bin").string(), "older");
  mod_fixture_write((root / ".staging-8.previous/manifest.toml").string(), "not a manifest\n");
  mod_fixture_write((root / ".staging-9.previous/manifest.toml").string(), manifest("hostile.pkg", ".."));
  ASSERT_TRUE(mod_runtime_initialize(root, "brinmoor", mod_fixture_sha(), nullptr));
  EXPECT_EQ(slurp(root / "packages/hostile.pkg/1.0.0/data.bin"), "installed");
  EXPECT_FALSE(fs::exists(root / ".staging-7.previous"));
  EXPECT_FALSE(fs::exists(root / ".staging-8.previous"));
  EXPECT_FALSE(fs::exists(root / ".staging-9.previous"));
}

TEST_F(ArchiveInstall, InstallArchiveNeedsTheExtension) {
  std::string id, version, error;
  std::ofstream("pkg.zip") << "whatever";
  // pkg.zip exists, so the refusal comes from the extension alone.
  EXPECT_FALSE(install_archive("pkg.zip", id, version, &error));
  EXPECT_EQ(error, "SNES mod archives must use the .snesmod extension");
  // With the right extension, a missing file reaches the open and fails there.
  EXPECT_FALSE(install_archive("missing.snesmod", id, version, &error));
  EXPECT_EQ(error, "cannot open missing.snesmod");
}

}  // namespace
