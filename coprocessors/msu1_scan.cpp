// The MSU-1 pack scan: a base naming a directory becomes "<dir>/<prefix>",
// where prefix is the most common "<prefix>-<n>.pcm" in it. Names are sorted
// first, so that a tie resolves the same way on every file system.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "coprocessors/msu1_internal.h"

namespace {

constexpr size_t kMaxPrefixes = 16;

// The prefix length of a track name, or 0 when the name is no track.
size_t track_prefix_length(const std::string &name) {
  const size_t n = name.size();
  if (n < 7) return 0;
  const char *ext = name.c_str() + n - 4;
  if (ext[0] != '.') return 0;
  for (int k = 0; k < 3; k++) {
    char c = ext[1 + k];
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c != "pcm"[k]) return 0;
  }
  size_t i = n - 4;
  if (i == 0 || name[i - 1] < '0' || name[i - 1] > '9') return 0;
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') i--;
  if (i == 0 || name[i - 1] != '-') return 0;
  const size_t dash = i - 1;
  return dash >= 1 && dash <= kMsu1BaseCapacity - 1 ? dash : 0;
}

}  // namespace

bool msu1_scan_directory(char *base, size_t capacity) {
  std::error_code ec;
  if (!std::filesystem::is_directory(base, ec) || ec) return false;
  std::string dir = base;
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();

  std::vector<std::string> names;
  std::filesystem::directory_iterator it(std::filesystem::path(base), ec), end;
  for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());

  std::vector<std::pair<std::string, int>> counts;
  for (const std::string &name : names) {
    const size_t len = track_prefix_length(name);
    if (!len) continue;
    const std::string prefix = name.substr(0, len);
    auto found = std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == prefix; });
    if (found != counts.end()) found->second++;
    else if (counts.size() < kMaxPrefixes) counts.push_back({prefix, 1});
  }
  if (counts.empty()) return true;  // no tracks: the directory itself stays the base
  size_t best = 0;
  for (size_t k = 1; k < counts.size(); k++)
    if (counts[k].second > counts[best].second) best = k;
  std::string joined = dir + "/" + counts[best].first;
  if (joined.size() > capacity - 1) joined.resize(capacity - 1);
  std::memcpy(base, joined.c_str(), joined.size() + 1);
  std::printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", base, counts[best].second);
  std::fflush(stdout);
  return true;
}
