#include <gtest/gtest.h>

#include <string>

#include "support/mod_fixtures.h"
#include "support/mod_fuzz_entry.h"

namespace {

// Fragments that matter to the two readers, spliced into the seed text.
const char *const kTokens[] = {
    "[[", "]]", "[", "]", "=", "\"", "\\", "#", "\n", "\r\n", " ", "0x", "0", "-", "+", ",", "/", "'",
    "true", "false", "[[feature]]", "[[option]]", "[[option.choice]]", "[[plugin]]", "[[variant]]", "[[patch]]",
    "[[resource]]", "[[package]]", "[[shared_resource]]", "[feature.values]", "id = ", "feature = \"music\"",
    "9223372036854775807", "4294967296", "\xEF\xBB\xBF", "\\n", "\\\"", "package_id = ",
};

// Mutates the seed: byte flips, token splices, deletions, line swaps and cuts.
std::string mutate(const std::string &seed, uint32_t &x) {
  auto next = [&x]() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  };
  std::string s = seed;
  // Mostly one edit, so that many inputs still pass the reader; some pile up.
  for (uint32_t edits = next() % 4 ? 1 : 2 + next() % 8; edits; edits--) {
    const size_t at = s.empty() ? 0 : next() % (s.size() + 1);
    switch (next() % 6) {
      case 0:
        if (at < s.size()) s[at] = (char)(s[at] ^ (1u << (next() % 8)));
        break;
      case 1:
        s.insert(at, kTokens[next() % (sizeof kTokens / sizeof *kTokens)]);
        break;
      case 2:
        s.erase(at, next() % 16);
        break;
      case 3: {  // move one line somewhere else
        const size_t start = s.rfind('\n', at);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        const size_t end = s.find('\n', from);
        const std::string line = s.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
        s.erase(from, line.size());
        s.insert(s.empty() ? 0 : next() % (s.size() + 1), line);
        break;
      }
      case 4:
        s.resize(at);
        break;
      default:
        if (at < s.size()) s[at] = (char)next();
        break;
    }
  }
  return s;
}

void run_budget(ModFuzzVerdict (*entry)(const uint8_t *, size_t), const std::string &seed, int inputs) {
  ASSERT_EQ(entry((const uint8_t *)seed.data(), seed.size()), kModFuzzAccepted);
  uint32_t x = 0x2545F491;
  int accepted = 0, refused = 0;
  for (int i = 0; i < inputs; i++) {
    const std::string in = mutate(seed, x);
    const ModFuzzVerdict v = entry((const uint8_t *)in.data(), in.size());
    ASSERT_NE(v, kModFuzzBroken) << "input " << i << ":\n" << in;
    (v == kModFuzzAccepted ? accepted : refused)++;
  }
  // Both outcomes are reached, so the run covers the reader and its refusals.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

// Each mutated manifest is refused with a message or yields a package that
// keeps every rule of the model; the same text always reads the same way.
TEST(ModFuzz, MutatedManifestsAreRefusedOrWellFormed) { run_budget(manifest_fuzz_one, mod_fixture_full_manifest(), 4000); }

// Each mutated selection file, whatever it holds, writes a text that reads
// back cleanly to the same text.
TEST(ModFuzz, MutatedSelectionFilesWriteBackStably) { run_budget(state_fuzz_one, mod_fixture_state_text(), 4000); }

}  // namespace
