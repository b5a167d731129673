// Seconds and peak memory of package installs at the archive limits (256
// MiB): a stream of empty fixed-code DEFLATE blocks, one entry that inflates
// to 256 MiB, and 4096 stored entries. Each install runs in a child process
// so that its peak resident size is its own.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/archive/archive.h"
#include "base/digest/digest.h"

using namespace Halvex;
namespace fs = std::filesystem;

namespace {

const std::string kManifest =
    "format_version = 1\nid = \"bench.pkg\"\nversion = \"1.0.0\"\nname = \"Bench\"\n[[target]]\n"
    "game_id = \"brinmoor\"\nrom_sha256 = \"" + std::string(64, 'a') + "\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n";

// data holds the bytes as stored (deflated for method 8), size is the expanded length, and crc is
// the expanded content's CRC-32.
struct Entry {
  std::string name;
  uint16_t method;
  std::vector<uint8_t> data;
  uint32_t size, crc;
};

void put16(std::vector<uint8_t> &b, uint32_t v) { b.push_back((uint8_t)v), b.push_back((uint8_t)(v >> 8)); }

// Each local header and its data are written while the central directory gathers each entry's
// header offset; then come the directory and the end record. Times, flags and extra fields are
// zero, and offsets are 32-bit.
void write_zip(const fs::path &path, const std::vector<Entry> &entries) {
  FILE *f = std::fopen(path.c_str(), "wb");
  std::vector<uint8_t> central, h;
  uint64_t offset = 0;
  for (const Entry &e : entries) {
    h.clear();
    put32(h, 0x04034B50), put16(h, 20), put16(h, 0), put16(h, e.method), put32(h, 0);
    put32(h, e.crc), put32(h, (uint32_t)e.data.size()), put32(h, e.size), put16(h, (uint32_t)e.name.size()), put16(h, 0);
    h.insert(h.end(), e.name.begin(), e.name.end());
    std::fwrite(h.data(), 1, h.size(), f);
    std::fwrite(e.data.data(), 1, e.data.size(), f);
    put32(central, 0x02014B50), put16(central, 20), put16(central, 20), put16(central, 0), put16(central, e.method);
    put32(central, 0), put32(central, e.crc), put32(central, (uint32_t)e.data.size()), put32(central, e.size);
    // These three zero words cover the extra and comment lengths, the disk number with the
    // internal attributes, and the external attributes.
    put16(central, (uint32_t)e.name.size()), put32(central, 0), put32(central, 0), put32(central, 0);
    put32(central, (uint32_t)offset);
    central.insert(central.end(), e.name.begin(), e.name.end());
    offset += h.size() + e.data.size();
  }
  std::vector<uint8_t> end;
  put32(end, 0x06054B50), put32(end, 0), put16(end, (uint32_t)entries.size()), put16(end, (uint32_t)entries.size());
  put32(end, (uint32_t)central.size()), put32(end, (uint32_t)offset), put16(end, 0);
  std::fwrite(central.data(), 1, central.size(), f);
  std::fwrite(end.data(), 1, end.size(), f);
  std::fclose(f);
}

Entry stored(const std::string &name, const std::string &text) {
  Entry e{name, 0, std::vector<uint8_t>(text.begin(), text.end()), (uint32_t)text.size(), 0};
  e.crc = crc32_compute(e.data.data(), e.data.size());
  return e;
}

// LSB-first bit appender.
struct Bits {
  std::vector<uint8_t> bytes;
  // used starts at 8, so the first bit opens a new byte.
  int used = 8;
  void put(uint32_t v, int n) {
    for (int i = 0; i < n; i++) {
      if (used == 8) bytes.push_back(0), used = 0;
      bytes.back() |= (uint8_t)(((v >> i) & 1) << used++);
    }
  }
  // put stores v's low bit first, as DEFLATE stores header fields. code stores from the top bit
  // down, as DEFLATE stores Huffman codes.
  void code(uint32_t c, int n) {
    for (int i = n - 1; i >= 0; i--) put((c >> i) & 1, 1);
  }
};

// Empty non-final fixed blocks, 10 bits each, to fill the archive, then one
// final empty block.
void make_empty_blocks(const fs::path &path) {
  const size_t budget = (size_t)kArchiveSizeLimit - 4096;
  Bits period;  // four blocks are exactly five bytes
  // Each block is BFINAL 0, BTYPE 1 (fixed codes) and the seven-zero end-of-block code. That is 10
  // bits, so four blocks fill exactly 40 bits.
  for (int i = 0; i < 4; i++) period.put(0, 1), period.put(1, 2), period.code(0, 7);
  // Size and CRC stay 0: the blocks produce no bytes, and the CRC-32 of no bytes is 0.
  Entry e{"empty.bin", 8, {}, 0, 0};
  e.data.reserve(budget);
  while (e.data.size() + 5 <= budget - 2) e.data.insert(e.data.end(), period.bytes.begin(), period.bytes.end());
  Bits last;
  last.put(1, 1), last.put(1, 2), last.code(0, 7);
  e.data.insert(e.data.end(), last.bytes.begin(), last.bytes.end());
  write_zip(path, {stored("manifest.toml", kManifest), e});
}

// One literal, then copies of 258 bytes at distance 1.
void make_one_big_entry(const fs::path &path) {
  // The count keeps the one literal plus copies*258 bytes, together with the manifest, within
  // kArchiveSizeLimit.
  const uint64_t copies = (kArchiveSizeLimit - kManifest.size() - 1) / 258;
  Bits b;
  b.put(1, 1), b.put(1, 2);
  // Fixed codes give literals 0 to 143 the eight bits from 0x30 onward, so this is 'a'.
  b.code(0x30 + 'a', 8);
  // Length 258 is code 285, one of the eight-bit codes from 0xC0 that cover 280 to 287. Distance
  // code 0 is distance 1, so each copy repeats 'a' 258 times.
  for (uint64_t i = 0; i < copies; i++) b.code(0xC0 + 285 - 280, 8), b.code(0, 5);
  b.code(0, 7);
  Entry e{"big.bin", 8, std::move(b.bytes), (uint32_t)(1 + copies * 258), 0};
  // The CRC is taken over the full expanded content, built here in the parent.
  std::vector<uint8_t> content(e.size, 'a');
  e.crc = crc32_compute(content.data(), content.size());
  write_zip(path, {stored("manifest.toml", kManifest), e});
}

void make_many_entries(const fs::path &path) {
  std::vector<Entry> entries{stored("manifest.toml", kManifest)};
  // One MiB is left for the manifest and headers, and the other 4095 entries share the rest
  // equally.
  const size_t each = ((size_t)kArchiveSizeLimit - (1 << 20)) / 4095;
  std::string content(each, 'x');
  for (int i = 1; i < 4096; i++) {
    // The first byte varies with i, and the names spread the files over 64 directories.
    content[0] = (char)i;
    entries.push_back(stored("d" + std::to_string(i % 64) + "/f" + std::to_string(i) + ".bin", content));
  }
  write_zip(path, entries);
}

void run(const char *label, const fs::path &archive, const fs::path &root) {
  std::fflush(stdout);  // or the child prints the parent's buffered lines again
  // The child's getrusage peak covers this install alone. ru_maxrss counts kilobytes, as Linux
  // reports it, hence the division by 1024.
  const pid_t pid = fork();
  if (pid == 0) {
    state().root = root;
    std::string id, version, error;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = install_archive(archive, id, version, &error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-34s %s  %7.2f s  peak %6.1f MiB\n", label, ok ? "ok    " : "FAILED", seconds,
                usage.ru_maxrss / 1024.0);
    if (!ok) std::printf("  %s\n", error.c_str());
    std::fflush(stdout);
    // _exit ends the child without running exit handlers or flushing stdio buffers again.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::error_code ec;
  // Removing the root lets the next case start without the previous install's files.
  fs::remove_all(root, ec);
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("bench-archive-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("package install at the 256 MiB limits (one core)\n");
  const struct {
    const char *label;
    void (*make)(const fs::path &);
  } cases[] = {
      {"empty fixed blocks (256 MiB stream)", make_empty_blocks},
      {"one entry inflating to 256 MiB", make_one_big_entry},
      {"4096 stored entries (256 MiB)", make_many_entries},
  };
  for (const auto &c : cases) {
    const fs::path archive = dir / "case.snesmod";
    c.make(archive);
    run(c.label, archive, dir / "root");
    fs::remove(archive);
  }
  fs::remove_all(dir);
  return 0;
}
