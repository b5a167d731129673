// The picture unit: PPU registers $2100-$213F, VRAM, CGRAM and OAM, and the
// state the line renderer keeps between lines. One Ppu belongs to the
// console (g_ppu); others may be created apart for detached drawing.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct SnesHdCapture;
struct SnesHdFrame;
struct Ppu;

enum {
  kPpuLineColumns = 800,     // line buffers cover columns -272..527
  kPpuMarginMax = 272,
  kPpuVramWords = 0x8000,
  kPpuWlogEntries = 131072,
  kPpuRbResidueSize = 956,
  kPpuStateMagic = 0x30555050,  // "PPU0"
  kPpuStatePayload = 66656,
  kPpuRenderFast = 1u << 0,     // render flag: fast background renderers
  kPpuRenderNoSpriteLimit = 1u << 3,
  kPpuEmptyCode = 0x0500,
};

struct PpuExtraObject {
  int32_t left;              // line coordinates, 0 = first native column
  int32_t top;               // row r is drawn as line r + 1
  uint16_t width;
  uint16_t height;
  uint16_t pitch;            // pixels per row, at least width
  uint8_t priority;          // 0-3, as a sprite's
  uint8_t color_math;        // non-zero: colour math may apply
  int8_t depth;              // ordered like a sprite index from the first sprite
  uint32_t order_key;        // non-zero; breaks ties among equal depths
  const uint16_t *pixels;    // bit 15 opaque, bits 0-14 BGR555
};

struct OverlayCapture {
  int16_t x0, x1;            // columns x0 <= x < x1
  int16_t y0, y1;            // rows y0 <= row < y1 (row = line - 1)
  uint8_t exclusive;         // bit 0: captured pixels leave the screen
  uint8_t oamFirst;
  uint8_t oamCount;
};

struct ElasticSegment {
  int16_t srcX0, srcX1, dstX0, dstX1;
};

// A window span list: span i is [edge[i], edge[i + 1]). Two windows and the
// margin split produce at most 8 edges.
struct PpuWindows {
  int16_t edge[8];
  uint8_t nspan;
  uint8_t mask;              // bit i: span i is cut away (colour window: inside)
  int16_t offset[7];         // per-span tilemap offset (margin rules)
};

typedef void PpuLineEnhancerFn(Ppu *ppu, int line, int sub_screen, void *context);
typedef void PpuVramWriteLogHook(uint16_t byte_address, uint8_t value);

struct PpuWriteLogEntry {
  uint32_t frame;
  uint16_t line;             // 0xFFFF: carried over from the previous frame
  uint16_t address;
  uint8_t value;
  uint8_t source;            // 0 CPU, 1 DMA, 2 HDMA, 3 raster replay
};

struct Ppu {
  // Register block: 64 bytes in this order, also the PPU0 block's bytes 8-71.
  uint8_t inidisp, obsel, oamaddl, oamaddh, bgmode, mosaic;
  uint8_t bgsc[4];
  uint8_t bg12nba, bg34nba, m7sel, setini;
  uint16_t bghofs[4];
  uint16_t bgvofs[4];
  int16_t m7a, m7b, m7c, m7d;
  uint16_t m7x, m7y, m7hofs, m7vofs;   // 13 bits, sign bit 12
  uint16_t fixed_color;                // BGR555
  uint8_t w12sel, w34sel, wobjsel, reserved;
  uint8_t wh[4];
  uint8_t wbglog, wobjlog;
  uint8_t tm, ts, tmw, tsw;
  uint8_t cgadsub, cgwsel;

  // Port latches.
  uint16_t vram_addr;
  uint8_t vram_inc_high;
  uint8_t vram_remap;
  uint8_t vram_step;
  uint16_t vram_read_buf;
  uint8_t cgram_addr, cgram_phase, cgram_latch;
  uint8_t oam_addr, oam_high_select, oam_phase, oam_latch;
  uint8_t time_over, range_over;
  uint8_t scroll_latch, hscroll_latch, mosaic_restart, m7_latch;
  int32_t m7_origin_x, m7_origin_y;
  uint8_t interlace_field, overscan, interlace;
  uint16_t hcounter, vcounter;
  uint8_t ophct_phase, opvct_phase, counters_latched;

  // Widescreen geometry and policies (written by the video settings).
  uint16_t extraLeft, extraRight, extraSpace;
  uint8_t extraSideParam;
  uint8_t hudSplit;                    // bit 7 HUD always visible, 0-6 lines
  uint8_t hudLeftEdge, hudRightEdge;
  uint8_t hudOamShiftFirst, hudOamShiftCount;
  uint8_t hudOamBandLine;
  uint8_t hudOamShiftFirst2, hudOamShiftCount2;
  uint8_t bg3WidenLine;
  uint8_t widescreenLayerMask;
  uint8_t mode2CaptureLayer;           // 0 off, 1 BG1, 2 BG2
  uint8_t mode2CapturePixels[224][256];
  uint8_t mode2Bg1Palette[224][256];
  uint8_t layerClampMask, layerMirrorMask, layerRepeatMask;
  uint8_t clampBandStart[4], clampBandEnd[4];
  uint8_t repeatBandStart[4], repeatBandEnd[4];
  uint8_t stretchBandStart[4], stretchBandEnd[4];
  uint8_t anchorBandStart[2][4], anchorBandEnd[2][4], anchorLeft[2][4], anchorRight[2][4];
  uint8_t marginGapLeft[4], marginGapRight[4];
  uint8_t worldMirrorStart[2][4], worldMirrorEnd[2][4];
  uint16_t worldMirrorX0[2][4], worldMirrorX1[2][4];
  uint8_t elasticBandStart[6][4], elasticBandEnd[6][4], elasticSegmentCount[6][4];
  ElasticSegment elasticSegments[6][4][8];
  uint8_t viewportInsetLeft[4], viewportInsetRight[4];
  uint8_t windowExpandLayers, windowExpandWindows;

  // Widescreen sprite history.
  uint8_t oam_history_enabled;
  uint8_t oamLeftHintsOn;
  uint8_t oamLeftHints[16];
  uint8_t oamRightHintsOn;
  uint8_t oamRightHints[16];
  uint16_t oam_history_line;
  int16_t oam_prev_x[128];
  uint32_t oam_prev_sig[128];
  uint8_t oam_seen[16];
  uint8_t oam_kept[128];

  // Renderer caches and line buffers (index = column + 272).
  uint8_t mosaic_size_cache;
  uint8_t brightness_cache;
  uint8_t sprites_on_line;
  uint32_t render_flags;
  // 1 + the margin width whose fill range of obj_line holds only empty
  // codes (no sprite written since the fill); 0 when not known.
  uint16_t obj_line_empty_for;
  uint16_t bg_main[kPpuLineColumns];
  uint16_t bg_sub[kPpuLineColumns];
  uint16_t obj_line[kPpuLineColumns];
  const PpuExtraObject *extra_objects;
  uint32_t extra_object_count;
  uint16_t extra_obj_color[kPpuLineColumns];
  uint64_t extra_obj_depth[kPpuLineColumns];
  uint16_t overlay_line[5][kPpuLineColumns];
  OverlayCapture overlayCapture[5];
  uint32_t render_pitch;
  uint32_t *render_pixels;
  SnesHdFrame *hd_frame;               // bound directly
  SnesHdCapture *hd_capture;           // capture object bound to this PPU
  uint32_t overlayPitch[5];
  uint32_t *overlayPixels[5];
  uint8_t bright_table[63];            // 32 entries and their saturation tail
  uint8_t half_table[64];
  uint8_t mosaic_table[256];
  PpuLineEnhancerFn *lineEnhancer;
  void *lineEnhancerContext;
  const uint16_t *alt_vram;            // image drawn instead of VRAM, or null

  uint32_t vram_changes;
  uint32_t oam_changes;

  // Memories: the last 66592 bytes of the PPU0 block, in this order.
  uint16_t cgram[256];
  uint16_t oam[256];
  uint8_t oam_high[32];
  uint16_t vram[kPpuVramWords];
};

extern Ppu *g_ppu;
extern uint8_t g_ppu_wlog_src;
extern uint8_t g_snes_ppu_dbg_layer_mask;

// Record, registers and memories.
Ppu *ppu_init(void);
void ppu_free(Ppu *ppu);
void ppu_reset(Ppu *ppu);
void ppu_saveload(Ppu *ppu, SaveLoadStream *stream);
uint8_t ppu_read(Ppu *ppu, uint8_t reg);
void ppu_write(Ppu *ppu, uint8_t reg, uint8_t value);
uint16_t ppu_getVramRemap(uint16_t address, uint8_t mode);
void ppu_set_vram_write_log_hook(PpuVramWriteLogHook *fn);
void ppu_checkOverscan(Ppu *ppu);
void ppu_handleVblank(Ppu *ppu);
void ppu_setGuestScope(uint8_t on);
uint8_t ppu_guestScope(void);
void ppu_rb_residue_get(const Ppu *ppu, uint8_t *out);
void ppu_rb_residue_set(Ppu *ppu, const uint8_t *in);
void PpuResetWidescreenOamHistory(Ppu *ppu);

// Write log of PPU register writes.
void ppu_wlog_note_reg(uint16_t address, uint8_t value);
void ppu_wlog_append(uint16_t address, uint8_t value);
void ppu_wlog_position(uint32_t *frame, uint16_t *line);
int ppu_wlog_collect(uint32_t frame, PpuWriteLogEntry *out, int max, int *truncated);
void ppu_wlog_set_line(uint16_t line, uint32_t frame);

// Line driver and render target.
void PpuBeginDrawing(Ppu *ppu, uint32_t *pixels, size_t pitch, uint32_t render_flags);
void PpuSetExtraObjects(Ppu *ppu, const PpuExtraObject *list, uint32_t count);
// Line 0 starts the frame: both halves below. A driver that draws lines
// 1-224 only restarts the mosaic itself and leaves the rest to the beam's
// frame wrap (snes_set_field_beam_enabled), where the guest can see it.
bool ppu_runLine(Ppu *ppu, int line);
bool ppu_runLineState(Ppu *ppu, int line);
bool ppu_drawCapturedLine(Ppu *ppu, int line, bool draw);
void PpuDrawDetachedLine(Ppu *ppu, int line);
bool PpuComposeExtraObjects(const PpuExtraObject *list, uint32_t count, int row, int first_column,
                            int columns, int first_sprite, uint16_t *codes, uint16_t *colors,
                            uint64_t *keys);
int ppu_detachedLineDepth(void);
// The drawing half of a frame's start: the vertical mosaic blocks begin on
// the first line drawn after it.
void ppu_restartMosaic(Ppu *ppu);
// The half the guest sees: the interlace field ($213F bit 7) toggles and the
// time-over and range-over flags of $213E clear.
void ppu_frameWrap(Ppu *ppu);

// Visible-line composition, windows and sprites.
bool PpuDrawVisibleLine(Ppu *ppu, int line, bool draw, bool hd_capture);
void PpuWindows_Clear(PpuWindows *spans, const Ppu *ppu, int layer, int line);
void PpuWindows_CalcWithExtra(PpuWindows *spans, const Ppu *ppu, int layer, int line, int extra_left,
                              int extra_right);
void PpuDrawSprites(Ppu *ppu, int line, int screen, bool copy);
void PpuWriteOverlayRenderLine(Ppu *ppu, int overlay, int line);
void ppu_evaluate_and_draw_sprites(Ppu *ppu, int line);
void ppu_fill_line(const Ppu *ppu, uint16_t *buffer);
void ppu_update_brightness(Ppu *ppu);
void ppu_update_mosaic(Ppu *ppu);

// Widescreen margin rules the composer consults.
void ppu_layer_margins(const Ppu *ppu, int layer, int line, int extra_left, int extra_right,
                       int *out_left, int *out_right);
void PpuUpdateWidescreenOamHistory(Ppu *ppu, int line);

// Background renderers of the fast path.
void PpuDrawBackgrounds(Ppu *ppu, int line, int screen);

// Per-pixel reference renderer.
void ppu_draw_whole_line_legacy(Ppu *ppu, int line);
int ppu_resolve_pixel(Ppu *ppu, int x, int line, int screen, int *r, int *g, int *b);
bool ppu_window_contains(const Ppu *ppu, int layer, int x);
void ppu_mode7_line_origin(Ppu *ppu, int line);
