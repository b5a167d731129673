// The replay writer: typed records (session begin, savestate snapshots, text
// lines, per-frame digests, file removals, session end) handed over through a
// fixed 16 MiB ring and turned by the writer's own thread into a replay text
// file with a companion snapshot file and copies of the configuration.
#pragma once
#include <cstddef>
#include <cstdint>

struct SnesReplayWriter;

enum {
  kReplayRing = 0x1000000,
  kReplayBeginBlock = 20576,
  kReplayPathField = 1280,
  kReplayHeaderField = 512,
  kReplaySourceField = 1200,
  kReplayModsField = 16384,
};

SnesReplayWriter *SnesReplayWriterCreate(void);
int SnesReplayWriterBegin(SnesReplayWriter *w, const char *replay_path, const char *header, const char *config_path,
                          const char *mods_path, const char *mods_text);
int SnesReplayWriterSnapshot(SnesReplayWriter *w, const void *bytes, size_t length);
int SnesReplayWriterLine(SnesReplayWriter *w, const char *text);
int SnesReplayWriterFrame(SnesReplayWriter *w, uint32_t frame, const void *p0, size_t n0, const void *p1, size_t n1,
                          const void *p2, size_t n2, const void *p3, size_t n3);
int SnesReplayWriterRemove(SnesReplayWriter *w, const char *path);
int SnesReplayWriterEnd(SnesReplayWriter *w);
const char *SnesReplayWriterError(SnesReplayWriter *w);
const char *SnesReplayWriterDestroy(SnesReplayWriter *w);
// FNV-1a 32-bit of `length` bytes (0x811C9DC5 for none).
uint32_t replay_fnv1a(const void *bytes, size_t length);
