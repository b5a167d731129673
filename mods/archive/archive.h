// Package archives: the entry-name rule both directions share, the inflate
// of raw DEFLATE (RFC 1951) entries, the ZIP reader that checks an archive in
// memory before anything touches the disk, the install of a received
// archive, the deterministic stored-ZIP writer with the package digest it
// defines, the cosmetic claims with the host's allowlist, and the package
// queries.
//
// Every size and offset read from an archive is added in 64 bits, so no
// header can wrap a check. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_state.h"

namespace Halvex {

// The largest archive, expanded archive or packed package: 256 MiB.
inline constexpr uint64_t kArchiveSizeLimit = 268435456;
inline constexpr uint32_t kArchiveMaxEntries = 4096;

// Whether a text may name an archive entry: 1 to 512 bytes, no leading "/"
// or "\", no drive designator, no NUL or control byte, and after lexical
// normalisation no empty, "." or ".." component. `normalised`, when given,
// receives the normalised name (the name the entry lands at).
bool safe_archive_name(std::string_view name, std::string *normalised = nullptr);

// Decodes one raw DEFLATE stream (base/deflate/deflate_walk.h); `out` must
// come out exactly `expected_size` bytes long. Never writes past
// expected_size. A dynamic block whose code has no symbol at all is refused.
bool inflate_deflate(const uint8_t *data, size_t data_size, size_t expected_size, std::vector<uint8_t> &out);

struct ZipEntry {
  std::string name;  // backslashes replaced, normalised, a directory's final "/" kept
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t size = 0;
  uint32_t local_offset = 0;
  bool directory = false;
};

// Checks an archive held in memory (end record, central directory, every
// record's flags, method, name and the expanded total, the root manifest)
// and lists its entries. Nothing is read from or written to disk.
bool zip_read_directory(const uint8_t *archive, size_t size, std::vector<ZipEntry> &entries, std::string *error);
// The content of one file entry: local header, payload bounds, stored size
// or DEFLATE, CRC-32.
bool zip_entry_content(const uint8_t *archive, size_t size, const ZipEntry &entry, std::vector<uint8_t> &content,
                       std::string *error);

// Installs the archive file at `archive` under Runtime.root.
bool install_archive(const std::filesystem::path &archive, std::string &id_out, std::string &version_out,
                     std::string *error);
// Removes .staging-* and .incoming-* entries an interrupted install left in
// the mods root, after putting back an installed version that a reinstall
// had moved aside (.staging-<t>.previous) when its place is still empty.
void archive_remove_leftovers(const std::filesystem::path &root);
// The monotonic clock reading that names transient entries; tests swap it
// to provoke a collision.
extern uint64_t (*archive_ticks)(void);
// Called by a reinstall after the installed version moved aside and before
// the new one moves in: null, except for tests that end the process there.
extern void (*archive_between_renames)(void);

// Appends a 32-bit value, lowest byte first.
void put32(std::vector<uint8_t> &bytes, uint32_t value);
// Packs the regular files below `root` into a deterministic stored ZIP.
bool zip_store_tree(const std::filesystem::path &root, std::vector<uint8_t> &bytes, std::string *error);
// SHA-256 of bytes as 64 lowercase hex digits.
std::string archive_hex_digest(const uint8_t *data, size_t size);
// The cached package digest of an installed version.
bool package_digest(const std::string &id, const std::string &version, std::string &out);

bool claim_admissible(const Package &package, const Feature &feature);
bool cosmetic_allowed(const Package &package);

// Whether a feature is on, with the selection entries created on the way
// (the validation's feature state rule).
bool archive_feature_on(Runtime &runtime, const Package &package, const Feature &feature);
// The chosen path of a resource, empty when none is chosen.
std::string archive_resource_path(Runtime &runtime, const Package &package, const Resource &resource);
// Whether the chosen path satisfies the resource.
bool archive_resource_ok(const Resource &resource, const std::string &path);
// Rebuilds Runtime.validation after the selection changed.
void archive_refresh_validation(void);

// Bounded copy of a text into a caller buffer as snprintf("%s") would.
void archive_copy_out(char *out, uint32_t capacity, std::string_view text);

}  // namespace Halvex

