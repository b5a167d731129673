// Guarded byte patches: a short run of bytes replaced only while the target
// still holds what the patch expects, and put back on revert. Registered
// patches can be suspended and resumed together (around a snapshot or a
// verification pass) or reverted at once. Records are the caller's; the
// registry holds pointers only. No lock, no allocation: one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

enum GuardedPatchStatus {
  kGuardedPatchOk = 0,
  kGuardedPatchAlreadyApplied = 1,
  kGuardedPatchNotApplied = 2,
  kGuardedPatchExpectedMismatch = 3,
  kGuardedPatchPatchMismatch = 4,
  kGuardedPatchInvalid = 5,
  kGuardedPatchRegistryFull = 6,
};

inline constexpr size_t kGuardedPatchMaxLength = 256;
inline constexpr int kGuardedPatchRegistrySize = 64;

struct GuardedPatch {
  const char *name;  // not owned; "guarded_patch" when none was given
  uint8_t *target;   // not owned
  uint64_t length;   // 1 to 256
  uint8_t expected[kGuardedPatchMaxLength];
  uint8_t replacement[kGuardedPatchMaxLength];
  int32_t applied;    // the replacement is in effect
  int32_t suspended;  // applied, but the expected bytes are back for now
  uint32_t apply_count;
  uint32_t mismatch_count;
  int32_t last_status;
};

int guarded_patch_init(GuardedPatch *patch, const char *name, uint8_t *target, uint64_t length,
                       const uint8_t *expected, const uint8_t *replacement);
int guarded_patch_apply(GuardedPatch *patch);
int guarded_patch_revert(GuardedPatch *patch);
int guarded_patch_verify(GuardedPatch *patch);
int guarded_patch_register(GuardedPatch *patch);
void guarded_patch_unregister(GuardedPatch *patch);
// Nested: only the outermost suspend and the matching last resume act.
void guarded_patch_suspend_all(void);
void guarded_patch_resume_all(void);
void guarded_patch_revert_all(void);
int guarded_patch_registered_count(void);
GuardedPatch *guarded_patch_registered_at(int index);
const char *guarded_patch_status_name(int status);
