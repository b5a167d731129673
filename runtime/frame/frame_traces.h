// Per-frame diagnostics switched by environment variables: memory traces of
// work RAM, APU RAM and the S-DSP registers, the S-DSP output capture and
// the frame-rate line.
#pragma once

// Anchors the output capture's cursor at the start of a frame.
void rtl_frame_traces_anchor_capture(void);
// After the guest's frame: the memory traces.
void rtl_frame_traces_memory(void);
// After the guest's frame: appends the S-DSP output produced since the cursor.
void rtl_frame_traces_capture(void);
void rtl_frame_traces_fps(void);
