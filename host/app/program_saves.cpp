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
#include "platform/paths.h"
#include "platform/publish.h"
#include "runtime/game_info.h"
#include "runtime/state/save_files.h"
#include "runtime/state/save_owner.h"

namespace {

struct FileDigest {
  uint8_t bytes[32];
};

// A folder's saves by the names they go by: the battery save (with its
// backup when asked) and an older build's named after the game, the
// numbered slots in either numbering, the quick slot and the autosave.
// The backup is no save the player would copy to play on, but here it may
// hold the copy the last session replaced.
std::vector<std::string> saves_in(const char *root, bool with_backup) {
  std::vector<std::string> files = {std::string(root) + "/save.srm"};
  if (with_backup) files.push_back(std::string(root) + "/save.srm.bak");
  const RtlGameInfo *info = g_rtl_game_info;
  if (info && info->title && *info->title) files.push_back(std::string(root) + "/" + info->title + ".srm");
  char path[kPlatformPathCapacity];
  for (int number = 0; number <= kAutosaveSlot; number++)
    if (RtlSlotFileIn(root, number, nullptr, path, sizeof path)) files.push_back(path);
  for (const char *name : {"quick", "auto"})
    if (RtlSlotFileIn(root, 0, name, path, sizeof path)) files.push_back(path);
  std::erase_if(files, [](const std::string &file) { return !platform_is_regular_file(file.c_str()); });
  return files;
}

// A file that cannot be read has no digest, and so no copy.
bool digest_of(const std::string &path, FileDigest *digest) {
  size_t length = 0;
  uint8_t *bytes = ReadWholeFile(path.c_str(), &length);
  if (!bytes) return false;
  sha256_compute(bytes, length, digest->bytes);
  std::free(bytes);
  return true;
}

bool same(const FileDigest &a, const FileDigest &b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

std::string record_text(const std::string &path) {
  size_t length = 0;
  uint8_t *bytes = ReadWholeFile(path.c_str(), &length);
  if (!bytes) return "";
  std::string text((const char *)bytes, length < 256 ? length : 256);
  std::free(bytes);
  return text;
}

}  // namespace

bool HostFindProgramSaves(const char *program_saves, ProgramSaves *out) {
  *out = {};
  if (!RtlSaveFolderOfThisRomIn(program_saves, out->folder, sizeof out->folder)) return false;
  const char *root = RtlSaveRoot();
  std::error_code error;
  if (std::filesystem::equivalent(out->folder, root, error)) return false;
  const std::vector<std::string> there = saves_in(out->folder, false), here = saves_in(root, true);
  out->saves_here = !here.empty();
  std::vector<FileDigest> copies;
  for (const std::string &file : here) {
    FileDigest digest;
    if (digest_of(file, &digest)) copies.push_back(digest);
  }
  // Copied now: every save there has its bytes among the saves here.
  bool copied = !there.empty();
  std::string all;
  for (const std::string &file : there) {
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
  const std::string record = std::string(root) + "/" + kProgramSavesCopiedName;
  const std::string text = std::string(hex) + "\n";
  const bool recorded = record_text(record) == text;
  // Only under its own name in this run's own saves folder; a folder in its
  // place stays, and the copy is then known only while its bytes are.
  if (copied && !recorded) platform_publish_file(record.c_str(), text.data(), text.size());
  out->played = copied || recorded;
  return true;
}
