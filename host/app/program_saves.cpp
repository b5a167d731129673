#include "host/app/program_saves.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "base/text/text_util.h"
#include "platform/publish.h"
#include "runtime/state/save_files.h"
#include "runtime/state/save_owner.h"

namespace {

struct FileDigest {
  uint8_t bytes[32];
};

// A folder's saves a player would copy to play on (RtlSaveFilesIn): the
// battery save, the slots, the quick slot and the autosave; here also the
// backup, which may hold the copy the last session replaced.
std::vector<SaveName> saves_in(const char *root, bool with_backup) {
  std::vector<SaveName> files;
  for (const SaveFileIn &file : RtlSaveFilesIn(root)) {
    if (file.kind == kSaveFileStateAside || (file.kind == kSaveFileBatteryBackup && !with_backup)) continue;
    files.push_back(file.name);
  }
  return files;
}

// A file that cannot be read has no digest, and so no copy.
bool digest_of(const SaveName &save, FileDigest *digest) { return RtlSaveFileDigest(save, digest->bytes); }

bool same(const FileDigest &a, const FileDigest &b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

// The record is the program's own: a link at its name is read as no record.
std::string record_text(const SaveName &record) {
  std::vector<uint8_t> bytes;
  if (!RtlReadSaveFile(record, &bytes)) return "";
  return std::string(bytes.begin(), bytes.begin() + (bytes.size() < 256 ? bytes.size() : 256));
}

}  // namespace

bool HostFindProgramSaves(const char *program_saves, ProgramSaves *out) {
  *out = {};
  if (!RtlSaveFolderOfThisRomIn(program_saves, out->folder, sizeof out->folder)) return false;
  const char *root = RtlSaveRoot();
  std::error_code error;
  if (std::filesystem::equivalent(out->folder, root, error)) return false;
  const std::vector<SaveName> there = saves_in(out->folder, false), here = saves_in(root, true);
  out->saves_here = !here.empty();
  std::vector<FileDigest> copies;
  for (const SaveName &file : here) {
    FileDigest digest;
    if (digest_of(file, &digest)) copies.push_back(digest);
  }
  // Copied now: every save there has its bytes among the saves here.
  bool copied = !there.empty();
  std::string all;
  for (const SaveName &file : there) {
    FileDigest digest = {};
    if (!digest_of(file, &digest)) copied = false;
    else if (std::none_of(copies.begin(), copies.end(), [&](const FileDigest &c) { return same(c, digest); }))
      copied = false;
    all.append((const char *)digest.bytes, sizeof digest.bytes);
  }
  uint8_t total[32];
  sha256_compute(all.data(), all.size(), total);
  char hex[65];
  digest_hex(total, sizeof total, hex);
  const SaveName record = RtlSaveRecordName(root, kProgramSavesCopiedName);
  const std::string text = std::string(hex) + "\n";
  const bool recorded = record_text(record) == text;
  // Only under its own name in this run's own saves folder; a folder in its
  // place stays, and the copy is then known only while its bytes are.
  if (copied && !recorded)
    platform_publish_save(record, text.data(), text.size());
  out->played = copied || recorded;
  return true;
}
