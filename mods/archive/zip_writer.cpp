// The deterministic stored ZIP of a package directory: same content, same
// bytes, wherever and whenever it is packed. No times, attributes, extra
// fields or directory entries; files in a fixed order.
#include <algorithm>
#include <system_error>

#include "mods/archive/archive.h"
#include "base/digest/digest.h"

namespace Halvex {
namespace {

namespace fs = std::filesystem;

// What the central directory repeats for one entry; offset is where that entry's local header
// starts within bytes.
struct OutEntry {
  std::string name;
  uint32_t crc = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
};

// One regular file from the walk; decodable turns false when any path component is not well-formed
// UTF-8.
struct Walked {
  fs::path path;
  std::string name;                   // relative, "/"-separated UTF-8
  std::vector<std::u16string> parts;  // sort key, one per component
  bool decodable = true;
};

// Little-endian, low 16 bits only: 0x0403 is written as 03 04.
void put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}

bool fail(std::string *error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// UTF-8 to UTF-16 code units; false for a malformed sequence.
bool to_utf16(std::string_view s, std::u16string &out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = (uint8_t)s[i];
    uint32_t cp;
    size_t n;
    // The lead byte fixes n, the count of continuation bytes, and its payload bits; a stray
    // continuation byte is malformed.
    if (c < 0x80) n = 0, cp = c;
    else if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
    else return false;
    // The sequence must end inside s: a 3-byte lead at 0 of a 2-byte s gives 0 + 2 >= 2 and is
    // refused.
    if (i + n >= s.size() && n) return false;
    for (size_t k = 1; k <= n; k++) {
      if (((uint8_t)s[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | ((uint8_t)s[i + k] & 0x3F);
    }
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, such as C0 80 decoding to 0 with n = 1, and surrogate values.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // U+1F600 leaves 0xF600, giving the pair 0xD83D, 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back((char16_t)(0xD800 + (cp >> 10)));
      out.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back((char16_t)cp);
    }
    i += n + 1;
  }
  return true;
}

// Component by component, so a/x sorts before a-b/x.
bool path_less(const Walked &a, const Walked &b) {
  // Compares UTF-16 code units, so the order comes from the names rather than the order the walk
  // listed them in.
  return std::lexicographical_compare(a.parts.begin(), a.parts.end(), b.parts.begin(), b.parts.end());
}

// True when root's components lead p, p equal to root included; the caller passes canonical paths,
// so links and .. are already resolved.
bool inside(const fs::path &root, const fs::path &p) {
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q)
    if (q == p.end() || *r != *q) return false;
  return true;
}

}  // namespace

void put32(std::vector<uint8_t> &bytes, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes.push_back((uint8_t)(value >> (8 * i)));
}

std::string archive_hex_digest(const uint8_t *data, size_t size) {
  uint8_t digest[32];
  sha256_compute(data, size, digest);
  char hex[2 * sizeof digest + 1];
  digest_hex(digest, sizeof digest, hex);
  return hex;
}

// Appends without clearing bytes: entry offsets and the size limit count from the vector's start.
// On false, error holds the reason and bytes may hold a partial archive.
bool zip_store_tree(const fs::path &root, std::vector<uint8_t> &bytes, std::string *error) {
  std::error_code ec;
  std::vector<Walked> files;
  {
    // With no options, linked directories are not descended into; a link to a file still passes
    // the regular-file test, which follows it.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) return fail(error, "cannot walk the package: " + ec.message());
    // A failed increment sets ec, ends the walk and is reported below.
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code kind;
      if (!fs::is_regular_file(it->path(), kind)) continue;  // vanished or unclassifiable: skipped
      Walked w;
      w.path = it->path();
      const fs::path rel = w.path.lexically_relative(root);
      for (const fs::path &part : rel) {
        std::string p = part.string();
        std::replace(p.begin(), p.end(), '\\', '/');
        if (!w.name.empty()) w.name.push_back('/');
        w.name += p;
        w.parts.emplace_back();
        if (!to_utf16(p, w.parts.back())) w.decodable = false;
      }
      files.push_back(std::move(w));
      // One past the limit is enough for the check below to tell too many files from exactly the
      // maximum.
      if (files.size() > kArchiveMaxEntries) break;  // already too many: nothing more to learn
    }
    if (ec) return fail(error, "cannot walk the package: " + ec.message());
  }
  if (files.empty()) return fail(error, "package directory is empty");
  if (files.size() > kArchiveMaxEntries) return fail(error, "package has too many files");
  for (const Walked &w : files)
    if (!w.decodable) return fail(error, "unsafe path in package: " + w.name);
  std::sort(files.begin(), files.end(), path_less);

  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return fail(error, "cannot walk the package: " + ec.message());
  std::vector<OutEntry> out;
  out.reserve(files.size());
  std::vector<uint8_t> content;
  for (const Walked &w : files) {
    // lexically_relative yields an empty path when the file cannot be expressed relative to root.
    if (w.name.empty()) return fail(error, "cannot relativize " + w.path.string());
    // The entry keeps its walked name; a link is packed only when what it
    // resolves to lies inside the package.
    const fs::path target = fs::canonical(w.path, ec);
    if (ec) return fail(error, "cannot relativize " + w.path.string());
    if (!safe_archive_name(w.name) || !inside(canonical_root, target))
      return fail(error, "unsafe path in package: " + w.name);
    if (!read_file(w.path, content, error)) return false;
    // Counts what has been written plus this file's data; its own header and name and the central
    // directory are not counted.
    if ((uint64_t)bytes.size() + content.size() > kArchiveSizeLimit)
      return fail(error, "package exceeds the archive size limit");
    // offset is taken before the header is written, so it points at the header's signature.
    OutEntry e{w.name, crc32_compute(content.data(), content.size()), (uint32_t)content.size(),
               (uint32_t)bytes.size()};
    // Local file header: 30 fixed bytes, the name, then the data; both sizes are equal since
    // nothing is compressed.
    put32(bytes, 0x04034B50);
    put16(bytes, 20);  // version needed
    put16(bytes, 0);   // flags
    put16(bytes, 0);   // stored
    put16(bytes, 0);   // time
    put16(bytes, 0);   // date
    put32(bytes, e.crc);
    put32(bytes, e.size);
    put32(bytes, e.size);
    put16(bytes, (uint32_t)e.name.size());
    put16(bytes, 0);  // extra
    bytes.insert(bytes.end(), e.name.begin(), e.name.end());
    bytes.insert(bytes.end(), content.begin(), content.end());
    out.push_back(std::move(e));
  }
  const uint32_t dir_offset = (uint32_t)bytes.size();
  for (const OutEntry &e : out) {
    // Central directory header: 46 fixed bytes then the name, in the same sorted order as the
    // local headers; the four zeros after the versions are flags, method, time and date.
    put32(bytes, 0x02014B50);
    put16(bytes, 20);  // made by
    put16(bytes, 20);  // needed
    put16(bytes, 0);
    put16(bytes, 0);
    put16(bytes, 0);
    put16(bytes, 0);
    put32(bytes, e.crc);
    put32(bytes, e.size);
    put32(bytes, e.size);
    put16(bytes, (uint32_t)e.name.size());
    put16(bytes, 0);  // extra
    put16(bytes, 0);  // comment
    put16(bytes, 0);  // disk
    put16(bytes, 0);  // internal attributes
    put32(bytes, 0);  // external attributes
    put32(bytes, e.offset);
    bytes.insert(bytes.end(), e.name.begin(), e.name.end());
  }
  const uint32_t dir_size = (uint32_t)(bytes.size() - dir_offset);
  // End of central directory record, 22 bytes; the entry counts, like the name lengths, keep only
  // their low 16 bits.
  put32(bytes, 0x06054B50);
  put16(bytes, 0);
  put16(bytes, 0);
  put16(bytes, (uint32_t)out.size());
  put16(bytes, (uint32_t)out.size());
  put32(bytes, dir_size);
  put32(bytes, dir_offset);
  put16(bytes, 0);
  return true;
}

}  // namespace Halvex
