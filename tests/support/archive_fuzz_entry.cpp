/*
 * Runs one fuzz input through the ZIP reader or the DEFLATE decoder and sorts the outcome into
 * refused, accepted or broken. The ZIP path reads the directory, holds every name to its own
 * normalised form, sums the declared sizes and decodes each file entry against its declared size
 * and CRC-32. The DEFLATE path takes its declared output size from a two-byte prefix and checks
 * that the decoder keeps to it. A failure that leaves no error text counts as broken.
 */
#include "support/archive_fuzz_entry.h"

#include "mods/archive/archive.h"
#include "base/digest/digest.h"

using namespace Halvex;

ArchiveFuzzVerdict zip_fuzz_one(const uint8_t *data, size_t size) {
  std::vector<ZipEntry> entries;
  std::string error;
  // A refusal must always carry a reason; an empty error after a failed read marks the reader
  // itself as broken.
  if (!zip_read_directory(data, size, entries, &error)) return error.empty() ? kArchiveFuzzBroken : kArchiveFuzzRefused;
  if (entries.empty() || entries.size() > kArchiveMaxEntries) return kArchiveFuzzBroken;
  uint64_t total = 0;
  bool all_decoded = true;
  for (const ZipEntry &e : entries) {
    // A directory name ends in a separator, dropped here before the check; any name that
    // normalisation would change counts as broken.
    std::string name = e.directory ? e.name.substr(0, e.name.size() - 1) : e.name, normalised;
    if (!safe_archive_name(name, &normalised) || normalised != name) return kArchiveFuzzBroken;
    // Directories' declared sizes count toward the total as well.
    total += e.size;
    if (e.directory) continue;
    std::vector<uint8_t> content;
    if (!zip_entry_content(data, size, e, content, &error)) {
      // A decode failure with a message only marks the archive refused, and the remaining entries
      // are still checked.
      if (error.empty()) return kArchiveFuzzBroken;
      all_decoded = false;
      continue;
    }
    if (content.size() != e.size || crc32_compute(content.data(), content.size()) != e.crc) return kArchiveFuzzBroken;
  }
  if (total > kArchiveSizeLimit) return kArchiveFuzzBroken;
  return all_decoded ? kArchiveFuzzAccepted : kArchiveFuzzRefused;
}

ArchiveFuzzVerdict inflate_fuzz_one(const uint8_t *data, size_t size) {
  if (size < 2) return kArchiveFuzzRefused;
  // Little-endian, so the bytes 0x10 0x02 declare 0x0210 = 528 bytes.
  const size_t expected = data[0] | (size_t)data[1] << 8;
  std::vector<uint8_t> out;
  const bool ok = inflate_deflate(data + 2, size - 2, expected, out);
  // The output must have room for the declared size and never hold more than it, whether or not
  // decoding succeeded.
  if (out.size() > expected || out.capacity() < expected) return kArchiveFuzzBroken;
  // A failed decode may stop short; only a success must reach the exact size.
  if (ok && out.size() != expected) return kArchiveFuzzBroken;
  return ok ? kArchiveFuzzAccepted : kArchiveFuzzRefused;
}
