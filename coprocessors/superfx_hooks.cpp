// PC hooks and the job log of the Super FX: a host may intercept the GSU
// before it executes the instruction at a chosen 24-bit address (and send
// it elsewhere), and every job the S-CPU starts is logged with its start
// and STOP times in one process-wide ring for the state dump.
#include <cstdlib>
#include <cstring>

#include "coprocessors/superfx_internal.h"

static SuperFxJob s_jobs[kSuperFxJobLogSize];
static uint32_t s_job_head;  // jobs ever started; the next entry is head & 4095
static const SuperFx *s_job_owner;

bool superfx_set_pc_hook(SuperFx *gsu, uint32_t address, SuperFxHookFn *callback, void *user) {
  if (!gsu) return false;
  address &= 0xFFFFFF;
  for (uint32_t i = 0; i < gsu->hook_count; i++) {
    SuperFxHook &h = gsu->hooks[i];
    if (h.address != address) continue;
    if (callback) {
      h.callback = callback;
      h.user = user;
    } else {
      h = gsu->hooks[--gsu->hook_count];
    }
    return true;
  }
  if (!callback) return true;
  if (gsu->hook_count == gsu->hook_capacity) {
    if (gsu->hook_capacity >= 0x8000) return false;
    const uint16_t capacity = gsu->hook_capacity ? (uint16_t)(gsu->hook_capacity * 2) : 8;
    SuperFxHook *grown = (SuperFxHook *)std::realloc(gsu->hooks, sizeof(SuperFxHook) * capacity);
    if (!grown) return false;
    gsu->hooks = grown;
    gsu->hook_capacity = capacity;
  }
  gsu->hooks[gsu->hook_count++] = SuperFxHook{address, 0, callback, user};
  return true;
}

void superfx_clear_pc_hooks(SuperFx *gsu) {
  if (gsu) gsu->hook_count = 0;
}

void superfx_hook_redirect(SuperFx *gsu, uint16_t address) {
  if (!gsu) return;
  gsu->redirect_requested = 1;
  gsu->redirect_address = address;
}

bool superfx_offer_hooks(SuperFx *gsu) {
  const uint32_t address = gsu->next_address;
  for (uint32_t i = 0; i < gsu->hook_count; i++) {
    if (gsu->hooks[i].address != address) continue;
    // The callback may change the table, so take the entry first.
    SuperFxHookFn *callback = gsu->hooks[i].callback;
    void *user = gsu->hooks[i].user;
    gsu->redirect_requested = 0;
    callback(gsu, address, user, gsu->hooks);
    if (!gsu->redirect_requested) return false;
    gsu->redirect_requested = 0;
    const uint16_t target = gsu->redirect_address;
    gsu->next_address = (uint32_t)gsu->s.pbr << 16 | target;
    gsu->s.pipeline = superfx_read_opcode(gsu, target);
    gsu->s.r[15].value = (uint16_t)(target + 1);
    return true;
  }
  return false;
}

int superfx_job_log(SuperFxJob *out, int max) {
  if (!out || max <= 0) return 0;
  uint32_t n = (uint32_t)max;
  if (n > s_job_head) n = s_job_head;
  if (n > kSuperFxJobLogSize) n = kSuperFxJobLogSize;
  for (uint32_t i = 0; i < n; i++) out[i] = s_jobs[(s_job_head - n + i) & (kSuperFxJobLogSize - 1)];
  return (int)n;
}

void superfx_job_log_clear(void) {
  s_job_head = 0;
  s_job_owner = nullptr;
  std::memset(s_jobs, 0, sizeof s_jobs);
}

void superfx_log_job_start(SuperFx *gsu) {
  s_job_owner = gsu;
  // An account still waiting for its first sync after a reset has no time.
  const uint64_t start = gsu->s.last_master == UINT64_MAX ? 0 : gsu->s.last_master;
  s_jobs[s_job_head & (kSuperFxJobLogSize - 1)] =
      SuperFxJob{start, 0, (uint32_t)gsu->s.pbr << 16 | gsu->s.r[15].value};
  s_job_head++;
}

void superfx_log_job_stop(SuperFx *gsu) {
  if (!s_job_head || s_job_owner != gsu) return;
  SuperFxJob &job = s_jobs[(s_job_head - 1) & (kSuperFxJobLogSize - 1)];
  if (job.stop_master) return;
  const int64_t owed = gsu->s.debt > 0 ? gsu->s.debt : 0;
  job.stop_master = gsu->s.last_master - (uint64_t)owed;
}
