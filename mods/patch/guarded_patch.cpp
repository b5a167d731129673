/*
 * Replaces a short run of target bytes only while it still holds the expected bytes, and keeps up
 * to 64 caller-owned records in a fixed registry. init copies both byte runs into the record.
 * apply, revert and verify compare the target with the expected or replacement bytes, then record
 * the outcome in last_status and in the counters. All registered patches share one suspend depth:
 * the outermost suspend puts the expected bytes back for each applied patch, and the final resume
 * re-applies each patch whose target is still unchanged. Nothing locks the static registry, so
 * calls must come one thread at a time.
 */
#include "mods/patch/guarded_patch.h"

#include <cstring>

namespace {

// Kept dense in [0, s_registered) with no order; unregister fills a gap with the last entry.
GuardedPatch *s_registry[kGuardedPatchRegistrySize];
int s_registered;
// Counts nested suspend_all calls; revert_all resets it to zero.
int s_suspend_depth;

// These are the same bounds init enforces, and a failed init leaves target null, so a record that
// failed init is refused here.
bool valid(const GuardedPatch *p) {
  return p && p->target && p->length >= 1 && p->length <= kGuardedPatchMaxLength;
}

bool holds(const GuardedPatch *p, const uint8_t *bytes) { return std::memcmp(p->target, bytes, p->length) == 0; }

int store(GuardedPatch *p, int status) {
  p->last_status = status;
  return status;
}

// Puts the expected bytes back; 4 when someone else changed the replacement.
int restore(GuardedPatch *p) {
  // The expected bytes are written even on a mismatch, so a revert always leaves the target
  // holding what init expected.
  int status = kGuardedPatchOk;
  if (!holds(p, p->replacement)) {
    p->mismatch_count++;
    status = kGuardedPatchPatchMismatch;
  }
  std::memcpy(p->target, p->expected, p->length);
  p->applied = 0;
  p->suspended = 0;
  return status;
}

// A linear search that returns -1 when the record is not registered.
int find(const GuardedPatch *p) {
  for (int i = 0; i < s_registered; i++)
    if (s_registry[i] == p) return i;
  return -1;
}

}  // namespace

int guarded_patch_init(GuardedPatch *p, const char *name, uint8_t *target, uint64_t length, const uint8_t *expected,
                       const uint8_t *replacement) {
  // A null record has nowhere to store a status, so this is the one failure that leaves
  // last_status untouched.
  if (!p) return kGuardedPatchInvalid;
  // Zeroing first means that a failed init leaves flags and counters at zero and a record that
  // valid() refuses.
  std::memset(p, 0, sizeof *p);
  if (!target || !expected || !replacement || length < 1 || length > kGuardedPatchMaxLength)
    return store(p, kGuardedPatchInvalid);
  p->name = name ? name : "guarded_patch";
  p->target = target;
  p->length = length;
  std::memcpy(p->expected, expected, length);
  std::memcpy(p->replacement, replacement, length);
  return store(p, kGuardedPatchOk);
}

int guarded_patch_apply(GuardedPatch *p) {
  if (!valid(p)) return kGuardedPatchInvalid;
  // A suspended patch can be applied again: the expected bytes are checked, the replacement is
  // rewritten and suspended is cleared.
  if (p->applied && !p->suspended) return store(p, kGuardedPatchAlreadyApplied);
  if (!holds(p, p->expected)) {
    p->mismatch_count++;
    return store(p, kGuardedPatchExpectedMismatch);
  }
  std::memcpy(p->target, p->replacement, p->length);
  p->applied = 1;
  p->suspended = 0;
  p->apply_count++;
  return store(p, kGuardedPatchOk);
}

int guarded_patch_revert(GuardedPatch *p) {
  if (!valid(p)) return kGuardedPatchInvalid;
  // A suspended patch reports not-applied, because its expected bytes are already back in place.
  if (!p->applied || p->suspended) return store(p, kGuardedPatchNotApplied);
  return store(p, restore(p));
}

int guarded_patch_verify(GuardedPatch *p) {
  if (!valid(p)) return kGuardedPatchInvalid;
  // While live, verify checks the replacement; otherwise it checks the expected bytes, suspension
  // included. So a suspended patch whose target the game rewrote reports expected-mismatch.
  const bool live = p->applied && !p->suspended;
  if (holds(p, live ? p->replacement : p->expected)) return store(p, kGuardedPatchOk);
  p->mismatch_count++;
  return store(p, live ? kGuardedPatchPatchMismatch : kGuardedPatchExpectedMismatch);
}

int guarded_patch_register(GuardedPatch *p) {
  if (!valid(p)) return kGuardedPatchInvalid;
  // Registering the same record twice succeeds without taking a second slot.
  if (find(p) >= 0) return kGuardedPatchOk;
  if (s_registered >= kGuardedPatchRegistrySize) return kGuardedPatchRegistryFull;
  s_registry[s_registered++] = p;
  return kGuardedPatchOk;
}

void guarded_patch_unregister(GuardedPatch *p) {
  const int at = find(p);
  if (at < 0) return;
  // Moving the last pointer into the freed slot keeps the array dense, but it changes the order
  // that registered_at returns.
  s_registry[at] = s_registry[--s_registered];
  s_registry[s_registered] = nullptr;
}

void guarded_patch_suspend_all(void) {
  // Only the call that raises the depth from 0 to 1 writes any bytes; nested calls only count.
  if (s_suspend_depth++ != 0) return;
  for (int i = 0; i < s_registered; i++) {
    GuardedPatch *p = s_registry[i];
    if (!p->applied || p->suspended) continue;
    // A changed replacement is counted, but the expected bytes go back regardless.
    if (!holds(p, p->replacement)) {
      p->mismatch_count++;
      p->last_status = kGuardedPatchPatchMismatch;
    }
    std::memcpy(p->target, p->expected, p->length);
    p->suspended = 1;
  }
}

void guarded_patch_resume_all(void) {
  // An unmatched resume is ignored rather than driving the depth below zero.
  if (s_suspend_depth == 0) return;
  if (--s_suspend_depth != 0) return;
  for (int i = 0; i < s_registered; i++) {
    GuardedPatch *p = s_registry[i];
    if (!p->applied || !p->suspended) continue;
    if (holds(p, p->expected)) {
      std::memcpy(p->target, p->replacement, p->length);
      p->suspended = 0;
      p->last_status = kGuardedPatchOk;
    } else {
      // The game wrote here meanwhile: drop the patch and leave its bytes.
      p->mismatch_count++;
      p->last_status = kGuardedPatchExpectedMismatch;
      p->applied = 0;
      p->suspended = 0;
    }
  }
}

void guarded_patch_revert_all(void) {
  for (int i = 0; i < s_registered; i++) {
    GuardedPatch *p = s_registry[i];
    // Every registered record ends cleared. Only live ones are written back, since suspended ones
    // already hold their expected bytes. The depth reset makes a later resume_all do nothing.
    if (valid(p) && p->applied && !p->suspended) p->last_status = restore(p);
    p->applied = 0;
    p->suspended = 0;
  }
  s_suspend_depth = 0;
}

int guarded_patch_registered_count(void) { return s_registered; }

// Null for any index outside [0, count).
GuardedPatch *guarded_patch_registered_at(int index) {
  return index >= 0 && index < s_registered ? s_registry[index] : nullptr;
}

const char *guarded_patch_status_name(int status) {
  switch (status) {
    case kGuardedPatchOk: return "ok";
    case kGuardedPatchAlreadyApplied: return "already-applied";
    case kGuardedPatchNotApplied: return "not-applied";
    case kGuardedPatchExpectedMismatch: return "expected-mismatch";
    case kGuardedPatchPatchMismatch: return "patch-mismatch";
    case kGuardedPatchInvalid: return "invalid";
    case kGuardedPatchRegistryFull: return "registry-full";
    default: return "unknown";
  }
}
