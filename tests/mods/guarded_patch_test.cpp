/*
 * Checks the guarded patch module in two ways: a table of step scripts run against one registered
 * record, and direct calls with invalid records, a full registry and every status name. Each
 * script row starts from a fresh record over a six-byte buffer whose first four bytes are the
 * target, so the two trailing '-' bytes show whether any operation writes past the patch length.
 * The registry and the suspend depth are shared across calls, so every row ends by reverting
 * everything and unregistering, and then requires an empty registry before the next row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mods/patch/guarded_patch.h"

namespace {

// One script per row over a 4-byte target holding "abcd", patched to "WXYZ".
// Steps: a apply, r revert, v verify, s suspend-all, u resume-all,
// R revert-all, p the game pokes '!' into byte 1. Every step's result (or
// last status for the all-operations) is compared, then the final bytes and
// flags.
struct Script {
  // Passed to SCOPED_TRACE so a failure names its row.
  const char *name;
  // One letter per step, read up to the terminating NUL; a letter outside the legend matches no
  // case and is skipped.
  const char *steps;
  // Status codes follow the name table below: 0 ok, 1 already-applied, 2 not-applied, 3
  // expected-mismatch, 4 patch-mismatch; -1 marks a poke, which has no result.
  std::vector<int> results;
  // Expected first four bytes; the two guard bytes are appended when compared.
  const char *bytes;
  // Final flags of the record; after "assu" suspended is still 1, because one resume does not undo
  // two suspends.
  int applied, suspended;
  // Counts how often the record found bytes other than it expected, e.g. 1 after the poke in "pa".
  uint32_t mismatches;
};

// Worked row "pa": the poke records -1, then apply finds "a!cd" where it expects "abcd", returns 3
// and writes nothing, so applied stays 0 and mismatches becomes 1.
const Script kScripts[] = {
    {"apply twice writes once", "aa", {0, 1}, "WXYZ", 1, 0, 0},
    {"revert then verify against expected", "aarv", {0, 1, 0, 0}, "abcd", 0, 0, 0},
    {"apply over a changed byte writes nothing", "pa", {-1, 3}, "a!cd", 0, 0, 1},
    {"revert after the game overwrote a byte", "apr", {0, -1, 4}, "abcd", 0, 0, 1},
    {"verify of an overwritten patch", "apv", {0, -1, 4}, "W!YZ", 1, 0, 1},
    {"revert of a patch never applied", "r", {2}, "abcd", 0, 0, 0},
    {"nested suspend needs two resumes", "assu", {0, 0, 0, 0}, "abcd", 1, 1, 0},
    {"second resume re-applies", "assuu", {0, 0, 0, 0, 0}, "WXYZ", 1, 0, 0},
    {"apply re-applies a suspended patch", "asa", {0, 0, 0}, "WXYZ", 1, 0, 0},
    {"revert of a suspended patch", "asr", {0, 0, 2}, "abcd", 1, 1, 0},
    {"resume after the game changed the bytes drops it", "aspu", {0, 0, -1, 3}, "a!cd", 0, 0, 1},
    {"suspend over a changed patch", "aps", {0, -1, 4}, "abcd", 1, 1, 1},
    {"resume without suspend does nothing", "au", {0, 0}, "WXYZ", 1, 0, 0},
    {"revert-all restores and resets depth", "assRa", {0, 0, 0, 0, 0}, "WXYZ", 1, 0, 0},
};

TEST(GuardedPatch, ScriptTable) {
  for (const Script &script : kScripts) {
    SCOPED_TRACE(script.name);
    uint8_t memory[6] = {'a', 'b', 'c', 'd', '-', '-'};
    GuardedPatch patch;
    ASSERT_EQ(guarded_patch_init(&patch, "test", memory, 4, (const uint8_t *)"abcd", (const uint8_t *)"WXYZ"), 0);
    ASSERT_EQ(guarded_patch_register(&patch), 0);
    std::vector<int> results;
    for (const char *step = script.steps; *step; step++) {
      switch (*step) {
        case 'a': results.push_back(guarded_patch_apply(&patch)); break;
        case 'r': results.push_back(guarded_patch_revert(&patch)); break;
        case 'v': results.push_back(guarded_patch_verify(&patch)); break;
        // The all-record calls return nothing that is checked, so the step records this record's
        // last_status instead.
        case 's': guarded_patch_suspend_all(), results.push_back(patch.last_status); break;
        case 'u': guarded_patch_resume_all(), results.push_back(patch.last_status); break;
        case 'R': guarded_patch_revert_all(), results.push_back(patch.last_status); break;
        // The poke writes a byte the way the game would; -1 keeps the results vector aligned with
        // the step string.
        case 'p': memory[1] = '!', results.push_back(-1); break;
      }
    }
    EXPECT_EQ(results, script.results);
    // Comparing all six bytes catches a write past the four-byte target.
    EXPECT_EQ(std::string((char *)memory, 6), std::string(script.bytes) + "--");
    EXPECT_EQ(patch.applied, script.applied);
    EXPECT_EQ(patch.suspended, script.suspended);
    EXPECT_EQ(patch.mismatch_count, script.mismatches);
    // Leave no registration or suspension behind for the next row.
    guarded_patch_revert_all();
    guarded_patch_unregister(&patch);
    // A record left registered would otherwise take part in the all-record calls of later rows.
    EXPECT_EQ(guarded_patch_registered_count(), 0);
  }
}

TEST(GuardedPatch, InvalidRecordsRegistryAndNames) {
  uint8_t memory[300] = {};
  GuardedPatch bad;
  // Lengths 0 and 257 are both refused with 5 (invalid), and the refused record also refuses apply
  // and register; with 256 accepted below, the allowed length is 1 through 256.
  for (uint64_t length : {0ull, 257ull}) {
    EXPECT_EQ(guarded_patch_init(&bad, nullptr, memory, length, memory, memory), 5);
    EXPECT_EQ(guarded_patch_apply(&bad), 5);
    EXPECT_EQ(guarded_patch_register(&bad), 5);
  }
  EXPECT_EQ(guarded_patch_init(nullptr, nullptr, memory, 1, memory, memory), 5);
  EXPECT_EQ(guarded_patch_init(&bad, nullptr, memory, 256, memory, memory), 0);
  // A null name falls back to the default name.
  EXPECT_STREQ(bad.name, "guarded_patch");

  // 64 distinct records fit, the same one twice counts once, the 65th is refused.
  static GuardedPatch many[65];
  // Every record is valid with length 1, so only capacity decides the registrations below.
  for (GuardedPatch &p : many) guarded_patch_init(&p, "p", memory, 1, memory, memory);
  for (int i = 0; i < 64; i++) ASSERT_EQ(guarded_patch_register(&many[i]), 0);
  // Registering a record already present returns 0 without taking a second slot, so the count
  // stays 64.
  EXPECT_EQ(guarded_patch_register(&many[3]), 0);
  EXPECT_EQ(guarded_patch_registered_count(), 64);
  // 6 is registry-full.
  EXPECT_EQ(guarded_patch_register(&many[64]), 6);
  guarded_patch_unregister(&many[0]);  // the last entry takes its place
  // Removal moves the last entry into the freed slot, so index 0 now holds many[63] and index 63
  // is empty.
  EXPECT_EQ(guarded_patch_registered_at(0), &many[63]);
  EXPECT_EQ(guarded_patch_registered_at(63), nullptr);
  // The loop includes records that are not registered, and the count must still end at zero.
  for (GuardedPatch &p : many) guarded_patch_unregister(&p);
  EXPECT_EQ(guarded_patch_registered_count(), 0);

  const char *names[] = {"ok", "already-applied", "not-applied", "expected-mismatch", "patch-mismatch", "invalid",
                         "registry-full", "unknown"};
  // Codes 0 through 7 map to these names in order; -1 also gives "unknown".
  for (int i = 0; i < 8; i++) EXPECT_STREQ(guarded_patch_status_name(i), names[i]);
  EXPECT_STREQ(guarded_patch_status_name(-1), "unknown");
}

}  // namespace
