// Installing a package archive: checks in memory, extraction into an
// exclusive staging directory, and a swap into packages/<id>/<version> that
// either completes or leaves the earlier installation in place.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "mods/archive/archive.h"
#include "platform/publish.h"

namespace Halvex {
namespace {

namespace fs = std::filesystem;

uint64_t monotonic_ticks(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

bool fail(std::string *error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// The version becomes one directory under packages/<id>/: anything that
// could name another place, or a name the platform treats specially, is
// refused before packages/ is touched.
bool plain_directory_name(const std::string &v) {
  if (v.empty() || v == "." || v == "..") return false;
  for (char c : v)
    if (c == '/' || c == '\\' || (uint8_t)c < 0x20 || (uint8_t)c == 0x7F) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (v.size() >= 2 && letter(v[0]) && v[1] == ':') return false;
  return true;
}

bool write_whole(const fs::path &path, const std::vector<uint8_t> &content) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = content.empty() || std::fwrite(content.data(), 1, content.size(), f) == content.size();
  // Pushed to the disk before the directory is renamed into place, so a
  // power cut cannot publish a package of empty files.
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  return std::fclose(f) == 0 && ok;
}

bool extract(const std::vector<uint8_t> &archive, const std::vector<ZipEntry> &entries, const fs::path &staging,
             std::string *error) {
  std::vector<uint8_t> content;
  for (const ZipEntry &e : entries) {
    std::error_code ec;
    if (e.directory) {
      fs::create_directories(staging / e.name.substr(0, e.name.size() - 1), ec);
      if (ec) return fail(error, "cannot create archive directory: " + ec.message());
      continue;
    }
    if (!zip_entry_content(archive.data(), archive.size(), e, content, error)) return false;
    const fs::path target = staging / e.name;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
    if (!write_whole(target, content)) return fail(error, "cannot extract archive entry: " + e.name);
  }
  return true;
}

bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

uint64_t (*archive_ticks)(void) = monotonic_ticks;
void (*archive_between_renames)(void) = nullptr;

namespace {

bool ends_with(const std::string &s, const char *suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// A reinstall moves the installed version aside as .staging-<t>.previous and
// only then renames the new one in. When the process dies between the two,
// the version's own folder is missing and the aside copy is the only one
// left: its manifest says where it belongs, and it goes back there. True
// when it was put back (or must stay: it could not be); false when its
// place is taken, so that it is an ordinary leftover.
bool restore_previous(const fs::path &root, const fs::path &previous) {
  Package package;
  std::string error;
  if (!read_manifest(previous / "manifest.toml", package, &error) || package.id == kBuiltinPackageId ||
      !plain_directory_name(package.version))
    return false;
  const fs::path dest = root / "packages" / package.id / package.version;
  std::error_code ec;
  if (fs::symlink_status(dest, ec).type() != fs::file_type::not_found) return false;
  ec.clear();
  fs::create_directories(dest.parent_path(), ec);
  if (!ec) fs::rename(previous, dest, ec);
  if (ec) {
    // Kept where it is rather than swept away: it is the only copy.
    std::fprintf(stderr, "mods: cannot put %s %s back after an interrupted reinstall: %s\n", package.id.c_str(),
                 package.version.c_str(), ec.message().c_str());
    return true;
  }
  platform_sync_parent_dir(dest.c_str());
  std::fprintf(stderr, "mods: put %s %s back after an interrupted reinstall\n", package.id.c_str(),
               package.version.c_str());
  return true;
}

}  // namespace

void archive_remove_leftovers(const fs::path &root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return;
  std::vector<fs::path> leftovers;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (starts_with(name, ".staging-") || starts_with(name, ".incoming-")) leftovers.push_back(it->path());
  }
  // Lone earlier versions go back first: the sweep below would delete them
  // together with the unfinished new copy.
  std::vector<fs::path> sweep;
  for (const fs::path &p : leftovers) {
    const bool previous = ends_with(p.filename().string(), ".previous") &&
                          fs::is_directory(fs::symlink_status(p, ec)) && restore_previous(root, p);
    if (!previous) sweep.push_back(p);
  }
  // remove_all takes a link itself, never what it points to.
  for (const fs::path &p : sweep) fs::remove_all(p, ec);
}

bool install_archive(const fs::path &archive, std::string &id_out, std::string &version_out, std::string *error) {
  if (archive.extension() != ".snesmod") return fail(error, "SNES mod archives must use the .snesmod extension");
  std::vector<uint8_t> bytes;
  if (!read_file(archive, bytes, error)) return false;
  std::vector<ZipEntry> entries;
  if (!zip_read_directory(bytes.data(), bytes.size(), entries, error)) return false;

  Runtime &rt = state();
  std::error_code ec;
  fs::create_directories(rt.root, ec);
  const fs::path staging = rt.root / (".staging-" + std::to_string(archive_ticks()));
  // Exclusive: a directory already there belongs to someone else and is
  // neither written into nor removed.
  if (::mkdir(staging.c_str(), 0755) != 0)
    return fail(error, std::string("cannot create staging directory: ") + std::strerror(errno));
  const auto abandon = [&](std::string *) {  // the message is already in place
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return false;
  };

  if (!extract(bytes, entries, staging, error)) return abandon(error);
  bytes.clear();
  bytes.shrink_to_fit();
  Package package;
  if (!read_manifest(staging / "manifest.toml", package, error)) return abandon(error);
  if (package.id == kBuiltinPackageId) {
    fail(error, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
    return abandon(error);
  }
  if (!plain_directory_name(package.version)) {
    fail(error, "package version is not a plain directory name");
    return abandon(error);
  }

  const fs::path parent = rt.root / "packages" / package.id;
  const fs::path dest = parent / package.version;
  fs::create_directories(parent, ec);
  if (ec) {
    fail(error, "cannot publish installed package: " + ec.message());
    return abandon(error);
  }
  // An earlier installation moves aside first and comes back when the new
  // one cannot move in, so a failed reinstall loses nothing.
  fs::path aside;
  if (fs::symlink_status(dest, ec).type() != fs::file_type::not_found) {
    aside = rt.root / (".staging-" + std::to_string(archive_ticks()) + ".previous");
    fs::rename(dest, aside, ec);
    if (ec) {
      fail(error, "cannot replace the installed package: " + ec.message());
      return abandon(error);
    }
  }
  if (archive_between_renames) archive_between_renames();
  fs::rename(staging, dest, ec);
  if (ec) {
    fail(error, "cannot publish installed package: " + ec.message());
    std::error_code ignored;
    if (!aside.empty()) fs::rename(aside, dest, ignored);
    return abandon(error);
  }
  platform_sync_parent_dir(dest.c_str());
  if (!aside.empty()) fs::remove_all(aside, ec);

  // Changed content must never pass a pin or a file check made for the old.
  const std::string key = package.id + "@" + package.version;
  rt.digest_cache.erase(key);
  rt.claim_cache.erase(key);
  id_out = package.id;
  version_out = package.version;
  return true;
}

}  // namespace Halvex
