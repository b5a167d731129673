// The sound program's upload without the guest's own loop over the APU
// ports: the stream the direct page points to is copied into audio RAM.
// Each answers 1 when the upload went through, 0 after a one-line report.
#pragma once

struct CpuState;

int RtlUploadSpcImageFromDp(CpuState *state);
int RtlUploadSpcImageFromDpLive(CpuState *state);
int RtlHandleSpcUpload(CpuState *state);
