// The ZIP reader: every check of an archive held in memory, before the
// install creates anything. No ZIP64: the 16- and 32-bit fields are the
// whole story, and every sum of them is formed in 64 bits.
#include <map>
#include <set>

#include "mods/archive/archive.h"
#include "base/digest/digest.h"

namespace Halvex {
namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint64_t kEndRecord = 22;
constexpr uint64_t kEndSearch = 22 + 65535;  // the end record plus the longest comment

uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

bool fail(std::string *error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

std::string folded(std::string_view name) {
  std::string out(name);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
  return out;
}

// Two entries that land on one path would install whichever came last, and
// on a file system that ignores letter case (Windows, macOS) so would two
// whose paths differ only in case, or whose folders do: the package would
// differ from one machine to the next. Each path an entry makes (its
// folders and itself) is remembered by its case-folded form with the
// spelling first seen.
bool check_entry_path(std::map<std::string, std::string> &seen, std::set<std::string> &entries,
                      const std::string &name, std::string *error) {
  const std::string path = !name.empty() && name.back() == '/' ? name.substr(0, name.size() - 1) : name;
  if (!entries.insert(folded(path)).second) {
    const auto first = seen.find(folded(path));
    if (first != seen.end() && first->second != path)
      return fail(error, "ZIP entry names differ only in letter case: " + first->second + " and " + path);
    return fail(error, "ZIP entry appears twice: " + path);
  }
  for (size_t end = path.find('/');; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    const auto [at, inserted] = seen.emplace(folded(part), part);
    if (!inserted && at->second != part)
      return fail(error, "ZIP entry names differ only in letter case: " + at->second + " and " + part);
    if (end == std::string::npos) return true;
  }
}

}  // namespace

bool zip_read_directory(const uint8_t *archive, size_t size, std::vector<ZipEntry> &entries, std::string *error) {
  entries.clear();
  if (size < kEndRecord) return fail(error, "not a ZIP archive");
  // The end record, nearest the end first: right at the end when there is
  // no comment, else searched back over the longest comment.
  const uint64_t lowest = size > kEndSearch ? size - kEndSearch : 0;
  uint64_t end = size - kEndRecord;
  for (;;) {
    if (get32(archive + end) == kEndSignature) break;
    if (end == lowest) return fail(error, "ZIP end record is missing");
    end--;
  }
  const uint32_t count = get16(archive + end + 10);
  const uint64_t dir_size = get32(archive + end + 12);
  const uint64_t dir_offset = get32(archive + end + 16);
  if (count > kArchiveMaxEntries || dir_offset + dir_size > size)
    return fail(error, "ZIP central directory is invalid");
  if (count == 0) return fail(error, "archive has no root manifest.toml");

  entries.reserve(count);
  uint64_t at = dir_offset, total = 0;
  bool manifest = false;
  std::map<std::string, std::string> paths;
  std::set<std::string> names;
  for (uint32_t i = 0; i < count; i++) {
    if (at + 46 > size || get32(archive + at) != kCentralSignature) return fail(error, "ZIP entry record is invalid");
    const uint8_t *r = archive + at;
    if (get16(r + 8) & 1) return fail(error, "encrypted ZIP entries are not supported");
    const uint16_t method = get16(r + 10);
    if (method != 0 && method != 8) return fail(error, "ZIP compression method is not supported");
    const uint64_t name_len = get16(r + 28);
    const uint64_t record_end = at + 46 + name_len + get16(r + 30) + get16(r + 32);
    if (record_end > size) return fail(error, "ZIP entry name is truncated");
    std::string name((const char *)r + 46, (size_t)name_len);
    for (char &c : name)
      if (c == '\\') c = '/';
    ZipEntry e;
    e.directory = !name.empty() && name.back() == '/';
    const std::string_view checked = e.directory ? std::string_view(name).substr(0, name.size() - 1) : name;
    std::string normalised;
    if (!safe_archive_name(checked, &normalised)) return fail(error, "unsafe ZIP path: " + name);
    total += get32(r + 24);
    if (total > kArchiveSizeLimit) return fail(error, "expanded archive exceeds the size limit");
    e.name = e.directory ? normalised + "/" : normalised;
    if (!check_entry_path(paths, names, e.name, error)) return false;
    e.method = method;
    e.crc = get32(r + 16);
    e.compressed_size = get32(r + 20);
    e.size = get32(r + 24);
    e.local_offset = get32(r + 42);
    if (!e.directory && e.name == "manifest.toml") manifest = true;
    entries.push_back(std::move(e));
    at = record_end;
  }
  if (!manifest) return fail(error, "archive has no root manifest.toml");
  return true;
}

bool zip_entry_content(const uint8_t *archive, size_t size, const ZipEntry &e, std::vector<uint8_t> &content,
                       std::string *error) {
  const uint64_t local = e.local_offset;
  if (local + 30 > size || get32(archive + local) != kLocalSignature) return fail(error, "ZIP local entry is invalid");
  const uint64_t data = local + 30 + get16(archive + local + 26) + get16(archive + local + 28);
  if (data + e.compressed_size > size) return fail(error, "ZIP entry payload is invalid");
  const uint8_t *payload = archive + data;
  if (e.method == 0) {
    if (e.compressed_size != e.size) return fail(error, "stored ZIP entry has inconsistent size");
    content.assign(payload, payload + e.size);
  } else if (!inflate_deflate(payload, e.compressed_size, e.size, content)) {
    return fail(error, "cannot inflate ZIP entry: " + e.name);
  }
  if (crc32_compute(content.data(), content.size()) != e.crc) return fail(error, "ZIP entry checksum failed: " + e.name);
  return true;
}

}  // namespace Halvex
